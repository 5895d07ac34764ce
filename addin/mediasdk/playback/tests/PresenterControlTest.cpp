#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "PresenterDoubles.h"
#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/playback/Presenter.h"

using namespace mediasdk;

namespace {

constexpr int64_t kMs = 1000000;

class PresenterControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine = MediaEngine::instance(); }
    static void TearDownTestSuite() { engine->release(); }
    void SetUp() override {
        presenter = std::make_unique<Presenter>(engine);
        presenter->addListener(&listener);
        presenter->setSource(&source);
    }
    void TearDown() override { presenter.reset(); }

    // Video frames every 100 ms from 0 to 2 s (a key frame each second) and audio beside them.
    void queueTwoSeconds() {
        presenter->setStreamFormat(streamFormat(kCodecH264, kCodecAAC, 160, 96));
        for (int64_t t = 0; t < 2000 * kMs; t += 100 * kMs) {
            presenter->deliver(new MediaSample(kMediaVideo, t % (1000 * kMs) == 0 ? kSampleKeyFrame : kSampleFrame, t),
                               1, 0);
            presenter->deliver(new MediaSample(kMediaAudio, kSampleAudioFrame, t), 1, 0);
        }
    }
    // Hands pending video on to the history as the feed does.
    void presentVideo(int n) {
        SampleTimeline& timeline = presenter->timeline();
        for (int i = 0; i < n; ++i) {
            MediaSample* head = timeline.pendingHead(kMediaVideo);
            ASSERT_NE(head, nullptr);
            timeline.popFront(head);
            timeline.recordPresented(head);
            head->release();
        }
    }

    static MediaEngine* engine;
    ScriptedSource source;
    RecordingListener listener;
    std::unique_ptr<Presenter> presenter;
};

MediaEngine* PresenterControlTest::engine = nullptr;

TEST_F(PresenterControlTest, BufferSettingsAreClamped) {
    struct Case {
        int64_t ms;
        int64_t stored;
    };
    for (const Case& c : {Case{500, 1000}, Case{0, 0}, Case{1500, 1500}, Case{-3, 1000}, Case{5000000, 3600000}}) {
        source.clear();
        presenter->setBufferTime(c.ms);
        EXPECT_EQ(presenter->timeline().bufferTime(), c.stored * kMs) << c.ms;
        EXPECT_EQ(presenter->getBufferTimeMs(), c.stored) << c.ms;
        EXPECT_TRUE(source.called("bufferTime:" + std::to_string(c.stored))) << c.ms;
    }
    for (const Case& c : {Case{50, 100}, Case{0, 0}, Case{-7, 100}, Case{2500, 2500}, Case{9000000, 3600000}}) {
        presenter->setStartBufferTime(c.ms);
        EXPECT_EQ(presenter->timeline().startBufferTime(), c.stored * kMs) << c.ms;
    }
    for (const Case& c : {Case{5000000, 3600000}, Case{500, 1000}, Case{0, 0}, Case{4000, 4000}}) {
        presenter->setLookAhead(c.ms);
        EXPECT_EQ(presenter->timeline().lookAhead(), c.stored * kMs) << c.ms;
    }
}

TEST_F(PresenterControlTest, TrickRatesAreClampedAndSlowMotionStaysLocal) {
    struct Case {
        float asked;
        float trickRate;
        float playbackRate;
        bool throughSource;
    };
    for (const Case& c :
         {Case{0.05f, 0.1f, 0.1f, false}, Case{0.5f, 0.5f, 0.5f, false}, Case{300.0f, 128.0f, 1.0f, true},
          Case{-0.5f, -1.0f, 1.0f, true}, Case{8.0f, 8.0f, 1.0f, true}}) {
        SetUp();
        EXPECT_EQ(presenter->setTrickRate(c.asked), kResultSuccess) << c.asked;
        EXPECT_FLOAT_EQ(presenter->trickRate(), c.trickRate) << c.asked;
        EXPECT_FLOAT_EQ(presenter->playbackRate(), c.playbackRate) << c.asked;
        EXPECT_EQ(source.count("startTrickPlay:" + std::to_string(int(c.trickRate))), c.throughSource ? 1 : 0)
            << c.asked;
        // The same rate again changes nothing.
        source.clear();
        EXPECT_EQ(presenter->setTrickRate(c.asked), kResultSuccess);
        for (const std::string& call : source.calls())  // the heartbeat may still ask for data
            EXPECT_EQ(call.rfind("playMode:", 0), 0u) << c.asked << ": " << call;
        presenter.reset();
        source.clear();
    }
}

TEST_F(PresenterControlTest, TrickRateRefusals) {
    source.canPlay = false;
    EXPECT_EQ(presenter->setTrickRate(4.0f), kResultUnsupported);
    EXPECT_FLOAT_EQ(presenter->trickRate(), 0.0f);
    source.canPlay = true;
    source.trickAnswer = kResultSeekFailed;
    EXPECT_EQ(presenter->setTrickRate(4.0f), kResultSeekFailed);
    presenter->setSource(nullptr);
    EXPECT_EQ(presenter->setTrickRate(4.0f), kResultInvalidOperation);
}

TEST_F(PresenterControlTest, PlaybackRatesAreClamped) {
    struct Case {
        float asked, stored;
    };
    for (const Case& c :
         {Case{10.0f, 4.0f}, Case{-0.01f, -0.1f}, Case{0.05f, 0.1f}, Case{-10.0f, -4.0f}, Case{1.5f, 1.5f}}) {
        presenter->setPlaybackRate(false, c.asked);
        EXPECT_FLOAT_EQ(presenter->playbackRate(), c.stored) << c.asked;
    }
}

TEST_F(PresenterControlTest, StepAnswers) {
    presenter->setStreamFormat(streamFormat(kCodecH264, kCodecAAC, 160, 96));
    EXPECT_EQ(presenter->play(), kResultSuccess);
    EXPECT_EQ(presenter->step(3), kResultOnlyWhenPaused);
    EXPECT_EQ(presenter->pause(), kResultSuccess);
    EXPECT_EQ(presenter->step(0), kResultRangeError);
    queueTwoSeconds();
    presentVideo(2);
    EXPECT_EQ(presenter->step(-5), kResultRangeError);  // only two frames in the history
    EXPECT_EQ(presenter->step(1), kResultSuccess);
    EXPECT_EQ(presenter->step(1), kResultStepInProgress);
    // Audio only.
    presenter->setStreamFormat(streamFormat(kNoCodec, kCodecAAC));
    presenter->pause();
    EXPECT_EQ(presenter->step(1), kResultAudioOnly);
}

TEST_F(PresenterControlTest, SeeksGoLocalWhenTheQueuesHoldTheTargetElseToTheSource) {
    presenter->setSource(nullptr);
    EXPECT_EQ(presenter->seek(-1, 0, 0), kResultGenericError);
    presenter->setSource(&source);
    queueTwoSeconds();
    EXPECT_EQ(presenter->seek(-1, 1200 * kMs, 2), kResultSuccess);
    for (const std::string& call : source.calls()) EXPECT_NE(call.rfind("seek", 0), 0u) << call;
    // Outside the queued data the source seeks; its "in progress" answer is success.
    EXPECT_EQ(presenter->seek(-1, 5000 * kMs, 3), kResultSuccess);
    EXPECT_TRUE(source.called("seekToTime:5000,key"));
    source.liveStart = 7000 * kMs;
    EXPECT_EQ(presenter->seek(-2, 123 * kMs, 0), kResultSuccess);
    EXPECT_TRUE(source.called("seekToTime:7000"));
    source.seekAnswer = kResultSeekFailed;
    EXPECT_EQ(presenter->seek(3, 2000 * kMs, 0), kResultSeekFailed);
    EXPECT_TRUE(source.called("seek:3,2000"));
}

TEST_F(PresenterControlTest, PauseTwiceOnlyResumesTheSourceTheSecondTime) {
    presenter->pause();
    EXPECT_EQ(source.count("resumeAfterEnd"), 0);
    presenter->pause();
    EXPECT_EQ(source.count("resumeAfterEnd"), 1);
    // Listener calls may come from the heartbeat's thread when it delivers at the same time.
    ASSERT_TRUE(listener.waitFor("play:4"));
    EXPECT_EQ(listener.count("play:4"), 1);
    EXPECT_TRUE(presenter->paused());
}

// The end of the stream in trick play is no failure: the play ends as at the end of content.
TEST_F(PresenterControlTest, TheEndOfOutputInTrickPlayEndsItAtTheEndOfContent) {
    ASSERT_EQ(presenter->setTrickRate(8.0f), kResultSuccess);
    presenter->endOfOutput(kResultEOF);
    ASSERT_TRUE(listener.waitFor("play:5"));
    EXPECT_EQ(listener.count("trickEnded:2"), 1);
    EXPECT_TRUE(source.called("endTrickPlay:4"));
    EXPECT_FLOAT_EQ(presenter->trickRate(), 0.0f);
    EXPECT_FALSE(presenter->paused());
    EXPECT_EQ(listener.count("notify:93"), 0);
}

TEST_F(PresenterControlTest, AnErrorEndOfOutputEndsTrickPlay) {
    ASSERT_EQ(presenter->setTrickRate(8.0f), kResultSuccess);
    presenter->endOfOutput(7);  // a network failure
    EXPECT_FLOAT_EQ(presenter->trickRate(), 0.0f);
    EXPECT_TRUE(presenter->paused());
    ASSERT_TRUE(listener.waitFor("notify:93"));
    EXPECT_EQ(listener.count("notify:93"), 1);
    // The source is asked once to end trick play: by this end of output, or by the heartbeat when
    // its own step ends it first (the two run on different threads).
    int ends = 0;
    for (const std::string& call : source.calls()) ends += call.rfind("endTrickPlay:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(ends, 1) << ::testing::PrintToString(source.calls());
}

TEST_F(PresenterControlTest, ATimelineShiftOnlyMovesTheOffset) {
    auto* shift = new MediaSample(kMediaData, 21, 0);
    shift->duration = 5000 * kMs;
    presenter->deliver(shift, 1, 0);
    EXPECT_EQ(presenter->getTimelineOffset(), 5000 * kMs);
    EXPECT_TRUE(presenter->timeline().pendingEmpty(kMediaData));
    EXPECT_EQ(presenter->getPosition(), 5000 * kMs);
}

TEST_F(PresenterControlTest, AudioBeyondTheFullMarkFillsTheBuffer) {
    presenter->setBufferTime(1000);
    presenter->setStreamFormat(streamFormat(kCodecH264, kCodecAAC, 160, 96));
    for (int64_t t = 0; t <= 3000 * kMs; t += 100 * kMs)
        presenter->deliver(new MediaSample(kMediaAudio, kSampleAudioFrame, t), 1, 0);
    EXPECT_EQ(presenter->bufferState(), kBufferFull);
    EXPECT_EQ(presenter->getBufferState(), kBufferFull);
    ASSERT_TRUE(listener.waitFor("buffer:3"));
    EXPECT_EQ(listener.count("buffer:3"), 1);
    EXPECT_TRUE(source.called("playMode:3"));
    EXPECT_EQ(presenter->getBufferedMs(), 2900);  // the span leaves out the sample stamped 0
}

// The status gives the first and last times held, presented and pending, on the content's
// timeline: shifted by the timeline offset, and in trick play scaled from the trick's base.
TEST_F(PresenterControlTest, BufferStatusMapsTheQueuedTimesToTheTimeline) {
    queueTwoSeconds();
    presentVideo(3);
    Presenter::BufferStatus status;
    presenter->getBufferStatus(&status);
    EXPECT_FLOAT_EQ(status.rate, 1.0f);
    EXPECT_EQ(status.queues.presentedFirst[kMediaVideo], 0);
    EXPECT_EQ(status.queues.presentedLast[kMediaVideo], 200 * kMs);
    EXPECT_EQ(status.queues.pendingFirst[kMediaVideo], 300 * kMs);
    EXPECT_EQ(status.queues.pendingLast[kMediaVideo], 1900 * kMs);
    EXPECT_EQ(status.queues.presentedFirst[kMediaAudio], kTimeNone);  // nothing of it presented yet
    EXPECT_EQ(status.queues.pendingLast[kMediaAudio], 1900 * kMs);
    EXPECT_EQ(status.queues.pendingFirst[kMediaData], kTimeNone);

    auto* shift = new MediaSample(kMediaData, 21, 0);
    shift->duration = 5000 * kMs;
    presenter->deliver(shift, 1, 0);
    presenter->getBufferStatus(&status);
    EXPECT_EQ(status.position, presenter->getPosition());
    EXPECT_EQ(status.queues.presentedLast[kMediaVideo], 5200 * kMs);
    EXPECT_EQ(status.queues.pendingLast[kMediaVideo], 6900 * kMs);
    EXPECT_EQ(status.queues.presentedFirst[kMediaAudio], kTimeNone);  // none stays none

    ASSERT_EQ(presenter->setTrickRate(4.0f), kResultSuccess);
    presenter->setTimeBase(10000 * kMs);
    presenter->deliver(new MediaSample(kMediaVideo, kSampleKeyFrame, 500 * kMs), 1, 0);
    presenter->getBufferStatus(&status);
    EXPECT_FLOAT_EQ(status.rate, 4.0f);
    EXPECT_EQ(status.queues.pendingLast[kMediaVideo], (10000 + 4 * 500) * kMs + presenter->getTimelineOffset());
}

TEST_F(PresenterControlTest, StreamFormatReachesTheTimeline) {
    presenter->setStreamFormat(streamFormat(kCodecHEVC, kCodecAAC, 1920, 1080));
    const PresenterStreamFormat format = presenter->timeline().streamFormat();
    EXPECT_EQ(format.videoCodec, kCodecHEVC);
    EXPECT_EQ(format.audioCodec, kCodecAAC);
    EXPECT_EQ(format.width, 1920);
    EXPECT_EQ(format.height, 1080);
    EXPECT_EQ(format.sampleRate, 44100);
}

TEST_F(PresenterControlTest, WaitsUntilTheNextFrame) {
    EXPECT_EQ(presenter->msUntilNextFrame(), 100u);  // nothing shown, no video
    presenter->pause();
    EXPECT_EQ(presenter->msUntilNextFrame(), 250u);  // the clock is frozen until resumed
    presenter->releaseDecoder();
    presenter->reacquireDecoder();
    EXPECT_EQ(presenter->msUntilNextFrame(), 250u);
}

TEST(PresenterDetailTest, ProfileSwitchDetails) {
    EXPECT_EQ(Presenter::profileSwitchDetail(false, 4), "Bitrate::=down;Reason::=Failover;");
    EXPECT_EQ(Presenter::profileSwitchDetail(false, 9), "Bitrate::=down;");
    EXPECT_EQ(Presenter::profileSwitchDetail(true, 1), "Bitrate::=up;Reason::=Network Adaptation;");
    EXPECT_EQ(Presenter::profileSwitchDetail(true, 5), "Bitrate::=up;Reason::=Too Many Dropped Frames;");
}

}  // namespace

namespace {

// A decoder that hands each video sample back as a frame of that time: enough to run the
// presenter's heartbeat to the end of the content.
class ScriptedDecoder : public MediaDecoder {
public:
    ScriptedDecoder() : m_number(++s_made) {}
    // The heartbeat reads the statistics of its decoder once a step: the steps over the decoder
    // made n-th.
    void getStatistics(DecoderStatistics*) override {
        std::lock_guard<std::mutex> hold(s_stepsLock);
        if (s_madeAt.size() < size_t(s_made)) s_madeAt.resize(size_t(s_made), 0);
        ++s_madeAt[size_t(m_number - 1)];
        s_steps.notify_all();
    }
    static int made() { return s_made; }
    static bool waitForSteps(int number, int64_t steps) {
        std::unique_lock<std::mutex> hold(s_stepsLock);
        return s_steps.wait_for(hold, std::chrono::seconds(60), [&] {
            return s_madeAt.size() >= size_t(number) && s_madeAt[size_t(number - 1)] >= steps;
        });
    }
    FormatCheckHook getFormatCheckHook() override { return nullptr; }
    ForwardedHook getForwardedHook() override { return nullptr; }
    bool getCapabilities(int32_t, DecoderCapabilities*) override { return true; }
    bool open(const StreamDescription* description, void*) override {
        m_listener = description->listener;
        return true;
    }
    bool push(MediaSample* sample, bool takeOver) override {
        if (sample->kind == kSampleKeyFrame || sample->kind == kSampleFrame) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_frames.push_back(sample->time);
        }
        if (takeOver) sample->release();
        return true;
    }
    void endOfStream() override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ending = true;
        }
        reportEnd();
    }
    bool takeFrame(int64_t time, FrameEntry* out, bool force) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_frames.empty() || (!force && m_frames.front() > time)) return false;
            *out = FrameEntry();
            out->time = m_frames.front();
            m_frames.erase(m_frames.begin());
        }
        reportEnd();
        return true;
    }
    bool peekFrameTime(int64_t* time) override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_frames.empty()) return false;
        *time = m_frames.front();
        return true;
    }

private:
    void reportEnd() {
        bool report;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            report = m_ending && m_frames.empty() && !m_reported;
            m_reported = m_reported || report;
        }
        if (report && m_listener != nullptr) m_listener->endOfStream(kVideoKind);
    }
    static constexpr int32_t kVideoKind = 2;
    std::mutex m_lock;
    std::vector<int64_t> m_frames;
    bool m_ending = false;
    bool m_reported = false;
    DecoderListener* m_listener = nullptr;
    const int m_number;
    static inline std::atomic<int> s_made{0};
    static inline std::mutex s_stepsLock;
    static inline std::condition_variable s_steps;
    static inline std::vector<int64_t> s_madeAt;
};

class FrameTimes : public VideoOutput {
public:
    void setPresenter(PresenterOutputControl*) override {}
    MediaDecoder* createDecoder(int32_t) override { return nullptr; }
    void showFrame(VideoFrameBase*, void*, int64_t time) override {
        std::lock_guard<std::mutex> hold(lock);
        if (time >= 0) times.push_back(time);
    }
    void present() override {}
    bool ownsFrames() override { return false; }
    std::mutex lock;
    std::vector<int64_t> times;
};

std::atomic<int64_t> g_clockMs{1000};
int64_t readClock(void*) { return g_clockMs.load(); }

// Video without audio runs on the presenter's clock; the end of the content is told once.
TEST_F(PresenterControlTest, VideoPlaysToItsEndOnTheWallClock) {
    MediaEngine::setComponentConstructor(kThreadedDecoderType,
                                         [](MediaEngine*) -> MediaComponent* { return new ScriptedDecoder; });
    FrameTimes output;
    presenter->setClock(&readClock, nullptr);
    presenter->setVideoOutput(&output);
    presenter->setBufferTime(1000);
    presenter->setStreamFormat(streamFormat(kCodecH264, kNoCodec, 160, 96));
    for (int64_t t = 0; t < 1000 * kMs; t += 40 * kMs)
        presenter->deliver(
            new MediaSample(kMediaVideo, t % (400 * kMs) == 0 ? kSampleKeyFrame : kSampleFrame, t + 5000 * kMs), 0, 0);
    presenter->endOfOutput(kResultSuccess);
    presenter->play();
    // The clock moves on only while the end has not come; each step of it is 20 ms.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!listener.waitFor("play:5", 1, std::chrono::seconds(0)) && std::chrono::steady_clock::now() < limit) {
        std::unique_lock<std::mutex> hold(listener.lock);
        const int before = listener.positions;
        g_clockMs += 20;
        listener.changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return listener.positions != before; });
    }
    ASSERT_TRUE(listener.waitFor("play:5"));
    EXPECT_EQ(listener.count("play:5"), 1);
    EXPECT_EQ(listener.count("play:3"), 1);
    presenter.reset();
    std::lock_guard<std::mutex> hold(output.lock);
    ASSERT_EQ(output.times.size(), 25u);
    for (size_t i = 0; i < output.times.size(); ++i) EXPECT_EQ(output.times[i], 5000 * kMs + int64_t(i) * 40 * kMs);
    MediaEngine::setComponentConstructor(kThreadedDecoderType, [](MediaEngine*) -> MediaComponent* { return nullptr; });
}

// A decoder that tells what the presenter asked of it beyond decoding.
struct ToldDecoder : ScriptedDecoder {
    void setVolume(uint8_t volume) override { tell("volume " + std::to_string(volume)); }
    void pause() override { tell("pause"); }
    void resume() override { tell("resume"); }
    void tell(const std::string& what) {
        std::lock_guard<std::mutex> hold(lock);
        told.push_back(what);
        changed.notify_all();
    }
    static bool waitFor(const std::string& what) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return !told.empty() && told.back() == what; });
    }
    static std::vector<std::string> take() {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(told, {});
    }
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline std::vector<std::string> told;
};

// The volume reaches the decoder as its low byte (for one that plays its own sound); pausing
// holds the decoder and playing on lets it go.
TEST_F(PresenterControlTest, TheDecoderHearsVolumePauseAndResume) {
    MediaEngine::setComponentConstructor(kThreadedDecoderType,
                                         [](MediaEngine*) -> MediaComponent* { return new ToldDecoder; });
    const int32_t before = 70;
    presenter->setVolume(&before);
    FrameTimes output;
    presenter->setClock(&readClock, nullptr);
    presenter->setVideoOutput(&output);
    presenter->setBufferTime(0);
    presenter->setStreamFormat(streamFormat(kCodecH264, kCodecAAC, 160, 96));
    const int made = ScriptedDecoder::made();
    for (int64_t t = 0; t < 400 * kMs; t += 40 * kMs) {
        presenter->deliver(new MediaSample(kMediaVideo, t == 0 ? kSampleKeyFrame : kSampleFrame, t), 0, 0);
        presenter->deliver(new MediaSample(kMediaAudio, kSampleAudioFrame, t), 0, 0);
    }
    presenter->play();
    ASSERT_TRUE(ScriptedDecoder::waitForSteps(made + 1, 1)) << "the heartbeat opened no decoder";
    ASSERT_TRUE(presenter->hasDecoder());
    EXPECT_EQ(ToldDecoder::take(), std::vector<std::string>{"volume 70"})
        << "a new stream with sound starts at the volume";
    for (const int32_t volume : {0, 100, 0x1234}) presenter->setVolume(&volume);
    EXPECT_EQ(ToldDecoder::take(), (std::vector<std::string>{"volume 0", "volume 100", "volume 52"}));

    presenter->pause();
    EXPECT_EQ(ToldDecoder::take(), std::vector<std::string>{"pause"});
    presenter->play();
    EXPECT_TRUE(ToldDecoder::waitFor("resume"));
    presenter.reset();
    MediaEngine::setComponentConstructor(kThreadedDecoderType, [](MediaEngine*) -> MediaComponent* { return nullptr; });
}

// A clock that moves only when the test moves it.
struct SteppedClock {
    static int64_t read(void* self) {
        auto* clock = static_cast<SteppedClock*>(self);
        std::lock_guard<std::mutex> hold(clock->lock);
        return clock->ms;
    }
    void advance(int64_t by) {
        std::lock_guard<std::mutex> hold(lock);
        ms += by;
    }
    std::mutex lock;
    int64_t ms = 1000;
};

// A profile switch whose marker asks for a pause: the presentation pauses at the switch, and the
// new stream's first frame is shown only once play goes on, not forced onto the paused screen.
TEST_F(PresenterControlTest, ASwitchThatPausesShowsTheNewStreamOnlyOncePlayGoesOn) {
    constexpr int32_t kProfileSwitchKind = 17;
    constexpr size_t kSwitchPayload = 200, kPauseFlag = 184;
    constexpr int64_t kBase = 5000 * kMs, kSwitchAt = kBase + 400 * kMs;
    MediaEngine::setComponentConstructor(kThreadedDecoderType,
                                         [](MediaEngine*) -> MediaComponent* { return new ScriptedDecoder; });
    FrameTimes output;
    SteppedClock clock;
    presenter->setClock(&SteppedClock::read, &clock);
    presenter->setVideoOutput(&output);
    presenter->setBufferTime(1000);
    presenter->setStreamFormat(streamFormat(kCodecH264, kNoCodec, 160, 96));
    const auto video = [&](int64_t from, int64_t to) {
        for (int64_t t = from; t < to; t += 40 * kMs)
            presenter->deliver(new MediaSample(kMediaVideo, t == from ? kSampleKeyFrame : kSampleFrame, t), 0, 0);
    };
    std::array<uint8_t, kSwitchPayload> payload{};
    payload[kPauseFlag] = 1;
    video(kBase, kSwitchAt);
    for (int32_t type : {int32_t(kMediaVideo), int32_t(kMediaAudio)}) {
        auto* marker = new MediaSample(type, kProfileSwitchKind, kSwitchAt);
        marker->data = payload.data();
        marker->size = int32_t(payload.size());
        marker->videoCodec = kCodecH264;
        presenter->deliver(marker, 0, 0);
    }
    video(kSwitchAt, kSwitchAt + 1600 * kMs);
    presenter->play();
    const auto shownAfterSwitch = [&] {
        std::lock_guard<std::mutex> hold(output.lock);
        size_t n = 0;
        for (int64_t t : output.times) n += t >= kSwitchAt;
        return n;
    };
    // The clock moves on in steps of 20 ms while the presentation goes on, as the wall clock would.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto step = [&] {
        std::unique_lock<std::mutex> hold(listener.lock);
        const int before = listener.positions;
        clock.advance(20);
        listener.changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return listener.positions != before; });
    };
    while (!listener.waitFor("switchValue", 1, std::chrono::seconds(0)) && std::chrono::steady_clock::now() < limit)
        step();
    ASSERT_TRUE(listener.waitFor("switchValue"));
    // The new decoder is made and fed while paused, and the heartbeat steps over it while it waits
    // for its start; the clock stands.
    ASSERT_TRUE(presenter->resyncing());
    ASSERT_TRUE(ScriptedDecoder::waitForSteps(ScriptedDecoder::made(), 8));
    EXPECT_EQ(shownAfterSwitch(), 0u) << "the paused screen keeps the old stream's last frame";
    presenter->play();
    while (shownAfterSwitch() == 0 && std::chrono::steady_clock::now() < limit) step();
    {
        std::lock_guard<std::mutex> hold(output.lock);
        const auto first =
            std::find_if(output.times.begin(), output.times.end(), [&](int64_t t) { return t >= kSwitchAt; });
        ASSERT_NE(first, output.times.end());
        EXPECT_EQ(*first, kSwitchAt);
    }
    presenter.reset();
    MediaEngine::setComponentConstructor(kThreadedDecoderType, [](MediaEngine*) -> MediaComponent* { return nullptr; });
}

// The presenter's clock on the machine's, counting its reads: every heartbeat step reads it at
// least once and at most a few times, so further reads show that the loop went on.
struct CountingClock {
    static int64_t read(void* self) {
        auto* clock = static_cast<CountingClock*>(self);
        {
            std::lock_guard<std::mutex> hold(clock->lock);
            ++clock->reads;
        }
        clock->changed.notify_all();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool waitForMoreReads(int64_t more) {
        std::unique_lock<std::mutex> hold(lock);
        const int64_t target = reads + more;
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return reads >= target; });
    }
    std::mutex lock;
    std::condition_variable changed;
    int64_t reads = 0;
};

// A source that ends before it delivers anything ends the play as one with samples does: once.
TEST_F(PresenterControlTest, AnEmptyStreamsEndIsReportedOnce) {
    const struct {
        const char* name;
        bool withFormat;
        int32_t videoCodec, audioCodec;
        bool endBeforePlay;
    } rows[] = {
        {"no stream format", false, kNoCodec, kNoCodec, true},
        {"no stream format, the end after play", false, kNoCodec, kNoCodec, false},
        {"a format without streams", true, kNoCodec, kNoCodec, true},
        {"video", true, kCodecH264, kNoCodec, true},
        {"video, the end after play", true, kCodecH264, kNoCodec, false},
        {"audio and video", true, kCodecH264, kCodecAAC, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingListener heard;
        CountingClock clock;
        presenter = std::make_unique<Presenter>(engine);
        presenter->setClock(&CountingClock::read, &clock);
        presenter->addListener(&heard);
        presenter->setSource(&source);
        if (row.withFormat) presenter->setStreamFormat(streamFormat(row.videoCodec, row.audioCodec, 160, 96));
        if (row.endBeforePlay) presenter->endOfOutput(kResultEOF);
        presenter->play();
        if (!row.endBeforePlay) presenter->endOfOutput(kResultEOF);
        EXPECT_TRUE(heard.waitFor("play:5"));
        // A source may say it again; neither that nor the steps after the end repeat it.
        presenter->endOfOutput(kResultEOF);
        EXPECT_TRUE(clock.waitForMoreReads(10));
        presenter.reset();
        EXPECT_EQ(heard.count("play:5"), 1);
    }
}

// A decoder that reports one error, of the code and weight the test sets, when it takes the
// sample at 400 ms.
struct ErringDecoder : ScriptedDecoder {
    bool open(const StreamDescription* description, void* extra) override {
        s_listener = description->listener;
        return ScriptedDecoder::open(description, extra);
    }
    bool push(MediaSample* sample, bool takeOver) override {
        const bool report = sample->kind != kSampleAudioFrame && sample->time == 400 * kMs;
        const bool taken = ScriptedDecoder::push(sample, takeOver);
        if (report && s_listener != nullptr) s_listener->error(2, s_code, 400 * kMs, s_fatal);
        return taken;
    }
    static inline DecoderListener* s_listener = nullptr;
    static inline int32_t s_code = 0;
    static inline bool s_fatal = false;
};

// A fatal decoder error sends the source back to the failing time (the source decides what a code
// asks of it); another error is the listeners' notice.
TEST_F(PresenterControlTest, DecoderErrorsGoToTheListenersWhateverTheirMark) {
    MediaEngine::setComponentConstructor(kThreadedDecoderType,
                                         [](MediaEngine*) -> MediaComponent* { return new ErringDecoder; });
    const struct {
        const char* name;
        int32_t code;
        bool fatal;
    } rows[] = {{"fatal", 35, true}, {"not fatal", 35, false}, {"another fatal code", 3, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ErringDecoder::s_code = row.code;
        ErringDecoder::s_fatal = row.fatal;
        RecordingListener heard;
        ScriptedSource told;
        FrameTimes output;
        presenter = std::make_unique<Presenter>(engine);
        presenter->addListener(&heard);
        presenter->setSource(&told);
        presenter->setClock(&readClock, nullptr);
        presenter->setVideoOutput(&output);
        presenter->setBufferTime(0);
        presenter->setStreamFormat(streamFormat(kCodecH264, kNoCodec, 160, 96));
        for (int64_t t = 0; t < 1000 * kMs; t += 40 * kMs)
            presenter->deliver(new MediaSample(kMediaVideo, t == 0 ? kSampleKeyFrame : kSampleFrame, t), 0, 0);
        presenter->play();
        const std::string seek = "seekToClamped:" + std::to_string(row.code) + ",400";
        const std::string notice = "notify:" + std::to_string(row.code);
        EXPECT_TRUE(heard.waitFor(notice));
        presenter.reset();
        EXPECT_EQ(told.count(seek), 0);
        EXPECT_EQ(heard.count(notice), 1);
    }
    MediaEngine::setComponentConstructor(kThreadedDecoderType, [](MediaEngine*) -> MediaComponent* { return nullptr; });
}

}  // namespace

// The presenter with the engine's threaded decoder on an H.264 and AAC stream that ffmpeg writes
// at test time, against ffmpeg's own frame digests. The outputs are test doubles whose clocks
// are their own: the audio output's played frames drive the presenter's millisecond clock, and
// it lets its clock move past a frame only once the video output has shown it, so the run does
// not depend on the machine's load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <vector>

#include "PresenterDoubles.h"
#include "mediasdk/codec/avdecoders/AudioDecoderComponent.h"
#include "mediasdk/codec/avdecoders/SoftwareH264Decoder.h"
#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/demux/isobox/testing/MemoryByteSource.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/decoding/ThreadedDecoder.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/engine/video/VideoFrameBase.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

using namespace mediasdk;

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kStreamStart = 10000 * kMs;  // a source's stream rarely starts at 0
constexpr int32_t kChunkFrames = 1024;
constexpr int32_t kOutputRate = 44100;
constexpr double kDurationSeconds = 2.0;
constexpr auto kEventLimit = std::chrono::seconds(60);  // only bounds a failing run

using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;

struct Stream {
    std::vector<MediaSample*> samples;  // configurations first, then packets in file order
    std::vector<int64_t> frameTimes;    // presentation order
    std::vector<std::string> md5s;      // ffmpeg's framemd5, presentation order
};

// Reads the file with the add-in's own box reader as the MP4 demuxer does: configurations and
// samples in file order, times (decode time plus composition offset) moved to kStreamStart.
bool demux(const std::string& path, Stream* stream) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    isobox::MemoryByteSource source(bytes);
    isobox::MP4BoxParser parser(isobox::kAcceptAllAudio);
    std::atomic<bool> abort{false};
    if (!parser.parse(source, &abort, -1, -1)) return false;
    isobox::SampleInfo info;
    while (parser.nextSample(&info)) {
        const bool video = parser.tracks[info.trackIndex].isVideo != 0;
        const uint8_t* data = nullptr;
        size_t size = 0;
        int32_t kind;
        switch (info.kind) {
        case isobox::kMP4AVCConfig:
        case isobox::kMP4AACConfig:
            if (info.configData == nullptr) continue;
            kind = info.kind == isobox::kMP4AVCConfig ? kSampleAVCConfig : kSampleAudioConfig;
            data = info.configData->data();
            size = info.configData->size();
            break;
        case isobox::kMP4AVC:
        case isobox::kMP4AAC:
            if (info.offset < 0 || size_t(info.offset) + size_t(info.size) > bytes.size()) return false;
            kind = video ? ((info.syncFlags & isobox::kSyncVideo) ? kSampleKeyFrame : kSampleFrame) : kSampleAudioFrame;
            data = bytes.data() + info.offset;
            size = size_t(info.size);
            break;
        default: continue;  // end-of-sequence records and other tracks
        }
        const int64_t time = kStreamStart + info.decodeTime + info.compositionOffset;
        auto* sample = new MediaSample(video ? kMediaVideo : kMediaAudio, kind, time);
        sample->extra = static_cast<uint8_t*>(std::malloc(size + 1));
        std::memcpy(sample->extra, data, size);
        sample->data = sample->extra;
        sample->size = int32_t(size);
        sample->audioCodec = video ? kNoCodec : kCodecAAC;
        sample->videoCodec = video ? kCodecH264 : kNoCodec;
        stream->samples.push_back(sample);
        if (video && kind != kSampleAVCConfig) stream->frameTimes.push_back(time);
    }
    std::sort(stream->frameTimes.begin(), stream->frameTimes.end());
    return !stream->frameTimes.empty();
}

// What both outputs share: shown frames, the audio output's played frames and the clock they
// drive.
struct OutputClock {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int64_t> shownTimes;
    std::vector<std::string> shownMd5s;
    std::vector<int64_t> playedAtShow;  // audio frames played when the frame was shown
    int64_t played = 0;                 // audio frames played since the first open
    std::atomic<int64_t> nowMs{100000};
    std::atomic<int64_t> reads{0};
    int64_t waitedMs = 0;  // wall time that passed with nothing played

    static int64_t read(void* self) {
        auto* clock = static_cast<OutputClock*>(self);
        ++clock->reads;
        return clock->nowMs.load();
    }
    void advance(int64_t frames, int64_t pulled) {
        {
            std::lock_guard<std::mutex> hold(lock);
            played += frames;
            pulledFrames += pulled;
            nowMs = 100000 + waitedMs + played * 1000 / kOutputRate;
        }
        changed.notify_all();
    }
    // The wall clock moves on by ms in steps of stepMs while the device plays nothing (a sound
    // server that asks once and then not for a while). After each step the presenter shows the
    // pictures its clock passed, or reads the clock `steps` times without showing one.
    void waitWithoutPlaying(int64_t ms, int64_t stepMs, int64_t steps, const std::vector<int64_t>& frameTimes) {
        for (int64_t waited = 0; waited < ms; waited += stepMs) {
            size_t due = 0;
            {
                std::lock_guard<std::mutex> hold(lock);
                waitedMs += stepMs;
                nowMs = 100000 + waitedMs + played * 1000 / kOutputRate;
                if (!shownTimes.empty()) {
                    const int64_t clockAt = shownTimes.front() + (nowMs - shownAtMs.front()) * kMs;
                    due = size_t(std::upper_bound(frameTimes.begin(), frameTimes.end(), clockAt) - frameTimes.begin());
                }
            }
            const int64_t until = reads + steps;
            const auto limit = std::chrono::steady_clock::now() + kEventLimit;
            std::unique_lock<std::mutex> hold(lock);
            while (reads < until && shownTimes.size() < due && std::chrono::steady_clock::now() < limit)
                changed.wait_for(hold, std::chrono::milliseconds(2));
        }
    }
    std::vector<int64_t> shownAtMs;  // the clock when each frame was shown
    int64_t pulledFrames = 0;        // frames the presenter handed out
    // How far the source has delivered: frames near the end of what was delivered may wait for
    // the frames they are decoded from.
    std::atomic<int64_t> deliveredUntil{INT64_MAX};
};

class RecordingVideoOutput : public VideoOutput {
public:
    explicit RecordingVideoOutput(OutputClock* clock) : m_clock(clock) {}
    void setPresenter(PresenterOutputControl*) override {}
    MediaDecoder* createDecoder(int32_t) override { return nullptr; }
    void showFrame(VideoFrameBase* frame, void*, int64_t time) override {
        if (frame == nullptr) return;
        const std::string md5 = NullVideoOutput::planeDigest(*frame);
        {
            std::lock_guard<std::mutex> hold(m_clock->lock);
            m_clock->shownTimes.push_back(time);
            m_clock->shownMd5s.push_back(md5);
            m_clock->playedAtShow.push_back(m_clock->played);
            m_clock->shownAtMs.push_back(m_clock->nowMs);
        }
        m_clock->changed.notify_all();
    }
    void present() override {}
    bool ownsFrames() override { return false; }

private:
    OutputClock* m_clock;
};

// Pulls on its own thread ("TestAudioPull") in chunks of 1024 frames. Before it pulls a chunk
// it waits until the presenter has shown every frame its clock has passed and has taken a step
// at the clock's present value; after the last frame its clock runs on empty pulls as a device
// plays silence.
class PacedAudioOutput : public AudioOutput {
public:
    PacedAudioOutput(OutputClock* clock, RecordingListener* listener, const std::vector<int64_t>* frameTimes,
                     Presenter** presenter)
        : m_clock(clock), m_listener(listener), m_frameTimes(frameTimes), m_presenter(presenter) {}
    ~PacedAudioOutput() override { stopThread(); }
    // After the first pull after the first open the device asks for nothing this long.
    void setSecondPullLate(int64_t ms) { m_secondPullLateMs = ms; }
    void open(PresenterAudio* audio, const OutputAudioFormat& format) override {
        stopThread();
        m_audio = audio;
        m_frameBytes = format.outputChannels * format.outputBytesPerSample;
        m_stop = false;
        ++m_opens;
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "TestAudioPull");
            loop();
        });
    }
    void close(PresenterAudio*) override { stopThread(); }
    void setVolume(PresenterAudio*, int32_t) override {}
    void setRate(float, float) override {}
    int64_t playedTime() override {
        std::lock_guard<std::mutex> hold(m_clock->lock);
        return m_clock->played * 1000000000 / kOutputRate;
    }
    void setNext(AudioOutput*) override {}

    std::atomic<int> m_opens{0};

private:
    size_t framesDue(int64_t position) {
        return size_t(std::upper_bound(m_frameTimes->begin(), m_frameTimes->end(), position) - m_frameTimes->begin());
    }

    void loop() {
        std::vector<uint8_t> buffer(size_t(kChunkFrames) * size_t(std::max(m_frameBytes, 1)));
        bool late = m_opens == 1 && m_secondPullLateMs > 0;
        while (!m_stop) {
            const int32_t n = m_audio->pullAudio(buffer.data(), kChunkFrames, 0);
            if (late && n > 0) {
                late = false;
                m_clock->advance(n, n);
                m_clock->waitWithoutPlaying(m_secondPullLateMs, kLateStepMs, kStepsWhileLate, *m_frameTimes);
                continue;
            }
            std::unique_lock<std::mutex> hold(m_clock->lock);
            const bool allShown = m_clock->shownTimes.size() >= m_frameTimes->size();
            if (n <= 0) {
                // Nothing to play yet (a stall, a pause or the first frame still decoding), or
                // the end: past the last frame the device plays silence and its clock runs on.
                m_clock->changed.wait_for(hold, std::chrono::milliseconds(5), [&] { return m_stop.load(); });
                hold.unlock();
                if (allShown) m_clock->advance(kChunkFrames, 0);
                continue;
            }
            hold.unlock();
            const int positionsBefore = positions();
            m_clock->advance(n, n);
            if (!allShown) waitForStep(positionsBefore);
        }
    }

    int positions() {
        std::lock_guard<std::mutex> hold(m_listener->lock);
        return m_listener->positions;
    }

    // Until a heartbeat step has run at the new clock value and shown the frames it passed.
    void waitForStep(int positionsBefore) {
        const auto limit = std::chrono::steady_clock::now() + kEventLimit;
        {
            std::unique_lock<std::mutex> hold(m_listener->lock);
            // A pause or a stall freezes the position; the next pull then answers nothing.
            m_listener->changed.wait_until(hold, limit, [&] {
                return m_stop.load() || m_listener->positions > positionsBefore || (*m_presenter)->resyncing() ||
                       (*m_presenter)->paused() || ended();
            });
        }
        std::unique_lock<std::mutex> hold(m_clock->lock);
        constexpr int64_t kReorderMargin = 300 * kMs;
        const int64_t delivered = m_clock->deliveredUntil;
        const int64_t position =
            std::min((*m_presenter)->position(), delivered == INT64_MAX ? delivered : delivered - kReorderMargin);
        // A stall that begins meanwhile is seen at the next look (nothing signals this condition).
        auto done = [&] {
            return m_stop.load() || (*m_presenter)->resyncing() ||
                   m_clock->shownTimes.size() >= std::min(framesDue(position), m_frameTimes->size());
        };
        while (!done() && std::chrono::steady_clock::now() < limit)
            m_clock->changed.wait_for(hold, std::chrono::milliseconds(10), done);
    }

    bool ended() {  // with the listener's lock held
        return std::find(m_listener->log.begin(), m_listener->log.end(), "play:5") != m_listener->log.end();
    }

    void stopThread() {
        {
            // Under both locks, so that no waiter can miss the flag between its test and its wait.
            std::lock_guard<std::mutex> clockHold(m_clock->lock);
            std::lock_guard<std::mutex> listenerHold(m_listener->lock);
            m_stop = true;
        }
        m_clock->changed.notify_all();
        m_listener->changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    // Clock reads per wait step while the second pull is late: several heartbeat steps.
    static constexpr int64_t kStepsWhileLate = 12;
    static constexpr int64_t kLateStepMs = 10;
    OutputClock* m_clock;
    int64_t m_secondPullLateMs = 0;
    RecordingListener* m_listener;
    const std::vector<int64_t>* m_frameTimes;
    Presenter** m_presenter;
    std::thread m_thread;
    PresenterAudio* m_audio = nullptr;
    int32_t m_frameBytes = 4;
    std::atomic<bool> m_stop{true};
};

class PresenterPlaybackTest : public ::testing::Test {
protected:
    // H.264 with B-frames and a key frame every 12 frames, AAC at 48 kHz; its frames' digests.
    static void SetUpTestSuite() {
        s_folder = new TempDirectory("presenter-play");
        const std::string mp4 = (s_folder->Path() / "av.mp4").string();
        const auto made = RunProgram({"/usr/bin/ffmpeg",
                                      "-nostdin",
                                      "-y",
                                      "-loglevel",
                                      "error",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc2=size=160x96:rate=25",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=440:sample_rate=48000",
                                      "-filter_complex",
                                      "[1:a]aformat=channel_layouts=stereo[a]",
                                      "-map",
                                      "0:v",
                                      "-map",
                                      "[a]",
                                      "-t",
                                      "2",
                                      "-c:v",
                                      "libx264",
                                      "-preset",
                                      "fast",
                                      "-bf",
                                      "2",
                                      "-g",
                                      "12",
                                      "-crf",
                                      "30",
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-c:a",
                                      "aac",
                                      "-b:a",
                                      "64k",
                                      mp4},
                                     std::chrono::seconds(120));
        ASSERT_EQ(made.exit_code, 0) << made.Describe();
        const auto digests =
            RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", mp4, "-map", "0:v", "-pix_fmt",
                        "yuv420p", "-f", "framemd5", (s_folder->Path() / "video.framemd5").string()},
                       std::chrono::seconds(120));
        ASSERT_EQ(digests.exit_code, 0) << digests.Describe();
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override {
        engine = MediaEngine::instance();
        ThreadedDecoder::install();
        SoftwareH264Decoder::install();
        AudioDecoderComponent::install();
        ASSERT_NE(s_folder, nullptr);
        ASSERT_TRUE(demux((s_folder->Path() / "av.mp4").string(), &stream));
        std::ifstream in(s_folder->Path() / "video.framemd5");
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') stream.md5s.push_back(line.substr(line.rfind(',') + 2));
        ASSERT_EQ(stream.md5s.size(), stream.frameTimes.size());
        presenter = new Presenter(engine);
        presenter->setClock(&OutputClock::read, &clock);
        presenter->addListener(&listener);
        presenter->setSource(&source);
        presenter->setVideoOutput(&video);
        presenter->setAudioOutput(&audio);
        presenter->setBufferTime(1000);
        presenter->setStreamFormat(streamFormat(kCodecH264, kCodecAAC, 160, 96));
    }
    void TearDown() override {
        if (HasFailure()) {
            std::string events;
            for (const std::string& e : listener.events()) events += e + " ";
            std::lock_guard<std::mutex> hold(clock.lock);
            std::printf("events: %s\nshown %zu of %zu, pulled %lld, position %lld ms, opens %d\n", events.c_str(),
                        clock.shownTimes.size(), stream.frameTimes.size(), static_cast<long long>(clock.pulledFrames),
                        static_cast<long long>(presenter->position() / kMs), audio.m_opens.load());
        }
        delete presenter;
        for (size_t i = next; i < stream.samples.size(); ++i) stream.samples[i]->release();
        engine->release();
    }

    // Delivers the samples up to (not including) the first one at or after until.
    void deliverUntil(int64_t until) {
        clock.deliveredUntil = until;
        while (next < stream.samples.size() && stream.samples[next]->time < until)
            presenter->deliver(stream.samples[next++], 0, 0);
    }
    void deliverAll() {
        deliverUntil(INT64_MAX);
        presenter->endOfOutput(kResultSuccess);
    }

    // The end of the content as the outputs see it: every frame shown and nearly all the audio
    // played (the decoder's own end report is not waited for).
    ::testing::AssertionResult playedToTheEnd(double soundPlayed = 0.97) {
        std::unique_lock<std::mutex> hold(clock.lock);
        const bool done = clock.changed.wait_for(hold, kEventLimit, [&] {
            return clock.shownTimes.size() >= stream.frameTimes.size() &&
                   double(clock.pulledFrames) >= soundPlayed * kDurationSeconds * kOutputRate;
        });
        if (done) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << clock.shownTimes.size() << " frames shown, " << clock.pulledFrames << " audio frames pulled";
    }

    // Drift is measured on uninterrupted playback: a stall lets the audio run on past frames
    // that still wait for the data they are decoded from.
    void expectEveryFrameOnceInSync(bool measureDrift = true) {
        std::lock_guard<std::mutex> hold(clock.lock);
        EXPECT_EQ(clock.shownMd5s, stream.md5s);
        EXPECT_EQ(clock.shownTimes, stream.frameTimes);
        for (size_t i = 1; i < clock.shownTimes.size(); ++i)
            EXPECT_LT(clock.shownTimes[i - 1], clock.shownTimes[i]) << i;
        // Drift: how far each frame is from the sync the run keeps on average, taking the offset
        // between a frame's time and the audio output's played time when the frame was shown. The
        // first frame is left out: it is shown at the anchor before the audio runs.
        std::vector<int64_t> offsets;
        for (size_t i = 1; i < clock.shownTimes.size(); ++i)
            offsets.push_back(clock.shownTimes[i] - clock.playedAtShow[i] * 1000000000 / kOutputRate);
        int64_t mean = 0;
        for (int64_t offset : offsets) mean += offset / int64_t(std::max<size_t>(offsets.size(), 1));
        int64_t worst = 0;
        for (int64_t offset : offsets) worst = std::max(worst, std::abs(offset - mean));
        std::printf("frames %zu, audio frames pulled %lld, worst A/V drift %.1f ms\n", clock.shownTimes.size(),
                    static_cast<long long>(clock.pulledFrames), double(worst) / 1e6);
        if (measureDrift) EXPECT_LT(worst, 40 * kMs);
        const double expected = kDurationSeconds * kOutputRate;
        EXPECT_NEAR(double(clock.pulledFrames), expected, expected * 0.05);
    }

    static TempDirectory* s_folder;
    MediaEngine* engine = nullptr;
    Stream stream;
    size_t next = 0;
    OutputClock clock;
    ScriptedSource source;
    RecordingListener listener;
    RecordingVideoOutput video{&clock};
    Presenter* presenter = nullptr;
    PacedAudioOutput audio{&clock, &listener, &stream.frameTimes, &presenter};
};

TempDirectory* PresenterPlaybackTest::s_folder = nullptr;

TEST_F(PresenterPlaybackTest, PlaysEveryFrameOnceInStepWithTheAudio) {
    deliverAll();
    presenter->prepare();
    presenter->play();
    ASSERT_TRUE(playedToTheEnd());
    // The decoder reports the end once its AAC component drained, and the presenter passes it on.
    ASSERT_TRUE(listener.waitFor("play:5", 1, kEventLimit));
    EXPECT_EQ(listener.count("play:3"), 1);
    expectEveryFrameOnceInSync();
    EXPECT_EQ(listener.count("dimensions:160x96"), 1);
}

// The runtime's log hears the decoders, the picture size, a seek and, at the reset, the closing
// statistics of the run: 25 frames a second, nothing dropped, the host's memory figure. The
// pictures are frames of the presenter's own pool, which count as hardware-rendered.
TEST_F(PresenterPlaybackTest, TheRuntimesLogGetsTheEnginesLines) {
    RecordingKernelHost host;
    deliverAll();
    presenter->play();
    ASSERT_TRUE(playedToTheEnd());
    ASSERT_TRUE(listener.waitFor("kinds", 1, kEventLimit));
    ASSERT_TRUE(listener.waitFor("dimensions:160x96", 1, kEventLimit));
    EXPECT_EQ(host.linesStarting("KME audio decode="),
              std::vector<std::string>{"KME audio decode=software, video decode=software, render=hardware\r\n"});
    EXPECT_EQ(host.linesStarting("KME dimensions"),
              std::vector<std::string>{"KME dimensions width=160, height=96\r\n"});
    (void)presenter->seek(-1, 1500 * kMs, 0);
    ASSERT_TRUE(host.waitForLineStarting("KME seek to 1500.000000", kEventLimit));
    EXPECT_EQ(host.linesStarting("KME seek to 1500.000000"),
              std::vector<std::string>{"KME seek to 1500.000000, flags = 0\n"});
    presenter->reset();
    ASSERT_TRUE(host.waitForLineStarting("KME currentFPS=", kEventLimit));
    const std::vector<std::string> closing = host.linesStarting("KME currentFPS=");
    ASSERT_EQ(closing.size(), 1u);
    float current = 0, average = 0, cpu = 0, memory = 0;
    int dropped = -1, encoded = -1, rendering = -1;
    ASSERT_EQ(std::sscanf(closing[0].c_str(),
                          "KME currentFPS=%f, averageFPS=%f, droppedFrames=%d, encodedVideoBitrate=%dk, "
                          "renderingVideoBitrate=%dk, averageCPUUsage=%f, averageMemoryUsage=%f",
                          &current, &average, &dropped, &encoded, &rendering, &cpu, &memory),
              7)
        << closing[0];
    EXPECT_NEAR(current, 25.0f, 1.0f);
    EXPECT_NEAR(average, 25.0f, 1.0f);
    EXPECT_EQ(dropped, 0);
    EXPECT_GT(encoded, 0);
    EXPECT_EQ(memory, RecordingKernelHost::kMemoryFigure);
    EXPECT_EQ(closing[0].substr(closing[0].size() - 2), "\r\n");
    // A second reset in a row writes no second line.
    presenter->reset();
    EXPECT_EQ(host.linesStarting("KME currentFPS=").size(), 1u);
}

// The sound output asks once and then not for a second and a half (a sound server that is slow
// to start): the pictures do not wait for it but go on at the stream's rate from the first one
// shown, and when the sound comes it starts at the clock's position, the passed samples dropped,
// every frame still shown once and in step with it.
TEST_F(PresenterPlaybackTest, ASoundOutputThatPullsLateLetsThePicturesGoOnAndDropsWhatThePicturesPassed) {
    constexpr int64_t kLateMs = 1500;
    audio.setSecondPullLate(kLateMs);
    deliverAll();
    presenter->play();
    ASSERT_TRUE(playedToTheEnd(0.2));
    {
        std::lock_guard<std::mutex> hold(clock.lock);
        ASSERT_GE(clock.shownAtMs.size(), 2u);
        const int64_t interval = (stream.frameTimes[1] - stream.frameTimes[0]) / kMs;
        constexpr int64_t kStepMs = 10;  // the fake clock moves 10 ms at a time while the sound waits
        // The second picture comes when the clock reaches it from the sound's start (the stream's
        // start, a little before the first picture), not when the late sound begins.
        EXPECT_LE(clock.shownAtMs[1] - clock.shownAtMs[0], (stream.frameTimes[1] - kStreamStart) / kMs + kStepMs);
        // While the sound waits, the pictures move at the stream's rate.
        size_t duringWait = 1;
        for (; duringWait < clock.shownAtMs.size() && clock.shownAtMs[duringWait] < clock.shownAtMs[0] + kLateMs;
             ++duringWait)
            if (duringWait >= 2)
                EXPECT_LE(clock.shownAtMs[duringWait] - clock.shownAtMs[duringWait - 1], interval + kStepMs)
                    << duringWait;
        EXPECT_GE(duringWait, size_t(kLateMs / interval) - 3);
        // What the sound played is the stream less the second and a half the pictures passed.
        const double expected = (kDurationSeconds - double(kLateMs) / 1000) * kOutputRate;
        EXPECT_NEAR(double(clock.pulledFrames), expected, 0.05 * kDurationSeconds * kOutputRate);
        EXPECT_EQ(clock.shownMd5s, stream.md5s);
        EXPECT_EQ(clock.shownTimes, stream.frameTimes);
    }
    EXPECT_EQ(audio.m_opens.load(), 1);
}

TEST_F(PresenterPlaybackTest, PauseAndResumeLoseNoFrame) {
    deliverAll();
    presenter->play();
    ASSERT_TRUE(listener.waitForPosition(kStreamStart + 700 * kMs, kEventLimit));
    presenter->pause();
    ASSERT_TRUE(listener.waitFor("play:4", 1, kEventLimit));
    EXPECT_TRUE(presenter->paused());
    const int64_t frozen = presenter->position();
    presenter->play();
    ASSERT_TRUE(playedToTheEnd());
    EXPECT_EQ(listener.count("play:3"), 2);
    EXPECT_GE(presenter->getPosition(), frozen);
    expectEveryFrameOnceInSync();
}

TEST_F(PresenterPlaybackTest, RunningOutOfDataBuffersAndResumes) {
    // Half a second starts playback; the second that was delivered then runs out.
    presenter->setStartBufferTime(500);
    deliverUntil(kStreamStart + 1000 * kMs);
    presenter->play();
    ASSERT_TRUE(listener.waitFor("buffer:1", 1, kEventLimit));
    EXPECT_TRUE(presenter->resyncing());
    deliverAll();
    ASSERT_TRUE(listener.waitFor("play:3", 2, kEventLimit));
    ASSERT_TRUE(playedToTheEnd());
    expectEveryFrameOnceInSync(false);
    EXPECT_GE(listener.count("buffer:3"), 1);  // the end of output fills the buffer
}

// A seek between key frames: the source announces the target and delivers from the key frame
// before it. The decoder decodes the frames on the way, but the first frame shown is the first
// at or after the target, and from there every frame once, in order, as ffmpeg decodes it.
TEST_F(PresenterPlaybackTest, ASeekShowsNothingFromTheKeyFrameUpToItsTarget) {
    // The target: half-way between two frames, a few frames after a key frame past the first.
    size_t key = 0;  // the key frame's index among the samples (file order)
    for (size_t i = 1; i < stream.samples.size() && key == 0; ++i)
        if (stream.samples[i]->kind == kSampleKeyFrame && stream.samples[i]->time > kStreamStart) key = i;
    ASSERT_NE(key, 0u) << "no second key frame";
    const int64_t keyTime = stream.samples[key]->time;
    const auto at = std::upper_bound(stream.frameTimes.begin(), stream.frameTimes.end(), keyTime) + 3;
    ASSERT_LT(at, stream.frameTimes.end());
    const int64_t target = (*(at - 1) + *at) / 2;
    // What is to be shown; the paced audio output follows these.
    const long firstShown = long(at - stream.frameTimes.begin());
    stream.frameTimes.erase(stream.frameTimes.begin(), stream.frameTimes.begin() + firstShown);
    stream.md5s.erase(stream.md5s.begin(), stream.md5s.begin() + firstShown);

    RecordingKernelHost host;
    presenter->seekStarted(target, 1);
    for (; next < stream.samples.size() &&
           (stream.samples[next]->kind == kSampleAVCConfig || stream.samples[next]->kind == kSampleAudioConfig);
         ++next)
        presenter->deliver(stream.samples[next], 0, 0);
    for (; next < key; ++next) stream.samples[next]->release();
    deliverAll();
    presenter->play();
    std::unique_lock<std::mutex> hold(clock.lock);
    ASSERT_TRUE(
        clock.changed.wait_for(hold, kEventLimit, [&] { return clock.shownTimes.size() >= stream.frameTimes.size(); }))
        << clock.shownTimes.size() << " frames shown of " << stream.frameTimes.size();
    hold.unlock();
    ASSERT_TRUE(listener.waitFor("play:5", 1, kEventLimit));
    hold.lock();
    EXPECT_EQ(clock.shownTimes, stream.frameTimes);
    EXPECT_EQ(clock.shownMd5s, stream.md5s);
    // Reaching the target is logged once, with the time it took.
    const std::vector<std::string> completed = host.linesStarting("KME seek to ");
    ASSERT_EQ(completed.size(), 1u);
    long long to = -1, took = -1;
    EXPECT_EQ(std::sscanf(completed[0].c_str(), "KME seek to %lld ms completed in %lld ms", &to, &took), 2)
        << completed[0];
    EXPECT_GE(took, 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/decoding/ThreadedDecoder.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

// What the fake decoders and the listener saw, shared with the test thread.
struct Journal {
    std::mutex lock;
    std::condition_variable changed;
    struct Push {
        int32_t type;
        int32_t kind;
        int64_t time;
    };
    std::vector<Push> pushes;
    std::vector<std::pair<int32_t, int64_t>> flushes;  // type, time
    std::vector<int32_t> ends;                         // listener endOfStream kinds
    std::vector<std::pair<int32_t, int32_t>> errors;   // kind, code
    int32_t decoderChanges = 0;
    int32_t framesOut = 0;
    int32_t sharedObjectsSeen = 0;

    void note(const std::function<void()>& change) {
        {
            std::lock_guard<std::mutex> hold(lock);
            change();
        }
        changed.notify_all();
    }
    // Waits for the condition. Notes wake the wait at once; state the journal does not see (the
    // ready queue, the pool) is looked at again every few milliseconds. The limit only bounds a
    // failing test.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> hold(lock);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            changed.wait_for(hold, std::chrono::milliseconds(2));
        }
        return true;
    }
    std::vector<Push> pushesOf(int32_t type) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<Push> out;
        for (const Push& p : pushes)
            if (p.type == type) out.push_back(p);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(lock);
        pushes.clear();
        flushes.clear();
        ends.clear();
        errors.clear();
        decoderChanges = 0;
        framesOut = 0;
        sharedObjectsSeen = 0;
    }
};

Journal g_journal;

class RecordingListener : public DecoderListener {
public:
    void videoDecoderChanged(int32_t, int32_t) override {
        g_journal.note([] { ++g_journal.decoderChanges; });
    }
    void endOfStream(int32_t kind) override {
        g_journal.note([&] { g_journal.ends.push_back(kind); });
    }
    void audioFormatChanged(const AudioFormat*) override {}
    void error(int32_t kind, int32_t code, int64_t, bool) override {
        g_journal.note([&] { g_journal.errors.push_back({kind, code}); });
    }
};

// A video decoder whose frames are its pushed frame samples, handed out by time. failAtTime
// makes it refuse that sample with failCode through its listener.
struct FakeVideoDecoder : MediaDecoder {
    void setType(int32_t type) { m_typeId = type; }
    static inline int64_t s_failAtTime[64] = {};
    static inline int32_t s_failCode = kErrorCannotDecode;
    static inline std::atomic<int> s_outstandingFrames{0};

    FormatCheckHook getFormatCheckHook() override { return nullptr; }
    ForwardedHook getForwardedHook() override { return nullptr; }
    bool getCapabilities(int32_t, DecoderCapabilities*) override { return true; }
    bool open(const StreamDescription* d, void*) override {
        listener = d->listener;
        return true;
    }
    bool push(MediaSample* sample, bool) override {
        if (sample->kind <= kSampleLastOrdinary && sample->time == s_failAtTime[typeId()]) {
            listener->error(2, s_failCode, sample->time, true);
            return false;
        }
        std::lock_guard<std::mutex> hold(lock);
        g_journal.note([&] { g_journal.pushes.push_back({typeId(), sample->kind, sample->time}); });
        if (sample->kind == kSampleKeyFrame || sample->kind == kSampleFrame) frames.push_back(sample->time);
        std::sort(frames.begin(), frames.end());
        sample->release();
        return true;
    }
    bool takeFrame(int64_t, FrameEntry* out, bool) override {
        std::unique_lock<std::mutex> hold(lock);
        if (frames.empty()) {
            if (ending && !ended) {
                ended = true;
                hold.unlock();
                listener->endOfStream(2);
            }
            return false;
        }
        out->time = frames.front();
        frames.pop_front();
        ++s_outstandingFrames;
        return true;
    }
    void releaseFrame(FrameEntry*) override { --s_outstandingFrames; }
    void setSharedObject(CountedObject** object) override {
        if (object != nullptr && *object != nullptr) g_journal.note([] { ++g_journal.sharedObjectsSeen; });
    }
    void endOfStream() override {
        std::lock_guard<std::mutex> hold(lock);
        ending = true;
    }
    void flush(int64_t time) override {
        std::lock_guard<std::mutex> hold(lock);
        frames.clear();
        g_journal.note([&] { g_journal.flushes.push_back({typeId(), time}); });
    }

    std::mutex lock;
    DecoderListener* listener = nullptr;
    std::deque<int64_t> frames;
    bool ending = false;
    bool ended = false;
};

// An audio decoder that turns each frame sample into size bytes of its first byte.
struct FakeAudioDecoder : MediaDecoder {
    FormatCheckHook getFormatCheckHook() override { return nullptr; }
    ForwardedHook getForwardedHook() override { return nullptr; }
    bool getCapabilities(int32_t, DecoderCapabilities*) override { return true; }
    bool open(const StreamDescription* d, void* extra) override {
        listener = d->listener;
        auto* output = static_cast<OutputFormat*>(extra);
        output->sampleRate = 44100;
        output->channels = 2;
        output->bytesPerSample = 2;
        return true;
    }
    bool push(MediaSample* sample, bool) override {
        std::lock_guard<std::mutex> hold(lock);
        g_journal.note([&] { g_journal.pushes.push_back({typeId(), sample->kind, sample->time}); });
        if (sample->kind == kSampleAudioFrame) {
            pcm.insert(pcm.end(), size_t(sample->size), sample->size > 0 ? sample->data[0] : uint8_t(0));
            if (pcmTime < 0) pcmTime = sample->time;
        }
        sample->release();
        return true;
    }
    void readAudio(AudioChunk* chunk) override {
        std::unique_lock<std::mutex> hold(lock);
        const size_t n = std::min<size_t>(chunk->capacity, pcm.size());
        std::copy(pcm.begin(), pcm.begin() + long(n), chunk->data);
        pcm.erase(pcm.begin(), pcm.begin() + long(n));
        chunk->produced = uint32_t(n);
        chunk->time = pcmTime < 0 ? 0 : pcmTime;
        if (n == 0 && ending && !ended) {
            ended = true;
            hold.unlock();
            listener->endOfStream(1);
        }
    }
    void endOfStream() override {
        std::lock_guard<std::mutex> hold(lock);
        ending = true;
    }
    void setSharedObject(CountedObject** object) override {
        if (object != nullptr && *object != nullptr) g_journal.note([] { ++g_journal.sharedObjectsSeen; });
    }
    void flush(int64_t time) override {
        std::lock_guard<std::mutex> hold(lock);
        pcm.clear();
        g_journal.note([&] { g_journal.flushes.push_back({typeId(), time}); });
    }

    std::mutex lock;
    DecoderListener* listener = nullptr;
    std::vector<uint8_t> pcm;
    int64_t pcmTime = -1;
    bool ending = false;
    bool ended = false;
};

// Holds a decode thread inside its decoder's first refusal of a sample until the test lets it
// go, so that the test can act while the thread holds the refused sample. Also tells whether the
// decoder was told to drain while a sample it refused was still out.
struct RefusalHook {
    bool armed = true;
    bool holding = false;
    bool released = false;
    bool outstanding = false;
    bool endedEarly = false;

    void refused() {
        std::unique_lock<std::mutex> hold(g_journal.lock);
        outstanding = true;
        if (!armed) return;
        armed = false;
        holding = true;
        g_journal.changed.notify_all();
        g_journal.changed.wait(hold, [this] { return released; });
    }
    void accepted() {
        std::lock_guard<std::mutex> hold(g_journal.lock);
        outstanding = false;
    }
    void drainAsked() {
        std::lock_guard<std::mutex> hold(g_journal.lock);
        if (outstanding) endedEarly = true;
    }
    void release() {
        g_journal.note([this] { released = true; });
    }
};

RefusalHook g_refusal;

// Like the AAC component: one frame sample at a time, refused while one is held; a new frame
// starts a new stream, so it cancels an earlier drain.
struct OneSampleAudioDecoder : FakeAudioDecoder {
    bool push(MediaSample* sample, bool takeOver) override {
        if (sample->kind == kSampleAudioFrame) {
            std::unique_lock<std::mutex> hold(lock);
            if (!pcm.empty()) {
                hold.unlock();
                g_refusal.refused();
                return false;
            }
            ending = ended = false;
        }
        g_refusal.accepted();
        return FakeAudioDecoder::push(sample, takeOver);
    }
    void endOfStream() override {
        g_refusal.drainAsked();
        FakeAudioDecoder::endOfStream();
    }
};

// Like the H.264 decoder: holds one undelivered picture at most, and once drained drops what it
// is given.
struct OnePictureVideoDecoder : FakeVideoDecoder {
    bool push(MediaSample* sample, bool takeOver) override {
        if (sample->kind == kSampleKeyFrame || sample->kind == kSampleFrame) {
            std::unique_lock<std::mutex> hold(lock);
            if (!frames.empty()) {
                hold.unlock();
                g_refusal.refused();
                return false;
            }
            if (ending) {
                sample->release();
                return true;
            }
        }
        g_refusal.accepted();
        return FakeVideoDecoder::push(sample, takeOver);
    }
    void endOfStream() override {
        g_refusal.drainAsked();
        FakeVideoDecoder::endOfStream();
    }
};

constexpr int64_t kMs = kNanosPerMs;
// The factory builds one H.264 decoder of the table (type 7, row 2) and the fallback audio
// decoder (type 10); a decoder from the outside provider comes before the table.
constexpr int32_t kFirstVideoType = 63;  // the provider's decoders, outside the factory's types
constexpr int32_t kSecondVideoType = kSoftwareH264Decoder;
constexpr int32_t kAudioType = kAudioDecoder;
constexpr int32_t kTableRowOfType7 = 2;

struct FailingProvider : VideoDecoderProvider {
    MediaDecoder* createVideoDecoder(int32_t) override {
        auto* decoder = new FakeVideoDecoder();
        decoder->setType(kFirstVideoType);
        return decoder;
    }
};

MediaSample* makeSample(int32_t mediaType, int32_t kind, int64_t time, int32_t size = 0, uint8_t fill = 0) {
    auto* sample = new MediaSample(mediaType, kind, time);
    if (size > 0) {
        sample->extra = static_cast<uint8_t*>(std::malloc(size_t(size)));
        std::memset(sample->extra, fill, size_t(size));
        sample->data = sample->extra;
        sample->size = size;
    }
    return sample;
}

class ThreadedDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = MediaEngine::instance();
        ThreadedDecoder::install();
        MediaEngine::setComponentConstructor(kSecondVideoType,
                                             [](MediaEngine*) -> MediaComponent* { return new FakeVideoDecoder(); });
        MediaEngine::setComponentConstructor(kAudioType,
                                             [](MediaEngine*) -> MediaComponent* { return new FakeAudioDecoder(); });
        std::fill(std::begin(FakeVideoDecoder::s_failAtTime), std::end(FakeVideoDecoder::s_failAtTime), -1);
        FakeVideoDecoder::s_failCode = kErrorCannotDecode;
        FakeVideoDecoder::s_outstandingFrames = 0;
        g_journal.clear();
        g_refusal = RefusalHook{};
        decoder = dynamic_cast<ThreadedDecoder*>(engine->createComponent(kThreadedDecoderType));
        ASSERT_NE(decoder, nullptr);
    }
    void TearDown() override {
        if (decoder != nullptr) decoder->release();
        EXPECT_EQ(FakeVideoDecoder::s_outstandingFrames, 0);
        MediaEngine::setComponentConstructor(kSecondVideoType, nullptr);
        MediaEngine::setComponentConstructor(kAudioType, nullptr);
        engine->release();
    }
    bool openWith(int32_t video, int32_t audio, int32_t maxQueuedMs = 100) {
        StreamDescription d{video, audio, 0, false};
        d.maxQueuedMs = maxQueuedMs;
        d.listener = &listener;
        d.mode = kModeReadyFrames;
        OutputFormat output;
        return decoder->open(&d, &output);
    }
    // Takes every ready frame until count frames came out; each is given back at once.
    std::vector<int64_t> takeFrames(size_t count) {
        std::vector<int64_t> times;
        while (times.size() < count) {
            FrameEntry frame;
            if (decoder->takeFrame(kNextFrameTime, &frame, true)) {
                times.push_back(frame.time);
                decoder->releaseFrame(&frame);
                continue;
            }
            if (!g_journal.waitFor([&] { return decoder->readyFrameCount() > 0; })) break;
        }
        return times;
    }

    // Reads PCM into pcm a chunk at a time until done (asked with the journal's lock held).
    bool readAudioUntil(std::vector<uint8_t>* pcm, uint32_t chunkBytes, const std::function<bool()>& done) {
        std::vector<uint8_t> buffer(chunkBytes);
        return g_journal.waitFor([&] {
            AudioChunk chunk{buffer.data(), chunkBytes, 0, 0};
            decoder->readAudio(&chunk);
            pcm->insert(pcm->end(), buffer.begin(), buffer.begin() + chunk.produced);
            return done();
        });
    }

    MediaEngine* engine = nullptr;
    ThreadedDecoder* decoder = nullptr;
    RecordingListener listener;
};

TEST_F(ThreadedDecoderTest, StartsOnlyTheThreadsOfThePresentKinds) {
    struct Case {
        int32_t video, audio;
        bool videoThread, audioThread;
    };
    for (const Case& c : {Case{kCodecH264, kNoCodec, true, false}, Case{kNoCodec, kCodecAAC, false, true},
                          Case{kCodecH264, kCodecAAC, true, true}}) {
        ASSERT_TRUE(openWith(c.video, c.audio));
        EXPECT_EQ(decoder->videoThreadRunning(), c.videoThread) << c.video << "/" << c.audio;
        EXPECT_EQ(decoder->audioThreadRunning(), c.audioThread) << c.video << "/" << c.audio;
    }
    StreamDescription refused{kCodecH264, kNoCodec, 0, false};
    refused.mode = kModeRefused;
    EXPECT_FALSE(decoder->open(&refused, nullptr));
    // Without any decoder for the only kind present the open fails and nothing runs.
    EXPECT_FALSE(openWith(kCodecHEVC, kNoCodec));
    EXPECT_FALSE(decoder->videoThreadRunning());
}

struct Described : DescribedObject {
    Described(int32_t k, int64_t v) : kindValue(k), valueValue(v) {}
    int32_t addRef() override { return ++count; }
    int32_t release() override { return --count; }
    int32_t kind() override { return kindValue; }
    int64_t value() override { return valueValue; }
    int32_t count = 1;
    int32_t kindValue;
    int64_t valueValue;
};

TEST_F(ThreadedDecoderTest, SecondReferenceIsSharedOnlyWhenTheFirstSaysSo) {
    struct Case {
        int32_t kind;
        int64_t value;
        int32_t seen;
    };
    for (const Case& c : {Case{5, 1, 2}, Case{5, 0, 0}, Case{4, 1, 0}}) {
        g_journal.clear();
        Described first(c.kind, c.value), second(0, 0);
        StreamDescription d{kCodecH264, kCodecAAC, 0, false};
        d.listener = &listener;
        d.mode = kModeReadyFrames;
        d.firstReference = &first;
        d.secondReference = &second;
        ASSERT_TRUE(decoder->open(&d, nullptr));
        EXPECT_EQ(g_journal.sharedObjectsSeen, c.seen) << c.kind << "/" << c.value;
        EXPECT_EQ(first.count, 2);  // the decoder keeps its own reference
        EXPECT_EQ(second.count, 2);
        ASSERT_TRUE(openWith(kCodecH264, kNoCodec));  // a new stream drops them
        EXPECT_EQ(first.count, 1);
        EXPECT_EQ(second.count, 1);
    }
}

TEST_F(ThreadedDecoderTest, CapabilitiesAreCutToTheCallersRoom) {
    int32_t video[1] = {}, audio[4] = {};
    DecoderCapabilities c{video, 1, 0, audio, 4, 0, 0, false};
    EXPECT_TRUE(decoder->getCapabilities(0, &c));
    EXPECT_EQ(c.videoCount, 1);
    EXPECT_EQ(video[0], kCodecH264);
    EXPECT_EQ(c.audioCount, 4);
    EXPECT_EQ(audio[3], 9);
    EXPECT_EQ(c.kind, 2);
    EXPECT_TRUE(c.filled);
}

TEST_F(ThreadedDecoderTest, FramesComeOutInTimeOrderAndGoBackToTheirDecoder) {
    ASSERT_TRUE(openWith(kCodecH264, kNoCodec, 0));
    decoder->push(makeSample(kMediaVideo, kSampleAVCConfig, 0), true);
    std::vector<int64_t> pushed;
    for (int64_t t = 0; t < 240; t += 40) {
        ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, t == 0 ? kSampleKeyFrame : kSampleFrame, t * kMs), true));
        pushed.push_back(t * kMs);
    }
    // More frames than the ready queue holds: the thread refills it as frames are taken, and
    // every frame given back reaches its decoder (TearDown counts them).
    EXPECT_EQ(takeFrames(pushed.size()), pushed);
}

TEST_F(ThreadedDecoderTest, QueueLimitRefusesVideoAheadOfTheCurrentTime) {
    // Audio only: nothing takes video samples out, so the queue shows the rule alone.
    ASSERT_TRUE(openWith(kNoCodec, kCodecAAC, 100));
    ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, kSampleKeyFrame, 0), true));
    ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, kSampleFrame, 100 * kMs), true));
    MediaSample* ahead = makeSample(kMediaVideo, kSampleFrame, 150 * kMs);
    EXPECT_FALSE(decoder->push(ahead, true));
    EXPECT_EQ(ahead->count(), 1);  // still the caller's
    FrameEntry none;
    EXPECT_FALSE(decoder->takeFrame(150 * kMs, &none, false));  // moves the current time
    EXPECT_TRUE(decoder->push(ahead, true));
    // No limit: anything goes.
    decoder->setMaxQueuedMs(0);
    EXPECT_TRUE(decoder->push(makeSample(kMediaVideo, kSampleFrame, 900 * kMs, 10), true));
    DecoderStatistics statistics;
    statistics.droppedFrames = 5;  // the ready queue's drops add to what the video decoder said
    decoder->getStatistics(&statistics);
    EXPECT_EQ(statistics.videoQueuedBytes, 10);
    EXPECT_EQ(statistics.audioQueuedBytes, 0);
    EXPECT_EQ(statistics.droppedFrames, 5);
}

TEST_F(ThreadedDecoderTest, ReconfigureAddsVideoOnlyWhereThereWasNone) {
    ASSERT_TRUE(openWith(kNoCodec, kCodecAAC));
    EXPECT_FALSE(decoder->videoThreadRunning());
    StreamDescription withVideo{kCodecH264, kCodecAAC, 0, false};
    withVideo.listener = &listener;
    withVideo.mode = kModeReadyFrames;
    EXPECT_TRUE(decoder->reconfigure(&withVideo));
    MediaDecoder* video = decoder->videoDecoder();
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(decoder->videoThreadRunning());
    EXPECT_TRUE(decoder->reconfigure(&withVideo));
    EXPECT_EQ(decoder->videoDecoder(), video);  // an existing video decoder stays

    // stop without keep drops everything but the video decoder.
    EXPECT_TRUE(decoder->stop(false));
    EXPECT_EQ(decoder->videoDecoder(), video);
    EXPECT_EQ(decoder->audioDecoder(), nullptr);
    EXPECT_FALSE(decoder->videoThreadRunning());
    EXPECT_FALSE(decoder->audioThreadRunning());
}

TEST_F(ThreadedDecoderTest, FlushDropsOldAudioFramesButKeepsMarkers) {
    ASSERT_TRUE(openWith(kNoCodec, kCodecAAC, 0));
    decoder->flush(500 * kMs);
    EXPECT_TRUE(g_journal.waitFor([] { return !g_journal.flushes.empty(); }));
    EXPECT_EQ(g_journal.flushes[0], std::make_pair(kAudioType, int64_t(500 * kMs)));

    MediaSample* old = makeSample(kMediaAudio, kSampleAudioFrame, 400 * kMs, 8, 1);
    old->addRef();
    EXPECT_TRUE(decoder->push(old, true));
    EXPECT_EQ(old->count(), 1);  // released, not queued
    old->release();
    EXPECT_TRUE(decoder->push(makeSample(kMediaAudio, kSampleAudioFormatChange, 400 * kMs), true));
    EXPECT_TRUE(g_journal.waitFor([] { return !g_journal.pushes.empty(); }));
    auto pushes = g_journal.pushesOf(kAudioType);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].kind, kSampleAudioFormatChange);
    // The marker counts as a new stream for the listener.
    EXPECT_TRUE(g_journal.waitFor([] { return g_journal.decoderChanges == 1; }));
}

TEST_F(ThreadedDecoderTest, EndOfStreamWithoutAudioIsReportedAtOnceUnlessPicturesAreLeft) {
    ASSERT_TRUE(openWith(kNoCodec, kCodecAAC));
    decoder->endOfStream();
    {
        std::lock_guard<std::mutex> hold(g_journal.lock);
        EXPECT_EQ(g_journal.ends, std::vector<int32_t>{1});
    }
    g_journal.clear();
    ASSERT_TRUE(openWith(kCodecH264, kNoCodec, 0));
    ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, kSampleKeyFrame, 0), true));
    ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, kSampleFrame, 40 * kMs), true));
    decoder->endOfStream();
    // The pictures still come out, and the end only after them.
    EXPECT_EQ(takeFrames(2), (std::vector<int64_t>{0, 40 * kMs}));
    EXPECT_TRUE(g_journal.waitFor([] { return g_journal.ends.size() == 1; }));
}

TEST_F(ThreadedDecoderTest, EndOfStreamWaitsUntilFramesAndPcmAreDelivered) {
    ASSERT_TRUE(openWith(kCodecH264, kCodecAAC, 0));
    ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, kSampleKeyFrame, 0), true));
    ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, kSampleFrame, 40 * kMs), true));
    ASSERT_TRUE(decoder->push(makeSample(kMediaAudio, kSampleAudioFrame, 0, 3000, 7), true));
    ASSERT_TRUE(decoder->push(makeSample(kMediaAudio, kSampleAudioFrame, 20 * kMs, 3000, 8), true));
    decoder->endOfStream();
    // Nothing was taken out yet, so the end is still to come.
    std::vector<uint8_t> pcm;
    uint8_t buffer[1024];
    auto readSome = [&] {
        AudioChunk chunk{buffer, sizeof buffer, 0, 0};
        decoder->readAudio(&chunk);
        pcm.insert(pcm.end(), buffer, buffer + chunk.produced);
        return pcm.size() >= 6000;
    };
    ASSERT_TRUE(g_journal.waitFor(readSome));
    {
        std::lock_guard<std::mutex> hold(g_journal.lock);
        EXPECT_TRUE(g_journal.ends.empty());
    }
    EXPECT_EQ(std::count(pcm.begin(), pcm.end(), 7), 3000);
    EXPECT_EQ(std::count(pcm.begin(), pcm.end(), 8), 3000);
    EXPECT_EQ(takeFrames(2), (std::vector<int64_t>{0, 40 * kMs}));
    EXPECT_TRUE(g_journal.waitFor([] { return g_journal.ends.size() == 1; }));
    EXPECT_EQ(g_journal.ends[0], 1);
}

TEST_F(ThreadedDecoderTest, GapMarkerBecomesSilenceUpToTheNextAudio) {
    ASSERT_TRUE(openWith(kNoCodec, kCodecAAC, 0));
    ASSERT_TRUE(decoder->push(makeSample(kMediaAudio, kSampleAudioGap, 0), true));
    ASSERT_TRUE(decoder->push(makeSample(kMediaAudio, kSampleAudioFrame, 10 * kMs, 100, 5), true));
    std::vector<uint8_t> pcm;
    // 10 ms of 44.1 kHz 16-bit stereo is 1764 bytes of silence, then the frame's 100 bytes.
    ASSERT_TRUE(readAudioUntil(&pcm, 512, [&] { return pcm.size() >= 1864; }));
    EXPECT_EQ(pcm.size(), 1864u);
    EXPECT_EQ(std::count(pcm.begin(), pcm.begin() + 1764, 0), 1764);
    EXPECT_EQ(std::count(pcm.begin() + 1764, pcm.end(), 5), 100);
}

// A decode thread that holds a refused last sample must not tell its decoder to drain: the
// decoder would drop the sample, or take it as a new stream and never report its end. The hook
// holds the thread in the refusal while the end of the stream is asked for.
TEST_F(ThreadedDecoderTest, EndOfStreamWaitsForTheSampleTheThreadStillHolds) {
    MediaEngine::setComponentConstructor(kAudioType,
                                         [](MediaEngine*) -> MediaComponent* { return new OneSampleAudioDecoder(); });
    MediaEngine::setComponentConstructor(kSecondVideoType,
                                         [](MediaEngine*) -> MediaComponent* { return new OnePictureVideoDecoder(); });
    auto waitForTheHold = [] {
        EXPECT_TRUE(g_journal.waitFor([] { return g_refusal.holding; }));
        EXPECT_FALSE(g_refusal.endedEarly);
    };
    auto expectCleanEnd = [] {
        EXPECT_TRUE(g_journal.waitFor([] { return g_journal.ends.size() == 1; }));
        std::lock_guard<std::mutex> hold(g_journal.lock);
        EXPECT_FALSE(g_refusal.endedEarly);
    };

    // Audio: the first sample fills the PCM pool and stays held, so the last one is refused.
    ASSERT_TRUE(openWith(kNoCodec, kCodecAAC, 0));
    constexpr int32_t kPoolBytes = int32_t(ThreadedDecoder::kPcmBufferBytes * (ThreadedDecoder::kPcmBufferCount - 1));
    ASSERT_TRUE(decoder->push(makeSample(kMediaAudio, kSampleAudioFrame, 0, 2 * kPoolBytes, 1), true));
    ASSERT_TRUE(decoder->push(makeSample(kMediaAudio, kSampleAudioFrame, 800 * kMs, 1000, 2), true));
    waitForTheHold();
    decoder->endOfStream();
    g_refusal.release();
    std::vector<uint8_t> pcm;
    EXPECT_TRUE(readAudioUntil(&pcm, 4096, [] { return !g_journal.ends.empty(); }));
    EXPECT_EQ(std::count(pcm.begin(), pcm.end(), 1), 2 * kPoolBytes);
    EXPECT_EQ(std::count(pcm.begin(), pcm.end(), 2), 1000);
    expectCleanEnd();

    // Video: three pictures ready and one in the decoder, so the fifth is refused. Each sample
    // goes in once the thread took the one before, so every push finds it idle.
    g_journal.clear();
    g_refusal = RefusalHook{};
    ASSERT_TRUE(openWith(kCodecH264, kNoCodec, 0));
    std::vector<int64_t> times;
    for (int64_t i = 0; i < 5; ++i) {
        times.push_back(i * 40 * kMs);
        ASSERT_TRUE(
            decoder->push(makeSample(kMediaVideo, i == 0 ? kSampleKeyFrame : kSampleFrame, times.back()), true));
        if (i < 4) ASSERT_TRUE(g_journal.waitFor([&] { return g_journal.pushes.size() == size_t(i + 1); }));
    }
    waitForTheHold();
    decoder->endOfStream();
    g_refusal.release();
    EXPECT_EQ(takeFrames(times.size()), times);
    expectCleanEnd();
}

struct FallbackCase {
    const char* name;
    int32_t code;
    bool fallsBack;
};

class ThreadedDecoderFallbackTest : public ThreadedDecoderTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(ThreadedDecoderFallbackTest, CannotDecodeReplaysTheKeyFrameRunIntoTheNextDecoder) {
    const FallbackCase& c = GetParam();
    FailingProvider provider;
    decoder->setDecoderProvider(&provider);
    FakeVideoDecoder::s_failCode = c.code;
    FakeVideoDecoder::s_failAtTime[kFirstVideoType] = 120 * kMs;
    ASSERT_TRUE(openWith(kCodecH264, kNoCodec, 0));
    EXPECT_EQ(decoder->videoRow(), -1);
    decoder->push(makeSample(kMediaVideo, kSampleAVCConfig, 0), true);
    const std::pair<int32_t, int64_t> samples[] = {{kSampleKeyFrame, 0}, {kSampleFrame, 40},  {kSampleKeyFrame, 80},
                                                   {kSampleFrame, 100},  {kSampleFrame, 120}, {kSampleFrame, 160}};
    for (auto [kind, t] : samples) ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, kind, t * kMs), true));
    if (!c.fallsBack) {
        EXPECT_TRUE(g_journal.waitFor([] { return !g_journal.errors.empty(); }));
        EXPECT_EQ(g_journal.errors[0], std::make_pair(2, c.code));
        EXPECT_EQ(decoder->videoRow(), -1);
        EXPECT_EQ(takeFrames(5), (std::vector<int64_t>{0, 40 * kMs, 80 * kMs, 100 * kMs, 160 * kMs}));
        return;
    }
    EXPECT_TRUE(g_journal.waitFor([] { return g_journal.decoderChanges == 1; }));
    // Frames are taken meanwhile, so the thread keeps decoding.
    EXPECT_TRUE(g_journal.waitFor([&] {
        FrameEntry frame;
        if (decoder->takeFrame(kNextFrameTime, &frame, true)) decoder->releaseFrame(&frame);
        size_t n = 0;
        for (auto& p : g_journal.pushes) n += p.type == kSecondVideoType;
        return n == 5;
    }));
    auto second = g_journal.pushesOf(kSecondVideoType);
    // The configuration first, then from the last key frame on, the failed sample included.
    const std::vector<std::pair<int32_t, int64_t>> expected = {
        {kSampleAVCConfig, 0}, {kSampleKeyFrame, 80}, {kSampleFrame, 100}, {kSampleFrame, 120}, {kSampleFrame, 160}};
    ASSERT_EQ(second.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(second[i].kind, expected[i].first) << i;
        EXPECT_EQ(second[i].time, expected[i].second * kMs) << i;
    }
    EXPECT_EQ(decoder->videoRow(), kTableRowOfType7);
    {
        std::lock_guard<std::mutex> hold(g_journal.lock);
        EXPECT_TRUE(g_journal.errors.empty());
    }
    // After a fallback the next stream switch chooses afresh, and the provider comes first again.
    FakeVideoDecoder::s_failAtTime[kFirstVideoType] = -1;
    ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, kSampleStreamSwitch, 200 * kMs), true));
    ASSERT_TRUE(decoder->push(makeSample(kMediaVideo, kSampleKeyFrame, 240 * kMs), true));
    EXPECT_TRUE(g_journal.waitFor([&] {
        FrameEntry frame;
        if (decoder->takeFrame(kNextFrameTime, &frame, true)) decoder->releaseFrame(&frame);
        // The journal's lock is held here.
        const auto& last = g_journal.pushes.back();
        return g_journal.decoderChanges == 2 && last.type == kFirstVideoType && last.time == 240 * kMs;
    }));
    EXPECT_EQ(decoder->videoRow(), -1);
}

INSTANTIATE_TEST_SUITE_P(Codes, ThreadedDecoderFallbackTest,
                         ::testing::Values(FallbackCase{"cannotDecode", kErrorCannotDecode, true},
                                           FallbackCase{"otherError", 12, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

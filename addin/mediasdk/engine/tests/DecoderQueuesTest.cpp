#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "mediasdk/engine/decoding/PcmBufferPool.h"
#include "mediasdk/engine/decoding/ReadyFrameQueue.h"
#include "mediasdk/engine/decoding/SampleQueue.h"

using namespace mediasdk;

namespace {

constexpr int64_t kMs = kNanosPerMs;

MediaSample* video(int32_t kind, int64_t ms, int32_t size = 10) {
    auto* s = new MediaSample(kMediaVideo, kind, ms * kMs);
    s->size = size;
    return s;
}

std::vector<int32_t> drainKinds(SampleQueue& queue) {
    std::vector<int32_t> kinds;
    while (MediaSample* s = queue.pop()) {
        kinds.push_back(s->kind);
        s->release();
    }
    return kinds;
}

class RecordingSink : public FrameSink {
public:
    void releaseFrame(FrameEntry* frame) override { released.push_back(frame->time / kMs); }
    std::vector<int64_t> released;
};

class FormatListener : public DecoderListener {
public:
    void videoDecoderChanged(int32_t, int32_t) override {}
    void endOfStream(int32_t) override {}
    void audioFormatChanged(const AudioFormat* format) override { rates.push_back(format->sampleRate); }
    void error(int32_t, int32_t, int64_t, bool) override {}
    std::vector<uint32_t> rates;
};

FrameEntry frame(int64_t ms) {
    FrameEntry e;
    e.time = ms * kMs;
    return e;
}

}  // namespace

TEST(SampleQueue, TakeForTimeRestartsAtTheKeyFrameBeforeTheDueSample) {
    struct Case {
        std::vector<int32_t> kinds;  // at 0, 40, 80, 120 ms
        int64_t askMs;
        int32_t skipped;
        int64_t takenMs;
    };
    const Case cases[] = {
        {{kSampleKeyFrame, kSampleFrame, kSampleFrame, kSampleFrame}, 100, 0, 0},
        {{kSampleKeyFrame, kSampleFrame, kSampleKeyFrame, kSampleFrame}, 100, 2, 80},
        {{kSampleKeyFrame, kSampleFrame, kSampleKeyFrame, kSampleFrame}, 10, 0, 0},
        // A configuration stops the walk and is never skipped over.
        {{kSampleKeyFrame, kSampleAVCConfig, kSampleKeyFrame, kSampleFrame}, 200, 1, 40},
    };
    for (const Case& c : cases) {
        SampleQueue queue;
        for (size_t i = 0; i < c.kinds.size(); ++i) ASSERT_TRUE(queue.push(video(c.kinds[i], int64_t(i) * 40), false));
        EXPECT_EQ(queue.bytes(), 40);
        EXPECT_EQ(queue.durationMs(), 120);
        int32_t skipped = 0;
        MediaSample* taken = queue.takeForTime(c.askMs * kMs, &skipped);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->time, c.takenMs * kMs) << c.askMs;
        EXPECT_EQ(skipped, c.skipped) << c.askMs;
        EXPECT_EQ(queue.bytes(), 10 * int32_t(3 - c.skipped));
        taken->release();
    }
    SampleQueue empty;
    int32_t skipped = 0;
    EXPECT_EQ(empty.takeForTime(0, &skipped), nullptr);
    EXPECT_EQ(empty.durationMs(), 0);
}

TEST(SampleQueue, ClearKeepsTheFirstMarkerAndFrontPushesComeFirst) {
    SampleQueue queue;
    ASSERT_TRUE(queue.push(video(kSampleFrame, 0), false));
    ASSERT_TRUE(queue.push(video(kSampleAudioFormatChange, 1), false));
    ASSERT_TRUE(queue.push(video(kSampleFrame, 2), false));
    ASSERT_TRUE(queue.push(video(kSampleStreamSwitch, 3), false));
    queue.clear(true);
    EXPECT_EQ(queue.bytes(), 10);
    ASSERT_TRUE(queue.push(video(kSampleKeyFrame, 9), true));
    EXPECT_EQ(drainKinds(queue), (std::vector<int32_t>{kSampleKeyFrame, kSampleAudioFormatChange}));
    ASSERT_TRUE(queue.push(video(kSampleStreamSwitch, 3), false));
    queue.clear(false);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.bytes(), 0);
}

TEST(SampleQueue, ProducerAndConsumerThreadsLoseNoSample) {
    SampleQueue queue;
    constexpr int kSamples = 5000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < kSamples; ++i) EXPECT_TRUE(queue.push(video(kSampleKeyFrame, i, 1), false));
        done = true;
    });
    int taken = 0;
    int64_t last = -1;
    while (taken < kSamples) {
        int32_t skipped = 0;
        MediaSample* s = (taken % 2) ? queue.pop() : queue.takeForTime(0, &skipped);
        EXPECT_EQ(skipped, 0);
        if (s == nullptr) {
            if (done && queue.isEmpty() && taken < kSamples) ADD_FAILURE() << "lost after " << taken;
            if (done && queue.isEmpty()) break;
            std::this_thread::yield();
            continue;
        }
        EXPECT_GT(s->time, last);
        last = s->time;
        s->release();
        ++taken;
    }
    producer.join();
    EXPECT_EQ(taken, kSamples);
    EXPECT_EQ(queue.bytes(), 0);
}

TEST(ReadyFrameQueue, SupersededFramesGoToTheSinkAndCountUnlessReplaced) {
    RecordingSink sink;
    ReadyFrameQueue queue(3, &sink);
    EXPECT_TRUE(queue.insert(frame(0)));
    EXPECT_TRUE(queue.insert(frame(40)));
    EXPECT_TRUE(queue.insert(frame(40)));  // same time: replaced, not counted
    EXPECT_EQ(queue.droppedCount(), 0);
    EXPECT_TRUE(queue.insert(frame(80)));
    EXPECT_FALSE(queue.insert(frame(120)));  // full
    EXPECT_TRUE(queue.insert(frame(20)));    // older: 80 and 40 dropped first
    EXPECT_EQ(queue.droppedCount(), 2);
    EXPECT_EQ(sink.released, (std::vector<int64_t>{40, 80, 40}));
    EXPECT_EQ(queue.count(), 2u);
}

TEST(ReadyFrameQueue, TakeWaitsForTheMidpointUnlessForced) {
    RecordingSink sink;
    ReadyFrameQueue queue(3, &sink);
    ASSERT_TRUE(queue.insert(frame(40)));
    ASSERT_TRUE(queue.insert(frame(80)));
    ASSERT_TRUE(queue.insert(frame(120)));
    FrameEntry out;
    EXPECT_FALSE(queue.take(19 * kMs, &out, false));  // midpoint of 0 and 40 is 20
    EXPECT_TRUE(queue.take(20 * kMs, &out, false));
    EXPECT_EQ(out.time, 40 * kMs);
    EXPECT_FALSE(queue.take(59 * kMs, &out, false));
    EXPECT_TRUE(queue.take(59 * kMs, &out, true));
    EXPECT_EQ(out.time, 80 * kMs);
    EXPECT_TRUE(queue.take(kNextFrameTime, &out, false));
    EXPECT_EQ(out.time, 120 * kMs);
    EXPECT_FALSE(queue.take(kNextFrameTime, &out, false));
    EXPECT_TRUE(sink.released.empty());

    // A take far ahead trims the frames whose successor is already due.
    for (int ms : {200, 240, 280}) ASSERT_TRUE(queue.insert(frame(ms)));
    EXPECT_TRUE(queue.take(250 * kMs, &out, false));
    EXPECT_EQ(out.time, 240 * kMs);
    EXPECT_EQ(sink.released, (std::vector<int64_t>{200}));
    int64_t next = 0;
    ASSERT_TRUE(queue.peekTime(&next));
    EXPECT_EQ(next, 280 * kMs);
    queue.clear();
    EXPECT_EQ(sink.released, (std::vector<int64_t>{200, 280}));
    EXPECT_FALSE(queue.peekTime(&next));
}

// While the decoder starts, the clock may already be past the first two frames when the first
// is taken: it is shown all the same, at the start and after a clear (a seek); later late frames
// are trimmed as before.
TEST(ReadyFrameQueue, TheFirstFrameIsShownHoweverLateItIsTaken) {
    RecordingSink sink;
    ReadyFrameQueue queue(4, &sink);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "start" : "after a clear");
        const int64_t base = round * 1000;
        for (int64_t ms : {0, 40, 80}) ASSERT_TRUE(queue.insert(frame(base + ms)));
        FrameEntry out;
        ASSERT_TRUE(queue.take((base + 100) * kMs, &out, true));
        EXPECT_EQ(out.time, base * kMs);
        EXPECT_TRUE(sink.released.empty());
        ASSERT_TRUE(queue.insert(frame(base + 120)));
        ASSERT_TRUE(queue.take((base + 100) * kMs, &out, false));
        EXPECT_EQ(out.time, (base + 80) * kMs);
        EXPECT_EQ(sink.released, (std::vector<int64_t>{base + 40}));
        queue.clear();
        sink.released.clear();
    }
}

TEST(PcmBufferPool, TenBuffersHoldNineAndOneStaysInReserve) {
    PcmBufferPool pool(nullptr, 4096, 10);
    EXPECT_EQ(pool.freeBytes(), 9 * 4096);
    uint8_t* p = nullptr;
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(pool.acquire(&p), 4096u) << i;
        EXPECT_EQ(pool.acquire(&p), 0u);     // one write at a time
        ASSERT_FALSE(pool.commit(i, 4097));  // too large: the write stays open
        ASSERT_TRUE(pool.commit(i, 4096));
    }
    EXPECT_EQ(pool.acquire(&p), 0u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(pool.freeBytes(), 0);
    EXPECT_EQ(pool.filledBytes(), 9u * 4096);
}

TEST(PcmBufferPool, HalfSecondGapAt48kStereoIs96000ZeroBytes) {
    PcmBufferPool pool(nullptr, 4096, 10);
    pool.setBytesPerSecond(48000 * 2 * 2);
    uint8_t* p = nullptr;
    ASSERT_GT(pool.acquire(&p), 0u);
    ASSERT_TRUE(pool.commitGap(1000 * kMs));
    ASSERT_EQ(pool.acquire(&p), 4096u);
    std::memset(p, 0x7F, 100);
    ASSERT_TRUE(pool.commit(1500 * kMs, 100));

    std::vector<uint8_t> out(5000, 0xEE);
    uint32_t zeros = 0;
    int64_t time = -1;
    int64_t firstTime = -1;
    for (;;) {
        const uint32_t got = pool.read(out.data(), uint32_t(out.size()), &time);
        ASSERT_GT(got, 0u);
        if (firstTime < 0) firstTime = time;
        uint32_t i = 0;
        while (i < got && out[i] == 0) ++i;
        zeros += i;
        if (i < got) {
            EXPECT_EQ(out[i], 0x7F);
            EXPECT_EQ(got - i, 100u);
            break;
        }
    }
    EXPECT_EQ(zeros, 96000u);
    EXPECT_GT(firstTime, 1000 * kMs);
    EXPECT_EQ(pool.filledBytes(), 0u);
    EXPECT_EQ(pool.read(out.data(), 10, &time), 0u);
}

TEST(PcmBufferPool, FormatEntriesSurviveResetAndNoRateReadsNothing) {
    FormatListener listener;
    PcmBufferPool pool(&listener, 4096, 10);
    uint8_t* p = nullptr;
    // PCM before any rate is known is held, not divided by zero.
    ASSERT_EQ(pool.acquire(&p), 4096u);
    ASSERT_TRUE(pool.commit(0, 64));
    uint8_t out[128];
    int64_t time = 0;
    EXPECT_EQ(pool.read(out, sizeof out, &time), 0u);
    EXPECT_EQ(pool.filledBytes(), 64u);

    AudioFormat format;
    format.sampleRate = 44100;
    format.channels = 2;
    format.bytesPerSample = 2;
    ASSERT_EQ(pool.acquire(&p), 4096u);
    ASSERT_TRUE(pool.commitFormat(format));
    ASSERT_EQ(pool.acquire(&p), 4096u);
    ASSERT_TRUE(pool.commit(5, 32));
    ASSERT_EQ(pool.acquire(&p), 4096u);  // an open write that reset closes
    pool.reset();
    EXPECT_EQ(pool.filledBytes(), 0u);
    EXPECT_EQ(pool.freeBytes(), 8 * 4096);  // only the format entry is still out
    EXPECT_EQ(pool.read(out, sizeof out, &time), 0u);
    EXPECT_EQ(listener.rates, (std::vector<uint32_t>{44100}));
    EXPECT_EQ(pool.freeBytes(), 9 * 4096);

    // With the rate set the reported time follows the bytes already read.
    ASSERT_EQ(pool.acquire(&p), 4096u);
    ASSERT_TRUE(pool.commit(2000 * kMs, 4096));
    EXPECT_EQ(pool.read(out, 100, &time), 100u);
    EXPECT_EQ(time, 2000 * kMs);
    EXPECT_EQ(pool.read(out, 100, &time), 100u);
    EXPECT_EQ(time, 2000 * kMs + 100LL * 1000000000 / 176400);
}

TEST(PcmBufferPool, WriterAndReaderThreadsKeepTheBytesInOrder) {
    PcmBufferPool pool(nullptr, 256, 4);
    pool.setBytesPerSecond(1000);
    constexpr uint32_t kTotal = 100000;
    std::thread writer([&] {
        uint32_t written = 0;
        while (written < kTotal) {
            uint8_t* p = nullptr;
            const uint32_t room = pool.acquire(&p);
            if (room == 0) {
                std::this_thread::yield();
                continue;
            }
            const uint32_t n = std::min(room, kTotal - written);
            for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(written + i);
            ASSERT_TRUE(pool.commit(0, n));
            written += n;
        }
    });
    uint32_t read = 0;
    uint8_t out[300];
    int64_t time = 0;
    while (read < kTotal) {
        const uint32_t got = pool.read(out, sizeof out, &time);
        for (uint32_t i = 0; i < got; ++i) ASSERT_EQ(out[i], uint8_t(read + i));
        read += got;
        if (got == 0) std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(pool.filledBytes(), 0u);
}

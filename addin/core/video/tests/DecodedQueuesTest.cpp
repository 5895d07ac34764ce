// The decoded sample queue (pool, marks, gaps, flush) and the decoded frame queue (order,
// eviction, pruning, the due test), and both between two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/video/DecodedFrameQueue.h"
#include "core/video/DecodedSampleQueue.h"

namespace {

class Sink : public DecoderListener {
public:
    void OnAudioFormat(int32_t time, const AudioFormat* format) override {
        times.push_back(time);
        rates.push_back(int32_t(format->rate));
    }
    std::vector<int32_t> times, rates;
};

AudioFormat Pcm(uint32_t rate, uint8_t channels, uint8_t bytesPerSample) {
    AudioFormat format;
    format.rate = rate;
    format.channels = channels;
    format.bytesPerSample = bytesPerSample;
    return format;
}

void WritePcm(DecodedSampleQueue& queue, int32_t time, int32_t bytes, uint8_t value) {
    int32_t length = 0;
    uint8_t* region = queue.ReserveWrite(&length);
    ASSERT_NE(region, nullptr);
    ASSERT_GE(length, bytes);
    std::fill(region, region + bytes, value);
    queue.CommitWrite(time, bytes);
}

TEST(DecodedSampleQueueTest, PoolKeepsOneBufferBackAndZeroCommitsKeepTheBuffer) {
    DecodedSampleQueue queue(nullptr, 64, 3);
    EXPECT_EQ(queue.freeBytes(), 128);
    int32_t length = 0;
    ASSERT_NE(queue.ReserveWrite(&length), nullptr);
    EXPECT_EQ(length, 64);
    EXPECT_EQ(queue.ReserveWrite(&length), nullptr);  // a second reservation
    queue.CommitWrite(0, 0);
    EXPECT_EQ(queue.freeBytes(), 128);
    EXPECT_EQ(queue.filledCount(), 0);
    WritePcm(queue, 0, 10, 1);
    EXPECT_EQ(queue.freeBytes(), 64);
    // Two free buffers: one more write; then only one is left and nothing is handed out.
    WritePcm(queue, 10, 10, 2);
    EXPECT_EQ(queue.ReserveWrite(&length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(DecodedSampleQueueTest, ReadsPcmMarksAndEndlessGaps) {
    Sink sink;
    DecodedSampleQueue queue(&sink, 4096, 10);
    WritePcm(queue, 1000, 1764, 7);  // 10 ms at 176400 bytes a second
    int32_t length = 0;
    queue.ReserveWrite(&length);
    queue.CommitFormatMark(1010, Pcm(22050, 1, 2));
    WritePcm(queue, 1010, 441, 9);
    queue.ReserveWrite(&length);
    queue.CommitTimeMark(1020);
    std::vector<uint8_t> out(4000, 0xee);
    int32_t time = -1;
    EXPECT_EQ(queue.Read(out.data(), 1000, &time), 1000);
    EXPECT_EQ(time, 1000);
    EXPECT_EQ(queue.Read(out.data(), 4000, &time), 764);  // the rest, up to the mark
    EXPECT_EQ(time, 1000 + 1000 * 1000 / 176400);
    EXPECT_EQ(queue.Read(out.data(), 4000, &time), 0);  // the format change
    ASSERT_EQ(sink.times.size(), 1u);
    EXPECT_EQ(sink.times[0], 1010);
    EXPECT_EQ(sink.rates[0], 22050);
    EXPECT_EQ(queue.bytesPerSecond(), 44100);
    EXPECT_EQ(queue.Read(out.data(), 441, &time), 441);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(time, 1010);
    // A mark with nothing behind it: silence, its time moving a second for each second of bytes.
    int32_t total = 0;
    for (int i = 0; i < 30; ++i) {
        std::fill(out.begin(), out.end(), 0xee);
        ASSERT_EQ(queue.Read(out.data(), 4000, &time), 4000);
        EXPECT_EQ(out[3999], 0);
        total += 4000;
    }
    EXPECT_EQ(time, 1020 + static_cast<int32_t>(static_cast<int64_t>(total) * 1000 / 44100));
}

TEST(DecodedSampleQueueTest, GapsEndAtTheNextBufferAndFlushKeepsTheNewestFormat) {
    DecodedSampleQueue queue(nullptr, 4096, 10);
    int32_t length = 0;
    queue.ReserveWrite(&length);
    queue.CommitTimeMark(0);
    WritePcm(queue, 10, 100, 5);  // a 10 ms gap before it: 1764 bytes of silence
    std::vector<uint8_t> out(4000, 0xee);
    int32_t time = -1;
    EXPECT_EQ(queue.Read(out.data(), 4000, &time), 1764 + 100);
    EXPECT_EQ(out[1763], 0);
    EXPECT_EQ(out[1764], 5);

    queue.ReserveWrite(&length);
    queue.CommitFormatMark(0, Pcm(48000, 2, 2));
    WritePcm(queue, 0, 10, 1);
    queue.ReserveWrite(&length);
    queue.CommitFormatMark(5, Pcm(32000, 2, 2));
    WritePcm(queue, 5, 10, 1);
    queue.ReserveWrite(&length);  // a reservation ends with the flush
    queue.Flush();
    EXPECT_EQ(queue.filledCount(), 1);
    EXPECT_EQ(queue.Read(out.data(), 10, &time), 0);
    EXPECT_EQ(queue.bytesPerSecond(), 128000);
    EXPECT_EQ(queue.freeBytes(), 4096 * 9);
}

class Owner : public NullDecoder {
public:
    void ReleaseFrame(FrameRecord* frame) override { released.push_back(frame->time); }
    std::vector<int32_t> released;
};

FrameRecord At(int32_t time) {
    FrameRecord frame;
    frame.time = time;
    return frame;
}

TEST(DecodedFrameQueueTest, OrderEvictionPruningAndTheDueTest) {
    Owner owner;
    DecodedFrameQueue queue(&owner, 3);
    EXPECT_TRUE(queue.Put(At(100), 0));
    EXPECT_TRUE(queue.Put(At(140), 0));
    EXPECT_TRUE(queue.Put(At(180), 0));
    EXPECT_FALSE(queue.Put(At(220), 0));  // full
    // An earlier frame evicts the later ones: given back, not dropped.
    EXPECT_TRUE(queue.Put(At(120), 0));
    EXPECT_EQ(owner.released, (std::vector<int32_t>{180, 140}));
    EXPECT_EQ(queue.droppedFrames(), 0);
    EXPECT_TRUE(queue.Put(At(160), 0));
    // At 170: 100 and 120 are behind 160, which is due.
    FrameRecord frame;
    ASSERT_TRUE(queue.Get(170, &frame, false));
    EXPECT_EQ(frame.time, 160);
    EXPECT_EQ(queue.droppedFrames(), 2);
    // Due when the midpoint of the last frame handed out and this one has come.
    EXPECT_TRUE(queue.Put(At(200), 0));
    EXPECT_FALSE(queue.Get(179, &frame, false));
    EXPECT_TRUE(queue.Get(179, &frame, true));
    EXPECT_TRUE(queue.Put(At(240), 0));
    EXPECT_TRUE(queue.Get(220, &frame, false));
    EXPECT_TRUE(queue.Put(At(900), 0));
    EXPECT_TRUE(queue.Get(DecodedFrameQueue::kNoTime, &frame, false));
    EXPECT_EQ(frame.time, 900);
    EXPECT_FALSE(queue.Get(0, &frame, true));
    queue.Put(At(1), 0);
    queue.Put(At(2), 0);
    owner.released.clear();
    queue.Flush();
    EXPECT_EQ(owner.released, (std::vector<int32_t>{2, 1}));
}

// The decoder's threads feed both queues while a consumer drains them.
TEST(DecodedQueuesThreadTest, ProducerAndConsumer) {
    Owner owner;
    DecodedSampleQueue samples(nullptr, 512, 10);
    DecodedFrameQueue frames(&owner, 3);
    constexpr int kItems = 2000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        int32_t written = 0, frame = 0;
        while (written < kItems || frame < kItems) {
            int32_t length = 0;
            if (written < kItems) {
                uint8_t* region = samples.ReserveWrite(&length);
                if (region != nullptr) {
                    region[0] = static_cast<uint8_t>(written);
                    samples.CommitWrite(written, 1);
                    ++written;
                }
            }
            if (frame < kItems && frames.readyCount() < 3 && frames.Put(At(frame), 0)) ++frame;
            std::this_thread::yield();
        }
        done = true;
    });
    int32_t read = 0, got = 0;
    uint8_t byte = 0;
    int32_t time = 0;
    FrameRecord frame;
    while (!done || read < kItems || frames.readyCount() > 0) {
        if (samples.Read(&byte, 1, &time) == 1) {
            EXPECT_EQ(time, read);
            ++read;
        }
        if (frames.Get(DecodedFrameQueue::kNoTime, &frame, false)) ++got;
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(read, kItems);
    EXPECT_EQ(got, kItems);
}

}  // namespace

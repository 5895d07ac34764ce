// The generated sound's ring: its sizing by the largest chunk, reads across the ring's end,
// underruns and the end, the position, and a reader on another thread taking every frame in
// order while chunks arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/sndcodec/SoundDecompressorSet.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/sound/GeneratedSoundDecomp.h"

namespace {

// frames stereo frames of big-endian floats: left = (start + i) / 32768, right = -left.
std::vector<uint8_t> Chunk(int32_t start, int32_t frames) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 8);
    for (int32_t i = 0; i < frames; ++i) {
        float values[2] = {static_cast<float>(((start + i) % 30000) / 32768.0),
                           static_cast<float>(-((start + i) % 30000) / 32768.0)};
        for (int32_t c = 0; c < 2; ++c) {
            uint32_t bits;
            std::memcpy(&bits, &values[c], 4);
            for (int32_t b = 0; b < 4; ++b)
                bytes[static_cast<size_t>(i * 8 + c * 4 + b)] = static_cast<uint8_t>(bits >> (24 - 8 * b));
        }
    }
    return bytes;
}

// The core factory makes this decompressor for generated samples (a channel of such a sound that
// has none gets one from its player); it starts empty and not ended.
TEST(GeneratedSoundDecomp, TheCoreFactoryMakesItForGeneratedSamples) {
    InstallGeneratedSoundMaker();  // as the script host does when it is made
    std::unique_ptr<CoreSoundDecompressor> made(CreateCoreSoundDecompressor(kSoundCodecGenerated, nullptr));
    auto* generated = dynamic_cast<GeneratedSoundDecomp*>(made.get());
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->GetBufferedFrames(), 0);
    EXPECT_FALSE(generated->EndReported());
}

TEST(GeneratedSoundDecomp, TheRingFollowsTheLargestChunk) {
    struct Case {
        int32_t chunk, device, capacity;
    };
    // 8192 frames: 6144^1.1727 rounds to 27715, plus 16384.
    const Case cases[] = {
        {2048, 1024, 4096}, {2048, 8192, 8192}, {4096, 0, 15834}, {8192, 0, 44099}, {8192, 50000, 44100}};
    for (const Case& c : cases) {
        GeneratedSoundDecomp source(nullptr);
        std::vector<uint8_t> bytes = Chunk(0, c.chunk);
        source.Append(bytes.data(), c.chunk, false, c.device);
        EXPECT_EQ(source.capacity(), c.capacity) << c.chunk << " " << c.device;
        EXPECT_EQ(source.Available(), c.chunk);
    }
}

TEST(GeneratedSoundDecomp, ReadsWrapUnderrunsKeepTheBufferAndTheEndReadsZero) {
    GeneratedSoundDecomp source(nullptr);
    std::vector<uint8_t> bytes = Chunk(0, 2048);
    source.Append(bytes.data(), 2048, false, 0);  // capacity 4096
    int16_t out[2 * 4096];
    EXPECT_EQ(source.Decompress(out, 3000), 2048);
    EXPECT_EQ(out[2 * 100], 100);
    EXPECT_EQ(out[2 * 100 + 1], -100);
    // Across the ring's end: frames 2048..4095 then 0..
    bytes = Chunk(2048, 2048);
    source.Append(bytes.data(), 2048, false, 0);
    bytes = Chunk(4096, 1000);
    source.Append(bytes.data(), 1000, false, 0);
    EXPECT_EQ(source.Decompress(out, 4096), 3048);
    for (int32_t i = 0; i < 3048; ++i) ASSERT_EQ(out[2 * i], 2048 + i);
    // Nothing buffered: the count is answered and the destination keeps what it held.
    out[0] = 1234;
    EXPECT_EQ(source.Decompress(out, 10), 10);
    EXPECT_EQ(out[0], 1234);
    EXPECT_EQ(source.Decompress(out, -5), 0);
    source.MarkEnded();
    EXPECT_EQ(source.Decompress(out, 10), 0);
    EXPECT_TRUE(source.EndReported());
}

TEST(GeneratedSoundDecomp, PositionIsConsumedAndBufferedLessTheResetBacklog) {
    GeneratedSoundDecomp source(nullptr);
    std::vector<uint8_t> bytes = Chunk(0, 2048);
    // A device buffer of 8192 frames sizes the ring so that a second chunk fits beside the first.
    source.Append(bytes.data(), 2048, false, 8192);
    source.Reset(true);
    EXPECT_EQ(source.Position(), 0);
    source.Append(bytes.data(), 2048, false, 8192);
    // Consumed plus buffered less what is left of the backlog at the reset (used up by then).
    EXPECT_EQ(source.Position(), 4096);
    int16_t out[2 * 1000];
    source.Decompress(out, 1000);
    EXPECT_EQ(source.Position(), 4096);
}

TEST(GeneratedSoundDecomp, AReaderOnAnotherThreadTakesEveryFrameInOrder) {
    GeneratedSoundDecomp source(nullptr);
    constexpr int32_t kChunks = 200;
    constexpr int32_t kChunk = 4096;
    std::atomic<bool> done{false};
    std::vector<int16_t> got;
    std::thread reader([&] {
        int16_t out[2 * 512];
        while (true) {
            bool last = done.load();
            int32_t available = source.Available();
            if (available == 0) {
                if (last) break;
                std::this_thread::yield();
                continue;
            }
            int32_t n = source.Decompress(out, std::min(available, 512));
            for (int32_t i = 0; i < n; ++i) got.push_back(out[2 * i]);
        }
    });
    for (int32_t c = 0; c < kChunks; ++c) {
        // The pump's rule: a chunk goes in only while it fits in the ring.
        while (source.Available() > 0 && source.Available() + kChunk > source.capacity()) std::this_thread::yield();
        std::vector<uint8_t> bytes = Chunk(c * kChunk, kChunk);
        source.Append(bytes.data(), kChunk, false, 0);
    }
    done = true;
    reader.join();
    ASSERT_EQ(got.size(), static_cast<size_t>(kChunks * kChunk));
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int16_t>(i % 30000)) << i;
}

}  // namespace

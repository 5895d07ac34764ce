// The ADPCM decompressor beside ffmpeg's ADPCM decoder of the same format, run by
// the test, over random code streams of every code size, mono and stereo.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/sndcodec/ADPCMDecomp.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "testpeers/runprogram.h"

using quenth::testpeers::RunProgram;
using namespace std::chrono_literals;

namespace {

struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0;
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - used % 8));
            ++used;
        }
    }
};

// A block of `frames` frames: the code size, then packets of a header and random codes. Headers
// start near silence so that the stream stays within range most of the time.
std::vector<uint8_t> randomBlock(int codeSize, int channels, int frames, std::mt19937& random) {
    BitWriter w;
    w.put(static_cast<uint32_t>(codeSize - 2), 2);
    std::uniform_int_distribution<uint32_t> code(0, (1u << codeSize) - 1), sample(0, 2000), index(0, 40);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            if (f % 4096 == 0) {
                w.put(sample(random), 16);
                w.put(index(random), 6);
            } else {
                w.put(code(random), codeSize);
            }
        }
    return w.bytes;
}

std::string flvOf(const std::vector<uint8_t>& block, uint8_t format) {
    std::string flv("FLV\x01\x04\x00\x00\x00\x09\x00\x00\x00\x00", 13);
    const uint32_t size = static_cast<uint32_t>(block.size() + 1);
    const char tag[11] = {8, char(size >> 16), char(size >> 8), char(size), 0, 0, 0, 0, 0, 0, 0};
    flv.append(tag, 11);
    flv.push_back(static_cast<char>(format));
    flv.append(reinterpret_cast<const char*>(block.data()), block.size());
    const uint32_t back = 11 + size;
    const char trailer[4] = {char(back >> 24), char(back >> 16), char(back >> 8), char(back)};
    flv.append(trailer, 4);
    return flv;
}

std::vector<int16_t> ffmpegDecode(const std::vector<uint8_t>& block, uint8_t format) {
    auto r = RunProgram(
        {"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "flv", "-i", "pipe:0", "-f", "s16le", "pipe:1"},
        60s, flvOf(block, format));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::vector<int16_t> s(r.output.size() / 2);
    std::memcpy(s.data(), r.output.data(), s.size() * 2);
    return s;
}

}  // namespace

TEST(ADPCMBesideFfmpeg, EveryCodeSizeDecodesAsFfmpeg) {
    std::mt19937 random(11);
    for (int channels : {1, 2})
        for (int codeSize = 2; codeSize <= 5; ++codeSize) {
            const int frames = 4096 + 1500;
            const auto bytes = randomBlock(codeSize, channels, frames, random);
            const uint8_t format = static_cast<uint8_t>(0x10 | 0x0C | 0x02 | (channels - 1));
            const auto reference = ffmpegDecode(bytes, format);
            ASSERT_GE(reference.size(), static_cast<size_t>(frames * channels)) << codeSize;

            CompressedSoundData block;
            block.format = format;
            block.SetData(bytes.data());
            block.length = static_cast<int32_t>(bytes.size());
            std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(0x10, nullptr));
            d->Setup(&block, true, false);
            std::vector<int16_t> ours(static_cast<size_t>(frames * channels));
            ASSERT_EQ(d->Decompress(ours.data(), frames), frames);
            for (int i = 0; i < frames * channels; ++i)
                ASSERT_EQ(ours[i], reference[i]) << "code size " << codeSize << " channels " << channels << " at " << i;

            // Skipping any span leaves the decoder where decoding it would.
            for (int skip : {1, 700, 4095, 4096, 5000}) {
                d->Setup(&block, true, false);
                ASSERT_EQ(d->Decompress(nullptr, skip), skip);
                std::vector<int16_t> after(static_cast<size_t>(300 * channels));
                d->Decompress(after.data(), 300);
                const int count = std::min(300, frames - skip);
                for (int i = 0; i < count * channels; ++i)
                    ASSERT_EQ(after[i], reference[skip * channels + i]) << "skip " << skip << " at " << i;
            }
        }
}

TEST(ADPCMDecomp, EightBitFormatsGiveNothing) {
    std::vector<uint8_t> bytes(64, 0x55);
    CompressedSoundData block;
    block.format = 0x10;
    block.SetData(bytes.data());
    block.length = 64;
    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(0x10, nullptr));
    d->Setup(&block, true, false);
    int16_t out[16];
    EXPECT_EQ(d->Decompress(out, 16), 0);
}

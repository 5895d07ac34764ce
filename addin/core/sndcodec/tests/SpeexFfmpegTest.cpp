// The Speex decompressor beside ffmpeg's decoder of the same packets (libspeex, wideband, with
// enhancement), run by the test on a committed stream of audio tags.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/sndcodec/SpeexDecomp.h"
#include "platform/testing/TraceRecorder.h"
#include "testpeers/runprogram.h"

using quenth::testpeers::RunProgram;
using namespace std::chrono_literals;

namespace {

const std::string kStream = std::string(SNDCODEC_TEST_DATA) + "/speex_wb.flv";

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Speex packets of the file's audio tags (the byte after each tag header is the format byte).
std::vector<std::vector<uint8_t>> audioPackets(const std::vector<uint8_t>& flv) {
    std::vector<std::vector<uint8_t>> packets;
    size_t at = 9 + 4;
    while (at + 11 <= flv.size()) {
        const size_t size = (size_t{flv[at + 1]} << 16) | (size_t{flv[at + 2]} << 8) | flv[at + 3];
        if (at + 11 + size > flv.size()) break;
        if (flv[at] == 8 && size > 1) {
            EXPECT_EQ(flv[at + 11] >> 4, 11);
            packets.emplace_back(flv.begin() + static_cast<long>(at + 12),
                                 flv.begin() + static_cast<long>(at + 11 + size));
        }
        at += 11 + size + 4;
    }
    return packets;
}

std::vector<int16_t> ffmpegDecode() {
    auto r = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-c:a", "libspeex", "-i", kStream,
                         "-f", "s16le", "pipe:1"},
                        60s, "");
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::vector<int16_t> s(r.output.size() / 2);
    std::memcpy(s.data(), r.output.data(), s.size() * 2);
    return s;
}

}  // namespace

TEST(SpeexBesideFfmpeg, PacketsDecodeAsFfmpegDecodesThem) {
    const auto packets = audioPackets(readFile(kStream));
    ASSERT_GT(packets.size(), 40u);
    const auto reference = ffmpegDecode();
    ASSERT_GE(reference.size(), packets.size() * CSpeexDecomp::kFrameSamples);

    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(kSoundCodecSpeex, nullptr));
    ASSERT_NE(d, nullptr);
    CompressedSoundData block;
    block.format = kSoundCodecSpeex | 0x06;
    std::vector<int16_t> ours;
    for (size_t p = 0; p < packets.size(); ++p) {
        block.SetData(packets[p].data());
        block.length = static_cast<int32_t>(packets[p].size());
        d->Setup(&block, true, false);
        // Asked in two pieces: the block joins the bit buffer once.
        int16_t out[CSpeexDecomp::kFrameSamples * 2] = {};
        const int first = d->Decompress(out, 100);
        const int rest = d->Decompress(out + first, CSpeexDecomp::kFrameSamples * 2 - first);
        ASSERT_EQ(first, 100) << p;
        ASSERT_EQ(first + rest, CSpeexDecomp::kFrameSamples) << p;
        ours.insert(ours.end(), out, out + first + rest);
    }
    ASSERT_LE(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], reference[i]) << "sample " << i;
}

TEST(SpeexDecomp, SkipsLossesAndDamage) {
    const auto packets = audioPackets(readFile(kStream));
    ASSERT_GT(packets.size(), 3u);
    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(kSoundCodecSpeex, nullptr));
    CompressedSoundData block;
    block.format = kSoundCodecSpeex | 0x06;
    block.SetData(packets[0].data());
    block.length = static_cast<int32_t>(packets[0].size());
    d->Setup(&block, true, false);
    // Skipping counts the frames as decoding them would.
    EXPECT_EQ(d->Decompress(nullptr, 1000), CSpeexDecomp::kFrameSamples);
    EXPECT_EQ(d->Decompress(nullptr, 10), 0);  // the block is used up

    // A lost block is concealed: one frame, at most as many samples as asked.
    int16_t out[CSpeexDecomp::kFrameSamples];
    EXPECT_EQ(d->DecompressLost(out, 1000), CSpeexDecomp::kFrameSamples);
    EXPECT_EQ(d->DecompressLost(out, 10), 10);
    {
        TraceRecorder trace;
        EXPECT_EQ(d->DecompressLost(nullptr, 10), 0);
        EXPECT_EQ(trace.assertFailures(), 1);
    }
    const int activity = d->GetActivityLevel();
    EXPECT_GE(activity, 0);
    EXPECT_LE(activity, 100);

    // Garbage, an empty block and a block without data end in nothing, never a read past them.
    std::vector<uint8_t> junk(3000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
    for (int32_t length : {0, 1, 5, 3000}) {
        block.SetData(junk.data());
        block.length = length;
        d->Setup(&block, true, false);
        int16_t many[4096];
        const int n = d->Decompress(many, 4096);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 4096);
    }
    block.SetData(nullptr);
    block.length = 10;
    d->Setup(&block, true, false);
    EXPECT_EQ(d->Decompress(out, 320), 0);
}

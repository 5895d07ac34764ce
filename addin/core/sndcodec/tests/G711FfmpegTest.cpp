// The G.711 decompressor over an ffmpeg-made A-law file cut into packets of changing lengths,
// beside ffmpeg's own decoding of the file: with no loss, every sample comes out as ffmpeg's, the
// concealer's 30 samples late, whatever the packet lengths (longer ones in pieces) and wherever
// the buffer starts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/g711/G711Concealer.h"
#include "core/sndcodec/CompressedSoundData.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "testpeers/runprogram.h"

using quenth::testpeers::RunProgram;
using namespace std::chrono_literals;

namespace {

const std::string kFile = std::string(SNDCODEC_TEST_DATA) + "/alaw_tones_8k.al";

std::vector<uint8_t> readFile() {
    std::ifstream in(kFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<int16_t> ffmpegDecode() {
    auto r = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "alaw", "-ar", "8000", "-ac",
                         "1", "-i", kFile, "-f", "s16le", "pipe:1"},
                        60s);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::vector<int16_t> s(r.output.size() / 2);
    std::memcpy(s.data(), r.output.data(), s.size() * 2);
    return s;
}

// Plays the file as packets of the lengths given, repeated, each decoded whole, by calls that ask
// for 1024 frames, into a buffer that starts `misalign` bytes past an aligned one.
std::vector<int16_t> playPackets(const std::vector<uint8_t>& file, const std::vector<int>& lengths, int misalign) {
    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(kSoundCodecAlaw, nullptr));
    std::vector<int16_t> out;
    std::vector<uint8_t> buffer(2 * 1024 + 2);
    for (size_t at = 0, k = 0; at < file.size(); ++k) {
        const size_t length = std::min<size_t>(static_cast<size_t>(lengths[k % lengths.size()]), file.size() - at);
        CompressedSoundData block;
        block.format = kSoundCodecAlaw | kSound16Bit;
        block.SetData(file.data() + at);
        block.length = static_cast<int32_t>(length);
        d->Setup(&block, true, false);
        size_t decoded = 0;
        for (int r; (r = d->Decompress(buffer.data() + misalign, 1024)) > 0;) {
            for (int i = 0; i < r; ++i) {
                int16_t sample;
                std::memcpy(&sample, buffer.data() + misalign + 2 * i, 2);
                out.push_back(sample);
            }
            decoded += static_cast<size_t>(r);
        }
        EXPECT_EQ(decoded, length);
        at += length;
    }
    return out;
}

}  // namespace

TEST(G711BesideFfmpeg, PacketsOfChangingLengthsComeOutWholeAndLate) {
    const std::vector<uint8_t> file = readFile();
    ASSERT_EQ(file.size(), 16000u);
    const std::vector<int16_t> peer = ffmpegDecode();
    ASSERT_EQ(peer.size(), file.size());
    struct Case {
        std::vector<int> lengths;
        int misalign;
    };
    // Packets longer than a concealer block (960) or the ring (1280) come out in pieces.
    for (const Case& c : {Case{{160, 161, 160}, 0}, Case{{92, 93}, 0}, Case{{160}, 1}, Case{{92, 93}, 1},
                          Case{{1000}, 0}, Case{{1600, 960, 961}, 1}, Case{{990}, 0}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.lengths.size() << " lengths from " << c.lengths[0] << ", offset " << c.misalign);
        const std::vector<int16_t> played = playPackets(file, c.lengths, c.misalign);
        ASSERT_EQ(played.size(), peer.size());
        const size_t delay = G711Concealer::kMaxOverlap;
        for (size_t i = 0; i < delay; ++i) ASSERT_EQ(played[i], 0) << i;
        size_t differing = 0;
        for (size_t i = delay; i < played.size(); ++i) differing += played[i] != peer[i - delay];
        EXPECT_EQ(differing, 0u);
    }
}

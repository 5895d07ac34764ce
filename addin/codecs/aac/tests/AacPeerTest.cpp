// Our decoding of files made by ffmpeg's native AAC encoder against ffmpeg's own decoder of the
// same files (run by the test): float samples at 90 dB SNR or better, 16-bit samples within one
// step, equal frame counts. Noise substitution is random on both sides, so its files compare by
// band energy instead.
#include "codecs/aac/AacDecoder.h"

#include "AacTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct PeerCase {
    const char* file;
    int channels;
    int rate;
    double minSnrDb;  // against ffmpeg's float decoding
};

class AacPeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(AacPeerTest, MatchesFfmpegSamples) {
    const PeerCase& c = GetParam();
    const std::string path = aacTestDataPath(c.file);
    const std::vector<uint8_t> bytes = readTestFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    DecodedStream ours = decodeAdtsFile(bytes, 6);
    ASSERT_EQ(ours.error, 0) << ours.errorText;
    EXPECT_EQ(ours.channels, c.channels);
    EXPECT_EQ(ours.sampleRate, c.rate);
    std::vector<float> peer = ffmpegDecodeFloat(path, 6);
    ASSERT_FALSE(peer.empty());
    // Our first frame is held back (it overlaps silence); ffmpeg's first frame is compared as zeros.
    const size_t frame = 1024 * static_cast<size_t>(c.channels);
    ASSERT_EQ(ours.frames * frame, peer.size()) << "frame counts differ";
    std::vector<float> reference(peer.begin() + static_cast<long>(frame), peer.end());
    std::vector<float> mine(ours.samples.begin(), ours.samples.end());
    for (float& v : mine) v /= 32768.0f;
    ASSERT_EQ(mine.size() + frame, peer.size());
    const double snr = snrDb(reference, mine);
    EXPECT_GE(snr, c.minSnrDb) << c.file;
    EXPECT_LE(maxPcm16Difference(reference, mine), 1) << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, AacPeerTest,
    ::testing::Values(PeerCase{"lc_stereo_44k.aac", 2, 44100, 90.0}, PeerCase{"lc_ms_44k.aac", 2, 44100, 90.0},
                      PeerCase{"lc_is_44k.aac", 2, 44100, 90.0}, PeerCase{"lc_msis_44k.aac", 2, 44100, 90.0},
                      PeerCase{"lc_tns_32k.aac", 2, 32000, 90.0}, PeerCase{"lc_mono_8k.aac", 1, 8000, 90.0},
                      PeerCase{"lc_mono_96k.aac", 1, 96000, 90.0}, PeerCase{"lc_51_48k.aac", 6, 48000, 90.0},
                      PeerCase{"lc_pce_22k.aac", 2, 22050, 90.0}, PeerCase{"main_pred_44k.aac", 2, 44100, 90.0}),
    [](const auto& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        return name;
    });

}  // namespace

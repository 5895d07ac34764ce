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
    // Against FAAD2 instead: ffmpeg's encoder and decoder invert intensity bands under M/S on all
    // bands, which the standard (and FAAD2) invert only under a mask sent band by band.
    bool faad = false;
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
    if (c.faad) reference = faadDecodeFloat(path);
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
                      PeerCase{"lc_is_44k.aac", 2, 44100, 90.0}, PeerCase{"lc_msis_44k.aac", 2, 44100, 90.0, true},
                      PeerCase{"lc_tns_32k.aac", 2, 32000, 90.0}, PeerCase{"lc_mono_8k.aac", 1, 8000, 90.0},
                      PeerCase{"lc_mono_96k.aac", 1, 96000, 90.0}, PeerCase{"lc_51_48k.aac", 6, 48000, 90.0},
                      PeerCase{"lc_pce_22k.aac", 2, 22050, 90.0}, PeerCase{"lc_30_16k.aac", 3, 16000, 90.0},
                      PeerCase{"lc_40_24k.aac", 4, 24000, 90.0}, PeerCase{"lc_50_64k.aac", 5, 64000, 90.0},
                      PeerCase{"lc_stereo_11k.aac", 2, 11025, 90.0}, PeerCase{"lc_mono_88k.aac", 1, 88200, 90.0},
                      PeerCase{"main_pred_44k.aac", 2, 44100, 90.0}, PeerCase{"main_pred_24k.aac", 2, 24000, 90.0}),
    [](const auto& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        return name;
    });

}  // namespace

namespace {

// Noise substitution draws its own noise on each side: the energy of every frame of every channel
// must agree with ffmpeg's within 1.5 dB where the frame is not silent.
TEST(AacPeerNoise, NoiseBandsCarryTheEnergyFfmpegGivesThem) {
    const std::string path = aacTestDataPath("lc_pns_44k.aac");
    DecodedStream ours = decodeAdtsFile(readTestFile(path), 2);
    ASSERT_EQ(ours.error, 0) << ours.errorText;
    const std::vector<float> peer = ffmpegDecodeFloat(path, 2);
    const size_t frame = 2048;
    ASSERT_EQ(ours.samples.size() + frame, peer.size());
    int compared = 0;
    for (size_t f = 1; f + 1 < ours.frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            double a = 0, b = 0;
            for (size_t i = 0; i < 1024; ++i) {
                const double r = peer[f * frame + i * 2 + c];
                const double o = ours.samples[(f - 1) * frame + i * 2 + c] / 32768.0;
                a += r * r;
                b += o * o;
            }
            if (a < 1e-6) continue;
            EXPECT_NEAR(10 * std::log10(b / a), 0.0, 1.5) << "frame " << f << " channel " << c;
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
}

// The long-term prediction profile is refused, not decoded wrongly.
TEST(AacPeerRefusals, LongTermPredictionStreamsAreRefused) {
    DecodedStream ours = decodeAdtsFile(readTestFile(aacTestDataPath("ltp_44k.aac")), 2);
    EXPECT_EQ(ours.error, -4) << ours.errorText;
    EXPECT_EQ(ours.frames, 0u);
}

// Raw access units with an AudioSpecificConfig decode exactly as the same frames inside ADTS.
TEST(AacPeerRaw, RawAccessUnitsDecodeAsTheirAdtsFrames) {
    for (const char* name : {"lc_stereo_44k.aac", "lc_51_48k.aac", "lc_mono_8k.aac"}) {
        const std::vector<uint8_t> bytes = readTestFile(aacTestDataPath(name));
        const DecodedStream adts = decodeAdtsFile(bytes, 6);
        ASSERT_EQ(adts.error, 0) << name;
        std::vector<std::vector<uint8_t>> units;
        size_t pos = 0;
        int profile = 0, index = 0, channels = 0;
        while (pos + 7 <= bytes.size()) {
            const uint8_t* h = bytes.data() + pos;
            ASSERT_EQ(h[0], 0xFF);
            profile = h[2] >> 6;
            index = (h[2] >> 2) & 15;
            channels = ((h[2] & 1) << 2) | (h[3] >> 6);
            const size_t length = ((h[3] & 3u) << 11) | (h[4] << 3) | (h[5] >> 5);
            const size_t header = (h[1] & 1) ? 7 : 9;
            units.emplace_back(h + header, h + length);
            pos += length;
        }
        const uint8_t asc[2] = {static_cast<uint8_t>(((profile + 1) << 3) | (index >> 1)),
                                static_cast<uint8_t>(((index & 1) << 7) | (channels << 3))};
        AacDecoder decoder;
        AacDecoderParams params{6, 6, 1, 0};
        ASSERT_EQ(decoder.SetParams(&params), 0);
        AacStreamConfig config;
        config.configData = asc;
        config.configLength = 2;
        ASSERT_EQ(decoder.CheckConfig(&config), 0);
        ASSERT_EQ(decoder.SetConfig(&config), 0);
        AacStreamFormat format{2, config.objectType, config.sampleRate, config.channelConfig};
        ASSERT_EQ(decoder.SetFormat(&format), 0);
        std::vector<float> samples;
        std::vector<uint8_t> pcm(0x60000);
        for (const auto& unit : units) {
            AacInputBuffer input{unit.data(), 0, static_cast<int32_t>(unit.size()), static_cast<int32_t>(unit.size())};
            AacFrameInfo frame;
            ASSERT_EQ(decoder.ParseFrame(&input, &frame), 0) << name;
            EXPECT_EQ(frame.mpegId, 0);
            AacOutputBuffer output{pcm.data(), 0, 0, static_cast<int32_t>(pcm.size())};
            AacPcmInfo info;
            ASSERT_EQ(decoder.DecodeFrame(&output, &info), 0);
            const float* f = reinterpret_cast<const float*>(pcm.data());
            samples.insert(samples.end(), f, f + output.used / 4);
        }
        EXPECT_EQ(samples, adts.samples) << name;
    }
}

}  // namespace

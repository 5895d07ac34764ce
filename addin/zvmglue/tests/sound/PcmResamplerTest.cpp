// The PCM conversion: the 44.1 kHz path's 31-frame lag, a steady level through every filtered rate
// (the rows are normalised), the output length, and the two sample formats and byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zvmglue/sound/PcmResampler.h"

namespace {

std::vector<int16_t> Convert(const std::vector<uint8_t>& bytes, int64_t frames, bool isFloat, bool little, bool stereo,
                             int32_t rate) {
    PcmInput input{bytes.data(), frames, isFloat, little, stereo, rate};
    std::vector<int16_t> out(static_cast<size_t>(PcmOutputFrames(frames, rate)) * 2);
    ConvertPcmTo44k(input, out.data(), static_cast<int64_t>(out.size() / 2));
    return out;
}

std::vector<uint8_t> Shorts(const std::vector<int16_t>& values, bool little) {
    std::vector<uint8_t> bytes;
    for (int16_t v : values) {
        const auto u = static_cast<uint16_t>(v);
        bytes.push_back(static_cast<uint8_t>(little ? u : u >> 8));
        bytes.push_back(static_cast<uint8_t>(little ? u >> 8 : u));
    }
    return bytes;
}

TEST(PcmResampler, UnfilteredOutputLagsTheInputBy31Frames) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 100; ++i) ramp.push_back(static_cast<int16_t>(i + 1));
    for (bool little : {false, true}) {
        std::vector<int16_t> out = Convert(Shorts(ramp, little), 100, false, little, false, 44100);
        ASSERT_EQ(out.size(), 200u);
        for (int f = 0; f < 31; ++f) EXPECT_EQ(out[2 * f], 0) << f;
        for (int f = 31; f < 100; ++f) {
            EXPECT_EQ(out[2 * f], f - 30) << f;
            EXPECT_EQ(out[2 * f + 1], f - 30) << f;
        }
    }
}

TEST(PcmResampler, FloatsScaleRoundAndClampAndStereoKeepsItsChannels) {
    const float values[] = {0.5f, -0.25f, 2.0f, -2.0f};
    std::vector<uint8_t> bytes(sizeof values);
    std::memcpy(bytes.data(), values, sizeof values);
    std::vector<uint8_t> padded = bytes;
    padded.resize(bytes.size() + 31 * 8, 0);
    std::vector<int16_t> out = Convert(padded, 33, true, true, true, 44100);
    EXPECT_EQ(out[2 * 31], 16384);  // 0.5 x 32767 rounds to 16384 (16383.5, to even)
    EXPECT_EQ(out[2 * 31 + 1], -8192);
    EXPECT_EQ(out[2 * 32], 32767);
    EXPECT_EQ(out[2 * 32 + 1], -32768);
}

TEST(PcmResampler, ASteadyLevelPassesEveryRateUnchanged) {
    for (int32_t rate : {8000, 11025, 22050, 32000, 48000, 88200, 96000}) {
        std::vector<int16_t> level(4000, 10000);
        std::vector<int16_t> out = Convert(Shorts(level, true), 4000, false, true, false, rate);
        ASSERT_EQ(static_cast<int64_t>(out.size() / 2), PcmOutputFrames(4000, rate)) << rate;
        // Past the filter's start-up the level is back, within rounding.
        const size_t mid = out.size() / 4;
        EXPECT_NEAR(out[2 * mid], 10000, 2) << rate;
        EXPECT_NEAR(out[2 * mid + 1], 10000, 2) << rate;
    }
    EXPECT_EQ(PcmOutputFrames(44100, 22050), 88200);
    EXPECT_EQ(PcmFilterPhases(22050), 4);
    EXPECT_EQ(PcmFilterPhases(48000), 64);
}

}  // namespace

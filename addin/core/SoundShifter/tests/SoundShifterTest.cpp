#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/SoundShifter/SoundShifter.h"

namespace {
constexpr uint32_t kStereo44k = 0x0F;  // PCM, 44100 Hz, 16-bit, stereo
constexpr uint32_t kMono44k = 0x0E;

std::vector<int16_t> stereoTone(int frames, int offset = 0) {
    std::vector<int16_t> s(static_cast<size_t>(2 * frames) + 2 * 4096);
    for (int n = 0; n < frames; ++n) {
        s[2 * n] = static_cast<int16_t>(10000 * std::sin(2 * std::numbers::pi * 440 * (n + offset) / 44100.0));
        s[2 * n + 1] = static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * 550 * (n + offset) / 44100.0));
    }
    return s;
}
}  // namespace

TEST(SoundShifter, FactorOneLeavesFramesAndZeroWithoutConvertersTouchesNothing) {
    SoundShifter shifter;
    auto buf = stereoTone(1480);
    const auto before = buf;
    EXPECT_EQ(shifter.Process(buf.data(), 1480, 0, static_cast<int>(buf.size() * 2), kStereo44k), 1480);
    EXPECT_EQ(buf, before);
    EXPECT_EQ(shifter.Process(buf.data(), 1480, 1, static_cast<int>(buf.size() * 2), kStereo44k), 1480);
    // Mid and side round each frame by at most one step.
    for (int i = 0; i < 2 * 1480; ++i) ASSERT_NEAR(buf[i], before[i], 1) << i;
}

TEST(SoundShifter, FactorFivePlaysAQuarterFaster) {
    SoundShifter shifter;
    auto buf = stereoTone(1850);
    EXPECT_EQ(shifter.Process(buf.data(), 1850, 5, static_cast<int>(buf.size() * 2), kStereo44k), 1480);
    // Too little room: the frames needed, the buffer untouched.
    SoundShifter other;
    auto small = stereoTone(1850);
    const auto before = small;
    EXPECT_EQ(other.Process(small.data(), 1850, 5, 1479 * 4, kStereo44k), 1480);
    EXPECT_EQ(small, before);
}

TEST(SoundShifter, MonoToStereoRecreatesTheConvertersAndFullScaleStaysInRange) {
    SoundShifter shifter;
    std::vector<int16_t> mono(1480 + 4096);
    for (int i = 0; i < 1480; ++i) mono[i] = static_cast<int16_t>(i);
    EXPECT_EQ(shifter.Process(mono.data(), 1480, 1, static_cast<int>(mono.size() * 2), kMono44k), 1480);
    for (int i = 0; i < 1480; ++i) ASSERT_EQ(mono[i], i);
    std::vector<int16_t> stereo(2 * (1480 + 4096));
    for (int i = 0; i < 1480; ++i) {
        stereo[2 * i] = 32767;
        stereo[2 * i + 1] = -32768;
    }
    EXPECT_EQ(shifter.Process(stereo.data(), 1480, 1, static_cast<int>(stereo.size() * 2), kStereo44k), 1480);
    for (int i = 0; i < 1480; ++i) {
        ASSERT_EQ(stereo[2 * i], 32767) << i;
        ASSERT_EQ(stereo[2 * i + 1], -32767) << i;
    }
    EXPECT_EQ(SoundShifter::RateOfFormat(0x50), 8000);
    EXPECT_EQ(SoundShifter::RateOfFormat(0x40), 16000);
    EXPECT_EQ(SoundShifter::RateOfFormat(0x82), 8000);
    EXPECT_EQ(SoundShifter::RateOfFormat(0x0A), 22050);
}

TEST(SoundShifter, HoldsPartialBlocksAndRefusesOverlongCalls) {
    SoundShifter shifter;
    auto buf = stereoTone(1000);
    EXPECT_EQ(shifter.Process(buf.data(), 1000, 5, static_cast<int>(buf.size() * 2), kStereo44k), 0);
    std::vector<int16_t> held(4096);
    EXPECT_EQ(shifter.TakePending(held.data(), 4096), 1000);
    std::vector<int16_t> big(2 * 5000);
    EXPECT_EQ(shifter.Process(big.data(), 5000, 5, static_cast<int>(big.size() * 2), kStereo44k), 0);
}

// Through the shifters' common face a block of a decoded sound shifts as the mixer's call does;
// interval 0 leaves it alone and a shifter that never converted holds nothing.
TEST(SoundShifter, TheCommonFaceShiftsABlockAsTheMixersCallDoes) {
    std::unique_ptr<SoundShifterBase> shifter = std::make_unique<SoundShifter>();
    auto buf = stereoTone(1850);
    const auto before = buf;
    DecodedSoundBlock block{buf.data(), static_cast<uint32_t>(buf.size() * 2)};
    int16_t held[8] = {};
    EXPECT_EQ(shifter->TakePending(held, 8), 0u);
    EXPECT_EQ(shifter->Process(&block, 1850, 0, &kStereo44k), 1850u);
    EXPECT_EQ(buf, before);
    EXPECT_EQ(shifter->Process(&block, 1850, 5, &kStereo44k), 1480u);
    SoundShifter direct;
    auto expected = stereoTone(1850);
    EXPECT_EQ(direct.Process(expected.data(), 1850, 5, static_cast<int>(expected.size() * 2), kStereo44k), 1480);
    EXPECT_EQ(buf, expected);
}

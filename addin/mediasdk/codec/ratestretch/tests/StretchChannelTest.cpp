#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "mediasdk/codec/ratestretch/StretchChannel.h"

using namespace mediasdk;

namespace {

std::vector<int16_t> sine(double hz, int32_t rate, int32_t n, double amplitude = 12000.0, int32_t phase = 0) {
    std::vector<int16_t> s(n);
    for (int32_t i = 0; i < n; ++i)
        s[i] = static_cast<int16_t>(amplitude * std::sin(2.0 * std::numbers::pi * hz * (i + phase) / rate));
    return s;
}

// Largest step between neighbouring output samples.
int32_t largestStep(const std::vector<int16_t>& s) {
    int32_t step = 0;
    for (size_t i = 1; i < s.size(); ++i) step = std::max(step, std::abs(s[i] - s[i - 1]));
    return step;
}

}  // namespace

TEST(StretchChannel, BlockLengthsFollowTheSampleRate) {
    const struct {
        int32_t rate, block;
    } cases[] = {{8000, 270},  {10000, 270}, {11000, 360},  {11025, 360},  {12000, 370},  {16000, 510},
                 {22000, 730}, {22050, 730}, {44000, 1200}, {44100, 1480}, {48000, 1567}, {32000, 1044}};
    for (const auto& c : cases) {
        StretchChannel channel;
        EXPECT_EQ(channel.blockLengthFor(c.rate), c.block) << c.rate;
        EXPECT_EQ(channel.sampleRate(), c.rate);
    }
}

TEST(StretchChannel, EqualLengthsDrainTheCarryWithoutLosingOrRepeatingASample) {
    StretchChannel channel;
    channel.blockLengthFor(44100);
    // A speed-up block without a lag search (2M >= H + L) carries its input's tail over.
    const int32_t M = 1000;
    std::vector<int16_t> in(1300), out(M);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(i);
    channel.setBlock(M, 1300);
    channel.process(in.data(), out.data());
    ASSERT_EQ(channel.carry(), 300);
    for (int32_t i = 0; i < M; ++i) ASSERT_EQ(out[i], i);

    std::vector<int16_t> next(M);
    for (int32_t i = 0; i < M; ++i) next[i] = static_cast<int16_t>(5000 + i);
    channel.setBlock(M, M);
    channel.process(next.data(), out.data());
    EXPECT_EQ(channel.carry(), 300);
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(out[i], 1000 + i) << i;
    for (int32_t i = 300; i < M; ++i) ASSERT_EQ(out[i], 5000 + i - 300) << i;
    // The next block continues exactly where this one stopped.
    channel.process(next.data(), out.data());
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(out[i], 5000 + 700 + i) << i;
}

TEST(StretchChannel, SlowedSineRepeatsWholePeriodsWithoutDiscontinuity) {
    StretchChannel channel;
    const int32_t M = channel.blockLengthFor(44100);
    const int32_t L = static_cast<int32_t>(static_cast<float>(M) * 0.66f);
    channel.setBlock(M, L);
    std::vector<int16_t> out(M), all;
    const int32_t untouchedStep = largestStep(sine(441.0, 44100, 4000));
    for (int32_t block = 0; block < 8; ++block) {
        const std::vector<int16_t> in = sine(441.0, 44100, L, 12000.0, block * L);
        channel.process(in.data(), out.data());
        if (channel.lastInsertions()[0] != 0) EXPECT_EQ(channel.lastInsertions()[0] % 100, 0) << block;
        all.insert(all.end(), out.begin(), out.end());
    }
    // Joins land on whole periods, so no step is larger than the sine's own (plus rounding).
    EXPECT_LE(largestStep(all), untouchedStep + 2);
}

TEST(StretchChannel, PeriodsLongerThanSixtyHertzFallBackToTheShortestLag) {
    StretchChannel channel;
    const int32_t M = channel.blockLengthFor(8000);  // 270
    const int32_t L = 180;                           // ratio 0.667: f = M - L - H = 90
    channel.setBlock(M, L);
    // 40 Hz at 8000 Hz repeats every 200 samples, beyond the block: the best lag found is long
    // (8000 / lag < 60), so the first insertion uses f.
    const std::vector<int16_t> in = sine(40.0, 8000, L);
    std::vector<int16_t> out(M);
    channel.process(in.data(), out.data());
    EXPECT_EQ(channel.lastInsertions()[0], 90);
}

TEST(StretchChannel, OutputStaysWithinSymmetricRangeAtEveryRatio) {
    for (const float rate : {0.5f, 0.58f, 0.63f, 0.8f, 1.0f, 1.3f, 2.0f}) {
        StretchChannel channel;
        const int32_t M = channel.blockLengthFor(22050);
        const int32_t L = static_cast<int32_t>(static_cast<float>(M) * rate);
        channel.setBlock(M, L);
        std::vector<int16_t> in(L), out(M);
        for (int32_t i = 0; i < L; ++i) in[i] = (i / 7) % 2 ? -32768 : 32767;  // a full-scale square
        for (int block = 0; block < 6; ++block) {
            channel.process(in.data(), out.data());
            for (int16_t v : out) ASSERT_GE(v, -32767) << rate;
            ASSERT_GE(channel.carry(), 0) << rate;
        }
    }
}

TEST(StretchChannel, ANewOutputLengthDropsTheCarry) {
    StretchChannel channel;
    channel.blockLengthFor(44100);
    std::vector<int16_t> in(1300, 100), out(1300);
    channel.setBlock(1000, 1300);
    channel.process(in.data(), out.data());
    ASSERT_GT(channel.carry(), 0);
    channel.setBlock(1000, 1000);
    EXPECT_GT(channel.carry(), 0);
    channel.setBlock(900, 900);
    EXPECT_EQ(channel.carry(), 0);
}

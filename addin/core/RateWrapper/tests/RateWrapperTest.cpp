#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "core/RateWrapper/RateWrapper.h"

namespace {

std::vector<int16_t> tone(double frequency, int rate, int samples) {
    std::vector<int16_t> s(static_cast<size_t>(samples));
    for (int n = 0; n < samples; ++n)
        s[n] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * frequency * n / rate) +
                                    4000 * std::sin(2 * std::numbers::pi * 2 * frequency * n / rate));
    return s;
}

// The strongest frequency between 250 and 450 Hz (around the test tone, below its octave), to
// 0.5 Hz, by a direct DFT.
double dominantFrequency(const std::vector<int16_t>& s, int rate) {
    double best = 0, bestPower = -1;
    for (double f = 250; f <= 450; f += 0.5) {
        std::complex<double> sum = 0;
        for (size_t n = 0; n < s.size(); n += 3)
            sum += double(s[n]) * std::polar(1.0, -2 * std::numbers::pi * f * double(n) / rate);
        if (std::norm(sum) > bestPower) {
            bestPower = std::norm(sum);
            best = f;
        }
    }
    return best;
}

std::vector<int16_t> run(RateWrapper& w, const std::vector<int16_t>& in, int piece) {
    std::vector<int16_t> out;
    for (size_t at = 0; at < in.size(); at += static_cast<size_t>(piece)) {
        const int count = std::min<int>(piece, static_cast<int>(in.size() - at));
        std::vector<int16_t> buffer(8192);
        int capacity = static_cast<int>(buffer.size()), lag = -1;
        EXPECT_TRUE(w.Process(in.data() + at, count, buffer.data(), &capacity, &lag));
        out.insert(out.end(), buffer.begin(), buffer.begin() + capacity);
    }
    return out;
}

}  // namespace

TEST(RateWrapper, BlockSizesByRate) {
    const std::pair<int, int> sizes[] = {{8000, 270},  {10000, 270},  {11025, 360},  {12000, 370},  {16000, 510},
                                         {22050, 730}, {44000, 1200}, {44100, 1480}, {48000, 1567}, {5512, 179}};
    for (auto [rate, m] : sizes) EXPECT_EQ(RateWrapper::BlockSizeForRate(rate), m) << rate;
}

TEST(RateWrapper, RatioOnePassesSamplesThrough) {
    RateWrapper w(44100, 1.0);
    const auto in = tone(440, 44100, 1480 * 4);
    EXPECT_EQ(run(w, in, 1000), in);
}

TEST(RateWrapper, KeepsPartialBlocksAndAsksForTheRoomItNeeds) {
    RateWrapper w(44100, 1.25);
    EXPECT_EQ(w.InBlock(), 1850);
    const auto in = tone(440, 44100, 4000);
    std::vector<int16_t> out(4000);
    int capacity = 4000, lag = 7;
    ASSERT_TRUE(w.Process(in.data(), 1000, out.data(), &capacity, &lag));
    EXPECT_EQ(capacity, 0);
    EXPECT_EQ(lag, -1);
    capacity = 1479;
    EXPECT_FALSE(w.Process(in.data() + 1000, 850, out.data(), &capacity, &lag));
    EXPECT_EQ(capacity, 1480);
    capacity = 1480;
    lag = -1;
    ASSERT_TRUE(w.Process(in.data() + 1000, 850, out.data(), &capacity, &lag));
    EXPECT_EQ(capacity, 1480);
    EXPECT_GE(lag, 0);
}

TEST(RateWrapper, SpeedsUpWithoutChangingPitch) {
    // The catch-up ratios k / (k - 1) of the stream shifter, and a plain 1.25.
    for (double ratio : {1.25, 16.0 / 15.0, 32.0 / 31.0, 64.0 / 63.0})
        for (int rate : {44100, 22050, 8000}) {
            RateWrapper w(rate, ratio);
            const auto in = tone(330, rate, rate * 2);
            const auto out = run(w, in, 777);
            const double expected = in.size() / ratio;
            EXPECT_NEAR(double(out.size()), expected, w.OutBlock() + 1.0) << ratio << " at " << rate;
            EXPECT_NEAR(dominantFrequency(out, rate), 330.0, 3.3) << ratio << " at " << rate;
        }
}

TEST(RateWrapper, ShorterBlocksAfterARatioChangeTakeTheHeldSamples) {
    RateWrapper w(44100, 2.0);
    const auto in = tone(440, 44100, 8000);
    std::vector<int16_t> out(8192);
    int capacity = 8192, lag = -1;
    ASSERT_TRUE(w.Process(in.data(), 2900, out.data(), &capacity, &lag));  // short of a 2960-sample block
    EXPECT_EQ(capacity, 0);
    w.SetRatio(1.0);
    capacity = 8192;
    ASSERT_TRUE(w.Process(in.data() + 2900, 100, out.data(), &capacity, &lag));
    EXPECT_EQ(capacity, 2 * 1480);
    EXPECT_EQ(w.TakePending(out.data(), 10000), 3000 - 2 * 1480);
}

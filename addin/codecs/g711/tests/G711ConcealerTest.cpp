#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/g711/G711Concealer.h"

namespace {

constexpr int kBlock = 160;
constexpr int kDelay = G711Concealer::kMaxOverlap;

// A signal of the given period that is not a plain sine, so that a wrong lag matches worse.
int16_t periodic(int n, int period) {
    const double phase = 2.0 * M_PI * (n % period) / period;
    return static_cast<int16_t>(6000.0 * std::sin(phase) + 2500.0 * std::sin(2.0 * phase + 0.7));
}

// Feeds good blocks of the periodic signal from sample `start` on; returns the next start.
int feedGood(G711Concealer& plc, int start, int blocks, int period, std::vector<int16_t>* out = nullptr) {
    std::vector<int16_t> block(kBlock);
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kBlock; ++i) block[i] = periodic(start + i, period);
        plc.AddGoodBlock(block.data());
        if (out) out->insert(out->end(), block.begin(), block.end());
        start += kBlock;
    }
    return start;
}

std::vector<int16_t> conceal(G711Concealer& plc) {
    std::vector<int16_t> block(kBlock, 12345);
    plc.ConcealBlock(block.data());
    return block;
}

}  // namespace

TEST(G711Concealer, GoodBlocksComeOutThirtySamplesLate) {
    G711Concealer plc;
    plc.Init(kBlock);
    EXPECT_EQ(plc.BlockSize(), kBlock);
    std::vector<int16_t> out;
    feedGood(plc, 0, 3, 50, &out);
    for (int i = 0; i < kDelay; ++i) ASSERT_EQ(out[i], 0) << i;
    for (int i = kDelay; i < 3 * kBlock; ++i) ASSERT_EQ(out[i], periodic(i - kDelay, 50)) << i;
}

TEST(G711Concealer, PeriodInRangeIsContinuedExactly) {
    // A period the search can find is repeated without a step: the first concealed block is
    // what the good block would have been.
    for (int period : {20, 40, 60}) {
        G711Concealer plc;
        plc.Init(kBlock);
        const int next = feedGood(plc, 0, 8, period);
        const auto block = conceal(plc);
        for (int i = 0; i < kBlock; ++i)
            ASSERT_NEAR(block[i], periodic(next - kDelay + i, period), 1) << "period " << period << " at " << i;
    }
}

TEST(G711Concealer, PeriodOutOfRangeIsRepeatedWithAPitchInRange) {
    for (int period : {12, 90}) {
        G711Concealer plc;
        plc.Init(kBlock);
        feedGood(plc, 0, 8, period);
        const auto block = conceal(plc);
        // After the delayed history the block repeats the chosen pitch exactly.
        int found = 0;
        for (int p = 20; p <= 60 && !found; ++p) {
            bool repeats = true;
            for (int i = kDelay; i + p < kBlock && repeats; ++i) repeats = block[i] == block[i + p];
            if (repeats) found = p;
        }
        EXPECT_NE(found, 0) << "period " << period;
    }
}

TEST(G711Concealer, FadesToSilenceAndFadesBackIn) {
    G711Concealer plc;
    plc.Init(kBlock);
    int next = feedGood(plc, 0, 8, 40);
    std::vector<std::vector<int16_t>> lost;
    for (int b = 0; b < 8; ++b) lost.push_back(conceal(plc));
    // The fade starts with the second lost block at full level and drops 0.2 per block from there,
    // 0.2 / (2 x block) per sample (the ratio is taken over the period after the delayed part).
    auto peak = [&](int b) {
        double p = 0;
        for (int i = kDelay; i < kDelay + 40; ++i) p = std::max(p, std::fabs(double(lost[b][i])));
        return p;
    };
    const double midFade = 20 * 0.2 / (2 * kBlock);
    EXPECT_NEAR(peak(1) / peak(0), 1.0 - midFade, 0.02);
    EXPECT_NEAR(peak(2) / peak(0), 0.8 - midFade, 0.02);
    EXPECT_NEAR(peak(5) / peak(0), 0.2 - midFade, 0.02);
    // The seventh loss on is silent (the first 30 samples out are the sixth's tail).
    for (int i = kDelay; i < kBlock; ++i) ASSERT_EQ(lost[6][i], 0) << i;
    for (int i = 0; i < kBlock; ++i) ASSERT_EQ(lost[7][i], 0) << i;

    // The first good block after that fades in from silence over overlap + 80 samples (overlap
    // is a quarter of the pitch 40), the synthetic part weighing nothing.
    std::vector<int16_t> good(kBlock), out;
    for (int i = 0; i < kBlock; ++i) good[i] = periodic(next + i, 40);
    std::vector<int16_t> in = good;
    plc.AddGoodBlock(in.data());
    feedGood(plc, next + kBlock, 1, 40, &out);
    const int e = 10 + 80;
    // Output block after the resumed one holds resumed samples 130.. ; check the fade from the
    // resumed block through the next one's delayed head.
    std::vector<int16_t> joined(in.begin() + kDelay, in.end());
    joined.insert(joined.end(), out.begin(), out.begin() + kDelay);
    for (int i = 0; i < kBlock; ++i) {
        const double w = i < e ? double(i + 1) / e : 1.0;
        ASSERT_EQ(joined[i], static_cast<int16_t>(good[i] * w)) << i;
    }
}

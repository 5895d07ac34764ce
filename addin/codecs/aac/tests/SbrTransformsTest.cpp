#include "codecs/aac/SbrTransforms.h"
#include "codecs/aac/FftMixedRadix.h"
#include "codecs/aac/PsHybridFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> randomValues(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& x : v) x = dist(rng);
    return v;
}

// The transforms' definitions, summed in double.
enum class Kind { kDctII, kDctIII, kDctIV, kDstIV };

std::vector<double> byDefinition(Kind kind, const std::vector<float>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> y(n, 0.0);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            switch (kind) {
            case Kind::kDctII: y[k] += x[i] * std::cos(kPi * k * (i + 0.5) / n); break;
            case Kind::kDctIII: y[k] += i == 0 ? x[0] : x[i] * std::cos(kPi * i * (k + 0.5) / n); break;
            case Kind::kDctIV: y[k] += x[i] * std::cos(kPi * (i + 0.5) * (k + 0.5) / n); break;
            case Kind::kDstIV: y[k] += x[i] * std::sin(kPi * (i + 0.5) * (k + 0.5) / n); break;
            }
        }
    return y;
}

void run(Kind kind, float* data, int n) {
    switch (kind) {
    case Kind::kDctII: dctII(data, n); break;
    case Kind::kDctIII: dctIII(data, n); break;
    case Kind::kDctIV: dctIV(data, n); break;
    case Kind::kDstIV: dstIV(data, n); break;
    }
}

}  // namespace

TEST(SbrTransforms, CosineAndSineTransformsEqualTheirDefinitions) {
    const Kind kinds[] = {Kind::kDctII, Kind::kDctIII, Kind::kDctIV, Kind::kDstIV};
    for (Kind kind : kinds)
        for (int n = 2; n <= 64; n *= 2) {
            const std::vector<float> x = randomValues(n, 7u * n + static_cast<unsigned>(kind));
            std::vector<float> y = x;
            run(kind, y.data(), n);
            const std::vector<double> want = byDefinition(kind, x);
            for (int k = 0; k < n; ++k)
                ASSERT_NEAR(y[k], want[k], 2e-5 * n) << "kind " << static_cast<int>(kind) << " n " << n << " k " << k;
        }
}

TEST(SbrTransforms, DctIIThenDctIIIAndTheImpulse) {
    for (int n = 2; n <= 64; n *= 2) {
        const std::vector<float> x = randomValues(n, 99u + n);
        double sum = 0.0;
        for (float v : x) sum += v;
        std::vector<float> y = x;
        dctII(y.data(), n);
        dctIII(y.data(), n);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(y[i], n / 2.0 * x[i] + sum / 2.0, 1e-4 * n) << n << " " << i;

        std::vector<float> impulse(n, 0.0f);
        impulse[0] = 1.0f;
        dctIV(impulse.data(), n);
        for (int k = 0; k < n; ++k) ASSERT_NEAR(impulse[k], std::cos(kPi * (k + 0.5) / (2 * n)), 1e-6) << n;
    }
}

TEST(SbrTransforms, FftKernelsAreForwardAndLeaveOtherSizesAlone) {
    for (int p : {4, 8, 16, 32}) {
        const std::vector<float> x = randomValues(2 * p, 3u + p);
        std::vector<float> y = x;
        fftKernel(y.data(), p);
        for (int k = 0; k < p; ++k) {
            std::complex<double> want = 0.0;
            for (int i = 0; i < p; ++i)
                want += std::complex<double>(x[2 * i], x[2 * i + 1]) * std::polar(1.0, -2 * kPi * k * i / p);
            ASSERT_NEAR(y[2 * k], want.real(), 1e-5 * p) << p;
            ASSERT_NEAR(y[2 * k + 1], want.imag(), 1e-5 * p) << p;
        }
    }
    for (int p : {1, 2, 6, 64}) {
        const std::vector<float> x = randomValues(2 * p, 11u);
        std::vector<float> y = x;
        fftKernel(y.data(), p);
        EXPECT_EQ(y, x) << p;
    }
}

TEST(FftMixedRadix, EqualsTheDftForMixedLengths) {
    // Lengths with square factors, square-free middles, radices 2 to 5 and odd primes up to 23.
    for (int n : {2,  3,  4,  5,  6,  7,  8,  9,  10, 12,  15,  16,  18,  20,  23,  25,  27,   30,  32,
                  36, 45, 46, 48, 49, 60, 64, 72, 96, 100, 105, 121, 128, 180, 243, 256, 1000, 1024}) {
        for (int sign : {1, -1}) {
            const std::vector<float> x = randomValues(2 * n, 5u * n + (sign > 0));
            std::vector<float> y = x;
            ASSERT_TRUE(fftMixedRadix(y.data(), y.data() + 1, n, n, n, 2 * sign)) << n;
            for (int k = 0; k < n; ++k) {
                std::complex<double> want = 0.0;
                for (int j = 0; j < n; ++j)
                    want += std::complex<double>(x[2 * j], x[2 * j + 1]) *
                            std::polar(1.0, sign * 2 * kPi * static_cast<double>((static_cast<long>(j) * k) % n) / n);
                ASSERT_NEAR(y[2 * k], want.real(), 2e-5 * n) << n << " sign " << sign << " k " << k;
                ASSERT_NEAR(y[2 * k + 1], want.imag(), 2e-5 * n) << n << " sign " << sign << " k " << k;
            }
        }
    }
}

TEST(FftMixedRadix, EightPointsImpulseAndToneAndLimits) {
    float impulse[16] = {1.0f};
    fftInterleaved(impulse, 8, 1);
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(impulse[2 * k], 1.0f);
        EXPECT_FLOAT_EQ(impulse[2 * k + 1], 0.0f);
    }
    float tone[16];
    for (int j = 0; j < 8; ++j) {
        tone[2 * j] = static_cast<float>(std::cos(-2 * kPi * j / 8));
        tone[2 * j + 1] = static_cast<float>(std::sin(-2 * kPi * j / 8));
    }
    fftInterleaved(tone, 8, 1);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(tone[2 * k], k == 1 ? 8.0 : 0.0, 1e-5) << k;
        EXPECT_NEAR(tone[2 * k + 1], 0.0, 1e-5) << k;
    }

    float one[2] = {0.25f, -0.5f};
    EXPECT_FALSE(fftMixedRadix(one, one + 1, 1, 1, 1, 2));
    EXPECT_EQ(one[0], 0.25f);
    EXPECT_EQ(one[1], -0.5f);

    std::vector<float> data(2 * 58, 0.0f);
    EXPECT_TRUE(fftMixedRadix(data.data(), data.data() + 1, 46, 46, 46, 2));
    EXPECT_FALSE(fftMixedRadix(data.data(), data.data() + 1, 58, 58, 58, 2));  // 29 is above the largest odd factor
    // 2 * 3 * 5 * 7 = 210: a square-free part one beyond the reordering's workspace.
    std::vector<float> big(2 * 210, 0.0f);
    EXPECT_FALSE(fftMixedRadix(big.data(), big.data() + 1, 210, 210, 210, 2));
}

TEST(FftMixedRadix, TransformsEveryRunOfAStridedBlock) {
    // Two-dimensional data, 6 rows of 10: one call over the columns (span 60), one over the rows
    // (span 10), equal to the two-dimensional DFT.
    const int rows = 6, cols = 10, total = rows * cols;
    const std::vector<float> x = randomValues(2 * total, 42u);
    std::vector<float> y = x;
    ASSERT_TRUE(fftMixedRadix(y.data(), y.data() + 1, total, rows, total, -2));
    ASSERT_TRUE(fftMixedRadix(y.data(), y.data() + 1, total, cols, cols, -2));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::complex<double> want = 0.0;
            for (int a = 0; a < rows; ++a)
                for (int b = 0; b < cols; ++b)
                    want +=
                        std::complex<double>(x[2 * (a * cols + b)], x[2 * (a * cols + b) + 1]) *
                        std::polar(1.0,
                                   -2 * kPi * (static_cast<double>(a * r) / rows + static_cast<double>(b * c) / cols));
            ASSERT_NEAR(y[2 * (r * cols + c)], want.real(), 1e-3) << r << " " << c;
            ASSERT_NEAR(y[2 * (r * cols + c) + 1], want.imag(), 1e-3) << r << " " << c;
        }
}

TEST(PsHybridFilter, SplitsAndRecombinesWithASixSlotDelay) {
    PsHybridFilter filter;
    const int layout[3] = {8, 2, 2};
    ASSERT_EQ(filter.Init(3, layout), 0);
    EXPECT_EQ(filter.outputCount(), 10);
    const std::vector<float> x = randomValues(2 * 3 * 40, 17u);
    for (int slot = 0; slot < 40; ++slot) {
        const float* re = x.data() + 6 * slot;
        const float* im = re + 3;
        float hRe[10], hIm[10], outRe[3], outIm[3];
        filter.Analyse(re, im, hRe, hIm);
        filter.Synthesise(hRe, hIm, outRe, outIm);
        for (int band = 0; band < 3; ++band) {
            const float wantRe = slot >= 6 ? x[6 * (slot - 6) + band] : 0.0f;
            const float wantIm = slot >= 6 ? x[6 * (slot - 6) + 3 + band] : 0.0f;
            ASSERT_NEAR(outRe[band], wantRe, 1e-5) << slot << " " << band;
            ASSERT_NEAR(outIm[band], wantIm, 1e-5) << slot << " " << band;
        }
    }

    // A 4-band split makes no subbands; resolutions other than 2, 4 and 8 are refused.
    const int withFour[2] = {4, 2};
    ASSERT_EQ(filter.Init(2, withFour), 0);
    EXPECT_EQ(filter.outputCount(), 2);
    const int bad[5] = {12, 8, 4, 4, 4};
    EXPECT_EQ(filter.Init(5, bad), 1);
    EXPECT_EQ(filter.Init(0, layout), 1);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "BlurReference.h"
#include "core/bmpfilters/BoxBlur.h"

namespace {

TEST(BoxBlur, KernelSetUpFollowsThePrecisionTable) {
    struct Case {
        double size;
        int32_t n;
        int32_t shift, reach, edge, weight;
    };
    const Case cases[] = {
        {1.5, 100, 6, 0, 16, 96},      {3.0, 100, 5, 1, 0, 96},       {64.0, 1000, 0, 31, 0, 63},
        {300.0, 1000, 0, 126, 0, 253}, {254.0, 1000, 0, 126, 0, 253}, {7.9, 100, 4, 3, 7, 126},
    };
    for (const Case& c : cases) {
        BlurKernel k;
        ASSERT_TRUE(SetupBlurKernel(c.n, &k, c.size)) << c.size;
        EXPECT_EQ(k.precisionShift, c.shift) << c.size;
        EXPECT_EQ(k.reach, c.reach) << c.size;
        EXPECT_EQ(k.edgeWeight, c.edge) << c.size;
        EXPECT_EQ(k.totalWeight, c.weight) << c.size;
        EXPECT_EQ(k.half, c.reach + 1);
        EXPECT_EQ(k.windowWeight, (1 << c.shift) * (2 * c.reach + 2));
        EXPECT_EQ(k.recip24, 16777216 / c.weight + 1);
    }
    BlurKernel k;
    EXPECT_FALSE(SetupBlurKernel(100, &k, 1.0));
    EXPECT_FALSE(SetupBlurKernel(2, &k, 10.0));  // clamped to half the line
}

TEST(BoxBlur, SingleBrightSampleGivesTheStatedWeights) {
    std::vector<uint8_t> line(9, 0), out(9, 0);
    line[4] = 255;
    BlurLines8(line.data(), 9, out.data(), 1, 9, 1, 1.5, 1);
    EXPECT_EQ(out[3], 42);
    EXPECT_EQ(out[4], 170);
    EXPECT_EQ(out[5], 42);
    EXPECT_EQ(out[2], 0);
}

// Both variants against the reference for every blur size 1..300 (and fractional ones), passes
// 0..15 and odd line lengths, with random lines.
TEST(BoxBlur, BothVariantsMatchTheReferenceBitForBit) {
    std::mt19937 random(7);
    std::vector<double> sizes;
    for (int s = 1; s <= 300; ++s) sizes.push_back(s);
    for (double s : {1.25, 1.5, 2.75, 5.3, 9.99, 31.5, 63.7, 100.1, 253.9}) sizes.push_back(s);
    int checked = 0;
    for (double size : sizes) {
        const int passes = static_cast<int>(random() % 16);
        const int32_t n = 1 + 2 * static_cast<int32_t>(random() % 300);  // odd
        const int32_t lines = 1 + static_cast<int32_t>(random() % 11);
        std::vector<uint8_t> src(static_cast<size_t>(n) * lines);
        for (auto& v : src) v = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random());
        std::vector<uint8_t> out8(src.size()), out32(src.size() * 4);
        BlurLines8(src.data(), n, out8.data(), lines, n, lines, size, passes);
        // The 32-bit variant sees each byte as one channel of a pixel, so lines of 4 channels.
        std::vector<uint8_t> pixels(src.size() * 4);
        for (size_t i = 0; i < src.size(); ++i)
            for (int ch = 0; ch < 4; ++ch) pixels[i * 4 + ch] = static_cast<uint8_t>(src[i] ^ (ch * 37));
        BlurLines32(pixels.data(), n * 4, out32.data(), lines * 4, n, lines, size, passes);
        for (int32_t l = 0; l < lines; ++l) {
            std::vector<int64_t> line(src.begin() + l * n, src.begin() + (l + 1) * n);
            const auto expected = ReferenceBlurLine(line, size, passes);
            for (int32_t j = 0; j < n; ++j) {
                ASSERT_EQ(out8[static_cast<size_t>(j) * lines + l], expected[j])
                    << "size " << size << " passes " << passes << " n " << n << " line " << l << " at " << j;
            }
            for (int ch = 0; ch < 4; ++ch) {
                std::vector<int64_t> channel;
                for (int32_t j = 0; j < n; ++j) channel.push_back(pixels[(static_cast<size_t>(l) * n + j) * 4 + ch]);
                const auto e = ReferenceBlurLine(channel, size, passes);
                for (int32_t j = 0; j < n; ++j)
                    ASSERT_EQ(out32[(static_cast<size_t>(j) * lines + l) * 4 + ch], e[j])
                        << "32-bit size " << size << " passes " << passes << " channel " << ch;
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(sizes.size()));
}

TEST(BoxBlur, ConstantLinesStayConstantAndNoPassesCopyTransposed) {
    std::vector<uint8_t> line(50, 77), out(50);
    BlurLines8(line.data(), 50, out.data(), 1, 50, 1, 20.0, 15);
    for (uint8_t v : out) EXPECT_EQ(v, 77);
    // 3 lines of 4: passes 0 and size 1 give the transpose.
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (auto [size, passes] : {std::pair{10.0, 0}, std::pair{1.0, 3}}) {
        std::vector<uint8_t> t(12);
        BlurLines8(src.data(), 4, t.data(), 3, 4, 3, size, passes);
        EXPECT_EQ(t, (std::vector<uint8_t>{1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12}));
    }
}

// Three box passes approximate the Gaussian of the same variance: on an image of shapes the
// 8-bit blur stays within 35 dB of a double-precision Gaussian (edges replicated in both).
TEST(BoxBlur, ThreePassesApproximateAGaussian) {
    const int32_t w = 96, h = 80;
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool disc = (x - 30) * (x - 30) + (y - 40) * (y - 40) < 300;
            const bool square = x > 55 && x < 85 && y > 15 && y < 60;
            plane[y * w + x] = static_cast<uint8_t>(disc ? 230 : square ? 140 : 20);
        }
    for (double size : {6.0, 9.5, 16.0}) {
        std::vector<uint8_t> work(plane.size()), out(plane.size());
        BlurLines8(plane.data(), w, work.data(), h, w, h, size, 3);
        BlurLines8(work.data(), h, out.data(), w, h, w, size, 3);
        // The variance of one pass of the kernel, from its weights.
        const ReferenceKernel k = MakeReferenceKernel(w, size);
        double variance = 0;
        for (int64_t i = -k.c - 1; i <= k.c + 1; ++i) {
            const double weight = (i < -k.c || i > k.c) ? double(k.d) : double(k.b);
            variance += weight * double(i * i);
        }
        const double sigma = std::sqrt(3 * variance / double(k.w));
        const int radius = static_cast<int>(std::ceil(4 * sigma));
        std::vector<double> g(static_cast<size_t>(2 * radius + 1));
        double total = 0;
        for (int i = -radius; i <= radius; ++i) total += g[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
        for (double& v : g) v /= total;
        auto convolve = [&](const std::vector<double>& in, bool horizontal) {
            std::vector<double> r(in.size());
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    double sum = 0;
                    for (int i = -radius; i <= radius; ++i) {
                        const int32_t sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                        const int32_t sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                        sum += g[i + radius] * in[sy * w + sx];
                    }
                    r[y * w + x] = sum;
                }
            return r;
        };
        const auto gaussian = convolve(convolve(std::vector<double>(plane.begin(), plane.end()), true), false);
        double squared = 0;
        for (size_t i = 0; i < plane.size(); ++i) squared += (out[i] - gaussian[i]) * (out[i] - gaussian[i]);
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / double(plane.size())));
        EXPECT_GE(psnr, 35.0) << "size " << size;
    }
}

TEST(BoxBlur, ReachFactorTable) {
    const float expected[] = {0.0f, 1.0f, 2.1f, 2.7f, 3.1f, 3.5f, 3.8f, 4.0f, 4.2f, 4.4f, 4.6f};
    for (int p = 0; p <= 10; ++p) EXPECT_EQ(BlurReachFactor(p), expected[p]);
    EXPECT_EQ(BlurReachFactor(15), 7.0f);
    EXPECT_EQ(BlurReachFactor(31), 15.0f);
}

}  // namespace

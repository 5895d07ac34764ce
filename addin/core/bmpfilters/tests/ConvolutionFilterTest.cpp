#include <gtest/gtest.h>
#include <pixman.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "FilterTesting.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/ConvolutionKernels.h"
#include "platform/testing/TraceRecorder.h"

namespace {

ConvolutionBitmapFilter Kernel(int32_t columns, int32_t rows, std::vector<float> weights, float divisor,
                               float bias = 0) {
    ConvolutionBitmapFilter f;
    f.SetMatrixSize(columns, rows);
    f.matrix = std::move(weights);
    f.divisor = divisor;
    f.bias = bias;
    return f;
}

struct Output {
    std::unique_ptr<PixelCanvas> canvas;
    SRECT rect;
};

Output ApplyAsFilterPass(const ConvolutionBitmapFilter& f, PixelCanvas* src, int32_t format) {
    Output o;
    f.CalcFilterRect(src->Bounds(), src->Bounds(), &o.rect, 1, {});
    o.canvas = PixelCanvas::Create(o.rect.xmax - o.rect.xmin, o.rect.ymax - o.rect.ymin, format);
    EXPECT_TRUE(f.Apply(src, src->Bounds(), o.canvas.get(), o.rect, src->Bounds(), {}));
    return o;
}

// pixman's convolution filter with edge padding over the same opaque pixels.
std::vector<uint32_t> PixmanConvolve(PixelCanvas* src, const ConvolutionBitmapFilter& f) {
    const int32_t w = src->CanvasWidth(), h = src->CanvasHeight();
    std::vector<pixman_fixed_t> params = {pixman_int_to_fixed(f.matrixX), pixman_int_to_fixed(f.matrixY)};
    for (float weight : f.matrix) params.push_back(pixman_double_to_fixed(weight / f.divisor));
    pixman_image_t* in =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, reinterpret_cast<uint32_t*>(src->BaseBits()), src->RowBytes());
    pixman_image_set_filter(in, PIXMAN_FILTER_CONVOLUTION, params.data(), static_cast<int>(params.size()));
    pixman_image_set_repeat(in, PIXMAN_REPEAT_PAD);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, out.data(), w * 4);
    pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_unref(in);
    pixman_image_unref(dst);
    return out;
}

int Difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

// Integer 3 x 3 kernels (fast path inside, general at the frame) and float kernels (general
// path) against pixman on opaque pixels, edges clamped. (pixman does not clamp negative sums to
// 0, so kernels with negative weights are checked against the formula below.)
TEST(ConvolutionFilter, MatchesPixmanOnOpaquePixels) {
    auto src = RandomCanvas(23, 17, 4, 0);
    struct Case {
        ConvolutionBitmapFilter filter;
        bool fast;
    };
    Case cases[] = {
        {Kernel(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9), true},
        {Kernel(3, 3, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16), true},
        {Kernel(3, 3, {1, 0, 0, 0, 0, 0, 0, 0, 1}, 1), false},
        {Kernel(5, 3, {0.5f, 1, 2, 1, 0.5f, 1, 2, 4, 2, 1, 0.5f, 1, 2, 1, 0.5f}, 20), false},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.filter.UsesFastPath(), c.fast);
        const std::vector<uint32_t> expected = PixmanConvolve(src.get(), c.filter);
        for (int32_t format : {0, 1}) {
            Output o = ApplyAsFilterPass(c.filter, src.get(), format);
            int worst = 0;
            for (int32_t y = 0; y < 17; ++y)
                for (int32_t x = 0; x < 23; ++x) {
                    const uint32_t got = o.canvas->Pixel(x - o.rect.xmin, y - o.rect.ymin);
                    EXPECT_EQ(got >> 24, 255u);
                    worst = std::max(worst, Difference(got, expected[static_cast<size_t>(y) * 23 + x]));
                }
            EXPECT_LE(worst, 1) << c.filter.matrixX << "x" << c.filter.matrixY << " format " << format;
        }
    }
}

TEST(ConvolutionFilter, NegativeWeightsAndBiasFollowTheFormula) {
    auto src = RandomCanvas(13, 11, 8, 0);
    for (ConvolutionBitmapFilter f :
         {Kernel(3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1), Kernel(3, 3, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 3, 20)}) {
        Output o = ApplyAsFilterPass(f, src.get(), 0);
        int worst = 0;
        for (int32_t y = 0; y < 11; ++y)
            for (int32_t x = 0; x < 13; ++x) {
                uint32_t expected = 0xFF000000u;
                for (int s = 0; s < 24; s += 8) {
                    double sum = 0;
                    for (int k = 0; k < 3; ++k)
                        for (int l = 0; l < 3; ++l)
                            sum +=
                                f.matrix[k * 3 + l] *
                                ((src->Pixel(std::clamp(x + l - 1, 0, 12), std::clamp(y + k - 1, 0, 10)) >> s) & 0xFF);
                    expected |= uint32_t(std::clamp(std::lrint(sum / f.divisor + f.bias), 0L, 255L)) << s;
                }
                worst = std::max(worst, Difference(o.canvas->Pixel(x + 1, y + 1), expected));
            }
        EXPECT_LE(worst, 1) << "fast " << f.UsesFastPath();
    }
}

TEST(ConvolutionFilter, EmptyMatricesCopyAndShrinkingKeepsTheWeights) {
    auto src = RandomCanvas(6, 5, 1);
    // The source lands at the output's corner, even where the other size grows the rectangle.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{0, 3}}) {
        ConvolutionBitmapFilter f;
        f.SetMatrixSize(x, y);
        Output o = ApplyAsFilterPass(f, src.get(), 1);
        for (int32_t j = 0; j < 5; ++j)
            for (int32_t i = 0; i < 6; ++i) ASSERT_EQ(o.canvas->Pixel(i, j), src->Pixel(i, j));
    }
    ConvolutionBitmapFilter f = Kernel(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1);
    f.SetMatrixSize(2, 3);
    EXPECT_EQ(f.count(), 9);
    EXPECT_EQ(f.matrix[5], 6.0f);
    f.SetMatrixSize(4, 4);
    EXPECT_EQ(f.count(), 16);
    EXPECT_EQ(f.matrix[8], 9.0f);
    EXPECT_EQ(f.matrix[15], 0.0f);
    SRECT out;
    Kernel(5, 3, std::vector<float>(15, 1), 1).CalcFilterRect(SRECT{}, MakeRect(0, 0, 10, 10), &out, 2, {});
    EXPECT_EQ(out, MakeRect(-4, -2, 14, 12));
}

TEST(ConvolutionFilter, OutsideColourAndPreservedAlpha) {
    // A 1 x 1 transparent source with clamp off: every sample of a 3 x 3 identity-centred kernel
    // outside it is the colour.
    auto src = PixelCanvas::Create(3, 3, 1);
    src->SetPixel(1, 1, 0x80402010);
    ConvolutionBitmapFilter f = Kernel(3, 1, {1, 0, 0}, 1);
    f.clamp = 0;
    f.color = 0x80FF0000;
    f.preserveAlpha = 0;
    Output o = ApplyAsFilterPass(f, src.get(), 1);
    // The first column of the output samples column -2: outside, half-transparent red.
    EXPECT_EQ(o.canvas->Pixel(0, 1), ScalePixelByAlpha(0xFFFF0000, 0x80));
    // Preserved alpha keeps each centre pixel's alpha exactly.
    auto random = RandomCanvas(12, 9, 6);
    ConvolutionBitmapFilter blur = Kernel(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9);
    Output b = ApplyAsFilterPass(blur, random.get(), 1);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 12; ++x)
            ASSERT_EQ(b.canvas->Pixel(x + 1, y + 1) >> 24, random->Pixel(x, y) >> 24) << x << "," << y;
}

TEST(ConvolutionFilter, OneCanvasAsSourceAndDestination) {
    auto src = RandomCanvas(14, 10, 3);
    ConvolutionBitmapFilter f = Kernel(3, 3, {1, 2, 1, 0, 0, 0, -1, -2, -1}, 4, 128);
    Output separate = ApplyAsFilterPass(f, src.get(), 1);
    // The same canvas: source at the corner, output written over it from the reach's corner.
    auto same = PixelCanvas::Create(16, 12, 1);
    CopyCanvasArea(src.get(), src->Bounds(), same.get(), 0, 0, true);
    ASSERT_TRUE(f.Apply(same.get(), src->Bounds(), same.get(), separate.rect, src->Bounds(), {}));
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(same->Pixel(x, y), separate.canvas->Pixel(x, y)) << x << "," << y;
}

// Sizes set past the weights (a script setter may do so): the assertion is logged and the missing
// weights count as 0 rather than being read past the array.
TEST(ConvolutionFilter, SizesBeyondTheWeightsReadZeros) {
    TraceRecorder trace;
    auto src = RandomCanvas(8, 8, 2);
    ConvolutionBitmapFilter f = Kernel(3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1);
    f.matrixX = 4;
    f.matrixY = 4;
    f.preserveAlpha = 0;
    Output o = ApplyAsFilterPass(f, src.get(), 1);
    EXPECT_GE(trace.assertFailures(), 1);
    // Output (4, 4) has its window from (0, 0); weight 4 of a 4-wide matrix samples (0, 1).
    EXPECT_EQ(o.canvas->Pixel(4, 4) >> 24, src->Pixel(0, 1) >> 24);
}

// The vector kernels give the scalar kernels' results: integer windows whose sums wrap around,
// every scale the integer path takes and biases far beyond a byte; float windows of any taps.
TEST(ConvolutionFilter, TheVectorKernelsGiveTheScalarKernelsResults) {
    if (!ConvolutionKernelsAreVectorised()) GTEST_SKIP() << "no vector kernels on this machine";
    std::mt19937 random(78);
    std::uniform_int_distribution<int> weight(-127, 127), scale(257, 59579);
    std::uniform_int_distribution<int32_t> bias(-300, 300), farBias(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 100000; ++i) {
        uint32_t pixels[3][4];
        const uint32_t* rows[3] = {pixels[0], pixels[1], pixels[2]};
        for (auto& row : pixels)
            for (uint32_t& p : row) p = static_cast<uint32_t>(random());
        int16_t weights[9];
        for (int16_t& w : weights) w = static_cast<int16_t>(i % 2 ? weight(random) : 127);
        const int32_t d = i % 7 == 0 ? 59579 : scale(random), b = i % 5 == 0 ? farBias(random) : bias(random);
        uint32_t scalar[2], vector[2];
        Convolve3x3PairScalar(rows, weights, d, b, scalar);
        Convolve3x3Pair(rows, weights, d, b, vector);
        ASSERT_EQ(vector[0], scalar[0]) << "d " << d << " bias " << b;
        ASSERT_EQ(vector[1], scalar[1]) << "d " << d << " bias " << b;
    }
    std::uniform_real_distribution<float> channel(0, 255), tap(-40, 40);
    std::vector<float> plane(4 * 64);
    for (int i = 0; i < 20000; ++i) {
        for (float& v : plane) v = std::rint(channel(random));
        const size_t taps = 1 + static_cast<size_t>(i % 49);
        std::vector<size_t> offsets(taps);
        std::vector<float> weights(taps);
        for (size_t t = 0; t < taps; ++t) offsets[t] = static_cast<size_t>(random() % 64), weights[t] = tap(random);
        float sums[4];
        ConvolveTapsScalar(plane.data(), offsets.data(), weights.data(), taps, sums);
        const float inv = 1.0f / static_cast<float>(1 + i % 9), off = static_cast<float>(i % 300) - 150.499f;
        ASSERT_EQ(ConvolveWindow(plane.data(), offsets.data(), weights.data(), taps, inv, off),
                  FinishSumsScalar(sums, inv, off));
        // Four neighbouring windows at once, each as if alone.
        for (size_t t = 0; t < taps; ++t) offsets[t] %= 61;
        uint32_t four[4];
        ConvolveWindows4(plane.data(), offsets.data(), weights.data(), taps, inv, off, four);
        for (int k = 0; k < 4; ++k) {
            ConvolveTapsScalar(plane.data() + k * 4, offsets.data(), weights.data(), taps, sums);
            ASSERT_EQ(four[k], FinishSumsScalar(sums, inv, off)) << "window " << k;
        }
    }
    // Halves round to even; sums beyond a byte, infinite or not a number clamp.
    const float nan = std::nanf(""), inf = INFINITY;
    const float cases[][4] = {{0.5f, 1.5f, 2.5f, 254.5f}, {-3, 300, 1e30f, -1e30f}, {nan, inf, -inf, 128}};
    for (const auto& c : cases) EXPECT_EQ(FinishSums(c, 1.0f, 0.0f), FinishSumsScalar(c, 1.0f, 0.0f));
}

TEST(ConvolutionFilter, KindAndEquality) {
    ConvolutionBitmapFilter f = Kernel(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9);
    EXPECT_EQ(f.GetKind(), 5);
    EXPECT_EQ(f.GetScriptObjectType(), 34);
    EXPECT_TRUE(f.Equals(*f.Clone()));
    ConvolutionBitmapFilter g = f;
    g.matrix[4] = 2;
    EXPECT_FALSE(f.Equals(g));
    g = f;
    g.divisor = std::nanf("");
    EXPECT_FALSE(g.Equals(g));
}

}  // namespace

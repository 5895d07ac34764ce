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
    // More weights than the heap allows end as an oversized allocation does.
    EXPECT_DEATH(f.SetMatrixSize(0x8000, 0x8000), "");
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

// The filter one output pixel at a time, as plainly as it can be written: a source sample is
// unpremultiplied, clamped to the edge or the colour; the integer kernel takes the windows of an
// integer 3 x 3 filter that lie inside a source of at least 5 x 5, the float formula the rest.
std::vector<uint32_t> PlainConvolution(const ConvolutionBitmapFilter& f, PixelCanvas* src, int32_t dstFormat) {
    const int32_t w = src->CanvasWidth(), h = src->CanvasHeight();
    const int32_t hx = f.matrixX / 2, hy = f.matrixY / 2;
    const int32_t ow = w + 2 * hx, oh = h + 2 * hy;
    auto sample = [&](int32_t x, int32_t y) -> uint32_t {
        if (f.clamp) {
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
        } else if (x < 0 || y < 0 || x >= w || y >= h) {
            return f.color;
        }
        const uint32_t p = src->Pixel(x, y);
        return src->PixelFormat() == 1 ? UnpremultiplyPixel(p) : p;
    };
    const bool integer = f.UsesFastPath() && w >= 5 && h >= 5;
    int16_t weights[9] = {};
    if (integer)
        for (int i = 0; i < 9; ++i) weights[i] = static_cast<int16_t>(f.matrix[static_cast<size_t>(i)]);
    std::vector<uint32_t> out(static_cast<size_t>(ow) * oh);
    for (int32_t y = 0; y < oh; ++y)
        for (int32_t x = 0; x < ow; ++x) {
            const int32_t cx = x - hx, cy = y - hy;
            uint32_t& o = out[static_cast<size_t>(y) * ow + x];
            if (integer && cx >= 1 && cy >= 1 && cx < w - 1 && cy < h - 1) {
                uint32_t window[3][4];
                const uint32_t* rows[3] = {window[0], window[1], window[2]};
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 4; ++l) window[k][l] = sample(cx - 1 + std::min(l, 2), cy - 1 + k);
                uint32_t pair[2];
                Convolve3x3PairScalar(rows, weights, static_cast<int32_t>(std::floor(65536.0f / f.divisor)) + 1,
                                      static_cast<int32_t>(f.bias), pair);
                const uint32_t a = f.preserveAlpha ? sample(cx, cy) >> 24 : pair[0] >> 24;
                o = pair[0] | 0xFF000000u;
                if (dstFormat == 1 && a != 255) {
                    o = 0;
                    for (int s = 0; s < 32 && a != 0; s += 8) {
                        const uint32_t v = (s == 24 ? 255 : (pair[0] >> s) & 0xFF) * a;
                        o |= (((v + (v >> 8) + 1) >> 8) & 0xFF) << s;
                    }
                }
                continue;
            }
            float sums[4] = {0, 0, 0, 0};
            for (int32_t k = 0; k < f.matrixY; ++k)
                for (int32_t l = 0; l < f.matrixX; ++l) {
                    const float weight = f.matrix[static_cast<size_t>(k * f.matrixX + l)];
                    if (weight == 0) continue;
                    const uint32_t p = sample(cx - hx + l, cy - hy + k);
                    sums[0] += static_cast<float>((p >> 16) & 0xFF) * weight;
                    sums[1] += static_cast<float>((p >> 8) & 0xFF) * weight;
                    sums[2] += static_cast<float>(p & 0xFF) * weight;
                    sums[3] += static_cast<float>(p >> 24) * weight;
                }
            const uint32_t argb = FinishSumsScalar(sums, f.divisor != 0 ? 1.0f / f.divisor : 1.0f, f.bias - 0.499f);
            o = argb | 0xFF000000u;
            if (dstFormat != 1) continue;
            uint32_t a = argb >> 24;
            if (f.preserveAlpha) {
                if (!f.clamp && (cx < 0 || cy < 0 || cx >= w || cy >= h)) {
                    o = ScalePixelByAlpha(o, f.color >> 24);
                    continue;
                }
                a = sample(cx, cy) >> 24;
            }
            o = ScalePixelByAlpha(o, a);
        }
    return out;
}

// The filter's row kernels and its handling of edges against the plain filter above, over random
// kernels (float ones and small integer 3 x 3 ones), divisors, biases, edge modes, alpha modes,
// formats and sizes from 1 x 1 up, widths not a multiple of the vector width among them.
TEST(ConvolutionFilter, RowKernelsMatchThePlainFilter) {
    std::mt19937 random(130);
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 3}, {5, 5}, {7, 6}, {9, 5}, {13, 9}, {21, 4}, {34, 7}};
    const std::pair<int32_t, int32_t> matrices[] = {{1, 1}, {3, 3}, {3, 3}, {3, 3}, {5, 5}, {2, 4}, {5, 3}};
    std::uniform_real_distribution<float> real(-3, 3);
    std::uniform_int_distribution<int> small(-14, 14);
    int integerCases = 0;
    for (int i = 0; i < 160; ++i) {
        const auto [w, h] = sizes[static_cast<size_t>(i) % std::size(sizes)];
        const auto [mx, my] = matrices[static_cast<size_t>(i / 3) % std::size(matrices)];
        const bool integer = mx == 3 && my == 3 && i % 2 == 0;
        std::vector<float> weights(static_cast<size_t>(mx) * my);
        for (float& v : weights) v = integer ? static_cast<float>(small(random)) : (i % 5 == 0 ? 0 : real(random));
        const float divisor = integer ? 2.5f + static_cast<float>(random() % 200) : (i % 7 == 0 ? 0 : real(random));
        const float bias = integer ? static_cast<float>(static_cast<int>(random() % 200) - 100) : real(random) * 40;
        ConvolutionBitmapFilter f = Kernel(mx, my, weights, divisor, bias);
        f.clamp = i % 3 != 0;
        f.preserveAlpha = i % 4 == 1;
        f.color = static_cast<uint32_t>(random());
        integerCases += f.UsesFastPath();
        const int32_t srcFormat = i % 6 == 5 ? 0 : 1, dstFormat = i % 5 == 4 ? 0 : 1;
        auto src = RandomCanvas(w, h, static_cast<uint32_t>(i), srcFormat);
        Output o = ApplyAsFilterPass(f, src.get(), dstFormat);
        const std::vector<uint32_t> plain = PlainConvolution(f, src.get(), dstFormat);
        const int32_t ow = o.canvas->CanvasWidth();
        ASSERT_EQ(static_cast<size_t>(ow) * o.canvas->CanvasHeight(), plain.size());
        for (size_t k = 0; k < plain.size(); ++k)
            ASSERT_EQ(o.canvas->Pixel(static_cast<int32_t>(k % ow), static_cast<int32_t>(k / ow)), plain[k])
                << "case " << i << ": " << mx << "x" << my << " on " << w << "x" << h << " at " << k % ow << ","
                << k / ow << (f.UsesFastPath() ? " integer" : "");
    }
    EXPECT_GT(integerCases, 20);
}

// The row kernels alone, against their scalar forms, over every count up to a few vector widths.
TEST(ConvolutionFilter, RowKernelsGiveTheScalarResultsAtEveryCount) {
    std::mt19937 random(131);
    std::uniform_int_distribution<int> weight(-127, 127), scale(257, 59579);
    std::uniform_real_distribution<float> tap(-40, 40);
    std::vector<uint32_t> pixels(3 * 40);
    for (size_t count = 1; count <= 37; ++count)
        for (int i = 0; i < 40; ++i) {
            for (uint32_t& p : pixels) p = static_cast<uint32_t>(random());
            int16_t weights[9];
            for (int16_t& w : weights) w = static_cast<int16_t>(weight(random));
            const int32_t d = scale(random), b = static_cast<int32_t>(random() % 600) - 300;
            std::vector<uint32_t> scalar(count), vector(count);
            const uint32_t* rows[3] = {pixels.data(), pixels.data() + 40, pixels.data() + 80};
            Convolve3x3RowScalar(rows[0], rows[1], rows[2], weights, d, b, count, scalar.data());
            Convolve3x3Row(rows[0], rows[1], rows[2], weights, d, b, count, vector.data());
            ASSERT_EQ(vector, scalar) << "count " << count;
            std::vector<float> plane(4 * 40 * 3);
            PixelsToFloats(pixels.data(), pixels.size(), plane.data());
            const size_t taps = 1 + static_cast<size_t>(i % 12);
            std::vector<size_t> offsets(taps);
            std::vector<float> tapWeights(taps);
            for (size_t t = 0; t < taps; ++t)
                offsets[t] = random() % 2 * 40 + random() % 3, tapWeights[t] = i % 9 == 0 ? 1e30f : tap(random);
            const float inv = 1.0f / static_cast<float>(1 + i % 9), off = static_cast<float>(i % 300) - 150.499f;
            ConvolveRowScalar(plane.data(), offsets.data(), tapWeights.data(), taps, inv, off, count, scalar.data());
            ConvolveRow(plane.data(), offsets.data(), tapWeights.data(), taps, inv, off, count, vector.data());
            ASSERT_EQ(vector, scalar) << "count " << count << " taps " << taps;
        }
    // The float channels are the bytes in memory order.
    const uint32_t pixel = 0x80402010u;
    float bgra[4];
    PixelsToFloats(&pixel, 1, bgra);
    EXPECT_EQ(bgra[0], 16.0f);
    EXPECT_EQ(bgra[3], 128.0f);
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

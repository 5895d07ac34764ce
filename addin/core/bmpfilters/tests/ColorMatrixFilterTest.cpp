#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

#include "FilterTesting.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixKernels.h"

namespace {

ColorMatrixBitmapFilter Matrix(std::initializer_list<float> values) {
    ColorMatrixBitmapFilter f;
    std::copy(values.begin(), values.end(), f.matrix);
    f.Prepare();
    return f;
}

ColorMatrixBitmapFilter Identity() { return Matrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}); }

std::unique_ptr<PixelCanvas> ApplyMatrix(const ColorMatrixBitmapFilter& f, PixelCanvas* src, int32_t dstFormat = 1) {
    auto dst = PixelCanvas::Create(src->CanvasWidth(), src->CanvasHeight(), dstFormat);
    EXPECT_TRUE(f.Apply(src, src->Bounds(), dst.get(), src->Bounds(), src->Bounds(), {}));
    return dst;
}

// The matrix evaluated in doubles on the unpremultiplied pixel, premultiplied back.
uint32_t Reference(const ColorMatrixBitmapFilter& f, uint32_t premultiplied, bool premultipliedOut) {
    const uint32_t p = UnpremultiplyPixel(premultiplied);
    const double in[4] = {double((p >> 16) & 0xFF), double((p >> 8) & 0xFF), double(p & 0xFF), double(p >> 24)};
    double out[4];
    for (int r = 0; r < 4; ++r) {
        double s = f.matrix[r * 5 + 4];
        for (int c = 0; c < 4; ++c) s += double(f.matrix[r * 5 + c]) * in[c];
        out[r] = std::clamp(s, 0.0, 255.0);
    }
    if (!premultipliedOut) out[3] = 255;
    const double a = out[3] / 255.0;
    return uint32_t(std::lrint(out[3])) << 24 | uint32_t(std::lrint(out[0] * a)) << 16 |
           uint32_t(std::lrint(out[1] * a)) << 8 | uint32_t(std::lrint(out[2] * a));
}

int Difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

TEST(ColorMatrixFilter, AlphaOnlyMatricesScaleEveryByte) {
    auto src = RandomCanvas(9, 7, 2);
    ColorMatrixBitmapFilter identity = Identity();
    EXPECT_TRUE(identity.alphaOnly);
    auto same = ApplyMatrix(identity, src.get());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(same->Pixel(x, y), src->Pixel(x, y));
    ColorMatrixBitmapFilter half = Matrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0});
    auto one = PixelCanvas::Create(1, 1, 1);
    one->SetPixel(0, 0, 0xFF808080);
    EXPECT_EQ(ApplyMatrix(half, one.get())->Pixel(0, 0), 0x7F404040u);
}

TEST(ColorMatrixFilter, PreparationChoosesThePath) {
    ColorMatrixBitmapFilter defaults;
    EXPECT_FALSE(defaults.fixedReady);
    EXPECT_FALSE(defaults.alphaOnly);
    ColorMatrixBitmapFilter grey =
        Matrix({0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0, 0, 0, 1, 0});
    EXPECT_TRUE(grey.fixedReady);
    EXPECT_EQ(grey.fixedMatrix[2], static_cast<int16_t>(std::rint(0.3f * 2048)));  // red's coefficient for red
    EXPECT_EQ(grey.fixedMatrix[16], 2);                                            // offset + rounding half
    ColorMatrixBitmapFilter big = Matrix({16, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0});
    EXPECT_FALSE(big.fixedReady);
    EXPECT_FALSE(big.alphaOnly);
}

// Each path against the formula in doubles: the floating path within rounding, the 5.11 path
// within its precision, on both destination formats.
TEST(ColorMatrixFilter, PathsMatchTheFormula) {
    auto src = RandomCanvas(37, 11, 9);
    struct Case {
        ColorMatrixBitmapFilter filter;
        int tolerance;
    };
    Case cases[] = {
        {Matrix({0.3f, 0.59f, 0.11f, 0, 10, 0.2f, 0.5f, 0.3f, 0, -5, 0.1f, 0.2f, 0.7f, 0, 3, 0, 0, 0, 0.9f, 12}), 2},
        {Matrix({-1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0}), 2},
        {Matrix({16, 0, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}), 1},  // floating point
    };
    for (Case& c : cases) {
        for (int32_t format : {1, 0}) {
            auto dst = ApplyMatrix(c.filter, src.get(), format);
            int worst = 0;
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 37; ++x) {
                    const uint32_t p = src->Pixel(x, y);
                    uint32_t expected = Reference(c.filter, p, format == 1);
                    if (p == 0) {
                        // Transparent pixels give the offsets' colour.
                        expected = Reference(c.filter, 0, format == 1);
                    }
                    worst = std::max(worst, Difference(dst->Pixel(x, y), expected));
                }
            EXPECT_LE(worst, c.tolerance) << "fixed " << int(c.filter.fixedReady) << " format " << format;
        }
    }
}

// The vector kernel gives the scalar one's bytes for any matrix the fixed path takes (sums that
// wrap around and clamp included) and any pixels, premultiplied or not, valid or not.
TEST(ColorMatrixFilter, TheVectorKernelGivesTheScalarKernelsBytes) {
    if (!ColorMatrixPairIsVectorised()) GTEST_SKIP() << "no vector kernel on this machine";
    std::mt19937 random(78);
    std::uniform_real_distribution<float> coefficient(-7.5f, 7.5f), offset(-255.0f, 255.0f);
    int32_t matrices = 0;
    while (matrices < 200) {
        ColorMatrixBitmapFilter f;
        for (int i = 0; i < 20; ++i) f.matrix[i] = i % 5 == 4 ? offset(random) : coefficient(random);
        f.Prepare();
        if (!f.fixedReady) continue;
        ++matrices;
        for (int i = 0; i < 2000; ++i) {
            const uint32_t pair[2] = {static_cast<uint32_t>(random()), static_cast<uint32_t>(random())};
            for (const bool unpremultiply : {false, true}) {
                uint32_t scalar[2], vector[2];
                ColorMatrixPairScalar(f.fixedMatrix, pair, unpremultiply, scalar);
                ColorMatrixPair(f.fixedMatrix, pair, unpremultiply, vector);
                ASSERT_EQ(vector[0], scalar[0]) << std::hex << pair[0] << " matrix " << matrices;
                ASSERT_EQ(vector[1], scalar[1]) << std::hex << pair[1] << " matrix " << matrices;
            }
        }
    }
}

TEST(ColorMatrixFilter, TransparentPixelsBecomeTheOffsetColour) {
    ColorMatrixBitmapFilter f = Matrix({1, 0, 0, 0, 200, 0, 1, 0, 0, 100, 0, 0, 1, 0, 50, 0, 0, 0, 1, 255});
    auto src = PixelCanvas::Create(5, 1, 1);  // all zero
    EXPECT_EQ(ApplyMatrix(f, src.get(), 0)->Pixel(2, 0), 0xFFC86432u);
    EXPECT_EQ(ApplyMatrix(f, src.get(), 1)->Pixel(2, 0), 0xFFC86432u);
    f.matrix[19] = 128;
    f.Prepare();
    EXPECT_EQ(ApplyMatrix(f, src.get(), 1)->Pixel(4, 0), ScalePixelByAlpha(0xFFC86432u, 128));
}

TEST(ColorMatrixFilter, RectangleKindAndEquality) {
    ColorMatrixBitmapFilter f = Identity();
    SRECT out;
    f.CalcFilterRect(MakeRect(0, 0, 1, 1), MakeRect(3, 4, 9, 10), &out, 5, {2, 2});
    EXPECT_EQ(out, MakeRect(3, 4, 9, 10));
    EXPECT_EQ(f.GetKind(), 6);
    EXPECT_EQ(f.GetScriptObjectType(), 35);
    EXPECT_TRUE(f.Equals(*f.Clone()));
    f.matrix[7] = std::nanf("");
    EXPECT_FALSE(f.Equals(*f.Clone()));
}

}  // namespace

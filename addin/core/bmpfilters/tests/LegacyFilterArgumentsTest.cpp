#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/LegacyFilterArguments.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"

namespace {

using Array = std::vector<double>;
using Value = std::variant<double, std::string, Array>;

// Arguments as a script would pass them, converted plainly.
class Arguments : public LegacyFilterArguments {
public:
    Arguments(std::initializer_list<Value> values) : m_values(values) {}
    int32_t Count() const override { return static_cast<int32_t>(m_values.size()); }
    double Number(int32_t i) const override { return std::get<double>(m_values[i]); }
    uint32_t UInt32(int32_t i) const override {
        return static_cast<uint32_t>(static_cast<int64_t>(std::get<double>(m_values[i])));
    }
    bool Boolean(int32_t i) const override { return std::get<double>(m_values[i]) != 0; }
    std::string String(int32_t i) const override { return std::get<std::string>(m_values[i]); }
    bool IsObject(int32_t i) const override { return std::holds_alternative<Array>(m_values[i]); }
    uint32_t Length(int32_t i) const override { return static_cast<uint32_t>(std::get<Array>(m_values[i]).size()); }
    double ElementNumber(int32_t i, uint32_t k) const override { return std::get<Array>(m_values[i])[k]; }
    uint32_t ElementUInt32(int32_t i, uint32_t k) const override {
        return static_cast<uint32_t>(static_cast<int64_t>(std::get<Array>(m_values[i])[k]));
    }

private:
    std::vector<Value> m_values;
};

TEST(LegacyFilters, DropShadowArgumentsAndDefaults) {
    DropShadowBitmapFilter defaults;
    ConstructLegacyDropShadow(&defaults, nullptr);
    EXPECT_EQ(defaults.distance, 4.0);
    EXPECT_EQ(defaults.angle, 0.785398163);
    EXPECT_EQ(defaults.color, 0xFF000000u);
    EXPECT_EQ(defaults.strength, 256);

    DropShadowBitmapFilter f;
    Arguments args{4.0, 45.0, double(0xFF0000), 0.5};
    ConstructLegacyDropShadow(&f, &args);
    EXPECT_EQ(f.color, 0x7FFF0000u);
    EXPECT_DOUBLE_EQ(f.angle, 45 * std::numbers::pi / 180);
    EXPECT_EQ(f.blurX, 4.0);  // the rest keep their defaults

    DropShadowBitmapFilter all, wrapped;
    Arguments every{7.0, 405.0, 0.0, 2.0, -3.0, 300.0, 300.0, 99.0, 1.0, 1.0, 1.0};
    ConstructLegacyDropShadow(&all, &every);
    Arguments fortyFive{7.0, 45.0};
    ConstructLegacyDropShadow(&wrapped, &fortyFive);
    EXPECT_DOUBLE_EQ(all.angle, wrapped.angle);
    EXPECT_EQ(all.color, 0xFF000000u);
    EXPECT_EQ(all.blurX, 0.0);
    EXPECT_EQ(all.blurY, 255.0);
    EXPECT_EQ(all.strength, 65280);
    EXPECT_EQ(all.quality, 15);
    EXPECT_EQ(all.inner, 1);
    EXPECT_EQ(all.knockout, 1);
    EXPECT_EQ(all.compositeSource, 0);
}

TEST(LegacyFilters, ClampsOfGlowBlurAndBevel) {
    GlowBitmapFilter glow;
    Arguments g{double(0x00FF00), 2.0, 4.0, 4.0, -1.0, -1.0};
    ConstructLegacyGlow(&glow, &g);
    EXPECT_EQ(glow.color, 0xFF00FF00u);
    EXPECT_EQ(glow.strength, 0);
    EXPECT_EQ(glow.quality, 0);  // -1 as unsigned is 2^32 - 1, then 0 as a signed int
    EXPECT_EQ(glow.distance, 0.0);

    BlurBitmapFilter blur;
    Arguments b{std::nan(""), 9.0, 3.0};
    ConstructLegacyBlur(&blur, &b);
    EXPECT_TRUE(std::isnan(blur.blurX));
    EXPECT_EQ(blur.blurY, 9.0);
    EXPECT_EQ(blur.quality, 3);

    for (const char* type : {"full", "Inner"}) {
        BevelBitmapFilter bevel;
        Arguments v{4.0, 45.0, double(0xFFFFFF), 1.0, 0.0, 1.0, 4.0, 4.0, 1.0, 1.0, std::string(type)};
        ConstructLegacyBevel(&bevel, &v);
        EXPECT_EQ(bevel.onTop, 1) << type;
        EXPECT_EQ(bevel.inner, 0) << type;
        EXPECT_EQ(bevel.shadowColor, 0xFF000000u);
    }
    BevelBitmapFilter inner;
    Arguments v{4.0, -90.0, 0.0, 0.0, 0.0, 0.0, 4.0, 4.0, 1.0, 1.0, std::string("inner")};
    ConstructLegacyBevel(&inner, &v);
    EXPECT_EQ(inner.inner, 1);
    EXPECT_DOUBLE_EQ(inner.angle, -std::numbers::pi / 2);
}

TEST(LegacyFilters, GradientArrays) {
    GradientBitmapFilter glow(false);
    Arguments a{4.0, 45.0, Array{double(0xFF0000), double(0x0000FF)}, Array{1.0}, Array{0.0, 255.0}};
    ConstructLegacyGradient(&glow, &a);
    ASSERT_EQ(glow.stops.count, 2);
    EXPECT_EQ(glow.stops.colors[0], 0xFFFF0000u);
    EXPECT_EQ(glow.stops.colors[1], 0xFF0000FFu);
    EXPECT_EQ(glow.stops.ratios[1], 255);
    EXPECT_EQ(glow.ramp[0], 0xFFFF0000u);
    EXPECT_EQ(glow.ramp[255], 0xFF0000FFu);

    // Fewer ratios than colours shorten the gradient.
    GradientBitmapFilter shorter(false);
    Arguments s{4.0, 45.0, Array{1.0, 2.0, 3.0}, Array{0.5, 0.5, 0.5}, Array{10.0}};
    ConstructLegacyGradient(&shorter, &s);
    EXPECT_EQ(shorter.stops.count, 1);
    EXPECT_EQ(shorter.stops.colors[0] >> 24, 128u);

    // Colours alone keep the stops' alpha bytes, 0 in a new filter, and so does an alphas
    // argument that is no array.
    for (const Arguments& only : {Arguments{4.0, 45.0, Array{double(0xFF0000), 1.0}},
                                  Arguments{4.0, 45.0, Array{double(0xFF0000), 1.0}, 1.0, Array{0.0, 255.0}}}) {
        GradientBitmapFilter clear(false);
        ConstructLegacyGradient(&clear, &only);
        ASSERT_EQ(clear.stops.count, 2);
        EXPECT_EQ(clear.stops.colors[0], 0x00FF0000u);
        EXPECT_EQ(clear.stops.colors[1], 0x00000001u);
        EXPECT_EQ(clear.ramp[0] >> 24, 0u);
    }
    GradientBitmapFilter again(false);
    again.stops.colors[0] = 0x80000000u;
    Arguments recoloured{4.0, 45.0, Array{double(0x123456)}};
    ConstructLegacyGradient(&again, &recoloured);
    EXPECT_EQ(again.stops.colors[0], 0x80123456u);

    GradientBitmapFilter one(true);
    Arguments d{3.0};
    ConstructLegacyGradient(&one, &d);
    EXPECT_EQ(one.stops.count, 0);
    EXPECT_EQ(one.ramp[100], 0u);
    EXPECT_EQ(one.distance, 3.0);
}

TEST(LegacyFilters, MatrixAndConvolutionArguments) {
    ColorMatrixBitmapFilter matrix;
    Arguments identity{Array{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}};
    ConstructLegacyColorMatrix(&matrix, &identity);
    EXPECT_TRUE(matrix.alphaOnly);
    ColorMatrixBitmapFilter shortArray;
    Arguments three{Array{0.5, 2, 3}};
    ConstructLegacyColorMatrix(&shortArray, &three);
    EXPECT_EQ(shortArray.matrix[0], 0.5f);
    EXPECT_EQ(shortArray.matrix[2], 3.0f);
    EXPECT_EQ(shortArray.matrix[18], 0.0f);  // 17 missing elements read as 0

    // Three arguments: the divisor is the weights' sum.
    ConvolutionBitmapFilter sum;
    Arguments a{3.0, 3.0, Array{1, 2, 1, 2, 4, 2, 1, 2, 1}};
    ConstructLegacyConvolution(&sum, &a);
    EXPECT_EQ(sum.divisor, 16.0f);
    EXPECT_TRUE(sum.UsesFastPath());
    ConvolutionBitmapFilter all;
    Arguments b{40.0, 2.0, Array{1, 1}, 0.0, 3.0, 0.0, 0.0, double(0x123456), 0.5};
    ConstructLegacyConvolution(&all, &b);
    EXPECT_EQ(all.matrixX, 15);
    EXPECT_EQ(all.matrixY, 2);
    EXPECT_EQ(all.count(), 30);
    EXPECT_EQ(all.matrix[1], 1.0f);
    EXPECT_EQ(all.matrix[2], 0.0f);
    EXPECT_EQ(all.divisor, 0.0f);
    EXPECT_EQ(all.bias, 3.0f);
    EXPECT_EQ(all.preserveAlpha, 0);
    EXPECT_EQ(all.clamp, 0);
    EXPECT_EQ(all.color, 0x7F123456u);
}

}  // namespace

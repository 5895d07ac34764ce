#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BlurReference.h"
#include "FilterTesting.h"
#include "core/BackgroundThreadPool.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"

namespace {

struct Output {
    std::unique_ptr<PixelCanvas> canvas;
    SRECT rect;  // the output rectangle in the source's frame
    bool result = false;
};

// The filter pass's use: an output canvas of the computed rectangle's size.
Output ApplyAsFilterPass(const ShadowBitmapFilter& f, PixelCanvas* src) {
    Output o;
    f.CalcFilterRect(src->Bounds(), src->Bounds(), &o.rect, 1, {});
    o.canvas = PixelCanvas::Create(o.rect.xmax - o.rect.xmin, o.rect.ymax - o.rect.ymin, 1);
    o.result = f.Apply(src, src->Bounds(), o.canvas.get(), o.rect, src->Bounds(), {});
    return o;
}

int MaxChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

TEST(ShadowFilter, OutputRectanglesOfTheKinds) {
    const SRECT src = MakeRect(0, 0, 100, 100);
    SRECT out;
    DropShadowBitmapFilter drop;
    drop.CalcFilterRect(src, src, &out, 1, {});
    EXPECT_EQ(out, MakeRect(0, 0, 104, 104));
    const ShadowOffset o = drop.Offset({});
    EXPECT_EQ(o.ox, 2);
    EXPECT_EQ(o.oy, 2);
    EXPECT_EQ(o.fx, 212);
    EXPECT_EQ(o.fy, 212);

    GlowBitmapFilter glow;  // blur 6: lrint(3.5) = 4
    glow.CalcFilterRect(src, src, &out, 1, {});
    EXPECT_EQ(out, MakeRect(-4, -4, 104, 104));
    glow.inner = 1;
    glow.CalcFilterRect(MakeRect(0, 0, 50, 50), src, &out, 1, {});
    EXPECT_EQ(out, MakeRect(0, 0, 50, 50));

    BevelBitmapFilter bevel;
    bevel.inner = 0;
    bevel.CalcFilterRect(src, src, &out, 1, {});
    EXPECT_EQ(out, MakeRect(-4, -4, 104, 104));  // hx + |ox| = 2 + 2

    DropShadowBitmapFilter nanAngle, zeroAngle;
    nanAngle.angle = std::nan("");
    zeroAngle.angle = 0;
    SRECT a, b;
    nanAngle.CalcFilterRect(src, src, &a, 1, {});
    zeroAngle.CalcFilterRect(src, src, &b, 1, {});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, MakeRect(0, -2, 106, 102));
}

TEST(ShadowFilter, KindsAndEquality) {
    GradientBitmapFilter glow(false), bevel(true);
    EXPECT_EQ(glow.GetKind(), 4);
    EXPECT_EQ(bevel.GetKind(), 7);
    EXPECT_EQ(glow.GetScriptObjectType(), 32);
    EXPECT_EQ(bevel.GetScriptObjectType(), 33);
    EXPECT_STREQ(bevel.GetScriptClassName(), "zorvel.filters.GradientBevelFilter");
    EXPECT_FALSE(glow.Equals(bevel));
    glow.stops.count = 2;
    glow.stops.colors[0] = 0xFF00FF00;
    GradientBitmapFilter other(glow);
    other.stops.colors[5] = 0x12345678;  // beyond the count: not compared
    EXPECT_TRUE(glow.Equals(other));
    other.stops.ratios[1] = 9;
    EXPECT_FALSE(glow.Equals(other));

    // Same fields, different kinds.
    DropShadowBitmapFilter drop;
    GlowBitmapFilter asDrop;
    asDrop.color = drop.color;
    asDrop.blurX = asDrop.blurY = drop.blurX;
    asDrop.strength = drop.strength;
    asDrop.angle = drop.angle;
    asDrop.distance = drop.distance;
    EXPECT_FALSE(drop.Equals(asDrop));
    drop.distance = std::nan("");
    EXPECT_FALSE(drop.Equals(*drop.Clone()));
}

// An outer drop shadow against blur and composition computed in doubles: the alpha blurred by the
// reference kernel on a generously padded plane, sampled bilinearly at the exact offset, coloured,
// the object drawn over it.
TEST(ShadowFilter, DropShadowMatchesABlurAndOverComposition) {
    auto src = RandomCanvas(24, 18, 3);
    DropShadowBitmapFilter f;
    f.color = 0xC0336699;
    f.angle = 0.6;
    f.distance = 3.5;
    f.blurX = 4;
    f.blurY = 3;
    f.strength = 300;
    Output o = ApplyAsFilterPass(f, src.get());
    ASSERT_TRUE(o.result);
    const int pad = 20, pw = 24 + 2 * pad, ph = 18 + 2 * pad;
    std::vector<uint8_t> plane(static_cast<size_t>(pw) * ph, 0);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x) plane[(y + pad) * pw + x + pad] = static_cast<uint8_t>(src->Pixel(x, y) >> 24);
    const auto blurred = ReferenceBlurPlane(plane, pw, ph, 4, 3, 1);
    auto at = [&](int x, int y) -> double {
        x += pad, y += pad;
        if (x < 0 || y < 0 || x >= pw || y >= ph) return 0;
        return blurred[y * pw + x];
    };
    const double dx = std::cos(f.angle) * f.distance, dy = std::sin(f.angle) * f.distance;
    const double colour[4] = {double(f.color & 0xFF), double((f.color >> 8) & 0xFF), double((f.color >> 16) & 0xFF),
                              255.0};
    const double colourAlpha = (f.color >> 24) / 255.0;
    int worst = 0;
    for (int32_t y = 0; y < o.canvas->CanvasHeight(); ++y)
        for (int32_t x = 0; x < o.canvas->CanvasWidth(); ++x) {
            const int qx = x + o.rect.xmin, qy = y + o.rect.ymin;
            const double sx = qx - dx, sy = qy - dy;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double tx = sx - x0, ty = sy - y0;
            const double u = at(x0, y0) * (1 - tx) * (1 - ty) + at(x0 + 1, y0) * tx * (1 - ty) +
                             at(x0, y0 + 1) * (1 - tx) * ty + at(x0 + 1, y0 + 1) * tx * ty;
            const double e = std::min(255.0, u * f.strength / 256.0) / 255.0 * colourAlpha;
            const uint32_t s = src->Pixel(qx, qy);
            const double sa = (s >> 24) / 255.0;
            uint32_t expected = 0;
            for (int ch = 0; ch < 4; ++ch) {
                const double v = ((s >> (ch * 8)) & 0xFF) + colour[ch] * e * (1 - sa);
                expected |= static_cast<uint32_t>(std::lrint(std::min(255.0, v))) << (ch * 8);
            }
            worst = std::max(worst, MaxChannelDifference(o.canvas->Pixel(x, y), expected));
        }
    EXPECT_LE(worst, 3);
}

TEST(ShadowFilter, HardShadowWithoutOffsetIsTheAlphaInTheColourUnderTheObject) {
    auto src = RandomCanvas(10, 10, 8);
    DropShadowBitmapFilter f;
    f.distance = 0;
    f.blurX = f.blurY = 1;
    f.color = 0xFF00FF00;
    Output o = ApplyAsFilterPass(f, src.get());
    ASSERT_TRUE(o.result);
    ASSERT_EQ(o.rect, MakeRect(-1, -1, 11, 11));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            uint32_t expected = ScalePixelByAlpha(0xFF00FF00, src->Pixel(x, y) >> 24);
            const uint32_t object = src->Pixel(x, y);
            BlendRowOver(&expected, &object, 1);
            ASSERT_EQ(o.canvas->Pixel(x + 1, y + 1), expected) << x << "," << y;
        }
}

TEST(ShadowFilter, FlagsChooseWhatIsDrawn) {
    auto square = SquareCanvas(20, 5, 0xFF2040C0);
    // Knockout: the object's own opaque area becomes transparent.
    DropShadowBitmapFilter knockout;
    knockout.knockout = 1;
    Output k = ApplyAsFilterPass(knockout, square.get());
    EXPECT_EQ(k.canvas->Pixel(10 - k.rect.xmin, 10 - k.rect.ymin), 0u);
    EXPECT_NE(k.canvas->Pixel(15 + 2 - k.rect.xmin, 15 + 2 - k.rect.ymin) >> 24, 0u);  // the shadow remains

    // Hidden object: only the shadow, a black pixel, where the object was opaque and shadowed.
    DropShadowBitmapFilter hidden;
    hidden.compositeSource = 0;
    Output h = ApplyAsFilterPass(hidden, square.get());
    const uint32_t centre = h.canvas->Pixel(10 - h.rect.xmin, 10 - h.rect.ymin);
    EXPECT_EQ(centre & 0x00FFFFFF, 0u);
    EXPECT_EQ(centre >> 24, 255u);

    // A default bevel of distance 0 leaves the object as it is.
    BevelBitmapFilter bevel;
    bevel.distance = 0;
    Output b = ApplyAsFilterPass(bevel, square.get());
    ASSERT_TRUE(b.result);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(b.canvas->Pixel(x, y), square->Pixel(x, y)) << x << "," << y;

    // An inner glow colours the object's edge and leaves its middle and the outside alone.
    GlowBitmapFilter inner;
    inner.inner = 1;
    inner.color = 0xFFFF0000;
    Output g = ApplyAsFilterPass(inner, square.get());
    EXPECT_EQ(g.canvas->Pixel(10, 10), 0xFF2040C0u);
    EXPECT_EQ(g.canvas->Pixel(2, 2), 0u);
    const uint32_t edge = g.canvas->Pixel(5, 10);
    EXPECT_EQ(edge >> 24, 255u);
    EXPECT_GT((edge >> 16) & 0xFF, 0x20u);
}

TEST(ShadowFilter, GradientKindsIndexTheirRamp) {
    auto square = SquareCanvas(20, 6, 0xFFFFFFFF);
    GradientBitmapFilter glow(false);
    glow.inner = 0;
    glow.distance = 0;
    glow.stops.count = 2;
    glow.stops.colors[0] = 0xFF0000FF;
    glow.stops.colors[1] = 0xFFFF0000;
    glow.stops.ratios[0] = 0;
    glow.stops.ratios[1] = 255;
    glow.RebuildRamp();
    Output g = ApplyAsFilterPass(glow, square.get());
    // Far from the object the effect value is 0: ramp entry 0 (opaque blue) everywhere.
    EXPECT_EQ(g.canvas->Pixel(0, 0), glow.ramp[0]);
    EXPECT_EQ(glow.ramp[0], 0xFF0000FFu);

    GradientBitmapFilter bevel(true);
    bevel.inner = 0;
    bevel.distance = 0;
    bevel.stops = glow.stops;
    bevel.RebuildRamp();
    Output b = ApplyAsFilterPass(bevel, square.get());
    EXPECT_EQ(b.canvas->Pixel(0, 0), bevel.ramp[128]);
}

TEST(ShadowFilter, ThePlaneSizeFollowsTheContentVersion) {
    auto wide = PixelCanvas::Create(3000, 4, 1);
    DropShadowBitmapFilter f;
    SetFilterEnvironment({nullptr, nullptr, 9});
    Output o = ApplyAsFilterPass(f, wide.get());
    SetFilterEnvironment({});
    EXPECT_FALSE(o.result);
    Output newer = ApplyAsFilterPass(f, wide.get());
    EXPECT_TRUE(newer.result);
}

TEST(ShadowFilter, OneCanvasAsSourceAndDestinationGivesTheSameShadow) {
    auto src = RandomCanvas(30, 30, 12);
    DropShadowBitmapFilter f;
    f.distance = 0;
    Output separate = ApplyAsFilterPass(f, src.get());
    ASSERT_EQ(separate.rect, MakeRect(-2, -2, 32, 32));
    // In place: the canvas holds the source at its corner and receives the output there.
    auto same = PixelCanvas::Create(34, 34, 1);
    CopyCanvasArea(src.get(), src->Bounds(), same.get(), 0, 0, true);
    ASSERT_TRUE(f.Apply(same.get(), src->Bounds(), same.get(), separate.rect, same->Bounds(), {}));
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 34; ++x) ASSERT_EQ(same->Pixel(x, y), separate.canvas->Pixel(x, y)) << x << "," << y;
}

TEST(ShadowFilter, BandsOnPoolThreadsGiveTheSamePixels) {
    auto src = RandomCanvas(90, 90, 21);
    BevelBitmapFilter f;
    f.inner = 0;
    f.quality = 2;
    Output single = ApplyAsFilterPass(f, src.get());
    SetPhysicalCoreCountForTesting(8);
    auto pool = std::make_unique<BackgroundThreadPool>(nullptr);
    SetFilterEnvironment({pool.get(), nullptr});
    Output split = ApplyAsFilterPass(f, src.get());
    SetFilterEnvironment({});
    pool.reset();
    SetPhysicalCoreCountForTesting(0);
    ASSERT_TRUE(split.result);
    for (int y = 0; y < single.canvas->CanvasHeight(); ++y)
        for (int x = 0; x < single.canvas->CanvasWidth(); ++x)
            ASSERT_EQ(split.canvas->Pixel(x, y), single.canvas->Pixel(x, y)) << x << "," << y;
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BlurReference.h"
#include "FilterTesting.h"
#include "core/BackgroundThreadPool.h"
#include "core/bmpfilters/BoxBlur.h"
#include "core/bmpfilters/PixelHelpers.h"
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

// Bands on pool threads follow the environment of the call that split them: in version-9 work a
// glow whose planes are wider than 2880 pixels is refused in every band (nothing written), in
// version-10 work it is drawn, band by band as on one thread.
TEST(ShadowFilter, BandsOnPoolThreadsFollowTheirCallersVersion) {
    auto src = RandomCanvas(2876, 40, 5);
    GlowBitmapFilter f;
    f.blurX = 2;
    f.blurY = 1;
    SetPhysicalCoreCountForTesting(8);
    auto pool = std::make_unique<BackgroundThreadPool>(nullptr);
    Output single;
    {
        FilterEnvironmentScope scope(FilterEnvironment{nullptr, nullptr, 10});
        single = ApplyAsFilterPass(f, src.get());
    }
    ASSERT_TRUE(single.result);
    for (const int32_t version : {9, 10}) {
        SCOPED_TRACE("version " + std::to_string(version));
        FilterEnvironmentScope scope(FilterEnvironment{pool.get(), nullptr, version});
        Output split = ApplyAsFilterPass(f, src.get());
        EXPECT_EQ(split.result, version >= 10);
        int64_t differing = 0, written = 0;
        for (int32_t y = 0; y < split.canvas->CanvasHeight(); ++y)
            for (int32_t x = 0; x < split.canvas->CanvasWidth(); ++x) {
                written += split.canvas->Pixel(x, y) != 0;
                differing += split.canvas->Pixel(x, y) != single.canvas->Pixel(x, y);
            }
        if (version >= 10)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_EQ(written, 0);
    }
    pool.reset();
    SetPhysicalCoreCountForTesting(0);
}

// The effect of a filter drawing only its effect (outer, hidden object), with the planes built
// whole however far the offset stretches them: every byte of K, blurred, then sampled.
std::vector<uint32_t> WholePlaneEffect(const ShadowBitmapFilter& f, PixelCanvas* src, const SRECT& srcRect,
                                       int32_t width, int32_t height) {
    const ShadowOffset o = f.Offset({});
    int32_t hx = 0, hy = 0;
    f.Margins({}, &hx, &hy);
    const double bx = f.blurX, by = f.blurY;
    const int32_t ax = f.isBevel ? std::abs(o.ox) : 0, ay = f.isBevel ? std::abs(o.oy) : 0;
    const SRECT t = f.isBevel ? MakeRect(srcRect.xmin - ax, srcRect.ymin - ay, srcRect.xmax + ax, srcRect.ymax + ay)
                              : OffsetRect(srcRect, -o.ox, -o.oy);
    const int32_t g = hx + 1;
    int32_t j = hy + 1;
    const int32_t wb = t.xmax - t.xmin + 2 * g + 1;
    int32_t hb = t.ymax - t.ymin + 2 * j + 1;
    if (by > hb / 2) {
        const auto e = static_cast<int32_t>(std::lrint(by - hb / 2));
        hb += 2 * e;
        j += e;
    }
    const int32_t kx = t.xmin - g - 1, ky = t.ymin - j - 1;
    std::vector<uint8_t> plane(static_cast<size_t>(wb) * hb, 0), scratch(plane.size());
    for (int32_t y = std::max(ky, 0); y < std::min(ky + hb, src->CanvasHeight()); ++y)
        for (int32_t x = std::max(kx, 0); x < std::min(kx + wb, src->CanvasWidth()); ++x)
            plane[static_cast<size_t>(y - ky) * wb + (x - kx)] = static_cast<uint8_t>(src->Pixel(x, y) >> 24);
    if (bx > 1.00001 || by > 1.00001) {
        BlurLines8(plane.data(), wb, scratch.data(), hb, wb, hb, std::max(bx, 1.0), f.quality);
        BlurLines8(scratch.data(), hb, plane.data(), wb, hb, wb, std::max(by, 1.0), f.quality);
    }
    auto a = [&](int64_t x, int64_t y) -> int32_t {
        return x < 0 || y < 0 || x >= wb || y >= hb ? -1 : plane[static_cast<size_t>(y * wb + x)];
    };
    // The 2 x 2 block at (x, y) with weights for its corners in reading order; 0 unless wholly inside.
    auto block = [&](int64_t x, int64_t y, int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
        if (a(x, y) < 0 || a(x + 1, y + 1) < 0) return 0;
        return a(x, y) * w0 + a(x + 1, y) * w1 + a(x, y + 1) * w2 + a(x + 1, y + 1) * w3;
    };
    const int32_t fx = o.fx, fy = o.fy;
    const int32_t w00 = ((256 - fx) * (256 - fy)) >> 8, w01 = (fy * (256 - fx)) / 256, w10 = (fx * (256 - fy)) / 256;
    const int32_t w11 = 256 - w00 - w01 - w10;
    const uint32_t pc1 = ScalePixelByAlpha(f.color | 0xFF000000u, f.color >> 24);
    const uint32_t pc2 = ScalePixelByAlpha(f.shadowColor | 0xFF000000u, f.shadowColor >> 24);
    std::vector<uint32_t> out;
    for (int32_t r = 0; r < height; ++r)
        for (int32_t i = 0; i < width; ++i) {
            const int64_t px = int64_t{srcRect.xmin} + i - kx, py = int64_t{srcRect.ymin} + r - ky;
            int32_t u = 0;
            if (!f.isBevel)
                u = block(px - o.ox - 1, py - o.oy - 1, w11, w10, w01, w00) >> 8;
            else
                u = (block(px + o.ox, py + o.oy, w00, w10, w01, w11) >> 8) -
                    block(px - o.ox - 1, py - o.oy - 1, w11, w01, w10, w00) / 256;
            const auto e = static_cast<uint32_t>(std::min<int64_t>(255, (int64_t{std::abs(u)} * f.strength) >> 8));
            out.push_back(ScalePixelByAlpha(u >= 0 ? pc1 : pc2, e));
        }
    return out;
}

// Offsets far beyond the band still sample the source where it lies that far away: the bands
// build only the parts of the planes their samples read, with the same pixels as whole planes.
TEST(ShadowFilter, FarOffsetsGiveTheWholePlanesPixels) {
    struct Case {
        bool bevel;
        double distance, angle, blurX, blurY;
        int32_t quality, sourceW, sourceH;
        SRECT srcRect;
    };
    const Case cases[] = {
        {true, 600, 0.05, 6, 4, 2, 1400, 120, MakeRect(0, 0, 64, 48)},        // ahead reads the source, behind none
        {true, 900, 1.4, 9, 9, 1, 300, 1000, MakeRect(0, 0, 64, 48)},         // mostly downwards: rows cropped
        {true, 300, 0.7, 5, 12, 1, 700, 600, MakeRect(300, 250, 364, 298)},   // both samples read the source
        {true, 700, 2.0, 1, 1, 0, 900, 1300, MakeRect(400, 300, 464, 348)},   // no blur
        {true, 2000, 0.2, 30, 20, 5, 2400, 500, MakeRect(0, 0, 64, 48)},      // wide boxes, many passes
        {true, 1500, 0.1, 200, 150, 1, 3300, 500, MakeRect(0, 0, 64, 48)},    // boxes wider than the band
        {false, 700, 3.14159265, 12, 8, 3, 900, 60, MakeRect(0, 0, 64, 48)},  // drop shadow from the right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        auto src = RandomCanvas(c.sourceW, c.sourceH, static_cast<uint32_t>(c.distance));
        std::unique_ptr<ShadowBitmapFilter> f;
        if (c.bevel)
            f = std::make_unique<BevelBitmapFilter>();
        else
            f = std::make_unique<DropShadowBitmapFilter>();
        f->inner = 0;
        f->compositeSource = 0;
        f->color = 0xE0FF8040;
        f->shadowColor = 0xC0204080;
        f->strength = 400;
        f->distance = c.distance;
        f->angle = c.angle;
        f->blurX = c.blurX;
        f->blurY = c.blurY;
        f->quality = c.quality;
        auto dst = PixelCanvas::Create(64, 48, 1);
        ASSERT_TRUE(
            f->ApplyBand(src.get(), c.srcRect, dst.get(), dst->Bounds(), src->Bounds(), {}, nullptr, c.srcRect));
        const std::vector<uint32_t> expected = WholePlaneEffect(*f, src.get(), c.srcRect, 64, 48);
        int nonZero = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                nonZero += dst->Pixel(x, y) != 0;
                ASSERT_EQ(dst->Pixel(x, y), expected[static_cast<size_t>(y) * 64 + x]) << x << "," << y;
            }
        EXPECT_GT(nonZero, 0);  // the samples did reach the source
    }
}

// A distance from a movie's tag far beyond a small bitmap, filtered in place of the bitmap. Inner,
// the samples fall where there is no source: it draws what a bevel of distance 0 draws. Outer,
// the destination shows points that far from the object, whose samples reach back to it: the
// pixels of whole planes (kept to angles whose whole planes the reference can afford).
TEST(ShadowFilter, AHugeDistanceOnASmallBitmap) {
    auto src = RandomCanvas(64, 48, 31);
    BevelBitmapFilter flat;
    flat.distance = 0;
    flat.quality = 3;
    auto expected = PixelCanvas::Create(64, 48, 1);
    ASSERT_TRUE(flat.Apply(src.get(), src->Bounds(), expected.get(), src->Bounds(), src->Bounds(), {}));
    for (const double angle : {0.0, 0.01, -0.005, 3.14159265, 1.5707963}) {
        SCOPED_TRACE(angle);
        BevelBitmapFilter bevel(flat);
        bevel.distance = 65535;
        bevel.angle = angle;
        auto dst = PixelCanvas::Create(64, 48, 1);
        ASSERT_TRUE(bevel.Apply(src.get(), src->Bounds(), dst.get(), src->Bounds(), src->Bounds(), {}));
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(dst->Pixel(x, y), expected->Pixel(x, y)) << x << "," << y;
    }
    for (const double angle : {0.0, 3.14159265, 1.5707963}) {
        SCOPED_TRACE(angle);
        BevelBitmapFilter bevel(flat);
        bevel.inner = 0;
        bevel.compositeSource = 0;
        bevel.distance = 65535;
        bevel.angle = angle;
        SRECT reach, out;
        bevel.CalcFilterRect(src->Bounds(), MakeRect(0, 0, 100, 100), &reach, 1, {});
        bevel.CalcFilterRect(src->Bounds(), src->Bounds(), &out, 1, {});
        auto dst = PixelCanvas::Create(64, 48, 1);
        ASSERT_TRUE(bevel.Apply(src.get(), src->Bounds(), dst.get(), OffsetRect(dst->Bounds(), reach.xmin, reach.ymin),
                                src->Bounds(), {}));
        const SRECT band = MakeRect(out.xmin, out.ymin, out.xmin + 64, out.ymin + 48);
        const std::vector<uint32_t> whole = WholePlaneEffect(bevel, src.get(), band, 64, 48);
        int nonZero = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                nonZero += dst->Pixel(x, y) != 0;
                ASSERT_EQ(dst->Pixel(x, y), whole[static_cast<size_t>(y) * 64 + x]) << x << "," << y;
            }
        EXPECT_GT(nonZero, 0);
    }
}

}  // namespace

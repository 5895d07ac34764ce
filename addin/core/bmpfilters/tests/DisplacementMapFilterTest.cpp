#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include "FilterTesting.h"
#include "core/bmpfilters/DisplacementMapBitmapFilter.h"

namespace {

using Filter = DisplacementMapBitmapFilter;

std::shared_ptr<BitmapDataStore> StoreOf(PixelCanvas* canvas) {
    auto store = std::make_shared<BitmapDataStore>();
    store->InitWithCanvas(canvas);
    return store;
}

std::shared_ptr<BitmapDataStore> UniformMap(int32_t w, int32_t h, uint32_t pixel) {
    std::unique_ptr<PixelCanvas> map = PixelCanvas::Create(w, h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) map->SetPixel(x, y, pixel);
    return StoreOf(map.get());
}

Filter Make(std::shared_ptr<BitmapDataStore> map, uint32_t cx, uint32_t cy, float sx, float sy, int32_t mode) {
    Filter f;
    f.SetMap(std::move(map));
    f.SetComponents(cx, cy);
    f.scaleX = sx;
    f.scaleY = sy;
    f.mode = mode;
    return f;
}

std::unique_ptr<PixelCanvas> ApplyOver(const Filter& f, PixelCanvas* src) {
    SRECT out;
    f.CalcFilterRect(src->Bounds(), src->Bounds(), &out, 1, {});
    auto dst = PixelCanvas::Create(out.xmax - out.xmin, out.ymax - out.ymin, 1);
    EXPECT_TRUE(f.Apply(src, src->Bounds(), dst.get(), out, src->Bounds(), {}));
    return dst;
}

TEST(DisplacementMapFilter, NeutralMapsAndUnselectedChannelsMoveNothing) {
    auto src = RandomCanvas(16, 12, 3);
    for (const Filter& f : {Make(UniformMap(16, 12, 0xFF808080), Filter::kRed, Filter::kGreen, 100, 100, 0),
                            Make(UniformMap(16, 12, 0xFFFFFFFF), 3, 5, 100, 100, 1)}) {
        auto dst = ApplyOver(f, src.get());
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(dst->Pixel(x, y), src->Pixel(x, y)) << x << "," << y;
    }
}

TEST(DisplacementMapFilter, WholeAndHalfPixelOffsets) {
    auto src = RandomCanvas(200, 3, 4);
    // 255 with scale 256: exactly 127 pixels to the right, clamped at the edge.
    auto moved = ApplyOver(Make(UniformMap(200, 3, 0xFFFF0000), Filter::kRed, 0, 256, 0, Filter::kClamp), src.get());
    for (int x = 0; x < 200; ++x) ASSERT_EQ(moved->Pixel(x, 1), src->Pixel(std::min(x + 127, 199), 1)) << x;
    // 0 with scale 1: half way between x - 1 and x.
    auto half = ApplyOver(Make(UniformMap(200, 3, 0xFF000000), Filter::kRed, 0, 1, 0, Filter::kClamp), src.get());
    for (int x = 1; x < 200; ++x) {
        const uint32_t a = src->Pixel(x - 1, 1), b = src->Pixel(x, 1);
        uint32_t expected = 0;
        for (int s = 0; s < 32; s += 8) expected |= ((128 * ((a >> s) & 0xFF) + 128 * ((b >> s) & 0xFF)) >> 8) << s;
        ASSERT_EQ(half->Pixel(x, 1), expected) << x;
    }
}

// A random map against bilinear sampling in doubles, for the modes that stay inside the source.
TEST(DisplacementMapFilter, RandomMapsMatchBilinearSampling) {
    auto src = RandomCanvas(24, 20, 5);
    std::shared_ptr<PixelCanvas> map = RandomCanvas(24, 20, 6, 0);
    for (int32_t mode : {Filter::kWrap, Filter::kClamp}) {
        const Filter f = Make(StoreOf(map.get()), Filter::kBlue, Filter::kAlpha, 7.5f, -3.0f, mode);
        auto dst = ApplyOver(f, src.get());
        auto fetch = [&](int x, int y) {
            if (mode == Filter::kWrap) return src->Pixel(((x % 24) + 24) % 24, ((y % 20) + 20) % 20);
            return src->Pixel(std::clamp(x, 0, 23), std::clamp(y, 0, 19));
        };
        int worst = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                const uint32_t m = map->Pixel(x, y);
                const double px = x + ((m & 0xFF) - 128.0) * 7.5 / 256, py = y + ((m >> 24) - 128.0) * -3.0 / 256;
                const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
                const double tx = px - x0, ty = py - y0;
                for (int s = 0; s < 32; s += 8) {
                    auto c = [&](int dx, int dy) { return double((fetch(x0 + dx, y0 + dy) >> s) & 0xFF); };
                    const double v = c(0, 0) * (1 - tx) * (1 - ty) + c(1, 0) * tx * (1 - ty) + c(0, 1) * (1 - tx) * ty +
                                     c(1, 1) * tx * ty;
                    worst = std::max(worst, std::abs(int((dst->Pixel(x, y) >> s) & 0xFF) - int(std::lrint(v))));
                }
            }
        EXPECT_LE(worst, 3) << Filter::ModeName(mode);
    }
}

TEST(DisplacementMapFilter, IgnoreKeepsTheUndisplacedRowAndColourFillsOutside) {
    auto src = RandomCanvas(10, 10, 7);
    // Down by 127 rows and right by one column: the row leaves the source, the column stays.
    auto map = UniformMap(10, 10, 0xFFFF8100);
    auto ignored = ApplyOver(Make(map, Filter::kGreen, Filter::kRed, 256, 256, Filter::kIgnore), src.get());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(ignored->Pixel(x, y), src->Pixel(x + 1, y)) << x << "," << y;

    Filter colour = Make(UniformMap(10, 10, 0xFFFF0000), Filter::kRed, 0, 256, 0, Filter::kColor);
    colour.color = 0;
    SRECT out;
    colour.CalcFilterRect(src->Bounds(), src->Bounds(), &out, 1, {});
    EXPECT_EQ(out, MakeRect(-127, 0, 137, 10));  // not clipped in colour mode
    // Every sample lies 127 pixels right of a 10-pixel source: all transparent.
    auto dst = PixelCanvas::Create(out.xmax - out.xmin, 10, 1);
    FillCanvasRect(dst.get(), dst->Bounds(), 0xFFFFFFFF);
    ASSERT_TRUE(colour.Apply(src.get(), src->Bounds(), dst.get(), out, src->Bounds(), {}));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < dst->CanvasWidth(); ++x) ASSERT_EQ(dst->Pixel(x, y), 0u) << x << "," << y;
}

TEST(DisplacementMapFilter, OutsetsAnalyseTheMapOnlyWhenNeeded) {
    Filter f = Make(UniformMap(4, 4, 0xFF8090A0), Filter::kRed, Filter::kBlue, 512, 256, Filter::kWrap);
    SRECT out;
    const SRECT bounds = MakeRect(0, 0, 50, 50);
    f.CalcFilterRect(bounds, bounds, &out, 1, {});
    EXPECT_EQ(out, bounds);
    EXPECT_FALSE(f.analysed);
    f.CalcFilterRect(MakeRect(-100, -100, 100, 100), bounds, &out, 1, {});
    EXPECT_TRUE(f.analysed);
    EXPECT_EQ(f.maxOffsetX, 0);   // red 0x80
    EXPECT_EQ(f.maxOffsetY, 32);  // blue 0xA0
    EXPECT_EQ(out, MakeRect(0, -32, 50, 82));
    f.SetComponents(Filter::kGreen, Filter::kBlue);
    EXPECT_FALSE(f.analysed);
    EXPECT_STREQ(Filter::ModeName(7), "unknown");
    EXPECT_EQ(Filter::ModeFromName("ignore"), 2);
    EXPECT_EQ(Filter::ModeFromName("other"), 0);
    EXPECT_TRUE(f.Equals(*f.Clone()));
    Filter g = f;
    g.SetMap(UniformMap(4, 4, 0xFF8090A0));
    EXPECT_FALSE(f.Equals(g));  // another map object
}

// A map without pixels leaves the maxima and the flag alone, so that pixels given later are
// analysed.
TEST(DisplacementMapFilter, AMapWithoutPixelsIsNotTakenAsAnalysed) {
    auto map = UniformMap(4, 4, 0xFF8090A0);
    Filter f = Make(map, Filter::kRed, Filter::kBlue, 512, 256, Filter::kWrap);
    f.maxOffsetX = 7;
    map->Dispose();
    SRECT out;
    const SRECT bounds = MakeRect(0, 0, 50, 50);
    f.CalcFilterRect(MakeRect(-100, -100, 100, 100), bounds, &out, 1, {});
    EXPECT_FALSE(f.analysed);
    EXPECT_EQ(f.maxOffsetX, 7);
}

// On a zoomed object the map is scaled smoothly: each pixel is the bilinear blend of the map
// around its centre under the scale ((w + 1) / width, (h + 1) / height), within 1.5 levels of a
// double-precision blend (positions are kept to 1/256 pixel, then rounded); an upscaled
// two-colour map gets the steps between its colours.
TEST(DisplacementMapFilter, ScaledMapsAreBlendedBetweenPixelCentres) {
    auto map = RandomCanvas(5, 4, 17);
    for (auto [w, h] : {std::pair{13, 9}, std::pair{3, 2}, std::pair{5, 11}}) {
        auto scaled = ScaleCanvas(map.get(), w, h, true);
        ASSERT_NE(scaled, nullptr);
        ASSERT_EQ(scaled->CanvasWidth(), w);
        ASSERT_EQ(scaled->CanvasHeight(), h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double u = (x + 0.5) * 5 / (w + 1.0) - 0.5, v = (y + 0.5) * 4 / (h + 1.0) - 0.5;
                const int x0 = std::clamp(static_cast<int>(std::floor(u)), 0, 4);
                const int y0 = std::clamp(static_cast<int>(std::floor(v)), 0, 3);
                const int x1 = std::min(static_cast<int>(std::floor(u)) + 1, 4);
                const int y1 = std::min(static_cast<int>(std::floor(v)) + 1, 3);
                const double fx = u < 0 ? 0 : u - std::floor(u), fy = v < 0 ? 0 : v - std::floor(v);
                for (int shift = 0; shift < 32; shift += 8) {
                    auto c = [&](int px, int py) { return double((map->Pixel(px, py) >> shift) & 0xFF); };
                    const double expected = (c(x0, y0) * (1 - fx) + c(x1, y0) * fx) * (1 - fy) +
                                            (c(x0, y1) * (1 - fx) + c(x1, y1) * fx) * fy;
                    const double got = (scaled->Pixel(x, y) >> shift) & 0xFF;
                    ASSERT_NEAR(got, expected, 1.5) << w << "x" << h << " at " << x << "," << y << " shift " << shift;
                }
            }
    }
    auto halves = PixelCanvas::Create(2, 1, 0);
    halves->SetPixel(0, 0, 0xFF000000);
    halves->SetPixel(1, 0, 0xFFFF0000);
    auto wide = ScaleCanvas(halves.get(), 16, 1, true);
    std::set<uint32_t> reds;
    for (int32_t x = 0; x < 16; ++x) reds.insert((wide->Pixel(x, 0) >> 16) & 0xFF);
    EXPECT_GT(reds.size(), 8u);
    EXPECT_EQ(wide->Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(ScaleCanvas(halves.get(), 0, 1, true), nullptr);
}

}  // namespace

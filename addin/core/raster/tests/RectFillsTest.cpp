// Rectangle fills under a frame, erase rectangles of any size, and the colour transforms fills
// paint with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/raster/BitmapFill.h"
#include "core/raster/ColorTransformTable.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"

namespace {

void Set32(SBitmap* b, int32_t x, int32_t y, uint32_t c) {
    std::memcpy(b->GetBits() + y * b->GetRowBytes() + x * 4, &c, 4);
}

TEST(RectFillsTest, BitmapsScaleIntoTheirRectanglesAndBlackFillsTheRest) {
    // 200 x 100 source, each 2 x 2 block one colour, drawn into 100 x 50 pixels at (10, 5).
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, 200, 100));
    auto colour = [](int32_t x, int32_t y) { return 0xFF000000u | ((x * 5) & 255) << 16 | ((y * 7) & 255) << 8; };
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) Set32(&bitmap, x, y, colour(x / 2, y / 2));
    MemoryCanvas canvas;
    canvas.Allocate(130, 70);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, 4);
    raster.ResetEdgeTable();
    const uint8_t white[3] = {255, 255, 255};
    raster.SetBackground(white, false, nullptr, 0);
    const SRECT rects[6] = {
        {10, 110, 5, 55},   {0, 200, 0, 100},  // the bitmap, halved
        {115, 125, 60, 70}, {0, 0, 0, 0},      // black
        {120, 120, 0, 10},  {0, 200, 0, 100},  // empty: skipped
    };
    SBitmap* bitmaps[3] = {&bitmap, nullptr, &bitmap};
    raster.AddRectFills(rects, bitmaps, 3, false);
    ASSERT_EQ(raster.rectFills.size(), 2u);
    const auto* data = static_cast<const BitmapFillData*>(raster.rectFills[0]->typeData);
    EXPECT_EQ(data->inverse.a, 131072);
    EXPECT_EQ(data->inverse.d, 131072);
    EXPECT_EQ(data->inverse.tx, -10 * 131072);
    EXPECT_EQ(data->inverse.ty, -5 * 131072);
    raster.Flush();
    int32_t wrong = 0;
    for (int32_t y = 5; y < 55; ++y)
        for (int32_t x = 10; x < 110; ++x) wrong += canvas.Pixel(x, y) != colour(x - 10, y - 5) ? 1 : 0;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(canvas.Pixel(120, 65), 0xFF000000u);
    EXPECT_EQ(canvas.Pixel(5, 2), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.Pixel(120, 5), 0xFFFFFFFFu);
    raster.ReleaseRectFills();
    EXPECT_TRUE(raster.rectFills.empty());
    EXPECT_TRUE(raster.rectEdges.empty());
}

TEST(RectFillsTest, LargeRectanglesScaleWithoutWrapping) {
    struct Case {
        SRECT in;
        int32_t factor;
        SRECT want;
    };
    constexpr int32_t kLimit = 1 << 30;
    const Case cases[] = {
        {{1, 2, 3, 4}, 16, {16, 32, 48, 64}},
        {{-200000000, 200000000, 0, 150000000}, 16, {-kLimit, kLimit, 0, kLimit}},
        {{0, 0x7FFFFFFF, 0, 0x7FFFFFFF}, 2, {0, kLimit, 0, kLimit}},
        {{SRECT::kEmptyMarker, 0, 0, 0}, 16, {SRECT::kEmptyMarker, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SRECT r = c.in;
        ScaleRectByAntialias(&r, c.factor);
        EXPECT_EQ(r.xmin, c.want.xmin);
        EXPECT_EQ(r.xmax, c.want.xmax);
        EXPECT_EQ(r.ymin, c.want.ymin);
        EXPECT_EQ(r.ymax, c.want.ymax);
    }
    // An erase rectangle far larger than the canvas erases all of it at factor 16.
    MemoryCanvas canvas;
    canvas.Allocate(20, 10);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, 16);
    raster.ResetEdgeTable();
    const uint8_t red[3] = {0, 0, 255};
    const SRECT huge{-150000000, 150000000, -150000000, 150000000};
    raster.SetBackground(red, false, &huge, 1);
    raster.Flush();
    EXPECT_EQ(canvas.Pixel(0, 0), 0u);
    EXPECT_EQ(canvas.Pixel(19, 9), 0u);
}

ColorTransform Transform(int16_t am, int16_t aa, int16_t rm, int16_t ra, int16_t gm, int16_t ga, int16_t bm,
                         int16_t ba) {
    ColorTransform t;
    t.channel[ColorTransform::kAlpha] = {am, aa};
    t.channel[ColorTransform::kRed] = {rm, ra};
    t.channel[ColorTransform::kGreen] = {gm, ga};
    t.channel[ColorTransform::kBlue] = {bm, ba};
    t.UpdateKind();
    return t;
}

TEST(FillColorTransformTest, TablesByVersionAndKind) {
    const ColorTransform identity = Transform(256, 0, 256, 0, 256, 0, 256, 0);
    ColorTransform forced = identity;
    forced.kind = ColorTransform::kHasMultiply;
    const ColorTransform halfAlpha = Transform(128, 0, 256, 0, 256, 0, 256, 0);
    const ColorTransform tint = Transform(256, 0, 256, 40, 256, 0, 256, 0);
    const ColorTransform fade = Transform(256, -10, 256, 0, 256, 0, 256, 0);
    struct Case {
        const char* name;
        ColorTransform transform;
        int32_t version;
        bool transparent;
        int32_t mode;  // -1: no table
    };
    const Case cases[] = {
        {"none", identity, 6, false, -1},
        {"identity words, v6", forced, 6, false, ColorTransformTable::kModeOpaque},
        {"identity words, v7", forced, 7, false, -1},
        {"alpha only, v7", halfAlpha, 7, false, ColorTransformTable::kModeAlphaOnly},
        {"alpha only, v6", halfAlpha, 6, false, ColorTransformTable::kModeGeneral},
        {"tint of an opaque fill", tint, 9, false, ColorTransformTable::kModeOpaque},
        {"tint of a transparent fill", tint, 9, true, ColorTransformTable::kModeGeneral},
        {"negative alpha addend", fade, 9, false, ColorTransformTable::kModeGeneral},
    };
    for (const Case& c : cases) {
        auto table = BuildColorTransformTable(c.version, c.transform, c.transparent);
        if (c.mode < 0) {
            EXPECT_EQ(table, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(table, nullptr) << c.name;
        EXPECT_EQ(table->mode, c.mode) << c.name;
        if (c.mode == ColorTransformTable::kModeAlphaOnly) EXPECT_EQ(table->mul[RPixel::kAlpha], 128);
        if (c.mode != ColorTransformTable::kModeAlphaOnly) EXPECT_EQ(table->alpha[0], 0) << c.name;
    }
}

TEST(FillColorTransformTest, BitmapFillsPaintThroughTheirTransform) {
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, 4, 4));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) Set32(&bitmap, x, y, 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | 100);
    // Red dropped, blue + 50, alpha halved: the general mode, unpremultiplied and premultiplied
    // again.
    const ColorTransform t = Transform(128, 0, 0, 0, 256, 0, 256, 50);
    MemoryCanvas canvas;
    canvas.Allocate(4, 4);
    RRaster raster(nullptr);
    raster.contentVersion = 10;
    raster.Attach(&canvas, nullptr, 1);
    raster.ResetEdgeTable();
    const uint8_t none[3] = {0, 0, 0};
    raster.SetBackground(none, true, nullptr, 0);
    RFill fill;
    BitmapFillData* data = fill.SetBitmap(&bitmap, true, false, &t);
    data->inverse.a = data->inverse.d = 0x10000;
    fill.BuildPaint(&raster);
    ASSERT_NE(data->colorTable, nullptr);
    REdge edges[2];
    for (int i = 0; i < 2; ++i) {
        const int32_t x = i == 0 ? 0 : 4;
        edges[i].anchor1 = {x, 0}, edges[i].anchor2 = {x, 4}, edges[i].control = {x, 2};
        edges[i].isLine = 1, edges[i].fill1 = &fill, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    raster.AddEdges(edges, &fill, nullptr, nullptr);
    raster.Flush();
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const uint32_t p = canvas.Pixel(x, y);
            const double a = 128.0;
            EXPECT_NEAR(static_cast<double>(p >> 24), a, 1);
            EXPECT_NEAR(static_cast<double>((p >> 16) & 255), 0, 1);
            EXPECT_NEAR(static_cast<double>((p >> 8) & 255), y * 60 * a / 255, 2);
            EXPECT_NEAR(static_cast<double>(p & 255), 150 * a / 255, 2);
        }
    }
}

}  // namespace

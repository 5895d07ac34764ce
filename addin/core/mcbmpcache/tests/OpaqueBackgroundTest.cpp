// Opaque backgrounds given by placement tags: a movie made by the movie writer places a sprite of
// two rectangles with a background colour; the frame is compared with cairo's drawing of the
// background box under the rectangles (through the filters when the sprite has some).
#include "SurfaceTestSupport.h"

#include <cairo.h>
#include <memory>
#include <string>
#include <vector>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kWidth = 100, kHeight = 80;  // pixels
constexpr uint32_t kStage = 0xFFFFFF;
// The sprite's rectangles in its own pixels: their box is 24 x 18.
constexpr int32_t kRectX[2] = {0, 16}, kRectY[2] = {0, 12}, kRectW[2] = {10, 8}, kRectH[2] = {8, 6};
constexpr uint32_t kRectColor[2] = {0xFF2040C0u, 0xFFC02020u};
constexpr int32_t kBoxW = 24, kBoxH = 18;
// The tag's alpha is not used: a background is opaque.
constexpr uint32_t kTagBackground = 0x0040C020u;
constexpr uint32_t kBackgroundRgb = 0x40C020u;

struct Placing {
    uint8_t version;
    int32_t xTwips, yTwips;
    bool cacheAsBitmap;
    std::vector<DwzFilter> filters;
};

std::vector<uint8_t> BackgroundMovie(const Placing& p) {
    DwzWriter movie(p.version, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(kStage);
    DwzWriter sprite(p.version, SRECT{}, 0);
    for (int32_t i = 0; i < 2; ++i) {
        const auto id = static_cast<uint16_t>(1 + i);
        DwzShapeWriter rect = FilledRect(kRectW[i] * 20, kRectH[i] * 20, kRectColor[i]);
        movie.DefineShape(kTagDefineShape3, id, SRECT{0, kRectW[i] * 20, 0, kRectH[i] * 20}, rect);
        GeomMatrix at = Translate(kRectX[i] * 20, kRectY[i] * 20);
        sprite.PlaceObject2(static_cast<uint16_t>(1 + i), id, &at, nullptr, nullptr);
    }
    sprite.ShowFrame();
    movie.DefineSprite(3, sprite);
    DwzPlacement placed;
    placed.depth = 1;
    placed.id = 3;
    placed.matrix = Translate(p.xTwips, p.yTwips);
    placed.opaqueBackground = kTagBackground;
    if (p.cacheAsBitmap) placed.cacheAsBitmap = true;
    if (!p.filters.empty()) placed.filters = p.filters;
    movie.PlaceObject2(placed);
    movie.ShowFrame();
    return movie.Finish(false);
}

// The box's pixels (snapped outwards) under the rectangles at their place, through the filters.
cairo_surface_t* ExpectedFrame(const Placing& p, const SRECT& box, const FilterList& filters) {
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(layer);
    CairoRect(cr, box.xmin, box.ymin, box.xmax - box.xmin, box.ymax - box.ymin, 0xFF000000u | kBackgroundRgb);
    for (int32_t i = 0; i < 2; ++i) {
        cairo_set_source_rgba(cr, ((kRectColor[i] >> 16) & 0xFF) / 255.0, ((kRectColor[i] >> 8) & 0xFF) / 255.0,
                              (kRectColor[i] & 0xFF) / 255.0, 1.0);
        cairo_rectangle(cr, p.xTwips / 20.0 + kRectX[i], p.yTwips / 20.0 + kRectY[i], kRectW[i], kRectH[i]);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    SPOINT where{0, 0};
    std::unique_ptr<PixelCanvas> keep;
    cairo_surface_t* filtered = layer;
    if (filters.count > 0) filtered = FilterCairoImage(layer, filters, FilterScale{1, 1}, &where, &keep);
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cr = cairo_create(frame);
    CairoRect(cr, 0, 0, kWidth, kHeight, 0xFF000000u | kStage);
    cairo_set_source_surface(cr, filtered, where.x, where.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (filtered != layer) cairo_surface_destroy(filtered);
    cairo_surface_destroy(layer);
    cairo_surface_flush(frame);
    return frame;
}

class OpaqueBackgroundTest : public ::testing::Test {
protected:
    // What making an engine's player installs; these bare players ask for it themselves.
    void SetUp() override { InstallCachedSurfaceHooks(); }
};

TEST_F(OpaqueBackgroundTest, TheTagsBackgroundFillsTheSpritesBoxUnderIt) {
    struct Case {
        const char* name;
        Placing placing;
        SRECT box;  // pixels the background covers
    };
    const Case cases[] = {
        {"alone", {10, 600, 400, false, {}}, MakeRect(30, 20, 30 + kBoxW, 20 + kBoxH)},
        // A place between pixels: the background covers every pixel the box touches.
        {"between-pixels", {10, 610, 405, false, {}}, MakeRect(30, 20, 31 + kBoxW, 21 + kBoxH)},
        // Content of version 8 and older: one pixel more to the right and below.
        {"version-8", {8, 600, 400, false, {}}, MakeRect(30, 20, 31 + kBoxW, 21 + kBoxH)},
        {"cached", {10, 600, 400, true, {}}, MakeRect(30, 20, 30 + kBoxW, 20 + kBoxH)},
        {"cached-between-pixels", {10, 610, 405, true, {}}, MakeRect(30, 20, 31 + kBoxW, 21 + kBoxH)},
        // The filters see an opaque box: its shadow, not the rectangles'.
        {"shadow", {10, 600, 400, false, {DropShadow(0xC0000000u, 5)}}, MakeRect(30, 20, 30 + kBoxW, 20 + kBoxH)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayedMovie played;
        played.Play(BackgroundMovie(c.placing), kWidth, kHeight, kStage);
        ASSERT_NE(played.player, nullptr);
        const MemoryCanvas& canvas = played.player->canvas;
        FilterList filters;
        ReadFilters(c.placing.filters, &filters);
        cairo_surface_t* expected = ExpectedFrame(c.placing, c.box, filters);
        const FrameComparison cmp = CompareWithCairo(canvas, expected);
        KeepImagesBelow(40, cmp, canvas, expected, std::string("background-") + c.name);
        cairo_surface_destroy(expected);
        EXPECT_GE(cmp.psnr, 40.0);
        EXPECT_GE(cmp.closeShare, 0.98);
        // Inside the box, beside the rectangles, and its last column and row.
        EXPECT_EQ(canvas.Pixel(c.box.xmin + 20, c.box.ymin + 2) & 0xFFFFFF, kBackgroundRgb);
        EXPECT_EQ(canvas.Pixel(c.box.xmax - 1, c.box.ymin + 2) & 0xFFFFFF, kBackgroundRgb);
        EXPECT_EQ(canvas.Pixel(c.box.xmin + 2, c.box.ymax - 1) & 0xFFFFFF, kBackgroundRgb);
        // Pixels of their own over a background are opaque unless filters make them transparent.
        int32_t withPixels = 0;
        for (SObject* o = played.player->GetDisplayList()->Root()->m_bottomChild; o != nullptr; o = o->m_above) {
            const auto* surface = static_cast<const CachedDisplaySurface*>(o->m_cachedSurface);
            if (surface == nullptr || surface->Surface().bits == nullptr) continue;
            EXPECT_EQ(surface->Surface().bits->PixelFormat(), c.placing.filters.empty() ? 0 : 1);
            ++withPixels;
        }
        EXPECT_EQ(withPixels, c.placing.cacheAsBitmap || !c.placing.filters.empty() ? 1 : 0);
        if (c.placing.filters.empty()) {
            EXPECT_EQ(canvas.Pixel(c.box.xmax, c.box.ymin + 2) & 0xFFFFFF, kStage);
            EXPECT_EQ(canvas.Pixel(c.box.xmin + 2, c.box.ymax) & 0xFFFFFF, kStage);
        }
    }
}

}  // namespace

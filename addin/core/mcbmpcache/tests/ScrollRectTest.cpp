// Scroll rectangles: a movie made by the movie writer places a sprite of three rectangles; the
// sprite is given a scroll rectangle (drawn directly, with an opaque background, through its cached
// pixels, through a filter) and each frame is compared with cairo drawing the rectangles moved by
// the scroll position and clipped to the rectangle's box at the sprite's place.
#include "SurfaceTestSupport.h"

#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kWidth = 100, kHeight = 80;  // pixels
constexpr uint32_t kStage = 0xFFFFFF;
// The sprite's rectangles in its own pixels, and where the sprite stands.
constexpr int32_t kRectX[3] = {0, 18, 34}, kRectY[3] = {0, 10, 2}, kRectW[3] = {14, 12, 20}, kRectH[3] = {9, 16, 7};
constexpr uint32_t kRectColor[3] = {0xFF2040C0u, 0xFFC02020u, 0xFF20A040u};
constexpr int32_t kPlaceX = 30, kPlaceY = 20;
constexpr uint32_t kBackgroundRgb = 0xE0D040u;

std::vector<uint8_t> SpriteMovie() {
    DwzWriter movie(10, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(kStage);
    DwzWriter sprite(10, SRECT{}, 0);
    for (int32_t i = 0; i < 3; ++i) {
        const auto id = static_cast<uint16_t>(1 + i);
        DwzShapeWriter rect = FilledRect(kRectW[i] * 20, kRectH[i] * 20, kRectColor[i]);
        movie.DefineShape(kTagDefineShape3, id, SRECT{0, kRectW[i] * 20, 0, kRectH[i] * 20}, rect);
        GeomMatrix at = Translate(kRectX[i] * 20, kRectY[i] * 20);
        sprite.PlaceObject2(static_cast<uint16_t>(1 + i), id, &at, nullptr, nullptr);
    }
    sprite.ShowFrame();
    movie.DefineSprite(4, sprite);
    GeomMatrix at = Translate(kPlaceX * 20, kPlaceY * 20);
    movie.PlaceObject2(1, 4, &at, nullptr, nullptr);
    movie.ShowFrame();
    return movie.Finish(false);
}

// What the sprite shows (twips: scroll position and size).
struct Scroll {
    int32_t x, y, width, height;
};

// The rectangles moved by the scroll position, cut to the box at the sprite's place (over the
// background colour when given), through the filters, over the stage.
cairo_surface_t* ExpectedFrame(const Scroll& s, bool background, const FilterList& filters, double degrees = 0) {
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(layer);
    cairo_translate(cr, kPlaceX, kPlaceY);
    cairo_rotate(cr, degrees * M_PI / 180);
    cairo_rectangle(cr, 0, 0, s.width / 20.0, s.height / 20.0);
    cairo_clip(cr);
    if (background) CairoRect(cr, -kWidth, -kHeight, 3 * kWidth, 3 * kHeight, 0xFF000000u | kBackgroundRgb);
    cairo_translate(cr, -s.x / 20.0, -s.y / 20.0);
    for (int32_t i = 0; i < 3; ++i) CairoRect(cr, kRectX[i], kRectY[i], kRectW[i], kRectH[i], kRectColor[i]);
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

struct Setting {
    bool cacheAsBitmap;
    bool background;
    std::vector<DwzFilter> filters;
};

class ScrollRectTest : public ::testing::Test {
protected:
    void Start(const Setting& setting) {
        played = std::make_unique<PlayedMovie>();
        played->Play(SpriteMovie(), kWidth, kHeight, kStage);
        ASSERT_NE(played->player, nullptr);
        sprite = played->player->GetDisplayList()->Root()->FindChild(1);
        ASSERT_NE(sprite, nullptr);
        filters.Clear();
        ReadFilters(setting.filters, &filters);
        surface = CachedDisplaySurface::Attach(sprite);
        if (setting.cacheAsBitmap) surface->SetCacheAsBitmap(sprite, true);
        if (setting.background) surface->SetOpaqueBackground(sprite, true, kBackgroundRgb);
        if (filters.count > 0) surface->SetFilters(sprite, filters);
        background = setting.background;
    }
    void Show(const Scroll& s) {
        surface->SetScrollRect(sprite, true, s.x, s.y, s.width, s.height);
        played->player->UpdateScreen(played->player->GetDisplayList());
    }
    FrameComparison Compare(const Scroll& s, const std::string& name, double degrees = 0) {
        cairo_surface_t* expected = ExpectedFrame(s, background, filters, degrees);
        const FrameComparison cmp = CompareWithCairo(played->player->canvas, expected);
        KeepImagesBelow(38, cmp, played->player->canvas, expected, "scroll-" + name);
        cairo_surface_destroy(expected);
        return cmp;
    }
    const MemoryCanvas& Canvas() const { return played->player->canvas; }

    std::unique_ptr<PlayedMovie> played;
    SObject* sprite = nullptr;
    CachedDisplaySurface* surface = nullptr;
    FilterList filters;
    bool background = false;
};

TEST_F(ScrollRectTest, TheContentShowsMovedAndCutToTheRectangle) {
    struct Case {
        const char* name;
        Setting setting;
        Scroll scroll;
    };
    const Case cases[] = {
        {"direct", {false, false, {}}, {200, 100, 600, 400}},
        {"direct-background", {false, true, {}}, {200, 100, 600, 400}},
        {"cached", {true, false, {}}, {200, 100, 600, 400}},
        {"cached-background", {true, true, {}}, {200, 100, 600, 400}},
        // The filters see the cut content: the shadow falls outside the rectangle.
        {"shadow", {false, false, {DropShadow(0xC0000000u, 4)}}, {200, 100, 600, 400}},
        // A position between pixels moves the content by half a pixel, the box stays.
        {"between-pixels", {true, false, {}}, {210, 90, 600, 400}},
        // Scrolled beyond the content on the left: the rectangles show further right.
        {"negative", {false, false, {}}, {-200, -60, 900, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.setting);
        Show(c.scroll);
        const FrameComparison cmp = Compare(c.scroll, c.name);
        EXPECT_GE(cmp.psnr, 38.0);
        EXPECT_GE(cmp.closeShare, 0.98);
        // The rectangles' parts outside the box do not show, those inside do where cairo has them.
        const int32_t right = kPlaceX + c.scroll.width / 20, bottom = kPlaceY + c.scroll.height / 20;
        if (c.setting.filters.empty()) {
            EXPECT_EQ(Canvas().Pixel(right + 1, kPlaceY + 3) & 0xFFFFFF, kStage);
            EXPECT_EQ(Canvas().Pixel(kPlaceX + 3, bottom + 1) & 0xFFFFFF, kStage);
        }
        if (c.setting.background) EXPECT_EQ(Canvas().Pixel(right - 1, bottom - 1) & 0xFFFFFF, kBackgroundRgb);
    }
}

TEST_F(ScrollRectTest, ScrollingFrameByFrameEqualsAWholeRedraw) {
    struct Case {
        const char* name;
        Setting setting;
    };
    const Case cases[] = {
        {"direct", {false, false, {}}},
        {"cached", {true, false, {}}},
        {"cached-background", {true, true, {}}},
        {"blurred", {true, false, {Blur(4, 1)}}},
    };
    // A path that scrolls by whole pixels both ways, by a part of a pixel, then resizes: pixels
    // drawn through the surface are moved on the whole-pixel steps, not drawn again.
    struct Step {
        Scroll scroll;
        bool moved;
    };
    const Step path[] = {{{0, 0, 500, 300}, false},     {{60, 0, 500, 300}, true},     {{120, 40, 500, 300}, true},
                         {{100, 100, 500, 300}, true},  {{110, 105, 500, 300}, false}, {{310, 145, 500, 300}, true},
                         {{310, 145, 560, 260}, false}, {{-30, 25, 560, 260}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.setting);
        int32_t frame = 0;
        for (const Step& step : path) {
            SCOPED_TRACE(frame);
            const Scroll& s = step.scroll;
            const int32_t redraws = surface->Redraws(), moves = surface->PixelScrolls();
            Show(s);
            const FrameComparison cmp = Compare(s, std::string(c.name) + "-" + std::to_string(frame++));
            EXPECT_GE(cmp.psnr, 38.0);
            EXPECT_GE(cmp.closeShare, 0.98);
            if (c.setting.cacheAsBitmap && frame > 1) {
                EXPECT_EQ(surface->PixelScrolls() - moves, step.moved ? 1 : 0);
                EXPECT_EQ(surface->Redraws() - redraws, step.moved ? 0 : 1);
            }
            const std::vector<uint8_t> scrolled(Canvas().Bits(), Canvas().Bits() + Canvas().RowBytes() * kHeight);
            // The same frame drawn whole: the sprite drawn again and the stage with it.
            sprite->Modify(SObject::kChangedDrawing);
            played->player->GetDisplayList()->InvalidateStage();
            played->player->UpdateScreen(played->player->GetDisplayList());
            int32_t worst = 0;
            for (size_t i = 0; i < scrolled.size(); ++i)
                worst = std::max(worst, std::abs(scrolled[i] - Canvas().Bits()[i]));
            EXPECT_EQ(worst, 0);
        }
    }
}

TEST_F(ScrollRectTest, OnlyTheContentInsideTheRectangleIsHit) {
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "direct");
        Start({cached, false, {}});
        const Scroll s{200, 100, 600, 400};
        Show(s);
        DisplayHitTest hits;
        DisplayList* display = played->player->GetDisplayList();
        struct Point {
            const char* what;
            int32_t x, y;  // stage pixels
            bool hit;
        };
        // The third rectangle shows from x 54 on, the box ends at x 60; the first rectangle
        // shows from y 20 (its top five pixels scrolled out), the second is cut at y 40.
        const Point points[] = {
            {"third inside", 57, 22, true},  {"third outside", 66, 22, false},
            {"first inside", 32, 21, true},  {"first scrolled out", 32, 18, false},
            {"second inside", 40, 30, true}, {"second below the box", 45, 40, false},
        };
        for (const Point& p : points)
            EXPECT_EQ(hits.FindObjectAtPoint(display, p.x * 20 + 10, p.y * 20 + 10) != nullptr, p.hit) << p.what;
    }
}

TEST_F(ScrollRectTest, ARotatedObjectIsCutToItsTurnedRectangle) {
    struct Case {
        const char* name;
        bool cached, background, scrolls;
    };
    // Without a scroll rectangle the background fills the turned box of the rectangles.
    const Case cases[] = {{"direct", false, false, true},           {"cached", true, false, true},
                          {"direct-background", false, true, true}, {"cached-background", true, true, true},
                          {"background-only", false, true, false},  {"cached-background-only", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start({c.cached, c.background, {}});
        constexpr double kDegrees = 20;
        GeomMatrix::SetRotationFloat(&sprite->m_matrix, static_cast<float>(kDegrees));
        sprite->m_matrix.tx = kPlaceX * 20, sprite->m_matrix.ty = kPlaceY * 20;
        sprite->Modify(SObject::kChangedDrawing);
        const Scroll s = c.scrolls ? Scroll{200, 100, 600, 400} : Scroll{0, 0, 54 * 20, 26 * 20};
        if (c.scrolls)
            Show(s);
        else
            played->player->UpdateScreen(played->player->GetDisplayList());
        const FrameComparison cmp = Compare(s, std::string("rotated-") + c.name, kDegrees);
        // Turned edges are sampled at sixteen points a pixel where cairo takes the exact area: the
        // pixels along them differ by a few levels.
        EXPECT_GE(cmp.psnr, 35.0);
        EXPECT_GE(cmp.closeShare, 0.95);
    }
}

}  // namespace

// Objects drawn through cached surfaces in the render update: a movie made by the movie writer,
// played by the player, a sprite given filters read from filter-list bytes; each frame beside
// cairo's drawing of the scene with the same filters run over cairo's drawing of the sprite.
#include "SurfaceTestSupport.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "core/mcbmpcache/BitmapDrawing.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/PurgeableCache.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kWidth = 100, kHeight = 80;  // pixels, 20 twips each
constexpr uint32_t kBackground = 0xFFFFFF;
// The sprite's rectangle and the one above it, in pixels.
constexpr int32_t kSpriteX = 30, kSpriteY = 25, kSpriteW = 30, kSpriteH = 20;
constexpr uint32_t kSpriteColor = 0xFF2060C0u;
constexpr int32_t kAboveX = 55, kAboveY = 40, kAboveW = 20, kAboveH = 15;
constexpr uint32_t kAboveColor = 0xFFD04010u;
constexpr uint16_t kSpriteShape = 1, kAboveShape = 2, kSprite = 3, kSmallShape = 4;
// With inner shapes: two small rectangles inside the sprite over its own, at depths 2 and 3.
constexpr int32_t kSmallW = 6, kSmallH = 5;
constexpr int32_t kSmallX[2] = {4, 20}, kSmallY[2] = {3, 12};
constexpr uint32_t kSmallColor = 0xFFF0E020u;

// The whole pixels a second frame moves the sprite by, when the movie has one.
constexpr int32_t kTweenDx = -7, kTweenDy = 4;

// A sprite holding a rectangle at depth 1 and a rectangle above it at depth 2; with tween, a
// second frame moves the sprite by a matrix alone.
std::vector<uint8_t> SpriteMovie(bool innerShapes, bool tween = false, uint8_t version = 8) {
    DwzWriter movie(version, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(kBackground);
    DwzShapeWriter body = FilledRect(kSpriteW * 20, kSpriteH * 20, kSpriteColor);
    movie.DefineShape(kTagDefineShape3, kSpriteShape, SRECT{0, kSpriteW * 20, 0, kSpriteH * 20}, body);
    DwzShapeWriter above = FilledRect(kAboveW * 20, kAboveH * 20, kAboveColor);
    movie.DefineShape(kTagDefineShape3, kAboveShape, SRECT{0, kAboveW * 20, 0, kAboveH * 20}, above);
    DwzShapeWriter small = FilledRect(kSmallW * 20, kSmallH * 20, kSmallColor);
    movie.DefineShape(kTagDefineShape3, kSmallShape, SRECT{0, kSmallW * 20, 0, kSmallH * 20}, small);
    DwzWriter sprite(8, SRECT{}, 0);
    GeomMatrix origin = Translate(0, 0);
    sprite.PlaceObject2(1, kSpriteShape, &origin, nullptr, nullptr);
    for (int32_t i = 0; innerShapes && i < 2; ++i) {
        GeomMatrix at = Translate(kSmallX[i] * 20, kSmallY[i] * 20);
        sprite.PlaceObject2(static_cast<uint16_t>(2 + i), kSmallShape, &at, nullptr, nullptr);
    }
    sprite.ShowFrame();
    movie.DefineSprite(kSprite, sprite);
    GeomMatrix spriteAt = Translate(kSpriteX * 20, kSpriteY * 20);
    movie.PlaceObject2(1, kSprite, &spriteAt, nullptr, nullptr);
    GeomMatrix aboveAt = Translate(kAboveX * 20, kAboveY * 20);
    movie.PlaceObject2(2, kAboveShape, &aboveAt, nullptr, nullptr);
    movie.ShowFrame();
    if (tween) {
        GeomMatrix movedAt = Translate((kSpriteX + kTweenDx) * 20, (kSpriteY + kTweenDy) * 20);
        movie.PlaceObject2(1, -1, &movedAt, nullptr, nullptr, true);
        movie.ShowFrame();
    }
    return movie.Finish(false);
}

// A sprite of sixteen translucent rectangles of other colours over one another (deeper than
// content before version 8 may stack fills), the rectangle above beside it.
std::vector<uint8_t> StackMovie() {
    constexpr int32_t kLayers = 16;
    DwzWriter movie(8, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(kBackground);
    DwzWriter sprite(8, SRECT{}, 0);
    for (int32_t i = 0; i < kLayers; ++i) {
        const auto id = static_cast<uint16_t>(10 + i);
        const uint32_t color = 0x30000000u | static_cast<uint32_t>(i * 16) << 16 | static_cast<uint32_t>(255 - i * 16);
        DwzShapeWriter layer = FilledRect(kSpriteW * 20, kSpriteH * 20, color);
        movie.DefineShape(kTagDefineShape3, id, SRECT{0, kSpriteW * 20, 0, kSpriteH * 20}, layer);
        GeomMatrix at = Translate(i * 20, i * 10);
        sprite.PlaceObject2(static_cast<uint16_t>(1 + i), id, &at, nullptr, nullptr);
    }
    sprite.ShowFrame();
    DwzShapeWriter above = FilledRect(kAboveW * 20, kAboveH * 20, kAboveColor);
    movie.DefineShape(kTagDefineShape3, kAboveShape, SRECT{0, kAboveW * 20, 0, kAboveH * 20}, above);
    movie.DefineSprite(kSprite, sprite);
    GeomMatrix spriteAt = Translate(kSpriteX * 20, kSpriteY * 20);
    movie.PlaceObject2(1, kSprite, &spriteAt, nullptr, nullptr);
    GeomMatrix aboveAt = Translate(kAboveX * 20, kAboveY * 20);
    movie.PlaceObject2(2, kAboveShape, &aboveAt, nullptr, nullptr);
    movie.ShowFrame();
    return movie.Finish(false);
}

// The scene as it should show: cairo draws the sprite alone on a transparent stage, the filters
// run over that drawing, the result goes over the background, then the rectangle above.
cairo_surface_t* ExpectedScene(const FilterList& filters, double alpha = 1.0, int32_t zoom = 1) {
    const int32_t width = kWidth * zoom, height = kHeight * zoom;
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(layer);
    cairo_scale(cr, zoom, zoom);
    CairoRect(cr, kSpriteX, kSpriteY, kSpriteW, kSpriteH, kSpriteColor);
    cairo_destroy(cr);
    // Filter sizes are stage pixels: a zoomed stage zooms them too.
    const FilterScale scale{static_cast<double>(zoom), static_cast<double>(zoom)};
    SPOINT where;
    std::unique_ptr<PixelCanvas> keep;
    cairo_surface_t* filtered = FilterCairoImage(layer, filters, scale, &where, &keep);
    cairo_surface_t* scene = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr = cairo_create(scene);
    CairoRect(cr, 0, 0, width, height, 0xFF000000u | kBackground);
    cairo_set_source_surface(cr, filtered, where.x, where.y);
    cairo_paint_with_alpha(cr, alpha);
    cairo_scale(cr, zoom, zoom);
    CairoRect(cr, kAboveX, kAboveY, kAboveW, kAboveH, kAboveColor);
    cairo_destroy(cr);
    cairo_surface_destroy(filtered);
    cairo_surface_destroy(layer);
    cairo_surface_flush(scene);
    return scene;
}

class CachedDisplaySurfaceTest : public ::testing::Test {
protected:
    void SetUp() override { Start(1); }
    void Start(int32_t stageZoom, bool innerShapes = false, bool tween = false, uint8_t version = 8) {
        Load(SpriteMovie(innerShapes, tween, version), stageZoom);
    }
    // Plays a movie whose depth 1 holds a sprite with children and depth 2 another object.
    void Load(const std::vector<uint8_t>& bytes, int32_t stageZoom) {
        zoom = stageZoom;
        player.reset();
        if (m_gc == nullptr && zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        if (m_gc == nullptr) m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig());
        player = std::make_unique<RenderingPlayer>(m_gc.get(), kBackground);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        ASSERT_TRUE(player->canvas.Allocate(kWidth * zoom, kHeight * zoom));
        player->GetDisplayList()->SetCamera(movie->FrameRect(), SRECT{0, kWidth * zoom, 0, kHeight * zoom}, 2,
                                            DisplayList::kShowAll);
        player->timelineStarted = true;
        player->OnMovieStart();
        sprite = player->GetDisplayList()->Root()->FindChild(1);
        above = player->GetDisplayList()->Root()->FindChild(2);
        ASSERT_NE(sprite, nullptr);
        ASSERT_NE(sprite->m_bottomChild, nullptr);
        ASSERT_NE(above, nullptr);
    }
    void TearDown() override {
        player.reset();
        m_gc.reset();
        if (m_ownsHeap) zvm::GCHeap::destroy();
    }
    FrameComparison Compare(const FilterList& filters, const std::string& name, double alpha = 1.0) {
        cairo_surface_t* expected = ExpectedScene(filters, alpha, zoom);
        const FrameComparison cmp = CompareWithCairo(player->canvas, expected);
        KeepImagesBelow(38, cmp, player->canvas, expected, name);
        cairo_surface_destroy(expected);
        return cmp;
    }

    // The stage shown this many times its size.
    int32_t zoom = 1;
    std::unique_ptr<RenderingPlayer> player;
    SObject* sprite = nullptr;
    SObject* above = nullptr;

private:
    bool m_ownsHeap = false;
    std::unique_ptr<zvm::GC> m_gc;
};

TEST_F(CachedDisplaySurfaceTest, FilteredSpriteDrawsAsCairoDrawingThroughTheFilters) {
    struct Case {
        const char* name;
        std::vector<DwzFilter> filters;
    };
    const Case cases[] = {
        {"blur", {Blur(8, 1)}},
        {"blur-3-passes", {Blur(5, 3)}},
        {"drop-shadow", {DropShadow(0xC0000000u, 6)}},
        {"shadow-then-blur", {DropShadow(0xFF008000u, 4), Blur(3, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterList filters;
        ReadFilters(c.filters, &filters);
        ASSERT_EQ(filters.count, static_cast<int32_t>(c.filters.size()));
        CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
        surface->SetFilters(sprite, filters);
        player->GetDisplayList()->InvalidateStage();
        player->UpdateScreen(player->GetDisplayList());
        EXPECT_GE(surface->Redraws(), 1);
        // The filtered pixels reach past the sprite's own pixels.
        EXPECT_GT(surface->AreaPixels().xmax, surface->ContentPixels().xmax);
        EXPECT_GT(surface->AreaPixels().ymax, surface->ContentPixels().ymax);
        const FrameComparison cmp = Compare(filters, c.name);
        EXPECT_GE(cmp.psnr, 38.0);
        EXPECT_GE(cmp.closeShare, 0.97);
        // The scene without the filters is far from what was drawn.
        EXPECT_LT(Compare(FilterList(), std::string(c.name) + "-unfiltered").psnr, 30.0);
        CachedDisplaySurface::Detach(sprite);
    }
}

// A sprite stretched far beyond the stage gets a surface no larger than what can show.
TEST_F(CachedDisplaySurfaceTest, SurfacesOfObjectsBeyondTheStageStopWhereNothingShows) {
    FilterList filters;
    ReadFilters({Blur(8, 1)}, &filters);
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
    surface->SetFilters(sprite, filters);
    sprite->m_matrix.a = 4000 << 16;  // 30 pixels wide become 120,000
    sprite->m_matrix.d = 4000 << 16;
    sprite->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 1);
    EXPECT_LE(surface->ContentPixels().xmax, kWidth + 8);
    EXPECT_LE(surface->ContentPixels().ymax, kHeight + 8);
    // The sprite's colour covers the stage up to the rectangle above it.
    const uint32_t spriteRgb = kSpriteColor & 0xFFFFFF;
    EXPECT_EQ(player->canvas.Pixel(kWidth - 1, kHeight - 1) & 0xFFFFFF, spriteRgb);
    EXPECT_EQ(player->canvas.Pixel(kAboveX + 1, kAboveY + 1) & 0xFFFFFF, kAboveColor & 0xFFFFFF);

    // Moved wholly off the stage: nothing is drawn into a surface.
    sprite->m_matrix = Translate(kWidth * 40, kHeight * 40);
    sprite->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->AreaPixels().xmax - surface->AreaPixels().xmin, 0);
    EXPECT_EQ(player->canvas.Pixel(kSpriteX + 1, kSpriteY + 1) & 0xFFFFFF, kBackground);
}

// A shadow thrown far beyond the stage gets filtered pixels only where they can show: thrown away
// from the stage nothing of it costs pixels there, thrown back onto the stage from a sprite far
// beyond it, its pixels on the stage are those of the same shadow cast in place.
TEST_F(CachedDisplaySurfaceTest, FarShadowsGetPixelsOnlyWhereTheyCanShow) {
    // Content of version 10: the stages before the last filter may hold windows of their own too.
    Start(1, false, false, 10);
    constexpr int32_t kFar = 2500;
    auto farShadow = [](double angle, uint8_t compositeSource, double distance) {
        auto* f = new DropShadowBitmapFilter();
        f->color = 0xC0102080u;
        f->angle = angle, f->distance = distance, f->compositeSource = compositeSource;
        return f;
    };
    auto expectShownOnTheCanvas = [&](const CachedDisplaySurface* surface) {
        EXPECT_GT(surface->AreaPixels().xmax - surface->AreaPixels().xmin, kFar);
        EXPECT_GE(surface->ShownPixels().xmin, 0);
        EXPECT_LE(surface->ShownPixels().xmax, kWidth);
        ASSERT_NE(surface->Surface().filtBits, nullptr);
        EXPECT_LE(surface->Surface().filtBits->CanvasWidth(), kWidth);
    };
    {
        SCOPED_TRACE("thrown off the stage");
        FilterList filters;
        filters.Append(farShadow(0, 1, kFar));
        CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
        surface->SetFilters(sprite, filters);
        player->UpdateScreen(player->GetDisplayList());
        expectShownOnTheCanvas(surface);
        const FrameComparison cmp = Compare(filters, "far-shadow-off-stage");
        EXPECT_GE(cmp.psnr, 38.0);
        EXPECT_GE(cmp.closeShare, 0.97);
        CachedDisplaySurface::Detach(sprite);
    }
    {
        SCOPED_TRACE("thrown back onto the stage");
        FilterList filters, inPlace;
        filters.Append(farShadow(3.14159265358979323846, 1, kFar));
        inPlace.Append(farShadow(0, 0, 0));
        CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
        surface->SetFilters(sprite, filters);
        sprite->m_matrix = Translate((kSpriteX + kFar) * 20, kSpriteY * 20);
        sprite->Modify(SObject::kChangedDrawing);
        player->GetDisplayList()->InvalidateStage();
        player->UpdateScreen(player->GetDisplayList());
        expectShownOnTheCanvas(surface);
        // The sprite itself is far away: the stage shows its shadow alone, where the sprite was.
        const FrameComparison cmp = Compare(inPlace, "far-shadow-back-on-stage");
        EXPECT_GE(cmp.psnr, 38.0);
        EXPECT_GE(cmp.closeShare, 0.97);
        EXPECT_NE(player->canvas.Pixel(kSpriteX + kSpriteW / 2, kSpriteY + kSpriteH / 2) & 0xFFFFFF, kBackground);
        CachedDisplaySurface::Detach(sprite);
    }
    {
        SCOPED_TRACE("thrown back onto the stage, then blurred");
        FilterList filters, inPlace;
        filters.Append(farShadow(3.14159265358979323846, 1, kFar));
        filters.Append(new BlurBitmapFilter());
        inPlace.Append(farShadow(0, 0, 0));
        inPlace.Append(new BlurBitmapFilter());
        CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
        surface->SetFilters(sprite, filters);
        player->UpdateScreen(player->GetDisplayList());
        expectShownOnTheCanvas(surface);
        // The shadow's stage before the blur holds about the stage's pixels, not the shadow's reach.
        EXPECT_EQ(surface->Surface().lastIntermediateCount, 1);
        EXPECT_LT(surface->Surface().lastIntermediatePixels, int64_t{kWidth + 40} * (kHeight + 40));
        const FrameComparison cmp = Compare(inPlace, "far-shadow-blurred-on-stage");
        EXPECT_GE(cmp.psnr, 38.0);
        EXPECT_GE(cmp.closeShare, 0.97);
    }
}

TEST_F(CachedDisplaySurfaceTest, ARemovedObjectTakesItsFilteredPixelsWithIt) {
    FilterList filters;
    ReadFilters({Blur(10, 1)}, &filters);
    // The sprite's shape, which has no timeline of its own to end.
    SObject* shape = sprite->m_bottomChild;
    CachedDisplaySurface::Attach(shape)->SetFilters(shape, filters);
    player->UpdateScreen(player->GetDisplayList());
    // Left of the shape's device bounds, inside its blur.
    const int32_t x = kSpriteX - 3, y = kSpriteY + kSpriteH / 2;
    ASSERT_NE(player->canvas.Pixel(x, y) & 0xFFFFFF, kBackground);
    ASSERT_TRUE(player->GetDisplayList()->RemoveObject(sprite, 1));
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(player->canvas.Pixel(x, y) & 0xFFFFFF, kBackground);
}

// A surface inside a surface: the shape's blur, then the sprite's shadow over it, as the two
// filters run in turn over cairo's shape.
TEST_F(CachedDisplaySurfaceTest, NestedSurfacesComposeTheirFilters) {
    FilterList inner, outer, both;
    ReadFilters({Blur(10, 2)}, &inner);
    ReadFilters({DropShadow(0xFF000080u, 5)}, &outer);
    ReadFilters({Blur(10, 2), DropShadow(0xFF000080u, 5)}, &both);
    SObject* shape = sprite->m_bottomChild;
    CachedDisplaySurface::Attach(shape)->SetFilters(shape, inner);
    CachedDisplaySurface::Attach(sprite)->SetFilters(sprite, outer);
    player->UpdateScreen(player->GetDisplayList());
    // The outer surface holds the inner blur whole, beyond the shape's own bounds.
    const FrameComparison cmp = Compare(both, "nested");
    EXPECT_GE(cmp.psnr, 38.0);
    EXPECT_GE(cmp.closeShare, 0.97);
    EXPECT_LT(Compare(outer, "nested-outer-only").psnr, 30.0);
}

// On a stage shown at twice its size the blur and the shadow are twice as wide.
TEST_F(CachedDisplaySurfaceTest, FiltersFollowTheStageScale) {
    Start(2);
    ASSERT_NE(sprite, nullptr);
    FilterList filters;
    ReadFilters({DropShadow(0xC0000000u, 6), Blur(4, 1)}, &filters);
    CachedDisplaySurface::Attach(sprite)->SetFilters(sprite, filters);
    player->UpdateScreen(player->GetDisplayList());
    const FrameComparison cmp = Compare(filters, "zoomed");
    EXPECT_GE(cmp.psnr, 38.0);
    EXPECT_GE(cmp.closeShare, 0.97);
}

// A blur whose pixels the movie's version refuses as a bitmap (wider than 2880): the sprite is
// drawn the usual way, without it.
TEST_F(CachedDisplaySurfaceTest, SurfacesTooLargeForTheVersionDrawTheUsualWay) {
    FilterList filters;
    ReadFilters({Blur(255, 15), Blur(255, 15)}, &filters);
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
    surface->SetFilters(sprite, filters);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_GT(surface->AreaPixels().xmax - surface->AreaPixels().xmin, 2880);
    EXPECT_EQ(surface->Redraws(), 0);
    EXPECT_GE(Compare(FilterList(), "refused").psnr, 40.0);

    // What moves inside it is drawn again where it was and where it goes.
    Start(1, true);
    ASSERT_NE(sprite, nullptr);
    surface = CachedDisplaySurface::Attach(sprite);
    surface->SetFilters(sprite, filters);
    player->UpdateScreen(player->GetDisplayList());
    SObject* small = sprite->FindChild(2);
    ASSERT_NE(small, nullptr);
    small->m_matrix = Translate((kSmallX[0] + 8) * 20, kSmallY[0] * 20);
    small->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(player->canvas.Pixel(kSpriteX + kSmallX[0] + 1, kSpriteY + kSmallY[0] + 1) & 0xFFFFFF,
              kSpriteColor & 0xFFFFFF);
    EXPECT_EQ(player->canvas.Pixel(kSpriteX + kSmallX[0] + kSmallW + 4, kSpriteY + kSmallY[0] + 1) & 0xFFFFFF,
              kSmallColor & 0xFFFFFF);
}

TEST_F(CachedDisplaySurfaceTest, CachedWithoutFiltersDrawsAsUncached) {
    player->UpdateScreen(player->GetDisplayList());
    std::vector<uint8_t> uncached(player->canvas.Bits(), player->canvas.Bits() + player->canvas.RowBytes() * kHeight);
    CachedDisplaySurface::Attach(sprite)->SetCacheAsBitmap(sprite, true);
    player->GetDisplayList()->InvalidateStage();
    player->UpdateScreen(player->GetDisplayList());
    int32_t worst = 0;
    for (size_t i = 0; i < uncached.size(); ++i)
        worst = std::max(worst, std::abs(uncached[i] - player->canvas.Bits()[i]));
    EXPECT_LE(worst, 1);
    EXPECT_GE(Compare(FilterList(), "cached").psnr, 40.0);

    // With half the alpha the composite takes the colour transform: as uncached again.
    CachedDisplaySurface::Detach(sprite);
    sprite->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    sprite->m_cxform.aMul = 128;
    sprite->Modify(SObject::kChangedDrawing);
    player->GetDisplayList()->InvalidateStage();
    player->UpdateScreen(player->GetDisplayList());
    uncached.assign(player->canvas.Bits(), player->canvas.Bits() + player->canvas.RowBytes() * kHeight);
    CachedDisplaySurface::Attach(sprite)->SetCacheAsBitmap(sprite, true);
    player->GetDisplayList()->InvalidateStage();
    player->UpdateScreen(player->GetDisplayList());
    worst = 0;
    for (size_t i = 0; i < uncached.size(); ++i)
        worst = std::max(worst, std::abs(uncached[i] - player->canvas.Bits()[i]));
    EXPECT_LE(worst, 2);
    EXPECT_GE(Compare(FilterList(), "cached-half-alpha", 0.5).psnr, 38.0);
}

// The raster that draws a cached sprite's pixels follows the movie's rules as the stage's does:
// sixteen translucent fills over one another show cached as uncached.
TEST_F(CachedDisplaySurfaceTest, CachedPixelsFollowTheMoviesRasterRules) {
    Load(StackMovie(), 1);
    player->UpdateScreen(player->GetDisplayList());
    std::vector<uint8_t> uncached(player->canvas.Bits(), player->canvas.Bits() + player->canvas.RowBytes() * kHeight);
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
    surface->SetCacheAsBitmap(sprite, true);
    player->GetDisplayList()->InvalidateStage();
    player->UpdateScreen(player->GetDisplayList());
    ASSERT_EQ(surface->Redraws(), 1);
    // Composed over transparent pixels first, the sixteen layers round a few levels otherwise; a
    // stack cut to the older depth loses whole layers (some twenty levels).
    int32_t worst = 0;
    for (size_t i = 0; i < uncached.size(); ++i)
        worst = std::max(worst, std::abs(uncached[i] - player->canvas.Bits()[i]));
    EXPECT_LE(worst, 6);
}

// A cached object with an opaque background under a plain matrix keeps opaque bits; in render
// mode 2 every surface keeps alpha, so its bits are made again with alpha, and back.
TEST_F(CachedDisplaySurfaceTest, RenderModeTwoGivesEverySurfaceAlpha) {
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
    surface->SetCacheAsBitmap(sprite, true);
    surface->SetOpaqueBackground(sprite, true, 0x336699);
    // The next pass draws the whole stage (the player has no view to be told of the mode).
    const auto format = [&] {
        player->GetDisplayList()->InvalidateStage();
        player->UpdateScreen(player->GetDisplayList());
        return surface->Surface().bits != nullptr ? surface->Surface().bits->PixelFormat() : -1;
    };
    EXPECT_EQ(format(), 0);
    player->SetRenderMode(CorePlayer::kRenderModeGpu);
    EXPECT_EQ(format(), Canvas::kFormatPremultipliedAlpha);
    player->SetRenderMode(0);
    EXPECT_EQ(format(), 0);
}

TEST_F(CachedDisplaySurfaceTest, PixelsAreRedrawnOnlyWhenTheSubtreeOrTheFiltersChange) {
    FilterList filters;
    ReadFilters({Blur(6, 1)}, &filters);
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
    surface->SetFilters(sprite, filters);
    player->UpdateScreen(player->GetDisplayList());
    ASSERT_EQ(surface->Redraws(), 1);

    // Nothing changed: nothing is drawn.
    SRECT drawn;
    EXPECT_FALSE(player->renderer.UpdateScreen(&player->canvas, kBackground, &drawn));
    EXPECT_EQ(surface->Redraws(), 1);

    // The rectangle above moves over the blur: the cached pixels are drawn again unchanged.
    above->m_matrix = Translate((kAboveX - 10) * 20, kAboveY * 20);
    above->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 1);
    above->m_matrix = Translate(kAboveX * 20, kAboveY * 20);
    above->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 1);
    EXPECT_GE(Compare(filters, "unchanged-cache").psnr, 38.0);

    // A child of the sprite changes: its pixels are made again.
    sprite->m_bottomChild->m_matrix = Translate(40, 0);
    sprite->m_bottomChild->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 2);
    sprite->m_bottomChild->m_matrix = Translate(0, 0);
    sprite->m_bottomChild->Modify(SObject::kChangedDrawing);

    // Other filters: made again, and the wider shadow is dirtied and drawn whole.
    FilterList wider;
    ReadFilters({Blur(12, 2)}, &wider);
    surface->SetFilters(sprite, wider);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 3);
    EXPECT_GE(Compare(wider, "refiltered").psnr, 38.0);

    // Half the alpha: the shadow fades with the sprite, the filters run again over the same bits.
    const int32_t refilters = surface->Refilters();
    sprite->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    sprite->m_cxform.aMul = 128;
    sprite->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Refilters(), refilters + 1);
    EXPECT_GE(Compare(wider, "half-alpha", 0.5).psnr, 38.0);
    EXPECT_LT(Compare(wider, "half-alpha-as-opaque").psnr, 30.0);
    sprite->m_cxform = ColorTransformRecord();
    sprite->Modify(SObject::kChangedDrawing);

    // Without its surface the sprite draws the usual way, its shadow gone.
    CachedDisplaySurface::Detach(sprite);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_GE(Compare(FilterList(), "detached").psnr, 40.0);
}

// A cached object moved by whole pixels (as script's _x and _y move it) shows the pixels it has,
// exactly where drawing them anew puts them; a move by part of a pixel shows them where the
// snapped bounds go; a change inside, or a scale, draws them again.
TEST_F(CachedDisplaySurfaceTest, AMoveAloneKeepsThePixels) {
    constexpr int32_t kXProperty = 0, kYProperty = 1;
    auto pixels = [&] {
        const MemoryCanvas& c = player->canvas;
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < c.Height(); ++y)
            for (int32_t x = 0; x < c.Width(); ++x) out.push_back(c.Pixel(x, y));
        return out;
    };
    FilterList filters;
    ReadFilters({DropShadow(0xC0000000u, 6)}, &filters);
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
    surface->SetFilters(sprite, filters);
    player->UpdateScreen(player->GetDisplayList());
    ASSERT_EQ(surface->Redraws(), 1);

    player->SetDisplayProperty(sprite, kXProperty, kSpriteX - 7);
    player->SetDisplayProperty(sprite, kYProperty, kSpriteY + 4);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 1);
    EXPECT_EQ(surface->PixelMoves(), 1);
    const std::vector<uint32_t> moved = pixels();
    sprite->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 2);
    EXPECT_EQ(pixels(), moved);

    // Back where it was, the scene is cairo's again.
    player->SetDisplayProperty(sprite, kXProperty, kSpriteX);
    player->SetDisplayProperty(sprite, kYProperty, kSpriteY);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 2);
    EXPECT_EQ(surface->PixelMoves(), 2);
    EXPECT_GE(Compare(filters, "moved-back").psnr, 38.0);

    // Moved while a child changed: drawn again.
    player->SetDisplayProperty(sprite, kXProperty, kSpriteX + 3);
    sprite->m_bottomChild->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 3);
    EXPECT_EQ(surface->PixelMoves(), 2);

    // Part of a pixel: the pixels are shown again where the snapped bounds put them, and the next
    // change inside draws them all again (parts drawn at the new phase would not meet the rest).
    const int32_t aa = player->GetDisplayList()->m_antialiasFactor;
    ASSERT_GT(aa, 1);
    player->SetDisplayProperty(sprite, kXProperty, kSpriteX + 3 + 1.0 / aa);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 3);
    EXPECT_EQ(surface->PixelMoves(), 3);
    const std::vector<uint32_t> kept = pixels();
    const int32_t partial = surface->PartialRedraws();
    sprite->m_bottomChild->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 4);
    EXPECT_EQ(surface->PartialRedraws(), partial);
    // The kept pixels stood within the quarter pixel of the redrawn ones: only the antialiased
    // edges differ, by about a quarter of their coverage.
    const std::vector<uint32_t> redrawn = pixels();
    int32_t worst = 0;
    for (size_t i = 0; i < kept.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst =
                std::max(worst, std::abs(int32_t((kept[i] >> shift) & 0xFF) - int32_t((redrawn[i] >> shift) & 0xFF)));
    EXPECT_LE(worst, 80);

    // Scaled: drawn again.
    constexpr int32_t kXScaleProperty = 2;
    player->SetDisplayProperty(sprite, kXScaleProperty, 150);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 5);
    EXPECT_EQ(surface->PixelMoves(), 3);
}

// A timeline's move that gives a matrix alone keeps the pixels as script's does.
TEST_F(CachedDisplaySurfaceTest, ATimelineMoveAloneKeepsThePixels) {
    Start(1, false, true);
    FilterList filters;
    ReadFilters({DropShadow(0xC0000000u, 6)}, &filters);
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
    surface->SetFilters(sprite, filters);
    player->UpdateScreen(player->GetDisplayList());
    player->RootMovie()->AdvanceFrame();
    ASSERT_EQ(sprite->m_matrix.tx, (kSpriteX + kTweenDx) * 20);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 1);
    EXPECT_EQ(surface->PixelMoves(), 1);
}

// The stage drawn into a bitmap (as bitmap data's draw does) keeps its objects' filters, nested
// surfaces and the draw's scale included, and leaves the stage's own surfaces as they were.
TEST_F(CachedDisplaySurfaceTest, ObjectsDrawnIntoBitmapsKeepTheirFilters) {
    struct Case {
        const char* name;
        std::vector<DwzFilter> inner;  // on the sprite's shape
        std::vector<DwzFilter> outer;  // on the sprite
        int32_t scale;
    };
    const Case cases[] = {
        {"draw-blur", {}, {Blur(8, 1)}, 1},
        {"draw-shadow-then-blur", {}, {DropShadow(0xFF008000u, 4), Blur(3, 2)}, 1},
        {"draw-nested", {Blur(10, 2)}, {DropShadow(0xFF000080u, 5)}, 1},
        {"draw-scaled", {}, {DropShadow(0xC0000000u, 6), Blur(4, 1)}, 2},
    };
    SObject* shape = sprite->m_bottomChild;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterList inner, outer, both;
        ReadFilters(c.inner, &inner);
        ReadFilters(c.outer, &outer);
        std::vector<DwzFilter> all = c.inner;
        all.insert(all.end(), c.outer.begin(), c.outer.end());
        ReadFilters(all, &both);
        if (inner.count > 0) CachedDisplaySurface::Attach(shape)->SetFilters(shape, inner);
        CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
        surface->SetFilters(sprite, outer);
        player->UpdateScreen(player->GetDisplayList());
        const int32_t redraws = surface->Redraws();
        const SRECT area = surface->AreaPixels();

        const int32_t width = kWidth * c.scale, height = kHeight * c.scale;
        std::unique_ptr<PixelCanvas> bitmap = PixelCanvas::Create(width, height, Canvas::kFormatPremultipliedAlpha);
        ASSERT_NE(bitmap, nullptr);
        for (int32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bitmap->BaseBits() + static_cast<size_t>(y) * bitmap->RowBytes());
            std::fill(row, row + width, 0xFF000000u | kBackground);
        }
        DrawIntoCanvas how;
        how.matrix.kind = GeomMatrix::kFloat;
        how.matrix.Set(c.scale, 0, 0, c.scale, 0, 0);
        how.clip = bitmap->Bounds();
        how.factor = player->GetDisplayList()->m_antialiasFactor;
        ASSERT_TRUE(DrawNodeIntoCanvas(player->GetDisplayList()->Root(), bitmap.get(), how));

        MemoryCanvas drawn;
        ASSERT_TRUE(drawn.Allocate(width, height));
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(drawn.Bits() + static_cast<size_t>(y) * drawn.RowBytes(),
                        bitmap->BaseBits() + static_cast<size_t>(y) * bitmap->RowBytes(),
                        static_cast<size_t>(width) * 4);
        cairo_surface_t* expected = ExpectedScene(both, 1.0, c.scale);
        const FrameComparison cmp = CompareWithCairo(drawn, expected);
        KeepImagesBelow(38, cmp, drawn, expected, c.name);
        cairo_surface_destroy(expected);
        EXPECT_GE(cmp.psnr, 38.0);
        EXPECT_GE(cmp.closeShare, 0.97);
        cairo_surface_t* unfiltered = ExpectedScene(FilterList(), 1.0, c.scale);
        EXPECT_LT(CompareWithCairo(drawn, unfiltered).psnr, 30.0);
        cairo_surface_destroy(unfiltered);

        // The stage's surface kept its pixels and place: the next pass has nothing to draw.
        EXPECT_EQ(surface->Redraws(), redraws);
        EXPECT_TRUE(surface->AreaPixels() == area);
        EXPECT_FALSE(player->renderer.UpdateScreen(&player->canvas, kBackground));
        CachedDisplaySurface::Detach(sprite);
        CachedDisplaySurface::Detach(shape);
        player->UpdateScreen(player->GetDisplayList());
    }
}

// A change inside a cached sprite draws only the changed pixels into its surface again, and only
// where the filters spread them on the stage; the frame is the one a whole redraw gives.
TEST_F(CachedDisplaySurfaceTest, AChangeInsideASurfaceRedrawsOnlyItsPixels) {
    Start(1, true);
    ASSERT_NE(sprite, nullptr);
    struct Case {
        const char* name;
        bool innerSurface;  // the small rectangle drawn through a blur of its own
        void (*change)(SObject* sprite, SObject* small);
        bool partial;  // false: the sprite itself changed, all of it is drawn again
    };
    const Case cases[] = {
        {"move", false,
         [](SObject*, SObject* small) {
             small->m_matrix = Translate((kSmallX[0] + 3) * 20, (kSmallY[0] + 2) * 20 + 7);
             small->Modify(SObject::kChangedDrawing);
         },
         true},
        {"colour", false,
         [](SObject*, SObject* small) {
             small->m_cxform.kind = ColorTransformRecord::kHasMultiply | ColorTransformRecord::kHasAdd;
             small->m_cxform.rMul = 64;
             small->m_cxform.bAdd = 120;
             small->m_cxform.aMul = 160;
             small->Modify(SObject::kChangedDrawing);
         },
         true},
        {"hide", false,
         [](SObject*, SObject* small) {
             small->m_flags &= ~SObject::kVisible;
             small->Modify(SObject::kChangedDrawing);
         },
         true},
        {"inner-surface", true,
         [](SObject*, SObject* small) {
             small->m_matrix = Translate((kSmallX[0] + 1) * 20, kSmallY[0] * 20);
             small->Modify(SObject::kChangedDrawing);
         },
         true},
        {"removed", false, [](SObject* sprite, SObject*) { sprite->GetDisplayList()->RemoveObject(sprite, 3); }, false},
    };
    FilterList chain, single, innerFilters;
    ReadFilters({DropShadow(0xC0000080u, 4), Blur(3, 1)}, &chain);
    // One filter runs again over the changed part only.
    ReadFilters({DropShadow(0xC0000080u, 4)}, &single);
    ReadFilters({Blur(4, 1)}, &innerFilters);
    for (const FilterList* list : {&chain, &single})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(list == &single ? "one filter" : "two filters");
            const FilterList& filters = *list;
            Start(1, true);
            SObject* small = sprite->FindChild(2);
            ASSERT_NE(small, nullptr);
            if (c.innerSurface) CachedDisplaySurface::Attach(small)->SetFilters(small, innerFilters);
            CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
            surface->SetFilters(sprite, filters);
            player->UpdateScreen(player->GetDisplayList());
            ASSERT_EQ(surface->Redraws(), 1);
            const SRECT content = surface->ContentPixels(), area = surface->AreaPixels();

            c.change(sprite, small);
            SRECT drawn;
            ASSERT_TRUE(player->renderer.UpdateScreen(&player->canvas, kBackground, &drawn));
            if (c.partial) {
                EXPECT_EQ(surface->Redraws(), 1);
                EXPECT_EQ(surface->PartialRedraws(), 1);
                EXPECT_EQ(surface->PartialRefilters(), list == &single ? 1 : 0);
                const SRECT part = surface->LastPartPixels();
                // Around the small rectangle, never the whole sprite; the stage only where the filters
                // carry the change.
                EXPECT_LE((part.xmax - part.xmin) * (part.ymax - part.ymin),
                          (content.xmax - content.xmin) * (content.ymax - content.ymin) / 4);
                EXPECT_LT((drawn.xmax - drawn.xmin) * (drawn.ymax - drawn.ymin),
                          (area.xmax - area.xmin) * (area.ymax - area.ymin));
            } else {
                EXPECT_EQ(surface->Redraws(), 2);
            }
            const std::vector<uint8_t> partly(player->canvas.Bits(),
                                              player->canvas.Bits() + player->canvas.RowBytes() * kHeight);

            // The same frame drawn whole: the surface forgets its pixels and the stage is drawn again.
            surface->SetFilters(sprite, filters);
            player->GetDisplayList()->InvalidateStage();
            player->UpdateScreen(player->GetDisplayList());
            EXPECT_EQ(surface->Redraws(), c.partial ? 2 : 3);
            int32_t worst = 0;
            for (size_t i = 0; i < partly.size(); ++i)
                worst = std::max(worst, std::abs(partly[i] - player->canvas.Bits()[i]));
            EXPECT_EQ(worst, 0);
        }
}

// A part changed after the memory cache took the surface's pixels is drawn whole; bits that cannot
// be made leave the surface drawing the usual way, said in the trace.
TEST_F(CachedDisplaySurfaceTest, APartWithoutBitsIsDrawnWholeAndFailedBitsAreTraced) {
    FilterList filters;
    ReadFilters({DropShadow(0xC0000080u, 4)}, &filters);
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    Start(1, true);
    SObject* small = sprite->FindChild(2);
    ASSERT_NE(small, nullptr);
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
    surface->SetFilters(sprite, filters);
    player->UpdateScreen(player->GetDisplayList());
    ASSERT_EQ(surface->Redraws(), 1);
    surface->PurgePixels(false);
    small->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    small->m_cxform.rMul = 64;
    small->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 2);
    EXPECT_EQ(surface->PartialRedraws(), 0);
    const std::vector<uint8_t> partly(player->canvas.Bits(),
                                      player->canvas.Bits() + player->canvas.RowBytes() * kHeight);
    surface->SetFilters(sprite, filters);
    player->GetDisplayList()->InvalidateStage();
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_TRUE(std::equal(partly.begin(), partly.end(), player->canvas.Bits()));

    // No canvas for the bits: the surface gives up on them for good.
    lines.clear();
    CachedDisplaySurface::Detach(sprite);
    surface = CachedDisplaySurface::Attach(sprite);
    surface->SetFilters(sprite, filters);
    const_cast<RenderSurface&>(surface->Surface()).makeCanvas = [](int32_t, int32_t, int32_t, uint32_t) {
        return std::unique_ptr<PixelCanvas>();
    };
    player->GetDisplayList()->InvalidateStage();
    player->UpdateScreen(player->GetDisplayList());
    SetPlayerTraceObserver(nullptr);
    EXPECT_TRUE(surface->Surface().bitsFailed);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "FAILED to create surface bits\n");
    EXPECT_EQ(lines[1].rfind("AllocateBitmaps for surface=0x", 0), 0u);
    EXPECT_NE(lines[1].find(" failed to create the src bits\n"), std::string::npos);
}

// The memory cache counts a surface's pixels and may take them: the next pass that needs them
// draws or filters again, and the stage looks the same.
TEST_F(CachedDisplaySurfaceTest, TheMemoryCacheTakesSurfacePixelsThatAreDrawnAgain) {
    FilterList filters;
    ReadFilters({Blur(6, 1)}, &filters);
    PurgeableCache cache;
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(sprite);
    surface->SetPurgeableCache(&cache);
    surface->SetFilters(sprite, filters);
    player->UpdateScreen(player->GetDisplayList());
    const SRECT content = surface->ContentPixels(), area = surface->AreaPixels();
    EXPECT_EQ(cache.CategoryBytes(SurfaceCacheEntry::kCategoryBits),
              int64_t{content.xmax - content.xmin} * (content.ymax - content.ymin) * 4);
    EXPECT_EQ(cache.CategoryBytes(SurfaceCacheEntry::kCategoryFilteredBits),
              int64_t{area.xmax - area.xmin} * (area.ymax - area.ymin) * 4);

    // While the surface is being updated nothing is taken, and what it holds stays counted.
    const int64_t held = cache.TotalBytes();
    const_cast<RenderSurface&>(surface->Surface()).inUpdate = true;
    EXPECT_FALSE(surface->BitsEntry().CanPurge());
    cache.m_limit = 0;
    EXPECT_FALSE(cache.MakeRoom(0, nullptr));
    EXPECT_NE(surface->Surface().bits, nullptr);
    EXPECT_EQ(cache.TotalBytes(), held);
    cache.m_limit = INT64_MAX;
    const_cast<RenderSurface&>(surface->Surface()).inUpdate = false;
    EXPECT_TRUE(surface->BitsEntry().CanPurge());

    // Losing the filtered pixels alone marks the surface purged as well.
    EXPECT_FALSE(surface->Surface().bitsPurged);
    const_cast<SurfaceCacheEntry&>(surface->FilteredBitsEntry()).Purge();
    EXPECT_EQ(surface->Surface().filtBits, nullptr);
    EXPECT_NE(surface->Surface().bits, nullptr);
    EXPECT_TRUE(surface->Surface().bitsPurged);

    // Room for nothing: both go; an unchanged stage needs neither.
    cache.m_limit = 0;
    EXPECT_TRUE(cache.MakeRoom(0, nullptr));
    EXPECT_EQ(surface->Surface().bits, nullptr);
    EXPECT_EQ(surface->Surface().filtBits, nullptr);
    EXPECT_EQ(cache.TotalBytes(), 0);
    player->GetDisplayList()->InvalidateStage();
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 1);
    EXPECT_GE(Compare(filters, "purged-unchanged").psnr, 38.0);

    // A new colour transform filters again: the bits are drawn first.
    cache.m_limit = INT64_MAX;
    sprite->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    sprite->m_cxform.aMul = 128;
    sprite->Modify(SObject::kChangedDrawing);
    player->UpdateScreen(player->GetDisplayList());
    EXPECT_EQ(surface->Redraws(), 2);
    EXPECT_GE(Compare(filters, "purged-half-alpha", 0.5).psnr, 38.0);
    EXPECT_GT(cache.CategoryBytes(SurfaceCacheEntry::kCategoryBits), 0);

    // Restores are never asked for; they are only reported.
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    const_cast<SurfaceCacheEntry&>(surface->BitsEntry()).Restore();
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(lines.size(), 1u);
    CachedDisplaySurface::Detach(sprite);
    EXPECT_EQ(cache.TotalBytes(), 0);
}

}  // namespace

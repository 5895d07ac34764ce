#pragma once
// The shadow scene both engines' movie tests play: a sprite placed with a drop shadow and once
// with its cache flag, made by the movie writer; cairo's drawing of it; the player started and
// its stage drawn.
#include "SurfaceTestSupport.h"

#include <cairo.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzPlacedScene.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GCHeap.h"

namespace shadowscene {

constexpr int32_t kWidth = 100, kHeight = 80;
constexpr uint32_t kBackground = 0xFFFFFF;
constexpr uint32_t kBodyColor = 0xFF2060C0u;
constexpr int32_t kBodyW = 30, kBodyH = 20;
constexpr int32_t kShadowedX = 15, kShadowedY = 12;
constexpr int32_t kCachedX = 55, kCachedY = 45;
constexpr uint16_t kBodyShape = 1, kSprite = 2;
constexpr int32_t kShadowDistance = 7;

inline std::vector<DwzFilter> ShadowFilters() { return {DwzDropShadowFilter(0xC0000000u, kShadowDistance)}; }

inline GeomMatrix At(int32_t x, int32_t y) {
    GeomMatrix m;
    m.a = 0x10000, m.d = 0x10000, m.tx = x * 20, m.ty = y * 20;
    return m;
}

// A sprite of one rectangle placed twice: "shadowed" with a drop shadow, "cached" with its cache
// flag; frame code (when given) runs in frame 1 after the placements.
inline std::vector<uint8_t> ShadowMovie(bool script, const std::function<void(DwzWriter&)>& frameCode) {
    DwzWriter movie(script ? 12 : 10, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(script ? kDwzAttrScriptVM : 0);
    movie.SetBackgroundColor(kBackground);
    DwzShapeWriter body = DwzFilledRect(kBodyW * 20, kBodyH * 20, kBodyColor);
    movie.DefineShape(kTagDefineShape3, kBodyShape, SRECT{0, kBodyW * 20, 0, kBodyH * 20}, body);
    DwzWriter sprite(10, SRECT{}, 0);
    DwzPlacement inner;
    inner.depth = 1;
    inner.id = kBodyShape;
    inner.matrix = At(0, 0);
    sprite.PlaceObject2(inner);
    sprite.ShowFrame();
    movie.DefineSprite(kSprite, sprite);
    DwzPlacement shadowed;
    shadowed.depth = 1;
    shadowed.id = kSprite;
    shadowed.matrix = At(kShadowedX, kShadowedY);
    shadowed.name = "shadowed";
    shadowed.filters = ShadowFilters();
    movie.PlaceObject2(shadowed);
    DwzPlacement cached;
    cached.depth = 2;
    cached.id = kSprite;
    cached.matrix = At(kCachedX, kCachedY);
    cached.name = "cached";
    cached.cacheAsBitmap = true;
    movie.PlaceObject2(cached);
    if (frameCode) frameCode(movie);
    movie.ShowFrame();
    return movie.Finish(false);
}

// The scene as it should show: the shadowed sprite drawn alone by cairo and run through the
// placed filters, then the cached one as it is.
inline cairo_surface_t* ExpectedStage(bool filtered) {
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(layer);
    CairoRect(cr, kShadowedX, kShadowedY, kBodyW, kBodyH, kBodyColor);
    cairo_destroy(cr);
    FilterList filters;
    if (filtered) ReadFilters(ShadowFilters(), &filters);
    SPOINT where;
    std::unique_ptr<PixelCanvas> keep;
    cairo_surface_t* shown = FilterCairoImage(layer, filters, FilterScale{1, 1}, &where, &keep);
    cairo_surface_t* stage = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cr = cairo_create(stage);
    CairoRect(cr, 0, 0, kWidth, kHeight, 0xFF000000u | kBackground);
    cairo_set_source_surface(cr, shown, where.x, where.y);
    cairo_paint(cr);
    CairoRect(cr, kCachedX, kCachedY, kBodyW, kBodyH, kBodyColor);
    cairo_destroy(cr);
    cairo_surface_destroy(shown);
    cairo_surface_destroy(layer);
    cairo_surface_flush(stage);
    return stage;
}

// The drawn stage beside cairo's: close to the filtered scene and far from the unfiltered one.
inline void ExpectFilteredStage(const MemoryCanvas& canvas, const std::string& name) {
    cairo_surface_t* expected = ExpectedStage(true);
    const FrameComparison cmp = CompareWithCairo(canvas, expected);
    KeepImagesBelow(40, cmp, canvas, expected, name);
    cairo_surface_destroy(expected);
    EXPECT_GE(cmp.psnr, 40.0);
    EXPECT_GE(cmp.closeShare, 0.98);
    cairo_surface_t* bare = ExpectedStage(false);
    EXPECT_LT(CompareWithCairo(canvas, bare).psnr, 32.0);
    cairo_surface_destroy(bare);
}

struct Heap {
    Heap() {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            owns = true;
        }
    }
    ~Heap() {
        if (owns) zvm::GCHeap::destroy();
    }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    bool owns = false;
};

// Loads the movie whole into the player, shows its first frame and draws the stage.
inline void StartAndDraw(CorePlayer* player, const std::vector<uint8_t>& bytes, MemoryCanvas* canvas) {
    ScriptPlayer* movie = player->RootMovie();
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    DisplayList* display = player->GetDisplayList();
    display->SetCamera(movie->FrameRect(), SRECT{0, kWidth, 0, kHeight}, 2, DisplayList::kShowAll);
    player->timelineStarted = true;
    player->OnMovieStart();
    player->DoPlay(true);
    ASSERT_TRUE(canvas->Allocate(kWidth, kHeight));
    DisplayRenderer renderer(display);
    (void)renderer.UpdateScreen(canvas, kBackground);
}

// The placed object of that name, wherever the engine roots its main timeline.
inline const SObject* Placed(const SObject* under, const char* name, int32_t nesting = 0) {
    for (const SObject* c = under->m_bottomChild; c != nullptr && nesting < 4; c = c->m_above) {
        if (c->m_name != nullptr && std::strcmp(c->m_name, name) == 0) return c;
        if (const SObject* found = Placed(c, name, nesting + 1)) return found;
    }
    return nullptr;
}

inline void ExpectPlacedSurfaces(CorePlayer* player) {
    const SObject* shadowed = Placed(player->GetDisplayList()->Root(), "shadowed");
    const SObject* cached = Placed(player->GetDisplayList()->Root(), "cached");
    ASSERT_NE(shadowed, nullptr);
    ASSERT_NE(cached, nullptr);
    ASSERT_NE(shadowed->m_cachedSurface, nullptr);
    ASSERT_NE(cached->m_cachedSurface, nullptr);
    FilterList filters;
    ReadFilters(ShadowFilters(), &filters);
    const auto* surface = static_cast<const CachedDisplaySurface*>(shadowed->m_cachedSurface);
    EXPECT_TRUE(FilterList::Equals(surface->Surface().filters, filters));
    const auto* cachedSurface = static_cast<const CachedDisplaySurface*>(cached->m_cachedSurface);
    EXPECT_NE(cachedSurface->Surface().reasons & RenderSurface::kReasonCacheAsBitmap, 0u);
    EXPECT_EQ(cachedSurface->Redraws(), 1);
}

}  // namespace shadowscene

// Filters, blend modes and cache-as-bitmap given by the movie's own placement tags: a movie made
// by the movie writer plays through the player, and each frame is compared with cairo's drawing
// of the scene with the same filters run over cairo's drawing of the sprite.
#include "SurfaceTestSupport.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/raster/testing/MemoryHardwareSurface.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzPlacedScene.h"
#include "dwz/DwzScenes.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

using S = DwzPlacedFilters;

// The frame as it should show: the rectangle under, the sprite alone on a transparent layer run
// through the filters and multiplied onto what lies below, then the cached sprite as it is.
cairo_surface_t* ExpectedFrame(int32_t frame, const FilterList& filters) {
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, S::kWidth, S::kHeight);
    cairo_t* cr = cairo_create(layer);
    CairoRect(cr, S::kFilteredX[frame], S::kFilteredY[frame], S::kBodyW, S::kBodyH, S::kBodyColor);
    cairo_destroy(cr);
    SPOINT where;
    std::unique_ptr<PixelCanvas> keep;
    cairo_surface_t* filtered = FilterCairoImage(layer, filters, FilterScale{1, 1}, &where, &keep);
    cairo_surface_t* scene = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, S::kWidth, S::kHeight);
    cr = cairo_create(scene);
    CairoRect(cr, 0, 0, S::kWidth, S::kHeight, 0xFF000000u | S::kBackground);
    CairoRect(cr, S::kUnderX, S::kUnderY, S::kUnderW, S::kUnderH, S::kUnderColor);
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    cairo_set_source_surface(cr, filtered, where.x, where.y);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (frame < 3) CairoRect(cr, S::kCachedX, S::kCachedY, S::kBodyW, S::kBodyH, S::kBodyColor);
    cairo_destroy(cr);
    cairo_surface_destroy(filtered);
    cairo_surface_destroy(layer);
    cairo_surface_flush(scene);
    return scene;
}

class PlacedSurfaceTest : public ::testing::Test {
protected:
    // Plays frame 0 of the movie, with the placements' surface settings or without.
    void Load(bool withSurfaces) {
        // What making an engine's player installs; this bare player asks for it itself.
        if (withSurfaces)
            InstallCachedSurfaceHooks();
        else
            CachedDisplaySurface::UninstallPlacementSettings();
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig());
        player = std::make_unique<RenderingPlayer>(m_gc.get(), S::kBackground);
        bytes = MakeDwzScene("placed-filters", false);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        ASSERT_TRUE(player->canvas.Allocate(S::kWidth, S::kHeight));
        player->GetDisplayList()->SetCamera(movie->FrameRect(), SRECT{0, S::kWidth, 0, S::kHeight}, 2,
                                            DisplayList::kShowAll);
        player->timelineStarted = true;
        player->OnMovieStart();
    }
    void TearDown() override {
        player.reset();
        m_gc.reset();
        if (m_ownsHeap) zvm::GCHeap::destroy();
        CachedDisplaySurface::InstallPlacementSettings();
    }
    SObject* At(int32_t depth) const { return player->GetDisplayList()->Root()->FindChild(depth); }
    static const CachedDisplaySurface* SurfaceOf(const SObject* object) {
        return static_cast<const CachedDisplaySurface*>(object->m_cachedSurface);
    }
    FrameComparison Compare(int32_t frame, const FilterList& filters, const std::string& name) {
        cairo_surface_t* expected = ExpectedFrame(frame, filters);
        const FrameComparison cmp = CompareWithCairo(player->canvas, expected);
        KeepImagesBelow(40, cmp, player->canvas, expected, name);
        cairo_surface_destroy(expected);
        return cmp;
    }

    std::vector<uint8_t> bytes;
    std::unique_ptr<RenderingPlayer> player;

private:
    bool m_ownsHeap = false;
    std::unique_ptr<zvm::GC> m_gc;
};

TEST_F(PlacedSurfaceTest, PlacementTagsFilterBlendAndCacheTheirObjects) {
    Load(true);
    FilterList first, second;
    ReadFilters(S::FirstFilters(), &first);
    ReadFilters(S::SecondFilters(), &second);
    const FilterList* expected[] = {&first, &second, &second, nullptr};
    ScriptPlayer* movie = player->RootMovie();
    for (int32_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        if (frame > 0) movie->AdvanceFrame();
        ASSERT_EQ(movie->CurrentFrame(), frame);
        player->UpdateScreen(player->GetDisplayList());
        SObject* filtered = At(S::kFilteredDepth);
        SObject* cached = At(S::kCachedDepth);
        ASSERT_NE(filtered, nullptr);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(filtered->m_blendMode, S::kMultiply);
        const CachedDisplaySurface* surface = SurfaceOf(filtered);
        ASSERT_NE(surface, nullptr);
        const FilterList none;
        const FilterList& filters = expected[frame] != nullptr ? *expected[frame] : none;
        EXPECT_TRUE(FilterList::Equals(surface->Surface().filters, filters));
        const FrameComparison cmp = Compare(frame, filters, "placed-" + std::to_string(frame));
        EXPECT_GE(cmp.psnr, 40.0);
        EXPECT_GE(cmp.closeShare, 0.98);
        // The scene without the filters is far from what was drawn.
        if (frame < 3) EXPECT_LT(Compare(frame, none, "placed-unfiltered-" + std::to_string(frame)).psnr, 32.0);
        // The cached sprite: a surface made by its flag, which goes on drawing as uncached.
        const bool cachedOn = frame < 2;
        ASSERT_NE(SurfaceOf(cached), nullptr);
        EXPECT_EQ((SurfaceOf(cached)->Surface().reasons & RenderSurface::kReasonCacheAsBitmap) != 0, cachedOn);
        if (cachedOn) EXPECT_EQ(SurfaceOf(cached)->Redraws(), 1);
        EXPECT_EQ((cached->m_flags & SObject::kVisible) != 0, frame < 3);
    }
}

std::unique_ptr<HardwareSurface> MakeMemoryCopy(int32_t width, int32_t height) {
    auto copy = std::make_unique<MemoryHardwareSurface>();
    if (!copy->Allocate(width, height)) return nullptr;
    return copy;
}

std::vector<uint32_t> PixelsOf(const MemoryCanvas& canvas) {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < canvas.Height(); ++y)
        for (int32_t x = 0; x < canvas.Width(); ++x) pixels.push_back(canvas.Pixel(x, y));
    return pixels;
}

// The largest channel difference between a surface's drawn pixels and its hardware copy (the copy
// covers the target from (0, 0); the pixels start at the content's corner).
int32_t CopyDifference(const CachedDisplaySurface& surface, int32_t* compared) {
    const auto* copy = static_cast<const MemoryHardwareSurface*>(surface.HardwareCopy());
    const PixelCanvas* bits = surface.Surface().bits.get();
    const SRECT content = surface.ContentPixels();
    *compared = 0;
    if (copy == nullptr || bits == nullptr) return 255;
    int32_t worst = 0;
    for (int32_t y = content.ymin; y < content.ymax; ++y)
        for (int32_t x = content.xmin; x < content.xmax; ++x) {
            uint32_t drawn;
            std::memcpy(&drawn,
                        bits->BaseBits() + int64_t{y - content.ymin} * bits->RowBytes() + int64_t{x - content.xmin} * 4,
                        4);
            const uint32_t held = copy->Pixels().Pixel(x, y);
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int32_t((drawn >> shift) & 0xFF) - int32_t((held >> shift) & 0xFF)));
            ++*compared;
        }
    return worst;
}

// With a maker of hardware copies, each cached surface's drawing also goes through the
// rasterizer's flush to a hardware surface: the copy holds the surface's pixels within 1 level
// (here a memory surface; the GL one is held against it in the GL back-end's tests), and the
// stage shows exactly what it shows without copies.
TEST_F(PlacedSurfaceTest, HardwareCopiesOfCachedSurfacesHoldTheirPixels) {
    std::vector<std::vector<uint32_t>> withoutCopies;
    Load(true);
    for (int32_t frame = 0; frame < 3; ++frame) {
        if (frame > 0) player->RootMovie()->AdvanceFrame();
        player->UpdateScreen(player->GetDisplayList());
        withoutCopies.push_back(PixelsOf(player->canvas));
    }
    player.reset();
    CachedDisplaySurface::s_hooks.makeHardwareCopy = &MakeMemoryCopy;
    Load(true);
    int32_t surfacesCompared = 0;
    for (int32_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        if (frame > 0) player->RootMovie()->AdvanceFrame();
        player->UpdateScreen(player->GetDisplayList());
        EXPECT_TRUE(PixelsOf(player->canvas) == withoutCopies[static_cast<size_t>(frame)]);
        for (const int32_t depth : {S::kFilteredDepth, S::kCachedDepth}) {
            SObject* object = At(depth);
            ASSERT_NE(object, nullptr);
            const CachedDisplaySurface* surface = SurfaceOf(object);
            ASSERT_NE(surface, nullptr);
            if (surface->Surface().bits == nullptr) continue;
            int32_t compared = 0;
            EXPECT_LE(CopyDifference(*surface, &compared), 1) << "depth " << depth;
            EXPECT_GT(compared, 0) << "depth " << depth;
            ++surfacesCompared;
        }
    }
    CachedDisplaySurface::s_hooks.makeHardwareCopy = nullptr;
    EXPECT_GE(surfacesCompared, 4) << "the filtered and the cached sprite in the frames that cache them";
}

// Without the cached surfaces' library the same tags still place their objects, blend modes and
// visibility; the filters are not drawn and nothing is kept of them.
TEST_F(PlacedSurfaceTest, WithoutSurfacesThePlacementsStillPlace) {
    Load(false);
    player->UpdateScreen(player->GetDisplayList());
    ASSERT_NE(At(S::kFilteredDepth), nullptr);
    EXPECT_EQ(At(S::kFilteredDepth)->m_blendMode, S::kMultiply);
    EXPECT_EQ(At(S::kFilteredDepth)->m_cachedSurface, nullptr);
}

}  // namespace

// Filters, blend modes and cache-as-bitmap given by the movie's own placement tags: a movie made
// by the movie writer plays through the player, and each frame is compared with cairo's drawing
// of the scene with the same filters run over cairo's drawing of the sprite.
#include "SurfaceTestSupport.h"

#include <cairo.h>
#include <memory>
#include <string>
#include <vector>

#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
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

// Masks of objects drawn through surfaces: a movie made by the movie writer places a sprite of two
// rectangles and, above it, a mask sprite of an opaque and a half-transparent rectangle. A mask
// with pixels of its own (cached, filtered) acts by its alpha, soft edges and all; a mask drawn
// the usual way clips by its outlines. Each frame beside cairo masking or clipping the same layers.
#include "SurfaceTestSupport.h"

#include <cairo.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/QuadCurve.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kWidth = 100, kHeight = 80;  // pixels
constexpr uint32_t kStage = 0xFFFFFF;
struct Box {
    int32_t x, y, w, h;
    uint32_t argb;
};
// The masked sprite's rectangles and the mask's, in stage pixels (the sprites stand at 0, 0).
constexpr Box kMasked[2] = {{20, 20, 40, 30, 0xFF2040C0u}, {45, 35, 25, 25, 0xFFC02020u}};
constexpr Box kMask[2] = {{15, 15, 30, 20, 0xFF000000u}, {45, 30, 30, 25, 0x80000000u}};

std::vector<uint8_t> MaskMovie() {
    DwzWriter movie(10, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    movie.SetBackgroundColor(kStage);
    uint16_t id = 1;
    for (const Box* boxes : {kMasked, kMask}) {
        DwzWriter sprite(10, SRECT{}, 0);
        for (int32_t i = 0; i < 2; ++i) {
            DwzShapeWriter rect = FilledRect(boxes[i].w * 20, boxes[i].h * 20, boxes[i].argb);
            movie.DefineShape(kTagDefineShape3, id, SRECT{0, boxes[i].w * 20, 0, boxes[i].h * 20}, rect);
            GeomMatrix at = Translate(boxes[i].x * 20, boxes[i].y * 20);
            sprite.PlaceObject2(static_cast<uint16_t>(1 + i), id++, &at, nullptr, nullptr);
        }
        sprite.ShowFrame();
        movie.DefineSprite(id, sprite);
        movie.PlaceObject2(boxes == kMasked ? 1 : 2, id++, nullptr, nullptr, nullptr);
    }
    movie.ShowFrame();
    return movie.Finish(false);
}

cairo_surface_t* Layer(const Box* boxes, int32_t dx) {
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(layer);
    for (int32_t i = 0; i < 2; ++i) CairoRect(cr, boxes[i].x + dx, boxes[i].y, boxes[i].w, boxes[i].h, boxes[i].argb);
    cairo_destroy(cr);
    cairo_surface_flush(layer);
    return layer;
}

// The masked layer over the stage through the mask layer's alpha (byAlpha, through the filters),
// or clipped to the mask's rectangles. maskDx moves the mask right.
cairo_surface_t* ExpectedFrame(bool byAlpha, const FilterList& maskFilters, int32_t maskDx) {
    cairo_surface_t* masked = Layer(kMasked, 0);
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(frame);
    CairoRect(cr, 0, 0, kWidth, kHeight, 0xFF000000u | kStage);
    if (byAlpha) {
        cairo_surface_t* mask = Layer(kMask, maskDx);
        SPOINT where{0, 0};
        std::unique_ptr<PixelCanvas> keep;
        cairo_surface_t* filtered = mask;
        if (maskFilters.count > 0) filtered = FilterCairoImage(mask, maskFilters, FilterScale{1, 1}, &where, &keep);
        cairo_set_source_surface(cr, masked, 0, 0);
        cairo_mask_surface(cr, filtered, where.x, where.y);
        if (filtered != mask) cairo_surface_destroy(filtered);
        cairo_surface_destroy(mask);
    } else {
        for (const Box& b : kMask) cairo_rectangle(cr, b.x + maskDx, b.y, b.w, b.h);
        cairo_clip(cr);
        cairo_set_source_surface(cr, masked, 0, 0);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(masked);
    cairo_surface_flush(frame);
    return frame;
}

TEST(MaskThroughSurfaceTest, AMaskWithPixelsActsByItsAlphaOthersByOutline) {
    struct Case {
        const char* name;
        bool maskedCached, maskCached;
        std::vector<DwzFilter> maskFilters;
        bool byAlpha;
    };
    const Case cases[] = {
        {"both-cached", true, true, {}, true},
        {"blurred-mask", true, false, {Blur(6, 1)}, true},
        // Only one side with pixels: the mask's outlines clip.
        {"masked-cached", true, false, {}, false},
        {"mask-cached", false, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayedMovie played;
        played.Play(MaskMovie(), kWidth, kHeight, kStage);
        ASSERT_NE(played.player, nullptr);
        DisplayList* display = played.player->GetDisplayList();
        SObject* masked = display->Root()->FindChild(1);
        SObject* mask = display->Root()->FindChild(2);
        ASSERT_NE(masked, nullptr);
        ASSERT_NE(mask, nullptr);
        FilterList maskFilters;
        ReadFilters(c.maskFilters, &maskFilters);
        if (c.maskedCached) CachedDisplaySurface::Attach(masked)->SetCacheAsBitmap(masked, true);
        if (c.maskCached) CachedDisplaySurface::Attach(mask)->SetCacheAsBitmap(mask, true);
        if (maskFilters.count > 0) CachedDisplaySurface::Attach(mask)->SetFilters(mask, maskFilters);
        ASSERT_TRUE(DisplaySetters::SetMask(masked, mask));
        display->InvalidateStage();
        // The mask moves right frame by frame; each frame also equals a whole redraw.
        for (int32_t dx = 0; dx <= 6; dx += 3) {
            SCOPED_TRACE(dx);
            SObject* first = mask->FindChild(1);
            SObject* second = mask->FindChild(2);
            ASSERT_NE(first, nullptr);
            first->m_matrix = Translate((kMask[0].x + dx) * 20, kMask[0].y * 20);
            second->m_matrix = Translate((kMask[1].x + dx) * 20, kMask[1].y * 20);
            first->Modify(SObject::kChangedDrawing);
            second->Modify(SObject::kChangedDrawing);
            played.player->UpdateScreen(display);
            const MemoryCanvas& canvas = played.player->canvas;
            cairo_surface_t* expected = ExpectedFrame(c.byAlpha, maskFilters, dx);
            const FrameComparison cmp = CompareWithCairo(canvas, expected);
            KeepImagesBelow(38, cmp, canvas, expected, std::string("mask-") + c.name + "-" + std::to_string(dx));
            cairo_surface_destroy(expected);
            EXPECT_GE(cmp.psnr, 38.0);
            EXPECT_GE(cmp.closeShare, 0.98);
            // Inside the half-transparent mask rectangle over the red one: half the red kept by
            // alpha, all of it by outline.
            const uint32_t red = canvas.Pixel(kMask[1].x + dx + 10, kMask[1].y + 15) & 0xFFFFFF;
            const uint32_t want = c.byAlpha ? 0xDF8F8Fu : 0xC02020u;
            for (int32_t shift = 0; shift < 24; shift += 8)
                EXPECT_LE(std::abs(static_cast<int32_t>((red >> shift) & 0xFF) -
                                   static_cast<int32_t>((want >> shift) & 0xFF)),
                          1)
                    << std::hex << red;
            const std::vector<uint8_t> moved(canvas.Bits(), canvas.Bits() + canvas.RowBytes() * kHeight);
            masked->Modify(SObject::kChangedDrawing);
            mask->Modify(SObject::kChangedDrawing);
            display->InvalidateStage();
            played.player->UpdateScreen(display);
            int32_t worst = 0;
            for (size_t i = 0; i < moved.size(); ++i) worst = std::max(worst, std::abs(moved[i] - canvas.Bits()[i]));
            EXPECT_EQ(worst, 0);
        }
        // Unmasked, the next pass alone shows the whole layer: each surface drawn again, as a
        // redraw of everything shows it.
        ASSERT_TRUE(DisplaySetters::SetMask(masked, nullptr));
        played.player->UpdateScreen(display);
        const MemoryCanvas& canvas = played.player->canvas;
        const std::vector<uint8_t> unmasked(canvas.Bits(), canvas.Bits() + canvas.RowBytes() * kHeight);
        display->InvalidateStage();
        masked->Modify(SObject::kChangedDrawing);
        mask->Modify(SObject::kChangedDrawing);
        played.player->UpdateScreen(display);
        int32_t worst = 0;
        for (size_t i = 0; i < unmasked.size(); ++i) worst = std::max(worst, std::abs(unmasked[i] - canvas.Bits()[i]));
        EXPECT_EQ(worst, 0);
    }
}

}  // namespace

namespace {

REdge* NewLine(RFill* fill, int32_t x, int32_t y0, int32_t y1) {
    auto* e = new REdge;
    QuadCurve c;
    QuadCurve::SetLine(&c, SPOINT{x, y0}, SPOINT{x, y1});
    e->anchor1 = c.anchor1, e->control = c.control, e->anchor2 = c.anchor2;
    e->isLine = 1;
    e->fill1 = fill;
    e->rule = REdge::kRuleWinding;
    e->dir = 1;
    return e;
}

// A mask that is being drawn in the raster already (its edges or a child's bucketed there), or
// whose own clip layer is among the clips in force, cannot act through its pixels.
TEST(MaskConflictsWithRasterTest, AMaskAlreadyInTheRasterOrItsClipConflicts) {
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(16, 16));
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, 4);
    raster.ResetEdgeTable();
    RFill fill;
    fill.SetColor(255, 255, 255, 255);
    fill.BuildPaint(&raster);
    SObject mask(nullptr, nullptr);
    auto* child = new SObject(nullptr, nullptr);
    child->m_parent = &mask;
    mask.m_bottomChild = child;
    mask.m_edges = NewLine(&fill, 8, 4, 40);
    child->m_edges2 = NewLine(&fill, 20, 8, 30);
    EXPECT_FALSE(MaskConflictsWithRaster(&mask, nullptr, raster));

    ASSERT_TRUE(raster.AddEdges(child->m_edges2, &fill, nullptr, nullptr));
    EXPECT_TRUE(MaskConflictsWithRaster(&mask, nullptr, raster));
    raster.ResetEdgeTable();
    ASSERT_TRUE(raster.AddEdges(mask.m_edges, &fill, nullptr, nullptr));
    EXPECT_TRUE(MaskConflictsWithRaster(&mask, nullptr, raster));
    raster.ResetEdgeTable();
    EXPECT_FALSE(MaskConflictsWithRaster(&mask, nullptr, raster));

    // The mask's clip layer, inside a chain of clips in force.
    ObjectEdges* edges = ObjectEdges::Of(&mask);
    edges->maskFill = std::make_unique<RFill>();
    edges->maskFill->SetType(RFill::kClip);
    RFill outer;
    outer.SetType(RFill::kClip);
    outer.clipLink = edges->maskFill.get();
    edges->maskFill->clipLink = RFill::ClipChainEnd();
    EXPECT_TRUE(MaskConflictsWithRaster(&mask, &outer, raster));
    outer.clipLink = RFill::ClipChainEnd();
    EXPECT_FALSE(MaskConflictsWithRaster(&mask, &outer, raster));
    EXPECT_FALSE(MaskConflictsWithRaster(&mask, RFill::ClipChainEnd(), raster));
}

}  // namespace

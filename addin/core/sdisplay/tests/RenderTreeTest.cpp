// The render update over hand-built trees: clip layers and their ranges, nested clips, masks,
// blend layers and their limit, fully transparent objects and trees nested too deeply.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/CachedSurfaceRecord.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kSize = 40;  // pixels
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class RenderTreeTest : public ::testing::Test {
protected:
    RenderTreeTest() : display(&player), renderer(&display) {
        display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, 2, DisplayList::kShowAll);
        canvas.Allocate(kSize, kSize);
    }

    // A child at the depth whose drawing is a filled rectangle (pixels).
    SObject* Rect(SObject* parent, int32_t depth, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
        SObject* o = new SObject(&player, &display);
        o->m_depth = depth;
        o->m_parent = parent;
        SObject** link = &parent->m_bottomChild;
        while (*link != nullptr && (*link)->m_depth < depth) link = &(*link)->m_above;
        o->m_above = *link;
        *link = o;
        if (x1 > x0) {
            DrawingCommandList* list = DrawingCommandList::Ensure(o);
            list->BeginFill(o, rgb, false, 100);
            list->MoveTo(o, x0 * 20, y0 * 20);
            list->LineTo(o, x1 * 20, y0 * 20);
            list->LineTo(o, x1 * 20, y1 * 20);
            list->LineTo(o, x0 * 20, y1 * 20);
            list->EndFill(o);
        }
        return o;
    }
    SObject* Root() { return display.Root(); }
    uint32_t At(int32_t x, int32_t y) const { return canvas.Pixel(x, y); }
    void Draw() { ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF)); }

    CorePlayer player;
    DisplayList display;
    DisplayRenderer renderer;
    MemoryCanvas canvas;
};

constexpr uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

TEST_F(RenderTreeTest, AClipLayerClipsTheSiblingsUpToItsClipDepth) {
    SObject* clip = Rect(Root(), 5, 0, 0, 20, 40, 0x000000);
    clip->m_clipDepth = 8;
    Rect(Root(), 6, 0, 0, 40, 10, 0xFF0000);
    Rect(Root(), 8, 0, 10, 40, 20, 0x00FF00);
    Rect(Root(), 9, 0, 20, 40, 30, 0x0000FF);
    Draw();
    EXPECT_EQ(At(5, 5), Opaque(0xFF0000));
    EXPECT_EQ(At(30, 5), kWhite);  // depth 6 outside the clip
    EXPECT_EQ(At(5, 15), Opaque(0x00FF00));
    EXPECT_EQ(At(30, 15), kWhite);            // depth 8: the clip depth is included
    EXPECT_EQ(At(30, 25), Opaque(0x0000FF));  // depth 9 is beyond it
    EXPECT_EQ(At(5, 35), kWhite);             // the clip layer itself draws nothing
}

TEST_F(RenderTreeTest, NestedClipLayersClipByBoth) {
    SObject* outer = Rect(Root(), 1, 0, 0, 20, 40, 0);
    outer->m_clipDepth = 10;
    SObject* inner = Rect(Root(), 2, 0, 0, 40, 20, 0);
    inner->m_clipDepth = 3;
    Rect(Root(), 3, 0, 0, 40, 40, 0xFF0000);   // clipped by both
    Rect(Root(), 4, 0, 30, 40, 40, 0x00FF00);  // by the outer only
    Draw();
    EXPECT_EQ(At(5, 5), Opaque(0xFF0000));
    EXPECT_EQ(At(30, 5), kWhite);
    EXPECT_EQ(At(5, 25), kWhite);
    EXPECT_EQ(At(5, 35), Opaque(0x00FF00));
    EXPECT_EQ(At(30, 35), kWhite);
}

TEST_F(RenderTreeTest, ClipBracketsOffTheDirtyAreaOrEmptySkipOrDrawUnclipped) {
    // A clip off the drawn area: its siblings are skipped and the loop goes on beyond its range.
    SObject* clip = Rect(Root(), 1, 0, 0, 10, 10, 0);
    clip->m_clipDepth = 3;
    SObject* a = Rect(Root(), 2, 0, 0, 40, 40, 0xFF0000);
    SObject* b = Rect(Root(), 3, 0, 0, 40, 40, 0xFF0000);
    SObject* beyond = Rect(Root(), 4, 30, 30, 40, 40, 0x0000FF);
    renderer.UpdateDeviceBounds(
        Root(),
        [&] {
            GeomMatrix m;
            display.GetStageMatrix(&m);
            return m;
        }(),
        0);
    RRaster& raster = renderer.Raster();
    const SRECT corner{30, 40, 30, 40};
    raster.Attach(&canvas, &corner, display.m_antialiasFactor);
    raster.ResetEdgeTable();
    RenderState state;
    display.GetStageMatrix(&state.matrix);
    EXPECT_EQ(renderer.RenderClipBracket(clip, &raster, state, nullptr, 1), beyond);
    EXPECT_FALSE(a->m_flags & SObject::kDrawnThisPass);
    EXPECT_FALSE(b->m_flags & SObject::kDrawnThisPass);
    raster.ResetEdgeTable();

    // The last sibling in range ends the parent's loop.
    beyond->m_depth = 3;
    b->m_depth = 2;
    a->m_depth = 2;
    const SRECT all{0, kSize, 0, kSize};
    raster.Attach(&canvas, &all, display.m_antialiasFactor);
    raster.ResetEdgeTable();
    EXPECT_EQ(renderer.RenderClipBracket(clip, &raster, state, nullptr, 1), nullptr);
    raster.ResetEdgeTable();

    // An empty clip shape clips nothing: its siblings are drawn by the parent's loop.
    DrawingCommandList::Of(clip)->Clear(clip);
    beyond->m_depth = 4;
    display.InvalidateStage();
    Draw();
    EXPECT_EQ(At(35, 5), Opaque(0xFF0000));
}

// A surface that shows its object through a 3D projection and draws nothing itself.
class ProjectedSurface final : public CachedSurfaceRecord {
public:
    void UpdateBounds(DisplayRenderer&, SObject*, const GeomMatrix&, bool, bool, bool) override {}
    bool Draw(DisplayRenderer&, SObject*, RRaster*, RenderState*, RFill*, int32_t) override { return false; }
    bool ActiveForDrawing() const override { return true; }
    bool ProjectsPixels() const override { return true; }
};

TEST_F(RenderTreeTest, AClipLayerShownIn3DClipsNothing) {
    SObject* clip = Rect(Root(), 1, 0, 0, 10, 10, 0);
    clip->m_clipDepth = 2;
    ProjectedSurface surface;
    clip->m_cachedSurface = &surface;
    SObject* clipped = Rect(Root(), 2, 0, 0, 40, 40, 0xFF0000);
    Draw();
    EXPECT_EQ(At(30, 30), Opaque(0xFF0000));  // drawn unclipped by the parent's loop
    EXPECT_TRUE(clipped->m_flags & SObject::kDrawnThisPass);
    RenderState state;
    EXPECT_EQ(renderer.RenderClipBracket(clip, &renderer.Raster(), state, nullptr, 1), clipped);
    clip->m_cachedSurface = nullptr;
    display.InvalidateStage();
    Draw();
    EXPECT_EQ(At(30, 30), kWhite);  // a flat clip layer clips
}

TEST_F(RenderTreeTest, AMaskShowsItsObjectOnlyWhereItCoversAndIsNotDrawn) {
    SObject* masked = Rect(Root(), 1, 0, 0, 40, 40, 0xFF0000);
    SObject* mask = Rect(Root(), 2, 10, 10, 20, 20, 0x00FF00);
    masked->m_maskPartner = mask;
    mask->m_maskPartner = masked;
    mask->m_flags |= SObject::kIsMask;
    Draw();
    EXPECT_EQ(At(15, 15), Opaque(0xFF0000));
    EXPECT_EQ(At(5, 5), kWhite);
    EXPECT_EQ(At(30, 30), kWhite);

    // The mask goes: the object shows whole again.
    Root()->m_bottomChild->m_above = nullptr;
    delete mask;
    EXPECT_EQ(masked->m_maskPartner, nullptr);
    Draw();
    EXPECT_EQ(At(5, 5), Opaque(0xFF0000));
}

// The blend layers the fills of an object were added under (their own normal entry included).
int32_t LayersOf(SObject* o) {
    RFill* f = o->m_fills;
    return f != nullptr && f->blendLayers != nullptr ? f->blendLayers->count : 0;
}

TEST_F(RenderTreeTest, BlendModesOpenLayersUpToTwentyFour) {
    SObject* plain = Rect(Root(), 1, 0, 0, 10, 10, 0xFF0000);
    SObject* multiply = Rect(Root(), 2, 10, 0, 20, 10, 0x00FF00);
    multiply->m_blendMode = 3;
    // A group: mode 4 with a colour transform and a child; the transform goes to the layer.
    SObject* group = Rect(Root(), 3, 0, 0, 0, 0, 0);
    group->m_blendMode = 4;
    group->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    group->m_cxform.rMul = 128;
    SObject* inGroup = Rect(group, 1, 20, 0, 30, 10, 0xFF0000);
    // Thirty groups nested: the stack stops at 24.
    SObject* parent = Root();
    for (int32_t i = 0; i < 30; ++i) {
        parent = Rect(parent, i == 0 ? 4 : 1, 0, 0, 0, 0, 0);
        parent->m_blendMode = 3;
    }
    SObject* deep = Rect(parent, 1, 30, 30, 40, 40, 0x0000FF);
    Draw();
    EXPECT_EQ(LayersOf(plain), 0);
    EXPECT_EQ(LayersOf(multiply), 2);
    ASSERT_EQ(LayersOf(inGroup), 3);  // the group's, its own normal one, the fill's
    EXPECT_NE(inGroup->m_fills->blendLayers->transforms[0], nullptr);
    EXPECT_EQ(inGroup->m_fills->color.lane[2], 255);  // its red is not halved in the fill
    EXPECT_EQ(LayersOf(deep), BlendLayerStack::kMaxLayers);
}

TEST_F(RenderTreeTest, AFullyTransparentObjectBuildsNoEdgesButItsChildrenDraw) {
    SObject* ghost = Rect(Root(), 1, 0, 0, 40, 40, 0xFF0000);
    ghost->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    ghost->m_cxform.aMul = 0;
    // The child's own alpha addend is multiplied away by its parent's transform.
    SObject* child = Rect(ghost, 1, 0, 0, 10, 10, 0x00FF00);
    child->m_cxform.kind = ColorTransformRecord::kHasAdd;
    child->m_cxform.aAdd = 255;
    Draw();
    EXPECT_EQ(ghost->m_edges, nullptr);
    EXPECT_TRUE(ghost->m_flags & SObject::kDrawnThisPass);
    EXPECT_TRUE(SObjectAuxiliaryData::Read(ghost).renderFlags & SObjectAuxiliaryData::kNothingDrawn);
    EXPECT_TRUE(child->m_flags & SObject::kDrawnThisPass);
    EXPECT_EQ(child->m_edges, nullptr);
    EXPECT_EQ(At(30, 30), kWhite);
    EXPECT_EQ(At(5, 5), kWhite);
}

// Region reports of one pass in the order they came.
std::vector<std::pair<std::string, const SObject*>> g_regionOrder;

// A shape clip's region is reported once what it clips has been drawn (its time covers them); a
// container clip reports none.
TEST_F(RenderTreeTest, AShapeClipReportsItsRegionAfterItsClippedSiblings) {
    SObject* clip = Rect(Root(), 1, 0, 0, 20, 40, 0);
    clip->m_clipDepth = 3;
    SObject* a = Rect(Root(), 2, 0, 0, 40, 10, 0xFF0000);
    SObject* b = Rect(Root(), 3, 0, 10, 40, 20, 0x00FF00);
    SObject* container = Rect(Root(), 4, 0, 0, 0, 0, 0);
    container->m_clipDepth = 5;
    Rect(container, 1, 0, 20, 20, 40, 0);
    SObject* c = Rect(Root(), 5, 0, 20, 40, 40, 0x0000FF);
    const DisplayRenderer::RegionHooks before = DisplayRenderer::s_regions;
    g_regionOrder.clear();
    DisplayRenderer::s_regions.recording = [](const CorePlayer*, uint64_t* now) {
        *now = 0;
        return true;
    };
    DisplayRenderer::s_regions.drawn = [](const CorePlayer*, const char* metric, SObject* object, const SRECT&, int32_t,
                                          uint64_t) { g_regionOrder.emplace_back(metric, object); };
    DisplayRenderer::s_regions.passDone = nullptr;
    Draw();
    DisplayRenderer::s_regions = before;
    const std::string object = DisplayRenderer::kObjectRegion;
    EXPECT_EQ(g_regionOrder, (std::vector<std::pair<std::string, const SObject*>>{
                                 {object, a}, {object, b}, {DisplayRenderer::kClipBracketRegion, clip}, {object, c}}));
    EXPECT_EQ(At(30, 5), kWhite);
    EXPECT_EQ(At(5, 30), Opaque(0x0000FF));
    EXPECT_EQ(At(30, 30), kWhite);
}

// The player stopping its drawing: a pass started then draws nothing, and one under way returns
// after the child it is drawing (the hook stands for the shutdown that comes meanwhile); neither
// is shown, so the canvas keeps the last whole frame.
TEST_F(RenderTreeTest, AStopRequestEndsThePassAfterTheChildBeingDrawn) {
    SObject* first = Rect(Root(), 1, 0, 0, 20, 40, 0xFF0000);
    SObject* group = Rect(Root(), 2, 20, 0, 40, 20, 0x00FF00);
    SObject* inGroup = Rect(group, 1, 20, 20, 40, 40, 0x0000FF);
    Draw();
    ASSERT_EQ(At(30, 5), Opaque(0x00FF00));
    // The heap failed: the player stops drawing until it is taken out of its abort.
    display.InvalidateStage();
    player.MemoryStatusChanged(CorePlayer::kMemoryAbort);
    EXPECT_FALSE(renderer.UpdateScreen(&canvas, 0xFFFFFF));
    EXPECT_EQ(renderer.ObjectsDrawn(), 0);
    player.SetPlayerAbortStatus(false);
    EXPECT_EQ(player.stopRender, 0);

    display.InvalidateStage();
    first->Modify(SObject::kChangedDrawing);
    group->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    group->m_cxform.gMul = 0;
    group->Modify(SObject::kChangedDrawing);
    const DisplayRenderer::RegionHooks before = DisplayRenderer::s_regions;
    DisplayRenderer::s_regions.recording = [](const CorePlayer*, uint64_t* now) {
        *now = 0;
        return true;
    };
    DisplayRenderer::s_regions.drawn = [](const CorePlayer* p, const char*, SObject*, const SRECT&, int32_t, uint64_t) {
        const_cast<CorePlayer*>(p)->stopRender = 1;
    };
    DisplayRenderer::s_regions.passDone = nullptr;
    EXPECT_FALSE(renderer.UpdateScreen(&canvas, 0xFFFFFF));
    DisplayRenderer::s_regions = before;
    EXPECT_TRUE(first->m_flags & SObject::kDrawnThisPass);
    EXPECT_FALSE(group->m_flags & SObject::kDrawnThisPass);
    EXPECT_FALSE(inGroup->m_flags & SObject::kDrawnThisPass);
    EXPECT_EQ(At(30, 5), Opaque(0x00FF00));
    EXPECT_EQ(At(5, 5), Opaque(0xFF0000));
}

// A pass of one subtree: the objects around it draw nothing of their own, what lies in it
// draws, and a cached surface outside it is not used.
TEST_F(RenderTreeTest, ARenderOnlySubtreeDrawsItselfAndNothingAroundIt) {
    SObject* outer = Rect(Root(), 1, 0, 0, 20, 40, 0xFF0000);
    SObject* subtree = Rect(outer, 1, 20, 0, 40, 20, 0x00FF00);
    Rect(subtree, 1, 20, 20, 40, 40, 0x0000FF);
    SObject* sibling = Rect(Root(), 2, 0, 0, 10, 10, 0xFFFF00);
    display.renderOnlyRoot = subtree;
    Draw();
    display.renderOnlyRoot = nullptr;
    EXPECT_EQ(At(5, 5), kWhite);
    EXPECT_EQ(At(5, 30), kWhite);
    EXPECT_EQ(At(30, 5), Opaque(0x00FF00));
    EXPECT_EQ(At(30, 30), Opaque(0x0000FF));
    EXPECT_FALSE(outer->m_flags & SObject::kDrawnThisPass);
    EXPECT_FALSE(sibling->m_flags & SObject::kDrawnThisPass);
    display.InvalidateStage();
    Draw();
    EXPECT_EQ(At(5, 30), Opaque(0xFF0000));
}

// clear() keeps the drawing's buffer for the commands that usually follow; a pass that finds it
// still empty gives it back.
TEST_F(RenderTreeTest, APassFreesTheBufferOfAClearedDrawing) {
    SObject* o = Rect(Root(), 1, 0, 0, 10, 10, 0xFF0000);
    DrawingCommandList* list = DrawingCommandList::Of(o);
    list->Clear(o);
    EXPECT_GT(list->CapacityWords(), 0);
    Draw();
    EXPECT_EQ(list->CapacityWords(), 0);
    EXPECT_EQ(At(5, 5), kWhite);
    list->BeginFill(o, 0x00FF00, false, 100);
    list->MoveTo(o, 0, 0);
    list->LineTo(o, 200, 0);
    list->LineTo(o, 200, 200);
    list->LineTo(o, 0, 200);
    list->EndFill(o);
    Draw();
    EXPECT_EQ(At(5, 5), Opaque(0x00FF00));
}

// A hostile movie's tree nested far beyond the limit: drawn down to the limit, with one trace.
// Region records of one screen pass, per object.
std::map<const SObject*, int32_t> g_regionRecords;

// Two squares in opposite corners move a pixel: only their corners are painted again, the square
// between them is not drawn, the frame under all three is drawn and reported once, and the stage
// equals a whole redraw of it.
TEST_F(RenderTreeTest, ChangesFarApartRepaintOnlyAroundThemselves) {
    SObject* frame = Rect(Root(), 1, 0, 0, 40, 40, 0xFFFF00);
    SObject* inside = Rect(frame, 1, 2, 2, 38, 38, 0xFFFFFF);
    SObject* a = Rect(Root(), 2, 0, 0, 4, 4, 0xFF0000);
    SObject* between = Rect(Root(), 3, 15, 15, 25, 25, 0x00FF00);
    SObject* b = Rect(Root(), 4, 36, 36, 40, 40, 0x0000FF);
    Draw();
    a->m_matrix.tx += 20;
    a->Modify(SObject::kChangedDrawing);
    b->m_matrix.tx -= 20;
    b->Modify(SObject::kChangedDrawing);
    const DisplayRenderer::RegionHooks before = DisplayRenderer::s_regions;
    g_regionRecords.clear();
    DisplayRenderer::s_regions.recording = [](const CorePlayer*, uint64_t* now) {
        *now = 0;
        return true;
    };
    DisplayRenderer::s_regions.drawn = [](const CorePlayer*, const char*, SObject* object, const SRECT&, int32_t,
                                          uint64_t) { ++g_regionRecords[object]; };
    DisplayRenderer::s_regions.passDone = nullptr;
    SRECT drawn;
    ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0xFFFFFF, &drawn));
    DisplayRenderer::s_regions = before;
    EXPECT_EQ(renderer.ObjectsDrawn(), 4);
    EXPECT_EQ(g_regionRecords, (std::map<const SObject*, int32_t>{{frame, 1}, {inside, 1}, {a, 1}, {b, 1}}));
    EXPECT_FALSE(between->m_flags & SObject::kDrawnThisPass);
    // What was told as drawn still holds both corners.
    EXPECT_LE(drawn.xmin, 0);
    EXPECT_GE(drawn.xmax, 40);
    EXPECT_EQ(At(0, 0), Opaque(0xFFFF00));  // where a was
    EXPECT_EQ(At(1, 1), Opaque(0xFF0000));
    EXPECT_EQ(At(39, 39), Opaque(0xFFFF00));  // where b was
    EXPECT_EQ(At(38, 38), Opaque(0x0000FF));

    DisplayRenderer whole(&display);
    MemoryCanvas redrawn;
    redrawn.Allocate(kSize, kSize);
    ASSERT_TRUE(whole.UpdateScreen(&redrawn, 0xFFFFFF));
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) ASSERT_EQ(At(x, y), redrawn.Pixel(x, y)) << x << "," << y;

    // Changes that cover most of what lies between them are painted as one rectangle.
    Rect(Root(), 5, 0, 10, 40, 30, 0x808080);
    Draw();
    EXPECT_TRUE(between->m_flags & SObject::kDrawnThisPass);
}

// The dirty list keeps at most four rectangles covering everything made dirty: touching ones
// merge, a fifth far from the rest joins the one that grows least, and rectangles spanning the
// whole coordinate range merge without overflow.
TEST_F(RenderTreeTest, DirtyRectanglesStayFewAndCoverWhatWasMadeDirty) {
    display.ResetDirty();
    const SRECT far[] = {{0, 10, 0, 10}, {1000, 1010, 0, 10}, {0, 10, 1000, 1010}, {1000, 1010, 1000, 1010}};
    for (const SRECT& r : far) display.InvalidateRect(r);
    EXPECT_EQ(display.DirtyRectCount(), 4);
    display.InvalidateRect(SRECT{10, 20, 0, 10});  // touches the first
    EXPECT_EQ(display.DirtyRectCount(), 4);
    display.InvalidateRect(SRECT{1020, 1030, 1020, 1030});  // near the last
    ASSERT_EQ(display.DirtyRectCount(), 4);
    const auto covered = [&](const SRECT& r) {
        for (int32_t i = 0; i < display.DirtyRectCount(); ++i) {
            const SRECT& d = display.DirtyRect(i);
            if (d.xmin <= r.xmin && d.xmax >= r.xmax && d.ymin <= r.ymin && d.ymax >= r.ymax) return true;
        }
        return false;
    };
    for (const SRECT& r : far) EXPECT_TRUE(covered(r));
    EXPECT_TRUE(covered(SRECT{10, 20, 0, 10}));
    EXPECT_TRUE(covered(SRECT{1020, 1030, 1020, 1030}));
    EXPECT_FALSE(covered(SRECT{500, 510, 500, 510}));

    const SRECT huge[] = {{INT32_MIN + 1, INT32_MAX - 1, INT32_MIN + 1, 0},
                          {INT32_MIN + 1, 0, 1, INT32_MAX - 1},
                          {1, INT32_MAX - 1, 1, INT32_MAX - 1}};
    for (const SRECT& r : huge) display.InvalidateRect(r);
    EXPECT_GE(display.DirtyRectCount(), 1);
    for (const SRECT& r : huge) EXPECT_TRUE(covered(r));
    display.InvalidateStage();
    EXPECT_EQ(display.DirtyRectCount(), 0);
    display.ResetDirty();
}

// The player's telemetry as the names of its spans.
class SpanNames final : public zvm::PlayerTelemetry {
public:
    SpanNames() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
    std::vector<std::string> names;
};

// A frame's calc pass and each paint are timed; a frame with nothing dirty paints nothing.
TEST_F(RenderTreeTest, TheCalcPassAndEachPaintAreTelemetrySpans) {
    SpanNames spans;
    player.telemetry = &spans;
    Rect(Root(), 1, 0, 0, 40, 40, 0xFF0000);
    Draw();
    EXPECT_EQ(spans.names, (std::vector<std::string>{".rend.calc", ".rend.paintbits"}));
    spans.names.clear();
    EXPECT_FALSE(renderer.UpdateScreen(&canvas, 0xFFFFFF));
    EXPECT_EQ(spans.names, std::vector<std::string>{".rend.calc"});
    EXPECT_EQ(spans.nesting, 0);
    player.telemetry = nullptr;
}

TEST_F(RenderTreeTest, TreesNestedTooDeeplyStopAtTheLimit) {
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    SObject* parent = Root();
    for (int32_t i = 0; i < DisplayRenderer::kMaxNesting * 4; ++i) parent = Rect(parent, 1, 0, 0, 0, 0, 0);
    Rect(parent, 1, 0, 0, 40, 40, 0xFF0000);
    Rect(Root(), 2, 0, 0, 10, 10, 0x0000FF);
    Draw();
    SetPlayerTraceObserver(nullptr);
    EXPECT_TRUE(renderer.NestingRefused());
    EXPECT_EQ(At(30, 30), kWhite);
    EXPECT_EQ(At(5, 5), Opaque(0x0000FF));  // what lies above is drawn
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("nested more than 256"), std::string::npos);
}

}  // namespace

#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/SCharacter.h"
#include "core/videocodec/VideoCodec.h"

namespace {

// An overlay that writes down what it was given.
class RecordingOverlay : public VideoOverlay {
public:
    void SetRectangles(const int32_t destination[4], const int32_t source[4]) override {
        ++calls;
        std::copy(destination, destination + 4, dst);
        std::copy(source, source + 4, src);
    }
    bool IsShowing() const override { return showing; }
    int32_t calls = 0;
    int32_t dst[4] = {};
    int32_t src[4] = {};
    bool showing = true;
};

class VideoRenderTest : public RenderTreeTest {
protected:
    VideoRenderTest() {
        character.type = SCharacter::kVideo;
        character.bounds = SRECT{0, 400, 0, 200};  // 20 x 10 pixels
        video.videoWidth = 320;
        video.videoHeight = 160;
        video.decoderKind = VideoObject::kOverlayDecoderA;
        video.overlay = &overlay;
    }
    // The video at (10, 10) pixels, over a red background square.
    SObject* Place(int32_t depth) {
        Rect(Root(), 1, 0, 0, 40, 40, 0xFF0000);
        SObject* v = Rect(Root(), depth, 0, 0, 0, 0, 0);
        v->m_character = &character;
        v->m_matrix.tx = v->m_matrix.ty = 200;
        SObjectAuxiliaryData::SetVideoDisplayData(v, &video);
        return v;
    }
    SCharacter character;
    VideoObject video;
    RecordingOverlay overlay;
};

TEST_F(VideoRenderTest, AnOverlayGetsItsRectangleOnceAndAHoleIsPunched) {
    SObject* v = Place(3);
    Draw();
    ASSERT_EQ(overlay.calls, 1);
    EXPECT_EQ(std::vector<int32_t>(overlay.dst, overlay.dst + 4), (std::vector<int32_t>{10, 10, 20, 10}));
    EXPECT_EQ(std::vector<int32_t>(overlay.src, overlay.src + 4), (std::vector<int32_t>{0, 0, 320, 160}));
    EXPECT_EQ(At(15, 15), 0u);  // erased: the overlay shows through
    EXPECT_EQ(At(5, 5), Opaque(0xFF0000));
    display.InvalidateStage();
    Draw();
    EXPECT_EQ(overlay.calls, 1);  // unchanged: not sent again

    // A camera's frame punches no hole.
    video.cameraFrame = true;
    display.InvalidateStage();
    Draw();
    EXPECT_EQ(At(15, 15), Opaque(0xFF0000));

    // Fully transparent, it counts as drawn, unlike another transparent object.
    v->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    v->m_cxform.aMul = 0;
    v->Modify(SObject::kChangedDrawing);
    Draw();
    EXPECT_TRUE(v->m_flags & SObject::kDrawnThisPass);
    EXPECT_FALSE(SObjectAuxiliaryData::Read(v).renderFlags & SObjectAuxiliaryData::kNothingDrawn);
}

// A video on a stage video plane: the plane presents it, so the stage gets no overlay rectangle,
// no hole and no frame.
TEST_F(VideoRenderTest, AVideoOnAStageVideoPlaneLeavesTheStageAlone) {
    SObject* v = Place(3);
    video.videoFlags |= VideoObject::kFlagStageVideo;
    Draw();
    EXPECT_EQ(overlay.calls, 0);
    EXPECT_EQ(At(15, 15), Opaque(0xFF0000));
    // Off the plane again, the overlay is placed.
    video.videoFlags &= ~VideoObject::kFlagStageVideo;
    v->Modify(SObject::kChangedDrawing);
    Draw();
    EXPECT_EQ(overlay.calls, 1);
}

TEST_F(VideoRenderTest, ARectangularClipCutsTheSourceInProportion) {
    SObject* clip = Rect(Root(), 2, 0, 0, 20, 40, 0);  // the video's left half (10 of its 20 pixels)
    clip->m_clipDepth = 3;
    Place(3);
    Draw();
    ASSERT_EQ(overlay.calls, 1);
    EXPECT_EQ(std::vector<int32_t>(overlay.dst, overlay.dst + 4), (std::vector<int32_t>{10, 10, 10, 10}));
    EXPECT_EQ(std::vector<int32_t>(overlay.src, overlay.src + 4), (std::vector<int32_t>{0, 0, 160, 160}));
}

TEST_F(VideoRenderTest, AClipThatMissesKeepsTheWholeVideoAndTransparencyTouchesNothing) {
    SObject* clip = Rect(Root(), 2, 35, 35, 40, 40, 0);
    clip->m_clipDepth = 3;
    SObject* v = Place(3);
    Draw();
    ASSERT_EQ(overlay.calls, 1);
    EXPECT_EQ(std::vector<int32_t>(overlay.src, overlay.src + 4), (std::vector<int32_t>{0, 0, 320, 160}));

    v->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    v->m_cxform.aMul = 0;
    v->m_matrix.tx += 20;
    v->Modify(SObject::kChangedDrawing);
    Draw();
    EXPECT_EQ(overlay.calls, 1);
}

}  // namespace

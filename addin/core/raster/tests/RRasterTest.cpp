#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/QuadCurve.h"
#include "core/raster/Gradient.h"
#include "core/raster/HardwareSurface.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/PixelRoutines.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/raster/RasterAllocators.h"
#include "core/sobject/PurgeableCache.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/ShapeEdgeCollector.h"
#include "platform/PlayerTrace.h"

namespace {

class TraceLines {
public:
    TraceLines() {
        SetPlayerTraceObserver([this](const char* line) { lines.emplace_back(line); });
    }
    ~TraceLines() { SetPlayerTraceObserver(nullptr); }
    int Count(const std::string& part) const {
        int n = 0;
        for (const auto& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines;
};

REdge Line(RFill* fill, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int8_t dir = 1) {
    REdge e;
    QuadCurve c;
    QuadCurve::SetLine(&c, SPOINT{x1, y1}, SPOINT{x2, y2});
    e.anchor1 = c.anchor1, e.control = c.control, e.anchor2 = c.anchor2;
    e.isLine = 1;
    e.fill1 = fill;
    e.rule = REdge::kRuleWinding;
    e.dir = dir;
    return e;
}

// A rasterizer on a canvas, with one fill built for it.
struct Fixture {
    explicit Fixture(int32_t w = 16, int32_t h = 16, int32_t aa = 4) {
        canvas.Allocate(w, h);
        raster.Attach(&canvas, nullptr, aa);
        raster.ResetEdgeTable();
        fill.SetColor(255, 255, 255, 255);
        fill.BuildPaint(&raster);
    }
    MemoryCanvas canvas;
    RRaster raster{nullptr};
    RFill fill;
};

// Two vertical line edges from x0 to x1 (pixels) over rows y0 to y1, filled with fill.
void AddBand(RRaster* raster, RFill* fill, REdge edges[2], int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    const int32_t aa = raster->aa;
    for (int i = 0; i < 2; ++i) {
        const int32_t x = (i == 0 ? x0 : x1) * aa;
        edges[i] = REdge{};
        edges[i].anchor1 = {x, y0 * aa}, edges[i].anchor2 = {x, y1 * aa}, edges[i].control = {x, (y0 + y1) * aa / 2};
        edges[i].isLine = 1, edges[i].fill1 = fill, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    raster->AddEdges(edges, fill, nullptr, nullptr);
}

// Without a hardware surface the three hardware calls change nothing (the edges stay bucketed for
// the next flush); with one, a bracket without a flush in it paints once, into the edges' bounds
// in whole pixels over cleared staging pixels, and hands over exactly that rectangle.
TEST(RRasterTest, TheHardwareCallsActOnlyThroughASurface) {
    struct Recorder final : HardwareSurface {
        int32_t uses = 0, maxUses = 0;
        std::vector<SRECT> uploads;
        uint32_t inside = 0, outside = 0;
        void AddUse() override { maxUses = std::max(maxUses, ++uses); }
        void ReleaseUse() override { --uses; }
        bool Upload(const MemoryCanvas& staging, const SRECT& rect, uint64_t) override {
            uploads.push_back(rect);
            inside = staging.Pixel(rect.xmin, rect.ymin);
            outside = staging.Pixel(0, 0);
            return true;
        }
        bool Fill(const SRECT&, uint32_t) override { return true; }
    };
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(16, 8));
    canvas.Fill(0xFF123456u);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, 4);
    raster.ResetEdgeTable();
    RFill fill;
    fill.SetColor(0, 0, 255, 255);
    fill.BuildPaint(&raster);
    REdge edges[2];
    AddBand(&raster, &fill, edges, 3, 9, 2, 6);
    raster.FlushToHardwareSurface();
    raster.BeginHardwareSurfacePaint();
    raster.EndHardwareSurfacePaint();
    EXPECT_EQ(raster.pending, 1) << "the edges stay bucketed";
    EXPECT_EQ(canvas.Pixel(4, 3), 0xFF123456u);
    raster.Flush();
    EXPECT_EQ(canvas.Pixel(4, 3), 0xFF0000FFu);

    Recorder surface;
    canvas.Fill(0xFF123456u);
    canvas.SetHardwareSurface(&surface);
    raster.Attach(&canvas, nullptr, 4);
    raster.ResetEdgeTable();
    AddBand(&raster, &fill, edges, 3, 9, 2, 6);
    raster.BeginHardwareSurfacePaint();
    EXPECT_EQ(surface.uses, 1);
    raster.EndHardwareSurfacePaint();
    EXPECT_EQ(surface.uses, 0);
    EXPECT_EQ(raster.pending, 0);
    ASSERT_EQ(surface.uploads.size(), 1u);
    EXPECT_EQ(surface.uploads[0].xmin, 3);
    EXPECT_EQ(surface.uploads[0].xmax, 9);
    EXPECT_EQ(surface.uploads[0].ymin, 2);
    EXPECT_EQ(surface.uploads[0].ymax, 6);
    EXPECT_EQ(surface.inside, 0xFF0000FFu);
    EXPECT_EQ(surface.outside, 0xFF123456u) << "staging pixels outside the painted area are left alone";
    fill.FreeCache();
}

TEST(RRasterTest, AttachClipsAndKeepsTheFactor) {
    Fixture f;
    EXPECT_EQ(f.raster.clip.xmax, 64);
    f.raster.Attach(&f.canvas, nullptr, 0);
    EXPECT_EQ(f.raster.aa, 4);
    TraceLines trace;
    f.raster.Attach(&f.canvas, nullptr, 3);
    EXPECT_EQ(trace.Count("Assert failed"), 1);
    EXPECT_EQ(f.raster.aa, 4);

    f.raster.Attach(nullptr, nullptr, 4);
    EXPECT_EQ(f.raster.clip.xmin, SRECT::kEmptyMarker);
    EXPECT_EQ(f.raster.bucketCount, 1);

    SRECT away{100, 200, 100, 200};
    f.raster.Attach(&f.canvas, &away, 4);
    EXPECT_EQ(f.raster.pixelClip.xmin, SRECT::kEmptyMarker);
    EXPECT_FALSE(f.raster.BoundsIntersect(SRECT{0, 10, 0, 10}));

    f.raster.Attach(&f.canvas, nullptr, 4);
    // Inclusive: a rectangle whose right side is the clip's left side touches it.
    EXPECT_TRUE(f.raster.BoundsIntersect(SRECT{-10, 0, 0, 10}));
    EXPECT_FALSE(f.raster.BoundsIntersect(SRECT{-10, -1, 0, 10}));
}

TEST(RRasterTest, AddEdgesBucketsVisibleListsWithTheirSerial) {
    Fixture f;
    RFill clear;
    clear.SetColor(1, 2, 3, 0);
    clear.BuildPaint(&f.raster);
    REdge hidden = Line(&clear, 0, 0, 0, 8);
    EXPECT_FALSE(f.raster.AddEdges(&hidden, &clear, nullptr, nullptr));
    EXPECT_EQ(f.raster.pending, 0);
    EXPECT_EQ(f.raster.layerSerial, 0u);

    // Above the clip, below it, and starting above it.
    REdge above = Line(&f.fill, 0, -20, 4, 0);
    REdge below = Line(&f.fill, 0, 65, 4, 70);
    REdge across = Line(&f.fill, 8, -20, 8, 20);
    above.next = &below, below.next = &across;
    f.fill.depthKey = 3;
    ASSERT_TRUE(f.raster.AddEdges(&above, &f.fill, nullptr, nullptr));
    EXPECT_FALSE(f.raster.IsEdgeBucketed(&above));
    EXPECT_EQ(f.raster.edgeBuckets[0], &across);
    EXPECT_EQ(f.raster.edgeTop, -20);
    EXPECT_EQ(f.raster.edgeBottom, 20);
    EXPECT_EQ(f.fill.depthKey, 3u);

    RFill second;
    second.SetColor(0, 0, 0, 255);
    second.BuildPaint(&f.raster);
    REdge other = Line(&second, 4, 0, 4, 8);
    ASSERT_TRUE(f.raster.AddEdges(&other, &second, nullptr, nullptr));
    EXPECT_EQ(second.depthKey >> 16, (f.fill.depthKey >> 16) + 1);
}

// A bitmap whose edges are added moves to the head of its purgeable cache; one whose entry is
// out of the cache (nothing counted) stays out.
TEST(RRasterTest, AddedBitmapFillsAreMarkedUsedInTheirCache) {
    struct Entry : PurgeableCacheEntry {
        bool RestoreBits(SBitmap*) override { return true; }
    };
    Fixture f;
    PurgeableCache cache;
    Entry entry, other;
    SBitmap bitmap;
    ASSERT_TRUE(bitmap.AllocBits(SBitmap::kFormat32Bit, 4, 4));
    bitmap.m_cacheEntry = &entry;
    entry.Touch(&cache);
    other.Touch(&cache);
    ASSERT_EQ(cache.Head(), &other);
    cache.NextUse();
    RFill fill;
    fill.SetBitmap(&bitmap, true, false);
    fill.BuildPaint(&f.raster);
    REdge edges[2];
    AddBand(&f.raster, &fill, edges, 0, 4, 0, 4);
    EXPECT_EQ(cache.Head(), &entry);
    EXPECT_EQ(entry.m_stamp, cache.UseCount());
    entry.Unlink();
    f.raster.ResetEdgeTable();
    AddBand(&f.raster, &fill, edges, 0, 4, 0, 4);
    EXPECT_FALSE(entry.IsLinked());
    EXPECT_EQ(cache.Head(), &other);
    f.raster.ResetEdgeTable();
    bitmap.m_cacheEntry = nullptr;
}

// An edge without a fill (a corrupted movie's shape) ends the bucketing of its list: what came
// before stays bucketed, the flags stay as they were and the player's scripts are stopped.
TEST(RRasterTest, AnEdgeWithoutAFillStopsItsListAndAbortsThePlayer) {
    Fixture f;
    CorePlayer player;
    f.raster.player = &player;
    REdge first = Line(&f.fill, 2, 0, 2, 8);
    REdge broken = Line(&f.fill, 4, 0, 4, 8);
    broken.fill1 = nullptr;
    REdge after = Line(&f.fill, 6, 0, 6, 8);
    first.next = &broken, broken.next = &after;
    ASSERT_FALSE(player.abortStatus());
    EXPECT_TRUE(f.raster.AddEdges(&first, &f.fill, nullptr, nullptr));
    EXPECT_EQ(f.raster.edgeBuckets[0], &first);
    EXPECT_EQ(first.bucketNext, nullptr);
    EXPECT_EQ(f.raster.pending, 0);
    EXPECT_EQ(f.raster.empty, 1);
    EXPECT_TRUE(player.abortStatus());
    // The fills of the list are still stamped with the frame's serial.
    EXPECT_EQ(f.raster.layerSerial, RRaster::kLayerSerialStep);
}

TEST(RRasterTest, ActiveEdgesStepAsFixedAndFloatLines) {
    Fixture f;
    RasterAllocatorSlots slots;
    f.raster.edgeAllocator = slots.Get(0, 4)->edges.get();
    REdge line = Line(&f.fill, 0, 0, 3, 4);
    RActiveEdge ae;
    RActiveEdge::Setup(&ae, &f.raster, &line, 0, false);
    EXPECT_EQ(ae.dx, 49152);
    std::vector<int32_t> xs{ae.x};
    for (int32_t y = 1; y < 4; ++y) {
        ae.Step(y);
        xs.push_back(ae.x);
    }
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 1, 2, 2}));

    f.raster.floatStepping = 1;
    REdge half = Line(&f.fill, 0, 0, 1, 2);
    RActiveEdge::Setup(&ae, &f.raster, &half, 1, false);
    EXPECT_EQ(ae.x, 0);  // 0.5 rounds to even

    // A line 40000 units wide: 16.16 in 32 bits would wrap.
    f.raster.floatStepping = 0;
    REdge wide = Line(&f.fill, -40000, 0, 40000, 16);
    RActiveEdge::Setup(&ae, &f.raster, &wide, 8, false);
    EXPECT_EQ(ae.x, 0);
    ae.Step(9);
    EXPECT_EQ(ae.x, 5000);
}

TEST(RRasterTest, OverlongCurvesAreReportedAndSteppedAlongTheirChord) {
    Fixture f;
    TraceLines trace;
    REdge curve;
    curve.anchor1 = {0, 0}, curve.control = {100, 128}, curve.anchor2 = {0, 257};
    curve.fill1 = &f.fill;
    RActiveEdge ae;
    RActiveEdge::Setup(&ae, &f.raster, &curve, 0, false);
    EXPECT_EQ(trace.Count("Assert failed: core/raster:6323\n"), 1);
    EXPECT_EQ(ae.mode, RActiveEdge::kVertical);
    curve.anchor2.y = 256;
    RActiveEdge::Setup(&ae, &f.raster, &curve, 0, false);
    EXPECT_EQ(trace.Count("Assert failed"), 1);
    EXPECT_EQ(ae.mode, RActiveEdge::kFixedCurve);
}

// Edges the set-up cannot step report where: a flat curve (no step goes down) in either stepping,
// and a fill that was never built for a rasterizer.
TEST(RRasterTest, EdgesThatCannotBeSteppedReportTheirCheck) {
    struct Case {
        const char* name;
        bool floatStepping, builtFill;
        SPOINT anchor1, control, anchor2;
        const char* report;
    } cases[] = {
        {"flat fixed curve", false, true, {0, 5}, {10, 5}, {20, 5}, "Assert failed: core/raster:6385\n"},
        {"flat float curve", true, true, {0, 5}, {10, 5}, {20, 5}, "Assert failed: core/raster:6348\n"},
        {"unbuilt fill", false, false, {0, 0}, {4, 8}, {0, 16}, "Assert failed: core/raster:6419\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        RFill unbuilt;
        unbuilt.SetColor(1, 2, 3, 255);
        f.raster.floatStepping = c.floatStepping ? 1 : 0;
        TraceLines trace;
        REdge curve;
        curve.anchor1 = c.anchor1, curve.control = c.control, curve.anchor2 = c.anchor2;
        curve.fill1 = c.builtFill ? &f.fill : &unbuilt;
        RActiveEdge ae;
        RActiveEdge::Setup(&ae, &f.raster, &curve, 0, false);
        EXPECT_EQ(trace.Count(c.report), 1);
        EXPECT_EQ(trace.Count("Assert failed"), 1);
    }
}

TEST(RRasterTest, PixelAlignedVerticalEdgesAreOfTheAlignedKind) {
    Fixture f;
    RasterAllocatorSlots slots;
    f.raster.edgeAllocator = slots.Get(0, 4)->edges.get();
    REdge on = Line(&f.fill, 8, 0, 8, 16);
    REdge off = Line(&f.fill, 9, 0, 9, 16);
    on.next = &off;
    f.raster.AddEdges(&on, &f.fill, nullptr, nullptr);
    f.raster.currentY = 0;
    f.raster.ActivateEdges(0);
    EXPECT_EQ(f.raster.activeKindCounts[1], 1);
    EXPECT_EQ(f.raster.activeKindCounts[2], 1);
}

TEST(RRasterTest, APartlyCoveredPixelAveragesItsSamples) {
    // Factor 4, a span from x 5 to 7 on one subscanline: pixel 1 gets 2 of 16 samples.
    Fixture f;
    REdge left = Line(&f.fill, 5, 0, 5, 1, 1);
    REdge right = Line(&f.fill, 7, 0, 7, 1, -1);
    left.next = &right;
    f.raster.AddEdges(&left, &f.fill, nullptr, nullptr);
    f.canvas.Fill(0x01020304);
    f.raster.Flush();
    EXPECT_EQ(f.canvas.Pixel(1, 0), 0x1F1F1F1Fu);
    // A pixel no run covers keeps what the target held.
    EXPECT_EQ(f.canvas.Pixel(0, 0), 0x01020304u);
    EXPECT_EQ(f.canvas.Pixel(0, 1), 0x01020304u);
    EXPECT_EQ(f.raster.hasContent, 1);
}

TEST(RRasterTest, LaterFlushesComposeOverTheTarget) {
    Fixture f(8, 8, 4);
    const uint8_t blue[3] = {255, 0, 0};
    f.raster.SetBackground(blue, false, nullptr, 0);
    f.raster.Flush();
    EXPECT_EQ(f.canvas.Pixel(3, 3), 0xFF0000FFu);
    RFill half;
    half.SetColor(255, 0, 0, 128);
    half.BuildPaint(&f.raster);
    REdge left = Line(&half, 0, 0, 0, 32, 1);
    REdge right = Line(&half, 32, 0, 32, 32, -1);
    left.next = &right;
    f.raster.AddEdges(&left, &half, nullptr, nullptr);
    f.raster.Flush();
    uint32_t p = f.canvas.Pixel(3, 3);
    EXPECT_EQ(p >> 24, 255u);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 1);
}

TEST(RRasterTest, FlushWithoutPendingEdgesChangesNothing) {
    Fixture f;
    f.raster.Flush();
    EXPECT_EQ(f.raster.hasContent, 0);
    f.raster.pending = 1;
    f.raster.Flush();
    EXPECT_EQ(f.raster.hasContent, 1);
    EXPECT_EQ(f.raster.pending, 0);
}

TEST(RRasterTest, EdgesFarOutsideTheCanvasCostTheCanvasOnly) {
    // Coordinates near the 32-bit limits: painted through the 16-row canvas only.
    Fixture f;
    REdge a = Line(&f.fill, -(1 << 30), -(1 << 30), -(1 << 30), 1 << 30, 1);
    REdge b = Line(&f.fill, 1 << 30, -(1 << 30), 1 << 30, 1 << 30, -1);
    a.next = &b;
    f.raster.AddEdges(&a, &f.fill, nullptr, nullptr);
    f.raster.Flush();
    for (int32_t y : {0, 15})
        for (int32_t x : {0, 15}) EXPECT_EQ(f.canvas.Pixel(x, y), 0xFFFFFFFFu);
}

// Objects past the frame's edge steps are left out with one trace line a frame.
TEST(RRasterTest, ObjectsPastTheFramesEdgeStepsAreTracedOnceAFrame) {
    Fixture f;
    f.raster.frameEdgeStepLimit = 100;
    TraceLines trace;
    for (int32_t frame = 0; frame < 2; ++frame) {
        f.raster.ResetEdgeTable();
        for (int32_t object = 0; object < 3; ++object) {
            REdge a = Line(&f.fill, 4, 0, 4, 64, 1);
            REdge b = Line(&f.fill, 8, 0, 8, 64, -1);
            a.next = &b;
            EXPECT_EQ(f.raster.AddEdges(&a, &f.fill, nullptr, nullptr), false);
        }
        EXPECT_EQ(trace.Count("edge steps"), frame + 1);
    }
}

// A shape whose closing edge and a comb of teeth lie right of the stage: those edges change no
// sample of it, so they take none of the frame's steps and the shape is drawn, its span reaching
// the stage's right end in every way of recording a row.
TEST(RRasterTest, EdgesRightOfTheStageTakeNoStepsAndTheirSpansReachItsEnd) {
    constexpr int32_t kTeeth = 200;
    for (uint8_t sums : {RRaster::kSumNever, RRaster::kSumAlways, RRaster::kCells}) {
        for (int32_t aa : {1, 4, 16}) {
            SCOPED_TRACE(testing::Message() << "factor " << aa << " sums " << int{sums});
            Fixture f(16, 16, aa);
            if (sums == RRaster::kCells) {
                const uint8_t ground[3] = {0, 0, 0};
                f.raster.SetBackground(ground, false, nullptr, 0);
            }
            f.raster.edgePixelSums = sums;
            // The steps of the edges inside: the shape's left one and the ground's (16 rows).
            f.raster.frameEdgeStepLimit = 24 * aa;
            TraceLines trace;
            std::vector<REdge> edges;
            edges.reserve(2 + 2 * kTeeth);
            edges.push_back(Line(&f.fill, 4 * aa, 4 * aa, 4 * aa, 12 * aa, 1));
            edges.push_back(Line(&f.fill, 40 * aa, 4 * aa, 40 * aa, 12 * aa, -1));
            for (int32_t i = 0; i < kTeeth; ++i) {
                const int32_t x = (20 + i) * aa;
                edges.push_back(Line(&f.fill, x, 2 * aa, x + aa / 2, 14 * aa, 1));
                edges.push_back(Line(&f.fill, x + aa / 2, 2 * aa, x + aa, 14 * aa, -1));
            }
            for (size_t i = 0; i + 1 < edges.size(); ++i) edges[i].next = &edges[i + 1];
            EXPECT_TRUE(f.raster.AddEdges(edges.data(), &f.fill, nullptr, nullptr));
            f.raster.Flush();
            EXPECT_EQ(trace.Count("edge steps"), 0);
            for (int32_t y : {3, 4, 11, 12}) {
                for (int32_t x : {3, 4, 15}) {
                    const bool inside = y >= 4 && y < 12 && x >= 4;
                    EXPECT_EQ(f.canvas.Pixel(x, y) == 0xFFFFFFFFu, inside) << x << "," << y;
                }
            }
        }
    }
}

TEST(RRasterTest, HitTestsCountCrossingsBelowTheSecondAnchor) {
    RFill fill;
    REdge left = Line(&fill, 0, 0, 0, 10, 1);
    REdge right = Line(&fill, 10, 0, 10, 10, -1);
    left.next = &right;
    EXPECT_TRUE(EdgesHitTest(&left, &fill, SPOINT{5, 5}));
    EXPECT_FALSE(EdgesHitTest(&left, &fill, SPOINT{5, 10}));
    EXPECT_FALSE(EdgesHitTest(&left, &fill, SPOINT{-5, 5}));
    EXPECT_EQ(fill.onCount, 0);
}

// Edges with bits below the sample grid: a quadrilateral from 1.75 to 6.125 samples down at
// factor 1, its left edge from x 3.5 to 0.5, its right one at 5.25, so that a sample counts when its centre (x + 1/2)
// lies inside and its subscanline's top at or below the upper edge.
TEST(RRasterTest, FineEdgesCrossEachSubscanlineWhereTheyLie) {
    constexpr int32_t kUnit = 1 << REdge::kFineBits;
    Fixture f(8, 8, 1);
    auto fine = [&](double x1, double y1, double x2, double y2, int8_t dir) {
        REdge e = Line(&f.fill, static_cast<int32_t>(x1 * kUnit), static_cast<int32_t>(y1 * kUnit),
                       static_cast<int32_t>(x2 * kUnit), static_cast<int32_t>(y2 * kUnit), dir);
        e.fineBits = REdge::kFineBits;
        return e;
    };
    REdge left = fine(3.5, 1.75, 0.5, 6.125, 1);
    REdge right = fine(5.25, 1.75, 5.25, 6.125, -1);
    left.next = &right;
    EXPECT_EQ(left.FirstRow(), 2);
    EXPECT_EQ(left.EndRow(), 7);
    f.raster.AddEdges(&left, &f.fill, nullptr, nullptr);
    f.raster.Flush();
    // The left edge meets row y at 3.5 - 3 (y - 1.75) / 4.375: 3.33, 2.64, 1.96, 1.27, 0.59.
    const int32_t firstColumn[8] = {-1, -1, 3, 3, 2, 1, 1, -1};
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const bool inside = firstColumn[y] >= 0 && x >= firstColumn[y] && x <= 4;
            EXPECT_EQ(f.canvas.Pixel(x, y) == 0xFFFFFFFFu, inside) << x << ", " << y;
        }
    }
    EXPECT_TRUE(EdgesHitTest(&left, &f.fill, SPOINT{3, 4}));
    EXPECT_FALSE(EdgesHitTest(&left, &f.fill, SPOINT{3, 1}));
    EXPECT_FALSE(EdgesHitTest(&left, &f.fill, SPOINT{6, 4}));
}

TEST(RRasterTest, OnlyPaintsWorthTheirThreadsAreBanded) {
    SetPhysicalCoreCountForTesting(2);
    auto pool = std::make_unique<BackgroundThreadPool>(nullptr);
    // A rectangle 100 pixels wide: never banded at 5000 pixels or fewer, and by default not below
    // the work threshold: a row's 100 pixels and its two edges' steps. The canvas is a pixel wider,
    // so that the right edge lies inside it (an edge right of the clip takes no step).
    constexpr int64_t kRowWork = 100 + 2 * RRaster::kEdgeStepWork;
    constexpr int32_t kBelow = static_cast<int32_t>((RRaster::kBandingWork - 1) / kRowWork);
    const struct {
        int32_t rows;
        int64_t work;
        int32_t threads;
    } cases[] = {
        {50, 0, 0},
        {51, 0, 1},
        {51, RRaster::kBandingWork, 0},
        {kBelow, RRaster::kBandingWork, 0},
        {kBelow + 1, RRaster::kBandingWork, 1},
    };
    for (const auto& [rows, work, threads] : cases) {
        Fixture f(101, rows, 1);
        f.raster.threadPool = pool.get();
        f.raster.bandingWork = work;
        REdge left = Line(&f.fill, 0, 0, 0, rows, 1);
        REdge right = Line(&f.fill, 100, 0, 100, rows, -1);
        left.next = &right;
        f.raster.AddEdges(&left, &f.fill, nullptr, nullptr);
        f.raster.Flush();
        EXPECT_EQ(f.raster.lastPaintWork, rows * kRowWork) << rows;
        EXPECT_EQ(f.raster.lastPaintThreads, threads) << rows;
        EXPECT_EQ(f.canvas.Pixel(50, rows - 1), 0xFFFFFFFFu);
    }
    SetPhysicalCoreCountForTesting(0);
}

TEST(RRasterTest, ThreadFillsAreCopiesPerChild) {
    Fixture f;
    EXPECT_EQ(f.fill.GetThreadFill(&f.raster), &f.fill);
    RRaster child(nullptr);
    child.threadIndex = 2;
    RasterAllocatorSlots slots;
    child.tempAlloc = slots.Get(3, 4)->temp.get();
    f.fill.clipLink = RFill::ClipChainEnd();
    RFill* copy = f.fill.GetThreadFill(&child);
    EXPECT_NE(copy, &f.fill);
    EXPECT_EQ(f.fill.GetThreadFill(&child), copy);
    EXPECT_EQ(copy->raster, &child);
    EXPECT_EQ(copy->clipLink, RFill::ClipChainEnd());
    EXPECT_EQ(copy->color, f.fill.color);
    // After the trim the copy is stale: a new one is made.
    TraceLines trace;
    child.tempAlloc->Trim();
    f.fill.GetThreadFill(&child);
    EXPECT_EQ(trace.Count("Assert failed"), 1);
}

// Setting a fill: a translucent colour is premultiplied by (alpha + 1) / 256; a gradient's focal
// ratio is its low nine bits, signed; freeing the built state lets go of the layers and the
// per-thread copies too, built or not.
TEST(RRasterTest, FillSettersAndFreeCacheKeepTheirRecordsRules) {
    struct ColorCase {
        uint8_t c, alpha;
        uint16_t lane;
    };
    for (const ColorCase& k : {ColorCase{255, 128, 128}, ColorCase{255, 254, 254}, ColorCase{200, 120, 94},
                               ColorCase{1, 254, 0}, ColorCase{255, 0, 0}, ColorCase{77, 255, 77}}) {
        RFill fill;
        fill.SetColor(k.c, k.c, k.c, k.alpha);
        EXPECT_EQ(fill.color.lane[RPixel::kRed], k.lane) << int(k.c) << " at " << int(k.alpha);
        EXPECT_EQ(fill.color.lane[RPixel::kBlue], k.lane);
        EXPECT_EQ(fill.blendMode, k.alpha == 255 ? RFill::kBlendOpaque : RFill::kBlendNormal);
    }
    struct FocalCase {
        int16_t given, kept;
        uint32_t kind;
    };
    GradientRecord record;
    record.count = 2, record.ratio[1] = 255, record.colour[0] = 0xFF000000u, record.colour[1] = 0x80FFFFFFu;
    for (const FocalCase& k :
         {FocalCase{0, 0, GradientFillData::kRadial}, FocalCase{128, 128, GradientFillData::kFocal},
          FocalCase{-128, -128, GradientFillData::kFocal}, FocalCase{255, 255, GradientFillData::kFocal},
          FocalCase{256, -256, GradientFillData::kFocal}, FocalCase{0x200, 0, GradientFillData::kRadial},
          FocalCase{0x280, 128, GradientFillData::kFocal}}) {
        RFill fill;
        GradientFillData* data = fill.SetGradient(record, GradientFillData::kRadial, 0, k.given);
        EXPECT_EQ(data->focal, k.kept) << k.given;
        EXPECT_EQ(data->kind, k.kind) << k.given;
        EXPECT_EQ(fill.blendMode, RFill::kBlendNormal);
        EXPECT_EQ(fill.color.lane[RPixel::kRed], 255);
        EXPECT_EQ(fill.color.lane[RPixel::kAlpha], 255);
    }
    RFill fill;
    fill.SetBitmap(nullptr, false, true);
    EXPECT_EQ(fill.color, RPixel{});
    EXPECT_EQ(fill.blendMode, RFill::kBlendNormal);

    Fixture f;
    f.fill.blendLayers = new BlendLayerStack();
    f.fill.blendLayers->Push(RFill::kBlendNormal, nullptr);
    RRaster child(nullptr);
    child.threadIndex = 1;
    RasterAllocatorSlots slots;
    child.tempAlloc = slots.Get(2, 4)->temp.get();
    f.fill.clipLink = RFill::ClipChainEnd();
    ASSERT_NE(f.fill.GetThreadFill(&child), &f.fill);
    f.fill.FreeCache();
    EXPECT_EQ(f.fill.blendLayers, nullptr);
    EXPECT_EQ(f.fill.threadCopies[1], nullptr);
    EXPECT_EQ(f.fill.raster, nullptr);
    // A fill built against no target keeps its unbuilt routines.
    TraceLines trace;
    f.fill.BuildPaint(nullptr);
    EXPECT_EQ(f.fill.raster, nullptr);
    EXPECT_EQ(trace.Count("Assert failed"), 1);
}

// The bounds record: none until asked for, then two empty rectangles kept until the type data
// goes (the leak checker sees one that stays behind); thread copies share the owner's.
TEST(RRasterTest, AFillsBoundsRecordIsMadeOnFirstAskAndGoesWithItsTypeData) {
    Fixture f;
    EXPECT_EQ(f.fill.bounds, nullptr);
    SRECT* bounds = f.fill.GetBounds();
    ASSERT_NE(bounds, nullptr);
    for (int i = 0; i < 2; ++i) {
        for (int32_t v : {bounds[i].xmin, bounds[i].xmax, bounds[i].ymin, bounds[i].ymax})
            EXPECT_EQ(v, SRECT::kEmptyMarker);
    }
    bounds[1].xmin = 5;
    EXPECT_EQ(f.fill.GetBounds(), bounds);
    EXPECT_EQ(f.fill.GetBounds()[1].xmin, 5);
    RRaster child(nullptr);
    child.threadIndex = 1;
    RasterAllocatorSlots slots;
    child.tempAlloc = slots.Get(2, 4)->temp.get();
    EXPECT_EQ(f.fill.GetThreadFill(&child)->bounds, bounds);
    f.fill.DeleteTypeData();
    EXPECT_EQ(f.fill.bounds, nullptr);
    // A fill that goes with its record frees it.
    auto other = std::make_unique<RFill>();
    other->GetBounds();
}

// A matrix into supersampled units becomes one into pixels: 16.16 by default, float under the
// version-8 rules, unchanged at factor 1.
TEST(RRasterTest, PixelMatricesScaleByTheFactor) {
    struct Rules : GeomMatrixRules {
        bool dwz8 = false;
        bool UsesDwz8Rules() const override { return dwz8; }
    } rules;
    MemoryCanvas canvas;
    canvas.Allocate(8, 8);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, 4);
    GeomMatrix m;
    GeomMatrix::SetScaleFixed(2 * 0x10000, 3 * 0x10000, &m);
    m.tx = 400, m.ty = -80;
    GeomMatrix out;
    raster.GetPixelMatrix(m, &out);
    EXPECT_FALSE(out.IsFloat());
    EXPECT_EQ(out.a, 0x8000);
    EXPECT_EQ(out.d, 0xC000);
    EXPECT_EQ(out.tx, 100);
    EXPECT_EQ(out.ty, -20);
    raster.matrixRules = &rules;
    rules.dwz8 = true;
    GeomMatrix inPlace = m;
    raster.ScaleMatrixToPixels(&inPlace);
    ASSERT_TRUE(inPlace.IsFloat());
    EXPECT_FLOAT_EQ(GeomMatrix::BitsToFloat(inPlace.a), 0.5f);
    EXPECT_FLOAT_EQ(GeomMatrix::BitsToFloat(inPlace.d), 0.75f);
    EXPECT_EQ(inPlace.tx, 100);
    RRaster one(nullptr);
    one.Attach(&canvas, nullptr, 1);
    one.GetPixelMatrix(m, &out);
    EXPECT_EQ(out.a, m.a);
    EXPECT_EQ(out.tx, m.tx);
}

TEST(RRasterTest, AllocatorsKeepOnePageAfterTheTrim) {
    RActiveEdgeAllocator edges;
    TraceLines trace;
    for (int i = 0; i < RActiveEdgeAllocator::kPerPage * 1025; ++i) ASSERT_NE(edges.Take(), nullptr);
    EXPECT_EQ(edges.capacity(), 2048);
    EXPECT_EQ(trace.Count("RActiveEdgeAllocator memory limit hit"), 1);
    edges.Trim();
    EXPECT_EQ(edges.pageCount(), 1);

    TempAlloc temp;
    ASSERT_NE(temp.Alloc(TempAlloc::kPageSize - 8, false), nullptr);
    EXPECT_EQ(temp.pageCount(), 1);
    temp.Alloc(8, false);  // exactly the space left: a new page
    EXPECT_EQ(temp.pageCount(), 2);
    auto* big = static_cast<uint8_t*>(temp.Alloc(200000, true));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big[199999], 0);
    temp.Trim();
    EXPECT_EQ(temp.pageCount(), 1);
    EXPECT_EQ(temp.generation(), 1);

    RasterAllocatorSlots slots;
    RasterAllocatorSet* set = slots.Get(1, 4);
    TempAlloc* kept = set->temp.get();
    EXPECT_EQ(set->runs->recordSize(), RunRecordSize(4));
    set = slots.Get(1, 16);
    EXPECT_EQ(set->runs->aa(), 16);
    EXPECT_EQ(set->temp.get(), kept);
}

TEST(RRasterTest, CanvasSizesAreCheckedIn64Bits) {
    MemoryCanvas c;
    EXPECT_FALSE(c.Allocate(0, 10));
    EXPECT_FALSE(c.Allocate(40000, 10));
    EXPECT_FALSE(c.Allocate(30000, 30000));  // 3.6 GB
    EXPECT_EQ(MemoryCanvas::StrideFor(32767, 16384), 131068);
    EXPECT_EQ(MemoryCanvas::StrideFor(32767, 16385), -1);
    uint8_t bytes[64];
    EXPECT_FALSE(c.Wrap(bytes, 4, 4, 12));
    EXPECT_TRUE(c.Wrap(bytes, 4, 4, 16));
}

TEST(SpanComposeTest, SpansComposeAsEachPixelOverItsOwn) {
    // Every alpha, lanes past 255 on either side, and lengths with and without a last odd pixel.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> lane(0, 300), big(0, 65535);
    for (int32_t count : {1, 2, 7, 256}) {
        for (int32_t alpha = 0; alpha <= 257; ++alpha) {
            std::vector<RPixel> own(static_cast<size_t>(count)), span(own.size());
            for (size_t i = 0; i < own.size(); ++i) {
                for (int k = 0; k < 3; ++k) own[i].lane[k] = static_cast<uint16_t>(lane(rng));
                own[i].lane[RPixel::kAlpha] = static_cast<uint16_t>(i % 3 == 0 ? alpha : lane(rng));
                for (int k = 0; k < 4; ++k) span[i].lane[k] = static_cast<uint16_t>(i % 5 == 4 ? big(rng) : lane(rng));
            }
            std::vector<RPixel> want(span.size()), colorWant(span.size());
            for (size_t i = 0; i < span.size(); ++i) {
                want[i] = PixelOver(own[i], span[i]);
                colorWant[i] = PixelOver(own[0], span[i]);
            }
            std::vector<RPixel> got = span, colorGot = span;
            PixelsOver(own.data(), got.data(), count);
            ColorOver(own[0], colorGot.data(), count);
            ASSERT_EQ(got, want) << count << " pixels, alpha " << alpha;
            ASSERT_EQ(colorGot, colorWant) << count << " pixels, alpha " << alpha;
        }
    }
}

TEST(SpanWriteTest, EveryLaneIsClampedTo255WhateverTheSpanLength) {
    // Lanes are signed: past 255 writes 255, below 0 (32768 and up) writes 0.
    const uint16_t values[] = {0, 17, 255, 256, 300, 32767, 32768, 65535, 128};
    auto clamped = [](uint16_t lane) { return static_cast<int16_t>(lane) < 0 ? 0u : std::min<uint32_t>(lane, 255); };
    std::vector<RPixel> span(11);
    for (size_t i = 0; i < span.size(); ++i)
        for (int k = 0; k < 4; ++k) span[i].lane[k] = values[(i * 3 + k * 5) % 9];
    std::vector<uint32_t> row(16, 0xDEADBEEF);
    RRaster raster(nullptr);
    raster.bits = reinterpret_cast<uint8_t*>(row.data());
    raster.rowBytes = 16 * 4, raster.height = 1;
    raster.rowPixels = row.data();
    raster.xOrigin = 2;
    for (bool opaque : {false, true}) {
        for (int32_t n : {0, 1, 3, 4, 5, 8, 11}) {
            std::fill(row.begin(), row.end(), 0xDEADBEEF);
            WriteSpan32(&raster, 1, 1 + n, span.data(), opaque);
            for (int32_t x = 0; x < 16; ++x) {
                uint32_t want = 0xDEADBEEF;
                if (x >= 3 && x < 3 + n) {
                    want = opaque ? 0xFF000000u : 0;
                    for (int k = 0; k < 4; ++k) want |= clamped(span[static_cast<size_t>(x - 3)].lane[k]) << (8 * k);
                }
                EXPECT_EQ(row[static_cast<size_t>(x)], want) << "span of " << n << " at " << x;
            }
        }
    }
}

// Points through a fixed matrix round to nearest, a negative product counting one less.
TEST(SpanWriteTest, FixedPointsRoundToNearestWithNegativeProductsOneLess) {
    struct Case {
        int32_t a, b, c, d, tx, ty, x, y, wantX, wantY;
    };
    const Case cases[] = {
        {0x10000, 0, 0, 0x10000, 10, -4, 3, 5, 13, 1},
        {0x8000, 0, 0, 0x8000, 0, 0, 3, 1, 2, 1},
        // -1.5 rounds to -2: the product -98304 enters as -98305.
        {0x8000, 0, 0, 0x8000, 0, 0, -3, -1, -2, -1},
        // Turned a quarter: x' = -y, y' = x.
        {0, 0x10000, -0x10000, 0, 0, 0, 2, 3, -3, 2},
        {0x18000, 0x4000, 0x2000, 0x10000, 7, 9, 100, -50, 151, -16},
    };
    for (const Case& k : cases) {
        GeomMatrix m;
        m.a = k.a, m.b = k.b, m.c = k.c, m.d = k.d, m.tx = k.tx, m.ty = k.ty;
        int32_t x = 0, y = 0;
        MapPointFixed(m, k.x, k.y, &x, &y);
        EXPECT_EQ(x, k.wantX) << k.a << " " << k.x;
        EXPECT_EQ(y, k.wantY) << k.d << " " << k.y;
    }
}

// Runs are cut where the target's pixels end: what lies past them is neither written nor read
// (the wide pixels read stay as they were), and a solid run starting past them is an assertion.
TEST(SpanWriteTest, RunsStopAtTheEndOfTheTarget) {
    std::vector<uint32_t> pixels(12, 0x11111111u);
    RRaster raster(nullptr);
    raster.bits = reinterpret_cast<uint8_t*>(pixels.data());
    raster.rowBytes = 4 * 4, raster.height = 2;  // 8 pixels; the rest is not the target's
    raster.rowPixels = pixels.data() + 4;        // the second row
    std::vector<RPixel> span(8, RPixel{{1, 2, 3, 4}});
    WriteSpan32(&raster, 2, 8, span.data(), false);
    EXPECT_EQ(pixels[5], 0x11111111u);
    EXPECT_EQ(pixels[6], 0x04030201u);
    EXPECT_EQ(pixels[7], 0x04030201u);
    EXPECT_EQ(pixels[8], 0x11111111u);
    std::vector<RPixel> read(8, RPixel{{9, 9, 9, 9}});
    ReadSpan32(&raster, 3, 7, read.data());
    EXPECT_EQ(read[0], (RPixel{{1, 2, 3, 4}}));
    EXPECT_EQ(read[1], (RPixel{{9, 9, 9, 9}}));
    RFill fill;
    fill.SetColor(10, 20, 30, 255);
    fill.raster = &raster;
    TraceLines trace;
    SolidDrawRun(&fill, 1, 6, true);
    EXPECT_EQ(pixels[5], 0xFF0A141Eu);
    EXPECT_EQ(pixels[7], 0xFF0A141Eu);
    EXPECT_EQ(pixels[8], 0x11111111u);
    SolidDrawRun(&fill, 4, 6, true);
    EXPECT_EQ(trace.Count("Assert failed"), 1);
    EraseDrawRun(&fill, 2, 6, true);
    EXPECT_EQ(pixels[6], 0u);
    EXPECT_EQ(pixels[7], 0u);
    EXPECT_EQ(pixels[8], 0x11111111u);
    raster.rowPixels = nullptr;
    SolidDrawRun(&fill, 0, 2, true);
    EraseDrawRun(&fill, 0, 2, true);
    EXPECT_EQ(trace.Count("Assert failed"), 3);
}

// Rectangles on the sample grid over an opaque ground, their tops and bottoms on every
// subscanline of a row (some one subscanline tall), so rows mix subscanlines whose edges start,
// end or stay put. Every translucentEvery-th one is translucent (0: none); the first
// coverEvery-th cover most of the canvas, so stacks run deep. Counts the pixels that are not the
// exact average of their samples' colours, a sample's colour being its stack composed as deep as
// the raster keeps it: the top fills and the opaque bottom. sums: how the raster records pixels
// that edges cross (RRaster::EdgePixelSums); with kCells the ground is the raster's background, so
// that the frame keeps coverage cells.
int32_t PixelsOffTheirSamples(int32_t aa, int32_t translucentEvery, int32_t coverEvery, uint8_t sums) {
    constexpr int32_t kWidth = 40, kHeight = 24;
    MemoryCanvas canvas;
    canvas.Allocate(kWidth, kHeight);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, aa);
    raster.ResetEdgeTable();
    raster.edgePixelSums = sums;
    const bool cells = sums == RRaster::kCells;
    struct Box {
        int32_t x0, y0, x1, y1;
        std::unique_ptr<RFill> fill;
        REdge edges[2];
    };
    std::mt19937 rng(static_cast<uint32_t>(aa + 1000 * translucentEvery));
    std::uniform_int_distribution<int32_t> ux(0, kWidth * aa - 1), uy(0, kHeight * aa - 1), us(1, 6 * aa);
    std::uniform_int_distribution<int32_t> um(0, 4 * aa);
    std::vector<Box> boxes(200);
    for (size_t i = 0; i < boxes.size(); ++i) {
        Box& b = boxes[i];
        const bool cover = coverEvery > 0 && i % static_cast<size_t>(coverEvery) == 1;
        if (i == 0) {
            b.x0 = 0, b.y0 = 0, b.x1 = kWidth * aa, b.y1 = kHeight * aa;  // the opaque ground
        } else if (cover) {
            b.x0 = um(rng), b.y0 = um(rng), b.x1 = kWidth * aa - um(rng), b.y1 = kHeight * aa - um(rng);
        } else {
            b.x0 = ux(rng), b.y0 = uy(rng);
            b.x1 = std::min(b.x0 + us(rng), kWidth * aa);
            b.y1 = std::min(b.y0 + (i % 5 == 0 ? 1 : us(rng)), kHeight * aa);
        }
        const bool translucent = i > 0 && translucentEvery > 0 && i % static_cast<size_t>(translucentEvery) == 0;
        b.fill = std::make_unique<RFill>();
        b.fill->SetColor(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                         translucent ? 96 : 255);
        b.fill->BuildPaint(&raster);
        b.edges[0] = Line(b.fill.get(), b.x0, b.y0, b.x0, b.y1, 1);
        b.edges[1] = Line(b.fill.get(), b.x1, b.y0, b.x1, b.y1, -1);
        b.edges[0].next = &b.edges[1];
        if (i == 0 && cells) {
            const uint8_t ground[3] = {static_cast<uint8_t>(b.fill->color.lane[RPixel::kBlue]),
                                       static_cast<uint8_t>(b.fill->color.lane[RPixel::kGreen]),
                                       static_cast<uint8_t>(b.fill->color.lane[RPixel::kRed])};
            raster.SetBackground(ground, false, nullptr, 0);
            continue;
        }
        raster.AddEdges(&b.edges[0], b.fill.get(), nullptr, nullptr);
    }
    const int32_t depthLimit = raster.maxStackDepth;
    raster.Flush();
    EXPECT_EQ(raster.cellFrame != 0, cells);
    int32_t shift = 0;
    while ((1 << shift) < aa) ++shift;
    int32_t wrong = 0;
    std::vector<const RFill*> stack;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int32_t sy = y * aa; sy < (y + 1) * aa; ++sy) {
                for (int32_t sx = x * aa; sx < (x + 1) * aa; ++sx) {
                    // The covering fills from the top down to the first opaque one.
                    stack.clear();
                    for (auto b = boxes.rbegin(); b != boxes.rend(); ++b) {
                        if (!(b->x0 <= sx && sx < b->x1 && b->y0 <= sy && sy < b->y1)) continue;
                        if (static_cast<int32_t>(stack.size()) == depthLimit) stack.pop_back();
                        stack.push_back(b->fill.get());
                        if (b->fill->color.lane[RPixel::kAlpha] == 255) break;
                    }
                    RPixel c = stack.back()->color;
                    for (size_t h = stack.size() - 1; h-- > 0;) c = PixelOver(stack[h]->color, c);
                    for (int i = 0; i < 4; ++i) sum[i] += c.lane[i];
                }
            }
            uint32_t want = 0;
            for (int i = 0; i < 4; ++i) want |= ((sum[i] >> (2 * shift)) & 0xFF) << (8 * i);
            wrong += canvas.Pixel(x, y) != want ? 1 : 0;
        }
    }
    return wrong;
}

constexpr uint8_t kEverySumMode[] = {RRaster::kSumWherePays, RRaster::kSumAlways, RRaster::kCells};

TEST(RRasterTest, OverlappingRectanglesGiveEachSampleItsTopmostColour) {
    for (uint8_t sums : kEverySumMode) {
        for (int32_t aa : {2, 4, 8, 16}) {
            SCOPED_TRACE(testing::Message() << "factor " << aa << " sums " << int{sums});
            EXPECT_EQ(PixelsOffTheirSamples(aa, 0, 0, sums), 0);
        }
    }
}

TEST(RRasterTest, DeepTranslucentStacksKeepTheirTopFillsAndTheirBottom) {
    // Dozens of translucent rectangles over each sample: deeper than the raster's stacks.
    for (uint8_t sums : kEverySumMode) {
        for (int32_t aa : {4, 16}) {
            SCOPED_TRACE(testing::Message() << "factor " << aa << " sums " << int{sums});
            EXPECT_EQ(PixelsOffTheirSamples(aa, 1, 3, sums), 0);
            EXPECT_EQ(PixelsOffTheirSamples(aa, 3, 2, sums), 0);
        }
    }
}

// Sloped, curved and upright shapes of plain colours (a third translucent, some crossing the canvas edges,
// some slivers narrower than a pixel), drawn in two flushes, the second over the first. recording:
// kSumNever records the frames as any frame is, a run per sample position; kSumAlways sums the
// pixels edges cross as they are recorded; kCells keeps coverage cells where the frame has an
// opaque background (the first, when background is set) and is resolved without linear light.
std::vector<uint32_t> DrawPlainShapes(int32_t aa, bool linear, bool background, uint8_t recording,
                                      const std::function<void(RRaster&)>& tune = {}) {
    constexpr int32_t kWidth = 48, kHeight = 32;
    MemoryCanvas canvas;
    canvas.Allocate(kWidth, kHeight);
    RRaster raster(nullptr);
    raster.linearResolve = linear ? 1 : 0;
    if (tune) tune(raster);
    std::mt19937 rng(static_cast<uint32_t>(aa));
    std::uniform_real_distribution<double> ux(-4, kWidth + 4), uy(-4, kHeight + 4), us(0.3, 14);
    std::vector<std::unique_ptr<RFill>> fills;
    std::vector<REdge*> edges;
    auto at = [aa](double x, double y) {
        return SPOINT{static_cast<int32_t>(std::lround(x * aa)), static_cast<int32_t>(std::lround(y * aa))};
    };
    for (int flush = 0; flush < 2; ++flush) {
        raster.Attach(&canvas, nullptr, aa);
        raster.ResetEdgeTable();
        const uint8_t ground[3] = {40, 200, 120};
        if (flush == 0 && background) raster.SetBackground(ground, false, nullptr, 0);
        for (int i = 0; i < 60; ++i) {
            auto fill = std::make_unique<RFill>();
            fill->SetColor(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           i % 3 == 0 ? 140 : 255);
            fill->BuildPaint(&raster);
            const double x = ux(rng), y = uy(rng), size = us(rng), thin = i % 7 == 0 ? 0.2 : size * 0.6;
            const SPOINT a = at(x, y), b = at(x + size, y + size * 0.4), c = at(x + thin, y + size * 1.3);
            REdge* list = nullptr;
            ShapeEdgeCollector collector;
            collector.Init(nullptr, nullptr, &list);
            collector.SetFill(fill.get());
            QuadCurve q;
            if (i % 5 == 4) {
                // Upright sides: subscanlines repeat the one above.
                const SPOINT d = at(x + size, y), e = at(x + size, y + size * 0.5), g = at(x, y + size * 0.5);
                for (auto [from, to] : {std::pair{a, d}, std::pair{d, e}, std::pair{e, g}, std::pair{g, a}}) {
                    QuadCurve::SetLine(&q, from, to);
                    collector.AddCurve(q);
                }
                raster.AddEdges(list, fill.get(), nullptr, nullptr);
                fills.push_back(std::move(fill));
                edges.push_back(list);
                continue;
            }
            QuadCurve::SetLine(&q, a, b);
            collector.AddCurve(q);
            if (i % 2 == 0) {
                QuadCurve::Set(&q, b, at(x + size * 1.2, y + size), c);
            } else {
                QuadCurve::SetLine(&q, b, c);
            }
            collector.AddCurve(q);
            QuadCurve::SetLine(&q, c, a);
            collector.AddCurve(q);
            raster.AddEdges(list, fill.get(), nullptr, nullptr);
            fills.push_back(std::move(fill));
            edges.push_back(list);
        }
        EXPECT_TRUE(raster.solidFrame);
        raster.edgePixelSums = recording;
        raster.Flush();
        const bool cells = recording == RRaster::kCells && flush == 0 && background && !(linear && aa >= 8);
        EXPECT_EQ(raster.cellFrame != 0, cells);
    }
    for (REdge* e : edges) REdge::FreeList(e);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) pixels.push_back(canvas.Pixel(x, y));
    }
    return pixels;
}

TEST(RRasterTest, SummedEdgePixelsAndCoverageCellsOfPlainColoursEqualTheSplitRuns) {
    for (int32_t aa : {2, 4, 8, 16}) {
        for (bool linear : {false, true}) {
            for (bool background : {true, false}) {
                SCOPED_TRACE(testing::Message() << "factor " << aa << " linear " << linear << " ground " << background);
                const std::vector<uint32_t> split = DrawPlainShapes(aa, linear, background, RRaster::kSumNever);
                for (uint8_t recording : {RRaster::kSumAlways, RRaster::kCells}) {
                    const std::vector<uint32_t> other = DrawPlainShapes(aa, linear, background, recording);
                    int32_t differ = 0;
                    for (size_t i = 0; i < split.size(); ++i) differ += split[i] != other[i] ? 1 : 0;
                    EXPECT_EQ(differ, 0) << "recording " << int{recording};
                }
                // The frames drew something beyond the ground.
                EXPECT_GT(std::count_if(split.begin(), split.end(), [&](uint32_t p) { return p != split[0]; }), 200);
            }
        }
    }
}

// A sloped translucent band and an opaque triangle over a frame set up by setup (the canvas
// holding an earlier frame), recorded as recording says.
std::vector<uint32_t> DrawOverFrame(const std::function<void(RRaster&)>& setup, uint8_t recording, bool* cells) {
    constexpr int32_t kSize = 24, kAa = 8;
    MemoryCanvas canvas;
    canvas.Allocate(kSize, kSize);
    for (int32_t y = 0; y < kSize; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(canvas.Bits() + static_cast<ptrdiff_t>(y) * canvas.RowBytes());
        for (int32_t x = 0; x < kSize; ++x) row[x] = 0xFF000000u | static_cast<uint32_t>(x * 9 + y * 5);
    }
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, kAa);
    raster.ResetEdgeTable();
    setup(raster);
    RFill band, triangle;
    band.SetColor(200, 30, 90, 120);
    triangle.SetColor(10, 160, 250, 255);
    band.BuildPaint(&raster);
    triangle.BuildPaint(&raster);
    REdge b[2] = {Line(&band, 3, 0, 100, kSize * kAa, 1), Line(&band, 60, 0, 170, kSize * kAa, -1)};
    b[0].next = &b[1];
    // Down the left side, up the two right ones.
    REdge t[3] = {Line(&triangle, 20, 10, 5, 150, 1), Line(&triangle, 20, 10, 180, 120, -1),
                  Line(&triangle, 180, 120, 5, 150, -1)};
    t[0].next = &t[1], t[1].next = &t[2];
    raster.AddEdges(&b[0], &band, nullptr, nullptr);
    raster.AddEdges(&t[0], &triangle, nullptr, nullptr);
    raster.edgePixelSums = recording;
    raster.Flush();
    *cells = raster.cellFrame != 0;
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) pixels.push_back(canvas.Pixel(x, y));
    }
    return pixels;
}

TEST(RRasterTest, CoverageCellsOnlyWhereAnOpaqueBackgroundLiesUnderEverySample) {
    const uint8_t ground[3] = {30, 60, 90};
    const SRECT erased{4, 12, 6, 20};
    struct Case {
        const char* name;
        std::function<void(RRaster&)> setup;
        bool cells;
    } cases[] = {
        {"opaque background", [&](RRaster& r) { r.SetBackground(ground, false, nullptr, 0); }, true},
        {"no background", [](RRaster&) {}, false},
        {"erased background", [&](RRaster& r) { r.SetBackground(ground, true, nullptr, 0); }, false},
        {"erased rectangles", [&](RRaster& r) { r.SetBackground(ground, false, &erased, 1); }, false},
        {"linear light",
         [&](RRaster& r) {
             r.linearResolve = 1;
             r.SetBackground(ground, false, nullptr, 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool cells = false, split = false;
        const std::vector<uint32_t> runs = DrawOverFrame(c.setup, RRaster::kSumNever, &split);
        const std::vector<uint32_t> other = DrawOverFrame(c.setup, RRaster::kCells, &cells);
        EXPECT_FALSE(split);
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(runs, other);
    }
}

// Fills and their edges (supersampled units) over an opaque ground, 48 by 6 pixels at factor 8,
// recorded as recording says.
struct EdgeFrame {
    RFill fills[3];
    // Per AddEdges call: the fills it adds (linked in order) and their edges.
    std::vector<std::pair<std::vector<int>, std::vector<REdge>>> calls;
};

std::vector<uint32_t> DrawEdgeFrame(EdgeFrame& frame, uint8_t recording, bool* cells) {
    MemoryCanvas canvas;
    canvas.Allocate(48, 6);
    RRaster raster(nullptr);
    raster.Attach(&canvas, nullptr, 8);
    raster.ResetEdgeTable();
    const uint8_t ground[3] = {30, 60, 90};
    raster.SetBackground(ground, false, nullptr, 0);
    for (RFill& f : frame.fills) {
        // Built for the last rasterizer drawn with.
        if (f.IsBuilt()) f.FreeCache();
        f.BuildPaint(&raster);
    }
    for (auto& [fills, edges] : frame.calls) {
        for (size_t i = 0; i < fills.size(); ++i) {
            frame.fills[fills[i]].next = i + 1 < fills.size() ? &frame.fills[fills[i + 1]] : nullptr;
        }
        for (size_t i = 0; i < edges.size(); ++i) edges[i].next = i + 1 < edges.size() ? &edges[i + 1] : nullptr;
        raster.AddEdges(edges.data(), &frame.fills[fills[0]], nullptr, nullptr);
    }
    raster.edgePixelSums = recording;
    raster.Flush();
    *cells = raster.cellFrame != 0;
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 48; ++x) pixels.push_back(canvas.Pixel(x, y));
    }
    return pixels;
}

REdge ToggleLine(RFill* fill, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    REdge e = Line(fill, x1, y1, x2, y2, 0);
    e.rule = REdge::kRuleToggle;
    return e;
}

// A row whose edges change part way is toggled up to the change; past it the colours the row
// found before hold only where every fill's count, and the fill list's order, are as they were.
TEST(RRasterTest, CoverageCellsPastARowsLastChangeEqualTheSplitRuns) {
    struct Case {
        const char* name;
        std::function<void(EdgeFrame&)> build;
    } cases[] = {
        {"translucent fills of equal depth trade places over a third",
         [](EdgeFrame& f) {
             f.fills[0].SetColor(250, 250, 20, 255);
             f.fills[1].SetColor(200, 30, 90, 120);
             f.fills[2].SetColor(10, 160, 250, 140);
             f.calls.push_back({{0}, {Line(&f.fills[0], 200, 0, 200, 48, 1), Line(&f.fills[0], 216, 0, 216, 48, -1)}});
             // One call: both fills at one depth. The second's left side crosses the first's.
             f.calls.push_back({{1, 2},
                                {Line(&f.fills[1], 80, 0, 80, 48, 1), Line(&f.fills[1], 320, 0, 320, 48, -1),
                                 Line(&f.fills[2], 160, 0, 0, 48, 1), Line(&f.fills[2], 280, 0, 280, 48, -1)}});
         }},
        {"an edge without its partner",
         [](EdgeFrame& f) {
             f.fills[0].SetColor(250, 250, 20, 200);
             f.fills[1].SetColor(200, 30, 90, 255);
             f.calls.push_back({{0}, {Line(&f.fills[0], 240, 0, 240, 48, 1), Line(&f.fills[0], 300, 0, 300, 48, -1)}});
             f.calls.push_back({{1}, {Line(&f.fills[1], 40, 12, 40, 36, 1)}});
         }},
        {"a fill both wound and toggled",
         [](EdgeFrame& f) {
             f.fills[0].SetColor(250, 250, 20, 255);
             f.fills[1].SetColor(200, 30, 90, 160);
             f.calls.push_back({{0}, {Line(&f.fills[0], 240, 0, 240, 48, 1), Line(&f.fills[0], 300, 0, 300, 48, -1)}});
             // A second wound pair comes part way down, and a toggle inside it then ends the fill.
             f.calls.push_back({{1},
                                {Line(&f.fills[1], 0, 0, 0, 48, 1), Line(&f.fills[1], 320, 0, 320, 48, -1),
                                 ToggleLine(&f.fills[1], 80, 0, 80, 48), ToggleLine(&f.fills[1], 96, 0, 96, 48),
                                 Line(&f.fills[1], 40, 12, 40, 36, 1), Line(&f.fills[1], 200, 12, 200, 36, -1)}});
         }},
    };
    // Noting the changes stops and starts again every other scan.
    for (int32_t aa : {4, 16}) {
        SCOPED_TRACE(testing::Message() << "noting on and off at factor " << aa);
        const auto often = [](RRaster& r) { r.weighedScans = r.unnotedScans = 1; };
        EXPECT_EQ(DrawPlainShapes(aa, false, true, RRaster::kSumNever),
                  DrawPlainShapes(aa, false, true, RRaster::kCells, often));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeFrame frame;
        c.build(frame);
        bool cells = false, split = false;
        const std::vector<uint32_t> runs = DrawEdgeFrame(frame, RRaster::kSumNever, &split);
        const std::vector<uint32_t> other = DrawEdgeFrame(frame, RRaster::kCells, &cells);
        EXPECT_FALSE(split);
        EXPECT_TRUE(cells);
        EXPECT_EQ(runs, other);
    }
}

TEST(RRasterTest, FramesWithOtherThanPlainColoursAreRecordedAsSplitRuns) {
    Fixture f;
    REdge left = Line(&f.fill, 0, 0, 0, 64, 1);
    REdge right = Line(&f.fill, 64, 0, 64, 64, -1);
    left.next = &right;
    f.raster.AddEdges(&left, &f.fill, nullptr, nullptr);
    EXPECT_TRUE(f.raster.solidFrame);
    RFill clip;
    clip.SetType(RFill::kClip);
    RFill clipped;
    clipped.SetColor(10, 20, 30, 255);
    clipped.BuildPaint(&f.raster);
    REdge a = Line(&clipped, 4, 0, 4, 64, 1);
    REdge b = Line(&clipped, 60, 0, 60, 64, -1);
    a.next = &b;
    f.raster.AddEdges(&a, &clipped, &clip, nullptr);
    EXPECT_FALSE(f.raster.solidFrame);
    f.raster.ResetEdgeTable();
    EXPECT_TRUE(f.raster.solidFrame);
}

}  // namespace

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SPOINT.h"
#include "core/SRECT.h"
#include "core/raster/RFill.h"
#include "core/raster/RPixel.h"
#include "core/raster/RasterAllocators.h"
#include "core/sobject/REdge.h"

namespace zvm {
class PlayerTelemetry;
}

class BackgroundThreadPool;
class CoreGlobals;
class CorePlayer;
class HardwareSurface;
class MemoryCanvas;
class RRaster;
class SBitmap;
class GradRampHashTable;

using RWriteSpan = void (*)(RRaster* raster, int32_t x0, int32_t x1, const RPixel* span, bool opaque);
using RBackgroundSpan = void (*)(RRaster* raster, int32_t x0, int32_t x1, RPixel* span);

// One edge being scan-converted, in supersampled units.
struct RActiveEdge {
    enum Mode : uint8_t {
        kVertical = 0,
        kFixedLine = 1,
        kFixedCurve = 2,
        kFixedCurveSingle = 3,
        kFloatLine = 4,
        kFloatCurve = 5,
        kFloatCurveSingle = 6,
        // A line finer than the sample grid, stepped exactly: x and a remainder over exactDen.
        kExactLine = 7,
        // A curve finer than the sample grid: x where it meets each subscanline, solved for.
        kExactCurve = 8,
    };

    RActiveEdge* next;
    RActiveEdge* prev;
    int32_t x;
    int32_t yEnd;
    // Fixed point in 64 bits: 16.16 accumulators, 16.16 line slope, 8.24 curve differences. A
    // line 32768 units wide or more, or a wide curve, would wrap in 32.
    int64_t xAcc, yAcc, dx, dy, ddx, ddy;
    float fxAcc, fyAcc, fdx, fdy, fddx, fddy;
    // Curves: x before the last step. The last step lands up to one step below the subscanline,
    // so the multi-sample modes take x half way along it.
    int64_t xBefore;
    float fxBefore;
    int32_t stepsLeft;
    // kExactLine: x goes up by exactStep and exactRem / exactDen a subscanline, the remainder
    // kept in exactAcc (0 to exactDen - 1).
    int64_t exactAcc, exactRem, exactDen;
    int32_t exactStep;
    // kExactCurve, in samples: y(t) = ay t^2 + by t + y0, x(t) = ax t^2 + bx t + x0, y rising.
    double ay, by, y0, ax, bx, x0;
    // A frame keeping coverage cells: the colour of the samples from this edge to the next, as the
    // last subscanline that toggled the fills found it.
    RPixel cellColor;
    // A frame keeping coverage cells: x when the marks of the pixel row were last made, and whether
    // the edge is listed as having moved from it since.
    int32_t cellX;
    uint8_t cellMoved;
    RFill* fill1;
    RFill* fill2;
    int8_t dir;
    uint8_t kind;
    uint8_t rule;
    uint8_t mode;
    // The edge's place changed for the coverage-cell scan counted changedFor: it came or moved
    // there (movedHere), or an edge just left of it went or moved away.
    uint8_t movedHere;
    uint32_t changedFor;

    // Sets the edge up for subscanline y.
    static void Setup(RActiveEdge* ae, RRaster* raster, const REdge* edge, int32_t y, bool singleSample);
    // Steps to subscanline y; true when x may have changed.
    bool Step(int32_t y);
    bool StepFixedLine();
    bool StepExactLine();
    bool StepExactCurve(int32_t y);
};

// A fill's winding or toggle count changed by delta at an edge that came or went.
struct RFillChange {
    RFill* fill;
    int32_t delta;
};

// One horizontal run of a pixel row with the fill stacks of its subscanlines.
struct RRun {
    static constexpr int32_t kMaxDepth = 24;

    RRun* next;
    int32_t start;
    int32_t end;
    int32_t count;
    uint8_t hasPattern;
    uint8_t stacksDiffer;
    uint8_t hasBlended;
    uint8_t needsBelow;
    // The run is one pixel kept as the colour sum of the pieces its subscanlines recorded.
    uint8_t summed;
    // The subscanline of the row that last recorded a stack, plus one; 0: none yet.
    uint8_t recordedAt;
    // Bit i: stack i holds the same fills as stack i - 1.
    uint16_t sameAsAbove;
    uint8_t depths[16];
    // A summed pixel: its lane sums, and the part the last subscanline recorded.
    uint32_t sum[4];
    uint32_t lastSum[4];
    // aa stacks of kMaxDepth fills; the record is sized for the factor it was made for.
    RFill* stacks[1];

    RFill** Stack(int32_t i) { return stacks + static_cast<ptrdiff_t>(i) * kMaxDepth; }
    bool SameAsAbove(int32_t i) const { return ((sameAsAbove >> i) & 1) != 0; }
    // Notes whether the stack just recorded as stack i matches the one above; a run whose
    // stacks are not all alike is marked.
    void NoteSameAsAbove(int32_t i, bool same) {
        if (same) {
            sameAsAbove = static_cast<uint16_t>(sameAsAbove | (1u << i));
        } else {
            stacksDiffer = 1;
        }
    }
};

// A change of colour along one subscanline of a frame of plain colours: at sample x, the colour
// of the samples from x on differs by delta (per lane, in 16 bits, wrapping) from the one before.
struct RCellMark {
    int32_t x;
    uint16_t delta[4];
};

// The coverage cell of one pixel of the row: the colour changes of its marks, and the part of them
// that lies left of their samples within the pixel (samples times change), per lane in 16 bits.
struct alignas(16) RCellSums {
    uint16_t cover[4];
    uint16_t area[4];
};

// The visible stack of one span, walked once and copied into every run the span covers.
struct RSpanStack {
    RFill* fills[RRun::kMaxDepth];
    int32_t depth;
    uint8_t hasPattern;
    uint8_t hasBlended;
    uint8_t needsBelow;
    // The walk went past the depth limit and overwrote its deepest entry.
    bool overflowed;
};

// The software rasterizer: edges and fills into the pixels of one memory canvas.
class RRaster {
public:
    static constexpr int32_t kMaxChildren = 15;
    static constexpr int32_t kEdgeBoundMax = 0x7FFFFFFF;
    // More than this many pixels, with 8 subscanlines a core, is painted in bands.
    static constexpr int64_t kThreadedPixels = 5000;
    static constexpr int32_t kRowsPerCore = 8;
    // A paint's work: the pixels of its area plus kEdgeStepWork for each edge step (a step, with
    // the spans it opens, costs about that many plain pixels). Below kBandingWork (about a
    // millisecond on one thread) the frame is painted on one thread, since waking band threads
    // and walking every band's edges down to it would cost more than the bands save; above it,
    // a band thread is taken for each kBandThreadWork.
    static constexpr int64_t kEdgeStepWork = 64;
    static constexpr int64_t kBandingWork = 3000000;
    static constexpr int64_t kBandThreadWork = 1000000;
    static constexpr uint32_t kLayerSerialStep = 0x10000;
    static constexpr int32_t kNoPendingPixel = -32000;

    explicit RRaster(CoreGlobals* globals);
    ~RRaster();
    RRaster(const RRaster&) = delete;
    RRaster& operator=(const RRaster&) = delete;

    // Binds a canvas (or none), clipped to rect (pixels, null: the canvas), at factor aa (0
    // keeps the factor).
    void Attach(MemoryCanvas* target, const SRECT* rect, int32_t factor);
    void ResetEdgeTable();
    // layers: the blend layers open around the edges' object, or null. False when nothing of
    // them can show, or when they would take the frame past its edge steps (dropped, traced).
    bool AddEdges(REdge* edges, RFill* fills, RFill* clipChain, BlendLayerStack* layers);
    // Stamps the stack's top entry with the serial, then advances it.
    void AdvanceLayerSerial(BlendLayerStack* layers = nullptr);
    bool BoundsIntersect(const SRECT& rect) const;
    // A matrix into supersampled units made one into pixels: scaled by 1 / aa after it (a float
    // scale under the version-8 matrix rules of matrixRules, else 16.16), a copy at factor 1.
    void GetPixelMatrix(const GeomMatrix& matrix, GeomMatrix* out) const;
    void ScaleMatrixToPixels(GeomMatrix* matrix) const;
    bool IsEdgeBucketed(const REdge* edge) const;
    bool TryClaim();
    void ReleaseClaim() { claimed = 0; }
    void FreeCache() {}

    // Opaque colour (bytes blue, green, red) or an erased background; with a colour, the pixel
    // rectangles are erased through it.
    void SetBackground(const uint8_t bgr[3], bool erase, const SRECT* rects, int32_t count);
    void SetEraseRects(const SRECT* rects, int32_t count);
    void ReleaseBackgroundCaches();
    // Rectangles under every object: rects holds count pairs of a destination rectangle (device
    // pixels) and a source rectangle (bitmap pixels); each is filled with its bitmap (or null:
    // opaque black) scaled into it. They live until ReleaseRectFills.
    void AddRectFills(const SRECT* rects, SBitmap* const* bitmaps, int32_t count, bool smoothing);
    void ReleaseRectFills();

    void PaintBits();
    void PaintRows(int32_t start, int32_t first, int32_t end);
    void InheritFrom(const RRaster& parent);
    void Flush();
    // The hardware bracket of a canvas whose pixels live in a hardware surface: the flushes of the
    // bracket paint into the cleared staging pixels (pixelClip) and its end composes them over the
    // surface once. Without a hardware surface the three calls do nothing.
    void BeginHardwareSurfacePaint();
    void EndHardwareSurfacePaint();
    // Paints the bucketed edges into the staging pixels of their bounds (whole pixels, cleared to
    // transparent first) and composes that rectangle over the hardware surface; without one the
    // edges stay bucketed.
    void FlushToHardwareSurface();

    SPOINT ScalePointByAntialias(const SPOINT& p) const { return {p.x * aa, p.y * aa}; }
    SPOINT ScalePointDownByAntialias(const SPOINT& p) const;
    int32_t Shift() const { return AaShift(aa); }
    static int32_t AaShift(int32_t factor);

    // Scan conversion. The subscanline's bucket joins the active list in x order (many edges
    // sorted first, then merged in one walk).
    void ActivateEdges(int32_t y);
    void InsertActiveEdges();
    void ScanSubscanline();
    // A subscanline of a coverage-cell frame whose edges lie in the order the last toggling found
    // them: the fills would be toggled the same way, so each edge's colour is marked at its x.
    void ScanCellsInOrder();
    // A subscanline of a coverage-cell frame whose edges changed: the fills are toggled up to the
    // last change, and past it, where every fill's count is what it was, the edges' colours hold.
    void ScanCellSubscanline();
    void EmitSpan(int32_t x);
    // At a subscanline's end: fills still open there were closed by edges right of the clip,
    // which were left out; their spans run to the clip's right. False when none was left out.
    bool CloseSpansAtClipEnd();
    void PaintAlignedBand(bool paint, int32_t yLimit);
    // Back into x order after a step: by insertion while few edges cross, else sorted whole.
    void SortActiveEdges();
    void SortActiveEdgesWhole();

    // Row resolve.
    void ResolveRow();
    void CompositeStackSpan(int32_t x0, int32_t x1, RFill** stack, int32_t depth);
    uint32_t* RowPixels(int32_t row) const;

    // Where the rasterizer takes its allocators from (the owner's slots); null: its own.
    void SetAllocatorSlots(RasterAllocatorSlots* slots) { m_slots = slots; }

    RFill* fillListHead = nullptr;
    RFill* fillListTail = nullptr;
    uint8_t edgesUnsorted = 0;
    // An edge was activated, dropped or moved since the last subscanline was scanned.
    uint8_t edgesChanged = 1;
    // An edge was activated, dropped or moved past another since the fills were last toggled.
    uint8_t edgeOrderChanged = 1;
    // Every fill of the frame is a plain colour, unclipped and outside blend layers: a pixel an
    // edge crosses is then summed as it is recorded instead of split at each sample.
    uint8_t solidFrame = 1;
    // How a plain-colour frame records its rows. By default (kSumWherePays, or kCells) a frame
    // whose opaque background lies under every sample and which is resolved without linear light
    // keeps one coverage cell a pixel (`cellFrame`); other plain-colour frames sum edge pixels
    // where the edges' slopes make it pay, row by row. Tests force kSumNever (split runs) or
    // kSumAlways (summed edge pixels) to compare them.
    enum EdgePixelSums : uint8_t { kSumWherePays = 0, kSumNever = 1, kSumAlways = 2, kCells = 3 };
    uint8_t edgePixelSums = kSumWherePays;
    // The pixel row being scanned sums its edge pixels.
    uint8_t sumRow = 0;
    // The frame's background is an opaque colour: every sample of the clip shows a fill.
    uint8_t groundedFrame = 0;
    // The last paint kept coverage cells (set when it starts).
    uint8_t cellFrame = 0;
    // The subscanline of the pixel row being scanned (0 to aa - 1).
    int32_t subscanline = 0;
    RActiveEdge* activeEdges = nullptr;
    REdge** edgeBuckets = nullptr;
    // Per subscanline of the clip, the edges right of it that cross it (changes while bucketing,
    // counts once the paint starts); rightEdgesLeftOut says whether any was left out.
    int32_t* rightEdgeRows = nullptr;
    uint8_t rightEdgesLeftOut = 0;
    int32_t bucketCapacity = 0;
    int32_t bucketCount = 0;
    // A frame's paint steps each edge once on each subscanline of the clip it crosses: the edges
    // added since ResetEdgeTable take at most frameEdgeStepLimit such steps, so a frame of any
    // content costs a bounded time (the edges that would go past the limit are not drawn, which
    // the trace says). Tests lower it.
    static constexpr int64_t kFrameEdgeSteps = int64_t{1} << 29;
    int64_t frameEdgeStepLimit = kFrameEdgeSteps;
    int64_t frameEdgeSteps = 0;
    bool frameOverrunTraced = false;
    int32_t currentY = 0;
    int32_t edgeTop = kEdgeBoundMax;
    int32_t edgeBottom = 0;
    int32_t edgeLeft = kEdgeBoundMax;
    int32_t edgeRight = 0;
    RRun* rowRuns = nullptr;
    RRun* runCursor = nullptr;
    uint32_t* rowPixels = nullptr;
    int32_t rowY = 0;
    uint8_t floatStepping = 0;
    int32_t aa = 4;
    uint32_t bitmapFlags = 0;
    uint8_t optionFlag = 1;
    uint8_t linearResolve = 0;
    uint32_t layerSerial = 0;
    uint8_t hasContent = 0;
    uint8_t pending = 0;
    uint8_t empty = 1;
    uint8_t gpuBlend = 0;
    RRunAllocator* runAllocator = nullptr;
    RActiveEdgeAllocator* edgeAllocator = nullptr;
    TempAlloc* tempAlloc = nullptr;
    MemoryCanvas* canvas = nullptr;
    // The hardware bracket: the surface taken, the flushes in it, the token of its paints.
    HardwareSurface* hwSurface = nullptr;
    int32_t flushCount = 0;
    uint64_t hwToken = 0;
    SRECT clip{0, 0, 0, 0};
    SRECT pixelClip{0, 0, 0, 0};
    CoreGlobals* globals = nullptr;
    // The owning player, set by the owner before Attach (null: none); a malformed edge list
    // aborts its scripts.
    CorePlayer* player = nullptr;
    int32_t spanEndX = 0;
    int32_t contentVersion = 0;
    // The owning player's matrix rules (none: 16.16 matrices), for GetPixelMatrix.
    const GeomMatrixRules* matrixRules = nullptr;
    int32_t maxStackDepth = RRun::kMaxDepth;
    uint8_t bottomUp = 0;
    uint8_t forceOpaqueReadBack = 0;
    uint8_t* bits = nullptr;
    int32_t rowBytes = 0;
    int32_t pixelFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t xOrigin = 0;
    RWriteSpan writeSpan = nullptr;
    RBackgroundSpan backgroundSpan = nullptr;
    RRaster* children[kMaxChildren] = {};
    int32_t threadIndex = -1;
    uint8_t claimed = 0;
    RFill* backgroundFill = nullptr;
    REdge* backgroundEdges = nullptr;
    RFill* eraseFill = nullptr;
    REdge* eraseEdges = nullptr;
    std::vector<std::unique_ptr<RFill>> rectFills;
    std::vector<std::unique_ptr<REdge[]>> rectEdges;
    int32_t activeKindCounts[3] = {0, 0, 0};
    int32_t alignedShift = 0;
    int32_t bandStart = 0;
    int32_t bandFirst = 0;
    int32_t bandEnd = 0;
    // The player's shared gradient ramps, or null: each gradient fill keeps its own.
    GradRampHashTable* gradRamps = nullptr;
    // The player's telemetry, which times each paint; null on band children.
    zvm::PlayerTelemetry* telemetry = nullptr;
    // The pool bands are painted on: the globals' pool, or the owner's.
    BackgroundThreadPool* threadPool = nullptr;
    // Threads a paint may claim at most; tests lower it.
    int32_t maxPaintThreads = kMaxChildren;
    // The work a frame must have to be banded (kBandingWork); 0 bands any frame above the pixel
    // floor on every thread allowed, which tests use to band tiny frames.
    int64_t bandingWork = kBandingWork;
    // Threads the last paint used besides its own, and the work it was weighed at.
    int32_t lastPaintThreads = 0;
    int64_t lastPaintWork = 0;
    // How many toggling scans of a coverage-cell frame the rasterizer weighs whether noting where
    // the edges changed pays, and how many it leaves them unnoted when not; tests shorten them.
    int32_t weighedScans = 32;
    int32_t unnotedScans = 224;

private:
    void BucketEdges(REdge* edges, bool clearThreadCopies);
    // An edge whose every sample lies right of the clip changes no sample of it: it is neither
    // bucketed nor stepped, and only the subscanlines it crosses are counted.
    bool RightOfClip(const REdge* e) const;
    void CountRightEdgeRows();
    // Counts the edges' steps into the frame's; false (traced) when they would pass the limit.
    bool TakeEdgeSteps(const REdge* edges);
    void FetchAllocators(RRaster* r, int32_t slot);
    void TrimAllocators();
    // Toggles or winds the edge's fills at its x.
    void ApplyEdge(RActiveEdge* ae);
    // Subscanlines from..from + times - 1 whose edges lie where they lay on the one above: their
    // stacks are that one's, so they are copied instead of toggled and recorded again (the edges
    // step meanwhile). Copied together, before the next subscanline is scanned or the row resolved.
    void RepeatStacks(int32_t from, int32_t times);
    // Steps each active edge to the next subscanline, dropping those that end.
    void StepEdges();
    void StepOrDrop(RActiveEdge* ae);
    // Unlinks an edge that ends.
    // countLine: the check that names a kind count going below 0.
    void DropEdge(RActiveEdge* ae, int countLine = 10217);
    // Notes for the next toggling scan of a coverage-cell frame that the edge's place changed (it
    // moved there, or what lay just left of it did), and how its fills' counts change with an edge
    // that came (sign 1) or went (-1).
    void NoteEdgeChange(RActiveEdge* ae, bool movedHere);
    void NoteEdgeLeft(RActiveEdge* next);
    void NoteCountChange(const RActiveEdge* ae, int32_t sign);
    // Whether the counts changed since the last toggling scan cancel for every fill.
    bool CountChangesCancel();
    // The first edge from which the order is the last toggling scan's, or null.
    RActiveEdge* FirstEdgeAfterChanges() const;
    // Forgets every change: the next scan toggles the whole subscanline.
    void ForgetEdgeChanges();
    // Marks each edge's colour from ae on at its x, stepping or dropping it; returns their count.
    int32_t MarkEdgeCells(RActiveEdge* ae);
    // Every weighedScans toggling scans: whether noting changes kept at least one edge in
    // kKeptShare from toggling; if not, changes go unnoted for unnotedScans.
    void WeighNotingChanges();
    static constexpr int64_t kKeptShare = 8;
    void ToggleFill(RFill* fill, int32_t x);
    void WindFill(RFill* fill, int32_t x, int32_t dir);
    void RemoveFill(RFill* fill, int32_t x);
    void InsertFill(RFill* fill, int32_t x, int8_t count);
    bool IsVisibleInList(const RFill* fill) const;
    void ClearFillList();
    void RecordSpan(int32_t x0, int32_t x1);
    void CollectSpanStack(RSpanStack* span);
    void RecordCollected(RRun* run, const RSpanStack& span);
    void RecordOpaque(RRun* run, RFill* f);
    // Records each run from the cursor run up to x, splitting the last at x.
    template <typename Record>
    void RecordRuns(RRun* run, int32_t x, Record record);
    RRun* SplitRun(RRun* run, int32_t at);
    // The plain-colour frame's recording: pieces of pixels go into their pixels' sums.
    void RecordSpanSummed(int32_t x0, int32_t x1);
    // The summed run of pixel p, found from run onwards, split out and summed if it was not.
    RRun* PixelRun(RRun* run, int32_t p);
    RRun* FindPixelRun(RRun* run, int32_t p);
    void AddToPixel(RRun* run, const RPixel& color, uint32_t weight);
    // The coverage cells of a frame of plain colours over an opaque background: each subscanline
    // marks where its colour changes; the row resolve sweeps the cells, so a span costs one mark
    // whatever the pixels it covers, and the pixels come out as the runs would resolve them.
    bool CellsPay() const;
    void StartCellRows();
    void StartCellSubscanline();
    void EndCellSubscanline();
    void RecordSpanCells(int32_t x0, int32_t x1);
    void MarkCell(int32_t x, const RPixel& to);
    // Adds the subscanline's marks to the cells, times over.
    void ApplyCellMarks(uint32_t times);
    // A subscanline whose edges kept their order since the marks were made, some of them moved
    // along: the marks hold but for the moved edges, whose colour changes are moved here (the
    // marks themselves are added again with the repeats).
    void ApplyMovedCellMarks();
    // Notes the edge as moved from where the marks have it.
    void NoteCellMove(RActiveEdge* ae) {
        if (ae->cellMoved == 0) ae->cellMoved = 1, m_cellMovedEdges.push_back(ae);
    }
    // The marks were made with the edges where they are now.
    void ForgetCellMoves();
    void ResolveCellRow();
    // Notes whether the edges' fills keep the frame one of plain colours.
    void NoteSolidFills(const REdge* edges, const RFill* clipChain, const BlendLayerStack* layers);
    // Whether the row starting now should sum its edge pixels.
    bool EdgePixelSumsPay() const;
    RRun* NewRun();
    int32_t CollectStack(RFill** stack, int32_t limit);
    // endLine: the check that names a chain ending in null.
    static bool ClipChainOn(const RFill* fill, int endLine);

    // The cell path's row state: the pixel row's cells and which of them have marks (a bit a
    // pixel), the marks of the last subscanline scanned, and the colour and end of its last span.
    std::vector<RCellSums> m_cells;
    std::vector<uint64_t> m_cellsMarked;
    std::vector<RCellMark> m_cellMarks;
    std::vector<RActiveEdge*> m_cellMovedEdges;
    int32_t m_cellMarkCount = 0;
    RPixel m_cellColor;
    int32_t m_cellEnd = 0;
    // While the fills are toggled: the edge being applied, and the first whose colour is the span's
    // that is still open.
    RActiveEdge* m_applyingEdge = nullptr;
    RActiveEdge* m_spanFirstEdge = nullptr;
    // The span being closed at the clip's right: the edges from the span's first on take its colour.
    uint8_t m_closingAtClipEnd = 0;

    // Until this subscanline no active edge ends (0: an edge came or went since the last walk
    // found it), and meanwhile only these edges, the ones not upright, move.
    int32_t m_stillUntil = 0;
    std::vector<RActiveEdge*> m_movingEdges;

    // Changes of the edges' places since the last toggling scan of a coverage-cell frame: the
    // paint's toggling scans are counted, and the edges marked for the next one listed.
    uint32_t m_toggleScans = 0;
    std::vector<RActiveEdge*> m_changedEdges;
    // The edges one subscanline activates, sorted by x before they join the active list, and the
    // active list while a sort of many crossings runs.
    std::vector<RActiveEdge*> m_sortScratch;
    // Changes are noted (a coverage-cell frame, where it pays); the scans and edges weighed.
    uint8_t m_noteChanges = 0;
    int32_t m_weighedScans = 0;
    int64_t m_edgesScanned = 0;
    int64_t m_edgesKept = 0;
    // The change reaches the row's right end (the last edge went or moved).
    uint8_t m_changeAtEndNext = 0;
    // The edges' colours are those the last toggling scan found.
    uint8_t m_edgeColorsHold = 0;
    // Fills of equal depth, or a fill both toggled and wound: their order in the fill list, or
    // their counts, depend on the order of the toggles, so every scan toggles the whole row.
    uint8_t m_toggleWholeRows = 0;
    std::vector<RFillChange> m_countChanges;

    RasterAllocatorSlots* m_slots = nullptr;
    RasterAllocatorSlots m_ownSlots;
};

// Composes the layer group at depth that starts at the lowest of the n remaining fills of a
// stack (indexed from the top) onto colour at pixel x, or onto the span pixels [x0, x1); returns
// the fills that remain above the group. The outermost call passes depth -1.
int32_t ComposeLayersPixel(RRaster* raster, RFill** stack, int32_t n, int32_t x, uint32_t key, RPixel* colour,
                           int32_t depth);
int32_t ComposeLayersSpan(RRaster* raster, RFill** stack, int32_t n, int32_t x0, int32_t x1, RPixel* span,
                          int32_t depth);

// The lookup table of a layer's colour transform, built on first use (from the arena of a child
// rasterizer); null when the layer has no transform or an identity one.
struct ColorTransformTable;
ColorTransformTable* GetLayerTable(BlendLayerStack* stack, RRaster* raster, int32_t index);
// Applies the tables of layers from..count - 1 to the pixels.
void ApplyLayerTables(BlendLayerStack* stack, RRaster* raster, int32_t from, RPixel* pixels, int32_t count);

// Pixels of the canvas: all four members multiplied by factor, unless the rectangle is empty.
void ScaleRectByAntialias(SRECT* rect, int32_t factor);
void ScaleRectDownByAntialias(SRECT* rect, int32_t factor);
// True when the point (supersampled) is inside the shape the edges describe.
bool EdgesHitTest(REdge* edges, RFill* fills, const SPOINT& point);

// Painting bits: the bucketed edges into the target, in bands on background threads when the
// area is large.
#include <algorithm>
#include <exception>

#include "core/BackgroundThread.h"
#include "core/BackgroundThreadPool.h"
#include "core/raster/HardwareSurface.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/PixelRoutines.h"
#include "core/raster/RRaster.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {
void PaintBand(void* data) {
    auto* child = static_cast<RRaster*>(data);
    // Nothing may cross the thread: a failure leaves the band unpainted.
    try {
        child->PaintRows(child->bandStart, child->bandFirst, child->bandEnd);
    } catch (const std::exception& e) {
        PlayerTrace("paint band failed: %s\n", e.what());
    }
}

int64_t FloorTo(int64_t v, int32_t aa) { return v & ~int64_t{aa - 1}; }
int64_t CeilTo(int64_t v, int32_t aa) { return (v + aa - 1) & ~int64_t{aa - 1}; }
}  // namespace

void RRaster::FetchAllocators(RRaster* r, int32_t slot) {
    RasterAllocatorSlots* slots = m_slots != nullptr ? m_slots : &m_ownSlots;
    RasterAllocatorSet* set = slots->Get(slot, aa);
    r->runAllocator = set->runs.get();
    r->edgeAllocator = set->edges.get();
    r->tempAlloc = set->temp.get();
}

void RRaster::InheritFrom(const RRaster& p) {
    aa = p.aa, bitmapFlags = p.bitmapFlags, optionFlag = p.optionFlag, linearResolve = p.linearResolve;
    layerSerial = p.layerSerial;
    hasContent = p.hasContent, pending = p.pending, empty = p.empty, gpuBlend = p.gpuBlend;
    canvas = p.canvas, clip = p.clip, pixelClip = p.pixelClip;
    edgeBuckets = p.edgeBuckets, bucketCapacity = p.bucketCapacity, bucketCount = p.bucketCount;
    rightEdgeRows = p.rightEdgeRows, rightEdgesLeftOut = p.rightEdgesLeftOut;
    contentVersion = p.contentVersion, maxStackDepth = p.maxStackDepth;
    forceOpaqueReadBack = p.forceOpaqueReadBack, solidFrame = p.solidFrame, edgePixelSums = p.edgePixelSums;
    groundedFrame = p.groundedFrame, cellFrame = p.cellFrame;
    weighedScans = p.weighedScans, unnotedScans = p.unnotedScans;
    writeSpan = p.writeSpan, backgroundSpan = p.backgroundSpan;
    claimed = p.claimed, floatStepping = p.floatStepping;
    bottomUp = p.bottomUp, bits = p.bits, rowBytes = p.rowBytes, xOrigin = p.xOrigin;
    pixelFormat = p.pixelFormat, height = p.height, width = p.width;
    fillListHead = fillListTail = nullptr;
    activeKindCounts[0] = activeKindCounts[1] = activeKindCounts[2] = 0;
    alignedShift = 0;
    activeEdges = nullptr;
    rowRuns = runCursor = nullptr;
}

void RRaster::TrimAllocators() {
    runAllocator->Trim();
    edgeAllocator->Trim();
    tempAlloc->Trim();
}

void RRaster::PaintBits() {
    if (bits == nullptr) return;
    const zvm::TelemetrySpan span(telemetry, ".rend.paintbits");
    FetchAllocators(this, 0);
    runAllocator->Take();
    edgeAllocator->Take();
    backgroundSpan = hasContent ? ReadSpan32 : WhiteSpan;
    floatStepping = contentVersion > 12 ? 1 : 0;
    cellFrame = CellsPay() ? 1 : 0;
    CountRightEdgeRows();

    const int32_t top = static_cast<int32_t>(std::max<int64_t>(clip.ymin, FloorTo(edgeTop, aa)));
    const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(CeilTo(edgeBottom, aa), clip.ymax));
    const int32_t left = static_cast<int32_t>(std::max<int64_t>(clip.xmin, FloorTo(edgeLeft, aa)));
    const int32_t right = static_cast<int32_t>(std::min<int64_t>(CeilTo(edgeRight, aa), clip.xmax));
    lastPaintThreads = 0;
    lastPaintWork = 0;
    if (top >= bottom) {
        TrimAllocators();
        return;
    }
    const int64_t area = int64_t{(bottom - top) / aa} * ((right - left) / aa);
    lastPaintWork = area + kEdgeStepWork * frameEdgeSteps;
    int32_t wanted = std::min(maxPaintThreads, kMaxChildren);
    if (bandingWork > 0) {
        wanted = lastPaintWork < bandingWork
                     ? 0
                     : static_cast<int32_t>(std::min<int64_t>(wanted, lastPaintWork / kBandThreadWork));
    }
    const bool threaded = threadPool != nullptr && wanted > 0 && area > kThreadedPixels &&
                          bottom - top >= kRowsPerCore * GetPhysicalCoreCount();
    BackgroundThread* threads[kMaxChildren] = {};
    int32_t n = 0;
    if (threaded) {
        SetBackgroundJobHandler(kJobPaintBand, PaintBand);
        n = threadPool->AcquireThreads(wanted, threads, false);
    }
    if (n > 0) {
        const int32_t band = ((bottom - top) / ((n + 1) * aa)) * aa;
        for (int32_t i = 0; i < n; ++i) {
            if (children[i] == nullptr) {
                children[i] = new RRaster(globals);
                children[i]->threadIndex = i;
                children[i]->threadPool = nullptr;
            }
            RRaster* child = children[i];
            child->InheritFrom(*this);
            child->bandStart = top;
            child->bandFirst = top + i * band;
            child->bandEnd = child->bandFirst + band;
            FetchAllocators(child, i + 1);
            threads[i]->StartJob(kJobPaintBand, child);
        }
        PaintRows(top, top + n * band, bottom);
        for (int32_t i = 0; i < n; ++i) threads[i]->WaitJob();
        lastPaintThreads = n;
    } else {
        PaintRows(top, top, bottom);
    }
    TrimAllocators();
    for (int32_t i = 0; i < n; ++i) children[i]->TrimAllocators();
}

void RRaster::PaintRows(int32_t start, int32_t first, int32_t end) {
    edgesUnsorted = 1;
    m_toggleWholeRows = 0;
    ForgetEdgeChanges();
    // Fresh edges are marked for no scan: none is counted 0.
    m_toggleScans = 0;
    m_noteChanges = cellFrame;
    m_weighedScans = 0;
    m_edgesScanned = m_edgesKept = 0;
    // Edges of an earlier paint are gone with its allocators.
    m_cellMovedEdges.clear();
    for (currentY = start; currentY < first; ++currentY) ActivateEdges(first);
    currentY = first;
    if (cellFrame) StartCellRows();
    edgeOrderChanged = 1;
    m_stillUntil = 0;
    if (aa == 1) {
        for (; currentY < end; ++currentY) {
            ActivateEdges(currentY);
            if (edgesUnsorted) SortActiveEdges();
            ScanSubscanline();
        }
        activeEdges = nullptr;
        return;
    }
    while (currentY < end) {
        ActivateEdges(currentY);
        if ((aa == 2 || aa == 4) && activeKindCounts[2] == 0) {
            int64_t next = int64_t{currentY} + 1;
            const int64_t lastBucket = int64_t{clip.ymin} + bucketCount;
            while (next < lastBucket && edgeBuckets[next - clip.ymin] == nullptr) ++next;
            const int32_t limit = static_cast<int32_t>(FloorTo(std::min<int64_t>(next, end), aa));
            if (limit > currentY) {
                if (edgesUnsorted) SortActiveEdges();
                const int32_t saved = aa;
                alignedShift = aa / 2;
                aa = 1;
                if (activeKindCounts[1] != 0) {
                    while (currentY < limit) {
                        PaintAlignedBand(true, currentY + saved);
                        currentY += saved;
                    }
                } else {
                    PaintAlignedBand(false, limit);
                    currentY = limit;
                }
                alignedShift = 0;
                aa = saved;
                continue;
            }
        }
        sumRow = !cellFrame && EdgePixelSumsPay() ? 1 : 0;
        int32_t repeatFrom = 0, repeats = 0;
        for (int32_t i = 0; i < aa; ++i) {
            if (i > 0) {
                ++currentY;
                ActivateEdges(currentY);
            }
            if (edgesUnsorted) SortActiveEdges();
            subscanline = i;
            // In a frame keeping cells, edges that only moved along (their order and so their
            // colours kept) repeat the marks, moved where they moved.
            const bool movedAlong = cellFrame && !edgeOrderChanged;
            if (i > 0 && (!edgesChanged || movedAlong)) {
                if (repeats++ == 0) repeatFrom = i;
                if (cellFrame) ApplyMovedCellMarks();
                StepEdges();
            } else {
                if (repeats > 0) RepeatStacks(repeatFrom, repeats), repeats = 0;
                if (cellFrame && !edgeOrderChanged) {
                    ScanCellsInOrder();
                } else if (cellFrame) {
                    ScanCellSubscanline();
                } else {
                    ScanSubscanline();
                }
            }
        }
        if (repeats > 0) RepeatStacks(repeatFrom, repeats);
        if (cellFrame) {
            ResolveCellRow();
        } else {
            ResolveRow();
        }
        ++currentY;
        runAllocator->Rewind();
    }
    activeEdges = nullptr;
}

void RRaster::Flush() {
    if (!pending) return;
    // The bracket's first flush starts from transparent staging pixels, which the paint then
    // reads as its background instead of white.
    if (hwSurface != nullptr && flushCount++ == 0 && canvas != nullptr) {
        canvas->FillRect(pixelClip, 0);
        hasContent = 1;
    }
    if (!empty) PaintBits();
    ResetEdgeTable();
    hasContent = 1;
}

namespace {
uint64_t g_lastHardwareToken = 0;
}  // namespace

void RRaster::BeginHardwareSurfacePaint() {
    HardwareSurface* surface = canvas != nullptr ? canvas->GetHardwareSurface() : nullptr;
    if (surface == nullptr || hwSurface != nullptr || bits == nullptr) return;
    hwSurface = surface;
    surface->AddUse();
    flushCount = 0;
    hwToken = ++g_lastHardwareToken;
}

void RRaster::EndHardwareSurfacePaint() {
    HardwareSurface* surface = hwSurface;
    if (surface == nullptr) return;
    if (flushCount > 0) {
        Flush();
        hwSurface = nullptr;
        surface->ReleaseUse();
        if (!surface->Upload(*canvas, pixelClip, hwToken)) PlayerTrace("Failed to upload the hardware surface\n");
        return;
    }
    hwSurface = nullptr;
    surface->ReleaseUse();
    FlushToHardwareSurface();
}

void RRaster::FlushToHardwareSurface() {
    HardwareSurface* surface = canvas != nullptr ? canvas->GetHardwareSurface() : nullptr;
    if (surface == nullptr || !pending || bits == nullptr) return;
    // The edge bounds in whole pixels, inside the target.
    const int32_t shift = Shift();
    SRECT area{static_cast<int32_t>(FloorTo(std::max<int64_t>(edgeLeft, clip.xmin), aa) >> shift),
               static_cast<int32_t>(CeilTo(std::min<int64_t>(edgeRight, clip.xmax), aa) >> shift),
               static_cast<int32_t>(FloorTo(std::max<int64_t>(edgeTop, clip.ymin), aa) >> shift),
               static_cast<int32_t>(CeilTo(std::min<int64_t>(edgeBottom, clip.ymax), aa) >> shift)};
    area = SRECT{std::max(area.xmin, pixelClip.xmin), std::min(area.xmax, pixelClip.xmax),
                 std::max(area.ymin, pixelClip.ymin), std::min(area.ymax, pixelClip.ymax)};
    if (area.xmin >= area.xmax || area.ymin >= area.ymax) {
        ResetEdgeTable();
        hasContent = 1;
        return;
    }
    canvas->FillRect(area, 0);
    hasContent = 1;
    if (!empty) PaintBits();
    ResetEdgeTable();
    if (hwToken == 0) hwToken = ++g_lastHardwareToken;
    if (!surface->Upload(*canvas, area, hwToken)) PlayerTrace("Failed to upload the hardware surface\n");
}

#include "core/raster/RRaster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/BackgroundThreadPool.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/QuadCurve.h"
#include "core/raster/BitmapFill.h"
#include "core/raster/BlendModes.h"
#include "core/raster/GlyphFillData.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/PixelRoutines.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int64_t kMaxBuckets = int64_t{1} << 29;
constexpr int32_t kE = SRECT::kEmptyMarker;

bool IsEmptyRect(const SRECT& r) { return r.xmin == kE; }

SRECT EmptyRect() { return SRECT{kE, kE, kE, kE}; }

void MakeLine(REdge* e, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    QuadCurve c;
    QuadCurve::SetLine(&c, SPOINT{x0, y0}, SPOINT{x1, y1});
    e->anchor1 = c.anchor1, e->control = c.control, e->anchor2 = c.anchor2;
    e->isLine = QuadCurve::Flatness(c) < 2 ? 1 : 0;
}
}  // namespace

int32_t RRaster::AaShift(int32_t factor) {
    switch (factor) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    default: return -1;
    }
}

RRaster::RRaster(CoreGlobals* g) : globals(g) {
    if (g != nullptr) threadPool = g->threadPool();
    BuildRasterTables();
    backgroundFill = new RFill();
    backgroundEdges = new REdge[2];
    backgroundEdges[0].next = &backgroundEdges[1];
    for (int i = 0; i < 2; ++i) {
        backgroundEdges[i].fill1 = backgroundFill;
        backgroundEdges[i].rule = REdge::kRuleToggle;
        backgroundEdges[i].dir = 0;
    }
    SetRasterThreadSlotCount(std::min(GetPhysicalCoreCount(), kMaxChildren));
}

RRaster::~RRaster() {
    std::free(edgeBuckets);
    std::free(rightEdgeRows);
    delete backgroundFill;
    delete[] backgroundEdges;
    delete eraseFill;
    delete[] eraseEdges;
    for (RRaster*& child : children) {
        if (child == nullptr) continue;
        child->edgeBuckets = nullptr;
        child->rightEdgeRows = nullptr;
        delete child;
        child = nullptr;
    }
}

void RRaster::Attach(MemoryCanvas* target, const SRECT* rect, int32_t factor) {
    maxStackDepth = contentVersion < 8 ? 12 : RRun::kMaxDepth;
    if (factor != 0) {
        if (AaShift(factor) >= 0) {
            aa = factor;
        } else {
            ZORVEL_ASSERT_FAILED();
        }
    }
    if (target != nullptr) {
        canvas = target;
        bottomUp = target->IsBottomUp() ? 1 : 0;
        height = target->Height();
        width = target->Width();
        bits = target->Bits();
        rowBytes = target->RowBytes();
        xOrigin = target->OriginX();
        pixelFormat = target->PixelFormat();
        // Both 32-bit layouts; other formats are not bound by their owners.
        const RasterRoutineTables& routines = RasterRoutines();
        const int32_t layout = pixelFormat == 1 ? 1 : 0;
        backgroundSpan = routines.spanReaders[layout];
        writeSpan = routines.spanWriters[layout];
        pixelClip = SRECT{std::min(0, width), std::max(0, width), std::min(0, height), std::max(0, height)};
    } else {
        bits = nullptr;
        canvas = nullptr;
        pixelClip = EmptyRect();
    }
    if (rect != nullptr) {
        if (IsEmptyRect(*rect) || IsEmptyRect(pixelClip)) {
            pixelClip = EmptyRect();
        } else {
            SRECT r{std::max(rect->xmin, pixelClip.xmin), std::min(rect->xmax, pixelClip.xmax),
                    std::max(rect->ymin, pixelClip.ymin), std::min(rect->ymax, pixelClip.ymax)};
            pixelClip = (r.xmax < r.xmin || r.ymax < r.ymin) ? EmptyRect() : r;
        }
    }
    clip = pixelClip;
    ScaleRectByAntialias(&clip, aa);
    if (IsEmptyRect(clip)) {
        bucketCount = 1;
    } else {
        int64_t count = int64_t{clip.ymax} - clip.ymin + 1;
        if (count <= 0) {
            ZORVEL_ASSERT_FAILED();
            count = 0;
        }
        bucketCount = static_cast<int32_t>(count);
    }
}

void RRaster::ResetEdgeTable() {
    if (bucketCapacity < bucketCount) {
        std::free(edgeBuckets);
        std::free(rightEdgeRows);
        edgeBuckets = nullptr;
        rightEdgeRows = nullptr;
        bucketCapacity = 0;
        if (bucketCount >= kMaxBuckets) throw std::bad_alloc();
        edgeBuckets = static_cast<REdge**>(std::malloc(sizeof(REdge*) * static_cast<size_t>(bucketCount)));
        // One more: an edge's end past the last subscanline.
        rightEdgeRows = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (static_cast<size_t>(bucketCount) + 1)));
        if (edgeBuckets == nullptr || rightEdgeRows == nullptr) throw std::bad_alloc();
        bucketCapacity = bucketCount;
    }
    if (edgeBuckets != nullptr) std::memset(edgeBuckets, 0, sizeof(REdge*) * static_cast<size_t>(bucketCount));
    if (rightEdgeRows != nullptr)
        std::memset(rightEdgeRows, 0, sizeof(int32_t) * (static_cast<size_t>(bucketCount) + 1));
    rightEdgesLeftOut = 0;
    activeEdges = nullptr;
    fillListHead = fillListTail = nullptr;
    edgeTop = edgeLeft = kEdgeBoundMax;
    edgeBottom = edgeRight = 0;
    pending = 0;
    empty = 1;
    frameEdgeSteps = 0;
    frameOverrunTraced = false;
    layerSerial = 0;
    activeKindCounts[0] = activeKindCounts[1] = activeKindCounts[2] = 0;
    alignedShift = 0;
    solidFrame = 1;
    groundedFrame = 0;
}

void RRaster::BucketEdges(REdge* edges, bool clearThreadCopies) {
    if (edges == nullptr || edgeBuckets == nullptr) return;
    for (REdge* e = edges; e != nullptr; e = e->next) {
        if (e->fill1 == nullptr) {
            // A malformed list (a corrupted movie): the rest is not drawn, the flags stay as they
            // were and the player's scripts are stopped.
            if (player != nullptr) player->Abort();
            return;
        }
        ZORVEL_ASSERT(e->fill1->raster != nullptr);
        if (clearThreadCopies) {
            for (RFill* f : {e->fill1, e->fill2}) {
                for (RFill* c = f; RFill::IsChainFill(c); c = c->clipLink) c->ClearThreadCopies();
            }
        }
        const int32_t top = e->FirstRow(), end = e->EndRow();
        if (IsEmptyRect(clip) || top > clip.ymax || end <= clip.ymin || end <= top) continue;
        if (RightOfClip(e)) {
            rightEdgeRows[std::clamp<int64_t>(int64_t{top} - clip.ymin, 0, bucketCount)] += 1;
            rightEdgeRows[std::clamp<int64_t>(int64_t{end} - clip.ymin, 0, bucketCount)] -= 1;
            rightEdgesLeftOut = 1;
            // The spans it would have closed run to the clip's right.
            edgeRight = std::max(edgeRight, clip.xmax);
            continue;
        }
        int64_t index = std::clamp<int64_t>(int64_t{top} - clip.ymin, 0, bucketCount - 1);
        edgeTop = std::min(edgeTop, top);
        edgeBottom = std::max(edgeBottom, end);
        edgeLeft = std::min(edgeLeft, e->FloorToSamples(std::min({e->anchor1.x, e->anchor2.x, e->control.x})));
        edgeRight = std::max(edgeRight, e->CeilToSamples(std::max({e->anchor1.x, e->anchor2.x, e->control.x})));
        e->bucketNext = edgeBuckets[index];
        edgeBuckets[index] = e;
    }
    pending = 1;
    empty = 0;
}

bool RRaster::RightOfClip(const REdge* e) const {
    return e->FloorToSamples(std::min({e->anchor1.x, e->anchor2.x, e->control.x})) >= clip.xmax;
}

void RRaster::CountRightEdgeRows() {
    if (!rightEdgesLeftOut || rightEdgeRows == nullptr) return;
    for (int32_t i = 1; i < bucketCount; ++i) rightEdgeRows[i] += rightEdgeRows[i - 1];
}

bool RRaster::TakeEdgeSteps(const REdge* edges) {
    if (IsEmptyRect(clip)) return true;
    int64_t steps = 0;
    for (const REdge* e = edges; e != nullptr; e = e->next) {
        if (RightOfClip(e)) continue;
        steps += std::max<int64_t>(0, int64_t{std::min(e->EndRow(), clip.ymax)} - std::max(e->FirstRow(), clip.ymin));
        if (frameEdgeSteps + steps > frameEdgeStepLimit) {
            // Once a frame: a movie that overruns does so on every frame.
            if (!frameOverrunTraced)
                PlayerTrace("Raster: an object's edges would take the frame past %lld edge steps; it is not drawn\n",
                            static_cast<long long>(frameEdgeStepLimit));
            frameOverrunTraced = true;
            return false;
        }
    }
    frameEdgeSteps += steps;
    return true;
}

namespace {
// A bitmap being drawn is the last its cache purges.
void MarkBitmapUsed(const RFill* fill) {
    SBitmap* bitmap = nullptr;
    if (fill->type == RFill::kBitmap && fill->typeData != nullptr)
        bitmap = static_cast<const BitmapFillData*>(fill->typeData)->bitmap;
    else if (fill->type == RFill::kPerspectiveBitmap && fill->typeData != nullptr)
        bitmap = static_cast<const PerspectiveBitmapFillData*>(fill->typeData)->bitmap;
    if (bitmap == nullptr || bitmap->m_cacheEntry == nullptr) return;
    PurgeableCacheEntry* entry = bitmap->m_cacheEntry;
    // An entry out of the list holds no counted pixels: linking it again would count them.
    if (entry->IsLinked() && entry->Cache() != nullptr) entry->Cache()->MarkUsed(entry);
}
}  // namespace

bool RRaster::AddEdges(REdge* edges, RFill* fills, RFill* clipChain, BlendLayerStack* layers) {
    if (!TakeEdgeSteps(edges)) return false;
    if (fills != nullptr) {
        bool visible = false;
        for (RFill* f = fills; f != nullptr && !visible; f = f->next) {
            visible = f->type != RFill::kSolid || f->color.lane[RPixel::kAlpha] != 0;
        }
        if (!visible) return false;
        for (REdge* e = edges; e != nullptr; e = e->next) {
            for (RFill* want : {e->fill1, e->fill2}) {
                if (want == nullptr) continue;
                bool found = false;
                for (RFill* f = fills; f != nullptr && !found; f = f->next) found = f == want;
                ZORVEL_ASSERT(found);
            }
        }
        BucketEdges(edges, false);
    } else {
        BucketEdges(edges, true);
    }
    if (layers != nullptr) {
        // Blend shaders' thread instances take their inputs now, before any band paints.
        for (int32_t i = 0; i < layers->count; ++i) {
            if (layers->modes[i] == kBlendModeShader) PrepareLayerShader(layers->shaders[i]);
        }
        ZORVEL_ASSERT(layers->count != 0);
        if (layers->count != 0) layers->serials[layers->count - 1] = static_cast<uint16_t>(layerSerial >> 16);
    }
    for (RFill* f = fills; f != nullptr; f = f->next) {
        ZORVEL_ASSERT(f->raster == this || f->type == RFill::kClip || f->raster == nullptr);
        f->depthKey = (f->depthKey & 0xFFFF) | layerSerial;
        ZORVEL_ASSERT(f != clipChain);
        f->clipLink = clipChain;
        f->reinsertHint = nullptr;
        f->edgeRules = 0;
        ZORVEL_ASSERT(f->nextActive == nullptr && f->prevActive == nullptr);
        ZORVEL_ASSERT(f->threadCopies != nullptr);
        MarkBitmapUsed(f);
        if (f->type == RFill::kGlyphLcd || f->type == RFill::kGlyphGray) {
            // Subpixel coverage is composed onto the target as it is, read back opaque.
            if (f->type == RFill::kGlyphLcd) forceOpaqueReadBack = 1;
            if (GlyphFillData* list = f->GlyphList()) list->Freeze();
        }
        delete f->blendLayers;
        f->blendLayers = nullptr;
        if (layers != nullptr && layers->count != 0) {
            forceOpaqueReadBack = 1;
            auto* own = new BlendLayerStack(*layers);
            // Each fill ends in a normal layer of its own, so that its group composes normally.
            if (own->count <= BlendLayerStack::kMaxLayers - 1 && own->modes[own->count - 1] != RFill::kBlendNormal) {
                uint16_t kept = layers->serials[own->count];
                own->Push(RFill::kBlendNormal, nullptr);
                own->serials[own->count - 1] = kept;
            }
            f->blendLayers = own;
            if (f->type != RFill::kClip) f->blendMode = RFill::kBlendNormal;
        }
        f->ClearThreadCopies();
    }
    for (RFill* c = clipChain; RFill::IsChainFill(c); c = c->clipLink) c->ClearThreadCopies();
    NoteSolidFills(edges, clipChain, layers);
    layerSerial += kLayerSerialStep;
    return true;
}

void RRaster::AdvanceLayerSerial(BlendLayerStack* layers) {
    if (layers != nullptr && layers->count != 0)
        layers->serials[layers->count - 1] = static_cast<uint16_t>(layerSerial >> 16);
    layerSerial += kLayerSerialStep;
}

void RRaster::GetPixelMatrix(const GeomMatrix& matrix, GeomMatrix* out) const {
    if (aa <= 1) {
        *out = matrix;
        return;
    }
    GeomMatrix scale;
    if (matrixRules != nullptr && matrixRules->UsesDwz8Rules()) {
        GeomMatrix::SetScaleFloat(&scale, 1.0f / static_cast<float>(aa), 1.0f / static_cast<float>(aa));
    } else {
        GeomMatrix::SetScaleFixed(0x10000 / aa, 0x10000 / aa, &scale);
    }
    GeomMatrix first = matrix;
    GeomMatrix::Concat(&first, &scale, out);
}

void RRaster::ScaleMatrixToPixels(GeomMatrix* matrix) const {
    const GeomMatrix m = *matrix;
    GetPixelMatrix(m, matrix);
}

bool RRaster::BoundsIntersect(const SRECT& r) const {
    if (IsEmptyRect(clip)) return false;
    if (r.xmax < clip.xmin || clip.xmax < r.xmin || r.ymax < clip.ymin) return false;
    return r.ymin <= clip.ymax;
}

bool RRaster::IsEdgeBucketed(const REdge* edge) const {
    if (clip.xmin >= clip.xmax || clip.ymin >= clip.ymax) return false;
    const int32_t top = edge->FirstRow();
    return top >= clip.ymin && top <= clip.ymax && top < edge->EndRow();
}

bool RRaster::TryClaim() {
    if (claimed) return false;
    claimed = 1;
    return true;
}

SPOINT RRaster::ScalePointDownByAntialias(const SPOINT& p) const {
    int32_t s = AaShift(aa);
    if (s < 0) {
        ZORVEL_ASSERT_FAILED();
        return p;
    }
    return {p.x >> s, p.y >> s};
}

void RRaster::SetBackground(const uint8_t bgr[3], bool erase, const SRECT* rects, int32_t count) {
    hasContent = 0;
    auto apply = [&](RFill* f) {
        f->depthKey = 0;
        if (!erase) {
            if (f->type == RFill::kErase) f->SetType(f->erasedType);
            f->color.lane[RPixel::kBlue] = bgr[0];
            f->color.lane[RPixel::kGreen] = bgr[1];
            f->color.lane[RPixel::kRed] = bgr[2];
            f->color.lane[RPixel::kAlpha] = 255;
        } else if (f->type != RFill::kErase) {
            f->SetType(RFill::kErase);
        }
        f->BuildPaint(this);
    };
    apply(backgroundFill);
    MakeLine(&backgroundEdges[0], clip.xmin, clip.ymin, clip.xmin, clip.ymax);
    MakeLine(&backgroundEdges[1], clip.xmax, clip.ymin, clip.xmax, clip.ymax);
    AddEdges(backgroundEdges, backgroundFill, nullptr, nullptr);
    // Lowest of all and across the clip: no sample is left without an opaque fill.
    groundedFrame = erase ? 0 : 1;
    if (!erase) SetEraseRects(rects, count);
}

void RRaster::SetEraseRects(const SRECT* rects, int32_t count) {
    delete[] eraseEdges;
    eraseEdges = nullptr;
    if (count <= 0) return;
    if (rects == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (eraseFill == nullptr) {
        eraseFill = new RFill();
        eraseFill->SetType(RFill::kErase);
    }
    eraseEdges = new REdge[static_cast<size_t>(count) * 2 + 1];
    eraseFill->depthKey = 0;
    eraseFill->BuildPaint(this);
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        SRECT r = rects[i];
        if (!(r.xmin < r.xmax && r.ymin < r.ymax)) continue;
        ScaleRectByAntialias(&r, aa);
        REdge* left = &eraseEdges[used++];
        REdge* right = &eraseEdges[used++];
        MakeLine(left, r.xmin, r.ymin, r.xmin, r.ymax);
        MakeLine(right, r.xmax, r.ymin, r.xmax, r.ymax);
        left->rule = right->rule = REdge::kRuleWinding;
        left->dir = 1, right->dir = -1;
        left->fill1 = right->fill1 = eraseFill;
        left->next = right;
        right->next = &eraseEdges[used];
    }
    if (used == 0) return;
    eraseEdges[used - 1].next = nullptr;
    AddEdges(eraseEdges, eraseFill, nullptr, nullptr);
}

void RRaster::AddRectFills(const SRECT* rects, SBitmap* const* bitmaps, int32_t count, bool smoothing) {
    if (count < 1 || rects == nullptr) return;
    for (int32_t j = 0; j < count; ++j) {
        SRECT dst = rects[2 * j];
        const SRECT& src = rects[2 * j + 1];
        if (!(dst.xmin < dst.xmax && dst.ymin < dst.ymax)) continue;
        auto fill = std::make_unique<RFill>();
        SBitmap* bitmap = bitmaps != nullptr ? bitmaps[j] : nullptr;
        if (bitmap != nullptr) {
            BitmapFillData* data = fill->SetBitmap(bitmap, false, smoothing);
            // Destination pixels to source pixels; b and c stay 0.
            auto fixed = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
            const int64_t a = ((int64_t{src.xmax} - src.xmin) << 16) / (int64_t{dst.xmax} - dst.xmin);
            const int64_t d = ((int64_t{src.ymax} - src.ymin) << 16) / (int64_t{dst.ymax} - dst.ymin);
            data->inverse.a = fixed(a), data->inverse.d = fixed(d);
            data->inverse.b = data->inverse.c = 0;
            data->inverse.tx = fixed(int64_t{src.xmin} * 65536 - int64_t{dst.xmin} * data->inverse.a);
            data->inverse.ty = fixed(int64_t{src.ymin} * 65536 - int64_t{dst.ymin} * data->inverse.d);
        } else {
            fill->SetColor(0, 0, 0, 255);
        }
        fill->depthKey = 0;
        fill->BuildPaint(this);
        ScaleRectByAntialias(&dst, aa);
        auto edges = std::make_unique<REdge[]>(2);
        MakeLine(&edges[0], dst.xmin, dst.ymin, dst.xmin, dst.ymax);
        MakeLine(&edges[1], dst.xmax, dst.ymin, dst.xmax, dst.ymax);
        edges[0].rule = edges[1].rule = REdge::kRuleWinding;
        edges[0].dir = 1, edges[1].dir = -1;
        edges[0].fill1 = edges[1].fill1 = fill.get();
        edges[0].next = &edges[1];
        edges[1].next = nullptr;
        AddEdges(&edges[0], fill.get(), nullptr, nullptr);
        rectFills.push_back(std::move(fill));
        rectEdges.push_back(std::move(edges));
    }
}

void RRaster::ReleaseRectFills() {
    rectEdges.clear();
    rectFills.clear();
}

void RRaster::ReleaseBackgroundCaches() {
    backgroundFill->FreeCache();
    if (eraseFill != nullptr) eraseFill->FreeCache();
}

void ScaleRectByAntialias(SRECT* rect, int32_t factor) {
    if (rect->xmin == kE) return;
    // A rectangle of the canvas's kind can reach 2^31 / factor and beyond; in 64 bits and clamped
    // it keeps its order and stays far outside the canvas instead of wrapping.
    static constexpr int64_t kLimit = int64_t{1} << 30;
    auto scale = [factor](int32_t v) { return static_cast<int32_t>(std::clamp(int64_t{v} * factor, -kLimit, kLimit)); };
    rect->xmin = scale(rect->xmin), rect->xmax = scale(rect->xmax);
    rect->ymin = scale(rect->ymin), rect->ymax = scale(rect->ymax);
}

void ScaleRectDownByAntialias(SRECT* rect, int32_t factor) {
    if (rect->xmin == kE) return;
    int32_t s = RRaster::AaShift(factor);
    if (s < 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    rect->xmin >>= s, rect->xmax >>= s, rect->ymin >>= s, rect->ymax >>= s;
}

bool EdgesHitTest(REdge* edges, RFill* fills, const SPOINT& point) {
    bool crossed = false;
    for (REdge* e = edges; e != nullptr; e = e->next) {
        if (!(e->FirstRow() <= point.y && point.y < e->EndRow())) continue;
        QuadCurve c{e->anchor1, e->control, e->anchor2};
        auto fine = [e](int32_t v) {
            return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} << e->fineBits, INT32_MIN, INT32_MAX));
        };
        const SPOINT at{fine(point.x), fine(point.y)};
        if (QuadCurve::CountCrossings(c, at, 0) == 0) continue;
        crossed = true;
        if (e->rule == REdge::kRuleWinding) {
            e->fill1->onCount = static_cast<int8_t>(e->fill1->onCount + e->dir);
        } else if (e->rule == REdge::kRuleToggle) {
            e->fill1->onCount ^= 1;
        } else if (e->rule == REdge::kRuleToggleBoth) {
            e->fill1->onCount ^= 1;
            if (e->fill2 != nullptr) e->fill2->onCount ^= 1;
        }
    }
    if (!crossed) return false;
    bool inside = false;
    for (RFill* f = fills; f != nullptr; f = f->next) {
        inside = inside || f->onCount != 0;
        f->onCount = 0;
    }
    return inside;
}

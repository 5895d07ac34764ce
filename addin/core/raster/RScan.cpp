// Scan conversion: bucketed edges stepped down the subscanlines, fills toggled along them, and
// the visible stacks painted (factor 1) or recorded into the runs of the pixel row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/raster/PixelRoutines.h"
#include "core/raster/RRaster.h"
#include "core/raster/RRunRecording.h"
#include "platform/PlayerTrace.h"

namespace {
// Curves span at most 256 subscanlines: 512 forward-difference steps.
constexpr int64_t kMaxCurveSteps = 512;
constexpr int32_t kMaxCompositeStack = 255;

int32_t RoundEven(float v) {
    return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483520.0f, 2147483520.0f));
}

int32_t FixedToInt(int64_t acc) {
    return static_cast<int32_t>(std::clamp<int64_t>((acc + 0x8000) >> 16, INT32_MIN, INT32_MAX));
}

// The x where the segment from (x0, y0) to the stepped point meets yTarget, 16.16, halves away
// from zero, clamped to 32 bits.
int64_t Interpolate(int64_t xAcc, int64_t yAcc, int64_t yTarget, int64_t x0, int64_t y0) {
    if (yAcc == y0) return xAcc;
    __int128 v = ((static_cast<__int128>(yTarget - yAcc) * (xAcc - x0)) + 0x8000) >> 16;
    if (v == 0) return xAcc;
    __int128 num = v * 65536;
    __int128 den = yAcc - y0;
    bool negative = (num < 0) != (den < 0);
    __int128 an = num < 0 ? -num : num;
    __int128 ad = den < 0 ? -den : den;
    __int128 q = (an + ad / 2) / ad;
    __int128 r = xAcc + (negative ? -q : q);
    return static_cast<int64_t>(std::clamp<__int128>(r, __int128{INT32_MIN} * 65536, __int128{INT32_MAX} * 65536));
}

float InterpolateF(float xAcc, float yAcc, float yTarget, float x0, float y0) {
    if (yAcc == y0) return xAcc;
    return xAcc + (yTarget - yAcc) * (xAcc - x0) / (yAcc - y0);
}
}  // namespace

inline bool RActiveEdge::StepFixedLine() {
    const int32_t old = x;
    xAcc += dx;
    x = FixedToInt(xAcc);
    return x != old;
}

inline bool RActiveEdge::StepExactLine() {
    const int32_t old = x;
    int64_t next = int64_t{x} + exactStep;
    exactAcc += exactRem;
    if (exactAcc >= exactDen) exactAcc -= exactDen, ++next;
    // Edges far outside the canvas may step past 32 bits.
    x = static_cast<int32_t>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
    return x != old;
}

bool RActiveEdge::StepExactCurve(int32_t y) {
    const int32_t old = x;
    // The root in [0, 1] of ay t^2 + by t + y0 - y, in the form that keeps its digits.
    const double c = y0 - y;
    const double disc = std::max(0.0, by * by - 4 * ay * c);
    const double den = by + std::sqrt(disc);
    const double t = den > 0 ? std::clamp(-2 * c / den, 0.0, 1.0) : 0.0;
    const double at = (ax * t + bx) * t + x0;
    x = static_cast<int32_t>(std::clamp(std::ceil(at - 0.5), -2147483520.0, 2147483520.0));
    return x != old;
}

bool RActiveEdge::Step(int32_t y) {
    switch (mode) {
    case kVertical: return false;
    case kFixedLine: return StepFixedLine();
    case kExactLine: return StepExactLine();
    case kExactCurve: return StepExactCurve(y);
    case kFixedCurve:
    case kFixedCurveSingle: {
        const int64_t target = int64_t{y} * 65536;
        const int64_t x0 = xAcc, y0 = yAcc;
        // Stepped in locals: through the record every store would be reloaded.
        int64_t xa = xAcc, ya = yAcc, sx = dx, sy = dy, before = xBefore;
        int32_t left = stepsLeft;
        while (left >= 0 && ya < target) {
            before = xa;
            ya += sy >> 8;
            sy += ddy;
            xa += sx >> 8;
            sx += ddx;
            --left;
        }
        xAcc = xa, yAcc = ya, dx = sx, dy = sy, xBefore = before, stepsLeft = left;
        if (mode == kFixedCurveSingle) {
            x = FixedToInt(Interpolate(xAcc, yAcc, target, x0, y0));
        } else {
            // Past its last step the curve has reached its end.
            x = FixedToInt(yAcc >= target ? (xBefore + xAcc) >> 1 : xAcc);
        }
        return true;
    }
    case kFloatLine: {
        int32_t old = x;
        x = RoundEven((static_cast<float>(y) - fyAcc) * fdx + fxAcc);
        return x != old;
    }
    default: {
        const float target = static_cast<float>(y);
        const float x0 = fxAcc, y0 = fyAcc;
        float xa = fxAcc, ya = fyAcc, sx = fdx, sy = fdy, before = fxBefore;
        int32_t left = stepsLeft;
        while (left >= 0 && ya < target) {
            before = xa;
            xa += sx;
            ya += sy;
            sx += fddx;
            sy += fddy;
            --left;
        }
        fxAcc = xa, fyAcc = ya, fdx = sx, fdy = sy, fxBefore = before, stepsLeft = left;
        if (mode == kFloatCurveSingle) {
            x = RoundEven(InterpolateF(fxAcc, fyAcc, target, x0, y0));
        } else {
            x = RoundEven(fyAcc >= target ? 0.5f * (fxBefore + fxAcc) : fxAcc);
        }
        return true;
    }
    }
}

namespace {
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// A line in fine units (f bits below the samples) from its crossing of subscanline fineY on: the
// first sample on its right is the least c with c + 1/2 >= x (a sample on the edge lies right of
// it), ceil(x - 1/2), which it keeps as a quotient and remainder of (x - 1/2) (y2 - y1) - 1 over
// the samples' (y2 - y1) 2^f, plus one.
void SetupExactLine(RActiveEdge* ae, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t fineY, int32_t f) {
    const __int128 dy = y2 - y1, dx = x2 - x1;
    const __int128 den = dy << f;
    // ceil(n / d) is floor((n - 1) / d) + 1 for integers.
    const __int128 num = (static_cast<__int128>(x1) - (int64_t{1} << (f - 1))) * dy + (fineY - y1) * dx - 1;
    __int128 q = num / den, r = num % den;
    if (r < 0) r += den, --q;
    ++q;
    const __int128 inc = dx << f;  // a subscanline: 2^f fine rows
    __int128 qi = inc / den, ri = inc % den;
    if (ri < 0) ri += den, --qi;
    ae->mode = RActiveEdge::kExactLine;
    ae->x = static_cast<int32_t>(std::clamp<__int128>(q, INT32_MIN, INT32_MAX));
    ae->exactAcc = static_cast<int64_t>(r);
    ae->exactRem = static_cast<int64_t>(ri);
    ae->exactDen = static_cast<int64_t>(den);
    ae->exactStep = static_cast<int32_t>(std::clamp<__int128>(qi, INT32_MIN, INT32_MAX));
}
}  // namespace

void RActiveEdge::Setup(RActiveEdge* ae, RRaster* raster, const REdge* edge, int32_t y, bool singleSample) {
    const int64_t x1 = edge->anchor1.x, y1 = edge->anchor1.y, cx = edge->control.x, cy = edge->control.y;
    const int64_t x2 = edge->anchor2.x, y2 = edge->anchor2.y;
    std::memset(static_cast<void*>(ae), 0, sizeof(*ae));
    // Edges finer than the sample grid: their coordinates scale by 2^-f into sample units.
    const int32_t f = edge->fineBits;
    const int64_t fineY = int64_t{y} << f;
    const float toSamples = 1.0f / static_cast<float>(1 << f);
    // Two steps a subscanline the curve spans.
    const int64_t n = f == 0 ? 2 * (y2 - y1) : 2 * std::max<int64_t>(1, (y2 - y1 + (int64_t{1} << f) - 1) >> f);
    bool line = edge->isLine != 0;
    if (!line && (n < 0 || n > kMaxCurveSteps)) {
        // Producers split longer curves; stepping one would cost time unbounded by the canvas,
        // so it goes down its chord.
        RasterCheck(false, 6323);
        line = true;
    }
    if (line) {
        if (raster->floatStepping) {
            ae->mode = kFloatLine;
            ae->fdx =
                y2 == y1 ? static_cast<float>(x2 - x1) : static_cast<float>(x2 - x1) / static_cast<float>(y2 - y1);
            ae->fxAcc = static_cast<float>(x1) * toSamples;
            ae->fyAcc = static_cast<float>(y1) * toSamples;
            ae->x = f == 0 ? RoundEven(static_cast<float>(y - y1) * ae->fdx + static_cast<float>(x1))
                           : RoundEven((static_cast<float>(y) - ae->fyAcc) * ae->fdx + ae->fxAcc);
            if (ae->fdx == 0) ae->mode = kVertical;
        } else {
            ae->mode = kFixedLine;
            ae->dx = y2 == y1 ? (x2 - x1) * 65536 : ((x2 - x1) * 65536) / (y2 - y1);
            if (f == 0) {
                ae->xAcc = x1 * 65536 + (y - y1) * ae->dx;
                ae->x = FixedToInt(ae->xAcc);
                if (ae->dx == 0) ae->mode = kVertical;
            } else if (x2 == x1) {
                ae->mode = kVertical;
                ae->x = static_cast<int32_t>(CeilDiv(x1 - (int64_t{1} << (f - 1)), int64_t{1} << f));
            } else {
                SetupExactLine(ae, x1, y1, x2, y2, fineY, f);
            }
        }
    } else {
        ae->stepsLeft = static_cast<int32_t>(n);
        ae->x = static_cast<int32_t>(x1 >> f);
        if (raster->floatStepping) {
            ae->mode = singleSample ? kFloatCurveSingle : kFloatCurve;
            float t = ReciprocalFloat(static_cast<int32_t>(n));
            ae->fdx = 2.0f * static_cast<float>(cx - x1) * toSamples * t;
            ae->fdy = 2.0f * static_cast<float>(cy - y1) * toSamples * t;
            ae->fddx = 2.0f * static_cast<float>(x1 - 2 * cx + x2) * toSamples * t * t;
            ae->fddy = 2.0f * static_cast<float>(y1 - 2 * cy + y2) * toSamples * t * t;
            ae->fdx += ae->fddx / 2;
            ae->fdy += ae->fddy / 2;
            RasterCheck(ae->fdy > 0 || ae->fddy > 0, 6348);
            ae->fxAcc = ae->fxBefore = static_cast<float>(x1) * toSamples;
            ae->fyAcc = static_cast<float>(y1) * toSamples;
        } else if (f != 0) {
            ae->mode = kExactCurve;
            const double unit = 1.0 / static_cast<double>(int64_t{1} << f);
            ae->ay = static_cast<double>(y1 - 2 * cy + y2) * unit;
            ae->by = static_cast<double>(2 * (cy - y1)) * unit;
            ae->y0 = static_cast<double>(y1) * unit;
            ae->ax = static_cast<double>(x1 - 2 * cx + x2) * unit;
            ae->bx = static_cast<double>(2 * (cx - x1)) * unit;
            ae->x0 = static_cast<double>(x1) * unit;
            // The chord's slope: what the pixel-sum estimate reads.
            ae->dx = y2 == y1 ? 0 : ((x2 - x1) * 65536) / (y2 - y1);
            ae->StepExactCurve(y);
        } else {
            ae->mode = singleSample ? kFixedCurveSingle : kFixedCurve;
            const int64_t r = Reciprocal24(static_cast<int32_t>(n));
            const int64_t r2 = (r * r + (int64_t{1} << 23)) >> 24;
            const int64_t half = f == 0 ? 0 : int64_t{1} << (f - 1);
            ae->dx = ((cx - x1) * 2 * r + half) >> f;
            ae->ddx = ((x1 - 2 * cx + x2) * r2 * 2 + half) >> f;
            ae->dy = ((cy - y1) * 2 * r + half) >> f;
            ae->ddy = ((y1 - 2 * cy + y2) * r2 * 2 + half) >> f;
            // The first difference holds half a second difference: without it the curve misses
            // its own end by (P0 - 2C + P2) / n units.
            ae->dx += ae->ddx / 2;
            ae->dy += ae->ddy / 2;
            RasterCheck(ae->dy > 0 || ae->ddy > 0, 6385);
            ae->xAcc = ae->xBefore = x1 * (int64_t{1} << (16 - f));
            ae->yAcc = y1 * (int64_t{1} << (16 - f));
        }
        if (y1 < fineY && ae->mode != kExactCurve) {
            // The single-sample modes interpolate from the point stepped to on the subscanline
            // above, as stepping row by row does: a band that starts below the edge's top then
            // paints what one rasterizer paints.
            if (ae->mode == kFixedCurveSingle || ae->mode == kFloatCurveSingle) ae->Step(y - 1);
            ae->Step(y);
        }
    }
    // An edge wholly left of the clip only sets the fills' state at its left end: it stands
    // upright just outside, so that it neither steps nor moves among the others.
    if (edge->CeilToSamples(std::max({edge->anchor1.x, edge->anchor2.x, edge->control.x})) <= raster->clip.xmin) {
        ae->mode = kVertical;
        ae->x = raster->clip.xmin - 1;
    }
    ae->yEnd = edge->EndRow();
    ae->fill1 = edge->fill1->GetThreadFill(raster);
    ae->fill2 = edge->fill2 != nullptr ? edge->fill2->GetThreadFill(raster) : nullptr;
    // A hint left by an earlier paint may name a fill gone since.
    ae->fill1->reinsertHint = nullptr;
    if (ae->fill2 != nullptr) ae->fill2->reinsertHint = nullptr;
    RasterCheck(ae->fill1->raster != nullptr, 6419);
    ae->dir = edge->dir;
    ae->rule = edge->rule;
}

namespace {
// A subscanline activating more edges than this sorts them first and merges them into the list
// in one walk: inserted one by one, n edges far apart would cost n walks of the list.
constexpr size_t kInsertedOneByOne = 4;
// Moves an insertion sort may make per listed edge before the list is sorted whole: edges that
// all cross at once would cost a walk each.
constexpr int64_t kInsertionMovesPerEdge = 8;

bool ByX(const RActiveEdge* a, const RActiveEdge* b) { return a->x < b->x; }
}  // namespace

void RRaster::ActivateEdges(int32_t y) {
    if (edgeBuckets == nullptr) return;
    int64_t index = int64_t{currentY} - clip.ymin;
    if (index < 0 || index >= bucketCount) return;
    m_sortScratch.clear();
    for (REdge* e = edgeBuckets[index]; e != nullptr; e = e->bucketNext) {
        if (e->EndRow() <= y || e->fill1 == nullptr || e->fill1->raster == nullptr) continue;
        auto* ae = static_cast<RActiveEdge*>(edgeAllocator->Take());
        if (ae == nullptr) break;
        RActiveEdge::Setup(ae, this, e, y, aa == 1);
        edgesChanged = 1;
        edgeOrderChanged = 1;
        m_stillUntil = 0;
        uint8_t kind = 2;
        SPOINT a1, a2;
        if (e->isLine && e->OnSampleGrid(e->anchor1, &a1) && e->OnSampleGrid(e->anchor2, &a2) && a1.x == a2.x &&
            (a1.x & (aa - 1)) == 0) {
            bool topCut = (a1.y & (aa - 1)) != 0 && a1.y >= clip.ymin;
            bool bottomCut = (a2.y & (aa - 1)) != 0 && a2.y < clip.ymax;
            if (!topCut && !bottomCut) kind = e->fill1->type == RFill::kClip ? 0 : 1;
        }
        ae->kind = kind;
        ++activeKindCounts[kind];
        m_sortScratch.push_back(ae);
    }
    if (m_sortScratch.empty()) return;
    if (m_sortScratch.size() <= kInsertedOneByOne) {
        InsertActiveEdges();
    } else {
        // Stable: edges of equal x keep their bucket order after those listed, as one by one.
        std::stable_sort(m_sortScratch.begin(), m_sortScratch.end(), ByX);
        RActiveEdge* at = nullptr;  // the listed edge the next one follows
        RActiveEdge* rest = activeEdges;
        for (RActiveEdge* ae : m_sortScratch) {
            while (rest != nullptr && rest->x <= ae->x) at = rest, rest = rest->next;
            ae->prev = at, ae->next = rest;
            if (at != nullptr) {
                at->next = ae;
            } else {
                activeEdges = ae;
            }
            if (rest != nullptr) rest->prev = ae;
            at = ae;
        }
    }
    if (m_noteChanges) {
        for (RActiveEdge* ae : m_sortScratch) {
            NoteEdgeChange(ae, true);
            NoteCountChange(ae, 1);
        }
    }
    m_sortScratch.clear();
}

void RRaster::InsertActiveEdges() {
    RActiveEdge* last = nullptr;
    for (RActiveEdge* ae : m_sortScratch) {
        // Insert by ascending x, searching from the edge inserted just before.
        RActiveEdge* at = last != nullptr ? last : activeEdges;
        if (at == nullptr) {
            ae->next = ae->prev = nullptr;
            activeEdges = ae;
        } else if (at->x <= ae->x) {
            while (at->next != nullptr && at->next->x <= ae->x) at = at->next;
            ae->prev = at, ae->next = at->next;
            if (at->next != nullptr) at->next->prev = ae;
            at->next = ae;
        } else {
            while (at->prev != nullptr && at->prev->x > ae->x) at = at->prev;
            ae->next = at, ae->prev = at->prev;
            if (at->prev != nullptr) {
                at->prev->next = ae;
            } else {
                activeEdges = ae;
            }
            at->prev = ae;
        }
        last = ae;
    }
}

void RRaster::NoteEdgeChange(RActiveEdge* ae, bool movedHere) {
    const uint32_t next = m_toggleScans + 1;
    if (ae->changedFor == next) {
        ae->movedHere = static_cast<uint8_t>(ae->movedHere | (movedHere ? 1 : 0));
        return;
    }
    ae->changedFor = next;
    ae->movedHere = movedHere ? 1 : 0;
    m_changedEdges.push_back(ae);
}

void RRaster::NoteEdgeLeft(RActiveEdge* next) {
    if (next != nullptr) {
        NoteEdgeChange(next, false);
    } else {
        m_changeAtEndNext = 1;
    }
}

void RRaster::NoteCountChange(const RActiveEdge* ae, int32_t sign) {
    const bool toggles = ae->rule == REdge::kRuleToggle || ae->rule == REdge::kRuleToggleBoth;
    RFill* const fills[2] = {ae->fill1, ae->rule == REdge::kRuleToggleBoth ? ae->fill2 : nullptr};
    for (RFill* f : fills) {
        if (f == nullptr) continue;
        m_countChanges.push_back({f, toggles ? 1 : sign * ae->dir});
        if (sign < 0) continue;
        f->edgeRules = static_cast<uint8_t>(f->edgeRules | (toggles ? RFill::kToggledByEdges : RFill::kWoundByEdges));
        if (f->edgeRules == (RFill::kToggledByEdges | RFill::kWoundByEdges)) m_toggleWholeRows = 1;
    }
}

bool RRaster::CountChangesCancel() {
    for (const RFillChange& c : m_countChanges) c.fill->countChange += c.delta;
    bool cancel = true;
    for (const RFillChange& c : m_countChanges) {
        // Toggled counts are kept modulo 2, wound ones modulo 256.
        const int32_t modulo = c.fill->edgeRules == RFill::kToggledByEdges ? 1 : 0xFF;
        if ((c.fill->countChange & modulo) != 0) cancel = false;
        c.fill->countChange = 0;
    }
    m_countChanges.clear();
    return cancel;
}

void RRaster::ForgetEdgeChanges() {
    // Marks name a scan; past the next two none is read again.
    m_toggleScans += 2;
    m_changedEdges.clear();
    m_changeAtEndNext = 0;
    m_edgeColorsHold = 0;
    m_countChanges.clear();
}

RActiveEdge* RRaster::FirstEdgeAfterChanges() const {
    const uint32_t now = m_toggleScans;
    const RActiveEdge* last = nullptr;
    for (const RActiveEdge* e : m_changedEdges) {
        if (e->changedFor == now && (last == nullptr || e->x > last->x)) last = e;
    }
    if (last == nullptr) return activeEdges;
    // Edges at one x lie in either order: the last of them marked counts.
    for (const RActiveEdge* e = last->next; e != nullptr && e->x == last->x; e = e->next) {
        if (e->changedFor == now) last = e;
    }
    return last->movedHere ? last->next : const_cast<RActiveEdge*>(last);
}

void RRaster::SortActiveEdges() {
    edgesUnsorted = 0;
    if (activeEdges == nullptr) return;
    int64_t listed = 0;
    for (const RActiveEdge* e = activeEdges; e != nullptr; e = e->next) ++listed;
    int64_t movesLeft = kInsertionMovesPerEdge * listed + 64;
    RActiveEdge* e = activeEdges->next;
    while (e != nullptr) {
        RActiveEdge* following = e->next;
        if (e->prev->x > e->x) {
            edgeOrderChanged = 1;
            if (m_noteChanges) {
                // What lay from here on differs, as does what lies from the edge's new place.
                NoteEdgeLeft(following);
                NoteEdgeChange(e, true);
            }
            RActiveEdge* at = e->prev;
            while (at != nullptr && at->x > e->x) at = at->prev, --movesLeft;
            // Unlink.
            e->prev->next = e->next;
            if (e->next != nullptr) e->next->prev = e->prev;
            if (at == nullptr) {
                e->prev = nullptr, e->next = activeEdges;
                activeEdges->prev = e;
                activeEdges = e;
            } else {
                e->prev = at, e->next = at->next;
                at->next->prev = e;
                at->next = e;
            }
            if (movesLeft < 0 && following != nullptr) {
                SortActiveEdgesWhole();
                return;
            }
        }
        e = following;
    }
}

void RRaster::SortActiveEdgesWhole() {
    // A stable sort ends where the insertion sort would have (edges of equal x in list order).
    m_sortScratch.clear();
    for (RActiveEdge* e = activeEdges; e != nullptr; e = e->next) m_sortScratch.push_back(e);
    std::stable_sort(m_sortScratch.begin(), m_sortScratch.end(), ByX);
    RActiveEdge* prev = nullptr;
    for (RActiveEdge* e : m_sortScratch) {
        e->prev = prev;
        if (prev != nullptr) {
            prev->next = e;
        } else {
            activeEdges = e;
        }
        prev = e;
    }
    prev->next = nullptr;
    m_sortScratch.clear();
    edgeOrderChanged = 1;
    // Everything may have moved: the next toggling scan goes across the whole row.
    if (m_noteChanges) m_changeAtEndNext = 1;
}

void RRaster::ClearFillList() {
    for (RFill* f = fillListHead; f != nullptr;) {
        RFill* n = f->nextActive;
        f->onCount = 0;
        f->nextActive = f->prevActive = nullptr;
        f = n;
    }
    fillListHead = fillListTail = nullptr;
}

[[gnu::always_inline]] inline bool RRaster::IsVisibleInList(const RFill* fill) const {
    for (const RFill* f = fillListHead; f != nullptr; f = f->nextActive) {
        if (f == fill) return true;
        if (f->IsOccluder()) return false;
    }
    return true;
}

[[gnu::always_inline]] inline void RRaster::RemoveFill(RFill* fill, int32_t x) {
    if (IsVisibleInList(fill)) EmitSpan(x);
    if (fill->prevActive != nullptr) {
        fill->prevActive->nextActive = fill->nextActive;
    } else {
        fillListHead = fill->nextActive;
    }
    if (fill->nextActive != nullptr) {
        fill->nextActive->prevActive = fill->prevActive;
    } else {
        fillListTail = fill->prevActive;
    }
    fill->nextActive = fill->prevActive = nullptr;
    fill->onCount = 0;
}

[[gnu::always_inline]] inline void RRaster::InsertFill(RFill* fill, int32_t x, int8_t count) {
    RasterCheck(fill->nextActive == nullptr, 9779);
    RasterCheck(fill->prevActive == nullptr, 9780);
    const uint32_t k = fill->depthKey;
    RFill* before = nullptr;  // the fill the new one goes in front of; null: the end
    bool visible = true;
    if (fillListTail != nullptr && fillListTail->depthKey >= k) {
        for (RFill* f = fillListHead; f != nullptr && visible; f = f->nextActive) {
            RasterCheck(f->depthKey >= k, 9801);
            visible = !f->IsOccluder();
        }
    } else {
        RFill* f = fillListHead;
        while (f != nullptr && k < f->depthKey) {
            const bool occludes = f->IsOccluder();
            f = f->nextActive;
            if (occludes) {
                visible = false;
                break;
            }
        }
        if (!visible) {
            // Below an occluder only the place is sought. The fill mostly returns behind the one it
            // followed on the subscanline above: while that one is listed above the place, the
            // walk goes on from it.
            const RFill* hint = fill->reinsertHint;
            if (hint != nullptr && hint->onCount != 0 && hint->depthKey > k) f = hint->nextActive;
            while (f != nullptr && k < f->depthKey) f = f->nextActive;
        }
        before = f;
    }
    if (visible) EmitSpan(x);
    RFill* after = before != nullptr ? before->prevActive : fillListTail;
    // Fills of equal depth lie in the order they came.
    if (before != nullptr ? before->depthKey == k : after != nullptr && after->depthKey == k) m_toggleWholeRows = 1;
    fill->prevActive = after;
    fill->nextActive = before;
    if (after != nullptr) {
        after->nextActive = fill;
    } else {
        fillListHead = fill;
    }
    if (before != nullptr) {
        before->prevActive = fill;
    } else {
        fillListTail = fill;
    }
    fill->reinsertHint = after;
    fill->onCount = count;
}

[[gnu::always_inline]] inline void RRaster::ToggleFill(RFill* fill, int32_t x) {
    if (fill == nullptr) {
        RasterCheck(false, 9778);
        return;
    }
    if (fill->onCount != 0) {
        RemoveFill(fill, x);
    } else {
        InsertFill(fill, x, 1);
    }
}

[[gnu::always_inline]] inline void RRaster::WindFill(RFill* fill, int32_t x, int32_t dir) {
    if (fill == nullptr) {
        RasterCheck(false, 9778);
        return;
    }
    if (fill->onCount != 0) {
        int8_t count = static_cast<int8_t>(fill->onCount + dir);
        if (count == 0) {
            RemoveFill(fill, x);
        } else {
            fill->onCount = count;
        }
    } else if (dir != 0) {
        InsertFill(fill, x, static_cast<int8_t>(dir));
    }
}

uint32_t* RRaster::RowPixels(int32_t row) const {
    int64_t r = bottomUp ? int64_t{height} - 1 - row : row;
    return reinterpret_cast<uint32_t*>(bits + r * rowBytes);
}

[[gnu::always_inline]] inline void RRaster::ApplyEdge(RActiveEdge* ae) {
    if (ae->rule == REdge::kRuleToggle) {
        ToggleFill(ae->fill1, ae->x);
    } else if (ae->rule == REdge::kRuleToggleBoth) {
        ToggleFill(ae->fill1, ae->x);
        if (ae->fill2 != nullptr) ToggleFill(ae->fill2, ae->x);
    } else {
        WindFill(ae->fill1, ae->x, ae->dir);
    }
}

void RRaster::DropEdge(RActiveEdge* ae, int countLine) {
    if (m_noteChanges) {
        // Its marks go with it.
        ae->changedFor = 0;
        NoteEdgeLeft(ae->next);
        NoteCountChange(ae, -1);
    }
    if (ae->prev != nullptr) {
        ae->prev->next = ae->next;
    } else {
        activeEdges = ae->next;
    }
    if (ae->next != nullptr) ae->next->prev = ae->prev;
    edgeOrderChanged = 1;
    m_stillUntil = 0;
    if (activeKindCounts[ae->kind] > 0) {
        --activeKindCounts[ae->kind];
    } else {
        RasterCheck(false, countLine);
    }
}

inline void RRaster::StepOrDrop(RActiveEdge* ae) {
    if (currentY + 1 < ae->yEnd) {
        // Vertical edges never move: the call is skipped; fixed lines, the most common, step here.
        bool moved = false;
        switch (ae->mode) {
        case RActiveEdge::kVertical: break;
        case RActiveEdge::kFixedLine: moved = ae->StepFixedLine(); break;
        case RActiveEdge::kExactLine: moved = ae->StepExactLine(); break;
        default: moved = ae->Step(currentY + 1); break;
        }
        if (moved) {
            edgesUnsorted = 1, edgesChanged = 1;
            if (cellFrame) NoteCellMove(ae);
        }
    } else {
        DropEdge(ae);
        edgesChanged = 1;
    }
}

void RRaster::StepEdges() {
    edgesChanged = 0;
    if (currentY + 1 < m_stillUntil) {
        // No edge ends by the next subscanline and none came or went: upright edges neither move
        // nor end, so only the others step.
        for (RActiveEdge* ae : m_movingEdges) StepOrDrop(ae);
        return;
    }
    int32_t still = kEdgeBoundMax;
    m_movingEdges.clear();
    for (RActiveEdge* ae = activeEdges; ae != nullptr;) {
        RActiveEdge* following = ae->next;
        StepOrDrop(ae);
        still = std::min(still, ae->yEnd);
        if (ae->mode != RActiveEdge::kVertical && currentY + 1 < ae->yEnd) m_movingEdges.push_back(ae);
        ae = following;
    }
    // An edge dropped on the way ended by the next subscanline, so the walk comes again.
    m_stillUntil = still;
}

void RRaster::ScanSubscanline() {
    if (aa == 1) {
        rowY = currentY;
        rowPixels = RowPixels(rowY);
    } else {
        if (rowRuns == nullptr) {
            RRun* run = NewRun();
            if (run == nullptr) return;
            run->start = clip.xmin;
            run->end = clip.xmax;
            rowRuns = run;
        }
        runCursor = rowRuns;
    }
    ClearFillList();
    edgesChanged = 0;
    for (RActiveEdge* ae = activeEdges; ae != nullptr;) {
        RActiveEdge* following = ae->next;
        m_applyingEdge = ae;
        ApplyEdge(ae);
        StepOrDrop(ae);
        ae = following;
    }
    (void)CloseSpansAtClipEnd();
    ClearFillList();
}

bool RRaster::CloseSpansAtClipEnd() {
    if (!rightEdgesLeftOut || rightEdgeRows == nullptr) return false;
    const int64_t row = int64_t{currentY} - clip.ymin;
    if (row < 0 || row >= bucketCount || rightEdgeRows[row] <= 0) return false;
    m_applyingEdge = nullptr;
    m_closingAtClipEnd = 1;
    // The colour reaches the clip's end; past it no sample is painted.
    if (fillListHead != nullptr) EmitSpan(clip.xmax);
    m_closingAtClipEnd = 0;
    return true;
}

void RRaster::ScanCellSubscanline() {
    ZORVEL_ASSERT(cellFrame && aa > 1);
    StartCellSubscanline();
    edgeOrderChanged = 0;
    m_spanFirstEdge = activeEdges;
    WeighNotingChanges();
    ++m_toggleScans;
    // Past the last change the fills are listed as the last toggling found them only when the
    // counts the changes left behind cancel, and the list's order follows from the counts.
    RActiveEdge* from = nullptr;
    if (m_noteChanges && m_edgeColorsHold && !m_changeAtEndNext && !m_toggleWholeRows && CountChangesCancel()) {
        from = FirstEdgeAfterChanges();
    }
    m_changedEdges.clear();
    m_countChanges.clear();
    m_changeAtEndNext = 0;
    ClearFillList();
    ForgetCellMoves();
    edgesChanged = 0;
    RActiveEdge* ae = activeEdges;
    // The place to stop is listed (marked edges leave the marks when they go) or null.
    for (; ae != from;) {
        RActiveEdge* following = ae->next;
        m_applyingEdge = ae;
        ApplyEdge(ae);
        ae->cellX = ae->x;
        StepOrDrop(ae);
        ae = following;
    }
    if (ae != nullptr) {
        // The span open here ends at this edge; from it on the colours hold.
        m_applyingEdge = ae;
        EmitSpan(ae->x);
        m_applyingEdge = nullptr;
        ClearFillList();
        m_edgesKept += MarkEdgeCells(ae);
        ApplyCellMarks(1);
        m_edgeColorsHold = 1;
        return;
    }
    m_applyingEdge = nullptr;
    (void)CloseSpansAtClipEnd();
    ClearFillList();
    EndCellSubscanline();
    m_edgeColorsHold = 1;
}

int32_t RRaster::MarkEdgeCells(RActiveEdge* ae) {
    int32_t n = 0;
    for (; ae != nullptr; ++n) {
        RActiveEdge* following = ae->next;
        // Edges left of the clip change its first sample; those right of it nothing.
        const int32_t x = std::max(ae->x, clip.xmin);
        if (x < clip.xmax) MarkCell(x, ae->cellColor);
        ae->cellX = ae->x;
        StepOrDrop(ae);
        ae = following;
    }
    return n;
}

void RRaster::WeighNotingChanges() {
    m_edgesScanned += activeKindCounts[0] + activeKindCounts[1] + activeKindCounts[2];
    if (++m_weighedScans < weighedScans) return;
    if (m_noteChanges) {
        // Where changes reach most rows' right ends, noting them costs more than it saves.
        if (m_edgesKept * kKeptShare < m_edgesScanned) m_noteChanges = 0;
    } else {
        // Noted again after a while: this scan toggles the whole row.
        ForgetEdgeChanges();
        m_noteChanges = 1;
    }
    m_weighedScans = m_noteChanges ? 0 : -unnotedScans;
    m_edgesScanned = m_edgesKept = 0;
}

void RRaster::ScanCellsInOrder() {
    ForgetCellMoves();
    StartCellSubscanline();
    MarkEdgeCells(activeEdges);
    ApplyCellMarks(1);
}

void RRaster::RepeatStacks(int32_t from, int32_t times) {
    ZORVEL_ASSERT(aa > 1 && from > 0 && times > 0);
    if (cellFrame) return ApplyCellMarks(static_cast<uint32_t>(times));
    // Runs recorded on the subscanline above the first repeat.
    const auto above = static_cast<uint8_t>(from);
    const auto after = static_cast<uint8_t>(from + times);
    for (RRun* run = rowRuns; run != nullptr; run = run->next) {
        if (run->recordedAt != above) continue;
        if (run->summed) {
            // The same pieces again.
            for (int k = 0; k < 4; ++k) run->sum[k] += run->lastSum[k] * static_cast<uint32_t>(times);
            run->recordedAt = after;
            continue;
        }
        const int32_t i = run->count;
        if (i <= 0 || i + times > aa) {
            RasterCheck(false, 6438);
            continue;
        }
        // Equal to the stack above, so the run's flags hold as they are.
        const int32_t depth = run->depths[i - 1];
        RFill* const* source = run->Stack(i - 1);
        for (int32_t t = i; t < i + times; ++t) {
            RFill** stack = run->Stack(t);
            // Mostly one fill: stored in place rather than through a library call.
            if (depth == 1) {
                stack[0] = source[0];
            } else {
                std::memcpy(stack, source, sizeof(RFill*) * static_cast<size_t>(depth));
            }
            run->depths[t] = static_cast<uint8_t>(depth);
        }
        run->sameAsAbove = static_cast<uint16_t>(run->sameAsAbove | (((1u << times) - 1) << i));
        run->count = i + times;
        run->recordedAt = after;
    }
}

bool RRaster::ClipChainOn(const RFill* fill, int endLine) {
    for (const RFill* c = fill->clipLink; c != RFill::ClipChainEnd(); c = c->clipLink) {
        if (c == nullptr) {
            // A chain must end in the marker; a null link is not followed.
            RasterCheck(false, endLine);
            return false;
        }
        if (c->clipLink == c) {
            RasterCheck(false, 6461);
            return false;
        }
        if (c->onCount == 0) return false;
    }
    return true;
}

int32_t RRaster::CollectStack(RFill** stack, int32_t limit) {
    int32_t depth = 0;
    for (RFill* f = fillListHead; f != nullptr; f = f->nextActive) {
        if (f->clipLink != nullptr) {
            if (f->type == RFill::kClip) continue;
            if (!ClipChainOn(f, 9731)) continue;
        }
        if (depth == limit) --depth;
        stack[depth++] = f;
        if (f->blendMode == RFill::kBlendOpaque) break;
    }
    return depth;
}

void RRaster::EmitSpan(int32_t x) {
    const int32_t x0 = spanEndX;
    spanEndX = x;
    // Empty stretches count too: the edges they start keep their colour.
    if (cellFrame && aa > 1) return RecordSpanCells(x0, x);
    if (fillListHead == nullptr) return;
    if (aa == 1) {
        const int32_t s = alignedShift;
        const int32_t a = std::max(x0 >> s, pixelClip.xmin);
        const int32_t b = std::min(x >> s, pixelClip.xmax);
        if (a >= b) return;
        RFill* stack[kMaxCompositeStack];
        int32_t depth = CollectStack(stack, s > 0 ? maxStackDepth : kMaxCompositeStack);
        if (depth == 0) return;
        if (stack[0]->blendMode == RFill::kBlendOpaque) {
            RasterCheck(stack[0]->drawRun != nullptr, 9757);
            if (stack[0]->drawRun != nullptr) stack[0]->drawRun(stack[0], a, b, true);
        } else {
            CompositeStackSpan(a, b, stack, depth);
        }
        return;
    }
    RecordSpan(x0, x);
}

RRun* RRaster::NewRun() {
    auto* run = static_cast<RRun*>(runAllocator->Take());
    if (run == nullptr) return nullptr;
    std::memset(static_cast<void*>(run), 0, offsetof(RRun, stacks));
    return run;
}

RRun* RRaster::SplitRun(RRun* run, int32_t at) {
    RRun* tail = NewRun();
    if (tail == nullptr) return nullptr;
    std::memcpy(static_cast<void*>(tail), run, offsetof(RRun, stacks));
    if (run->hasBlended) {
        for (int32_t i = 0; i < run->count; ++i) {
            // A few fills each: copied in place rather than through a library call.
            RFill* const* from = run->Stack(i);
            std::copy(from, from + run->depths[i], tail->Stack(i));
        }
    } else {
        // Without a translucent fill every stack is its one opaque top.
        for (int32_t i = 0; i < run->count; ++i) tail->Stack(i)[0] = run->Stack(i)[0];
    }
    tail->start = at;
    tail->next = run->next;
    run->end = at;
    run->next = tail;
    return tail;
}

void RRaster::CollectSpanStack(RSpanStack* span) {
    span->depth = 0;
    span->hasPattern = span->hasBlended = span->needsBelow = 0;
    span->overflowed = false;
    int32_t h = 0;
    for (RFill* f = fillListHead; f != nullptr; f = f->nextActive) {
        RasterCheck(f->IsBuilt(), 6447);
        if (f->clipLink != nullptr) {
            if (f->type == RFill::kClip) {
                const RFill* clip = f->clipLink;
                RasterCheck(clip == RFill::ClipChainEnd() || clip->IsBuilt(), 6452);
                continue;
            }
            if (!ClipChainOn(f, 6463)) continue;
        }
        // Past the limit the deepest entry is overwritten: the top fills and the bottom one stay.
        if (h == maxStackDepth) --h, span->overflowed = true;
        span->fills[h++] = f;
        if (f->type != RFill::kSolid) span->hasPattern = 1;
        if (f->blendMode == RFill::kBlendOpaque) break;
        if (f->type == RFill::kGlyphLcd || f->blendLayers != nullptr) span->needsBelow = 1, span->hasPattern = 1;
        span->hasBlended = 1;
    }
    span->depth = h;
}

void RRaster::RecordSpan(int32_t x0, int32_t x) {
    if (sumRow) return RecordSpanSummed(x0, x);
    RRun* run = runCursor;
    if (run == nullptr || run->start >= x) return;
    while (run != nullptr && run->end <= x0) run = run->next;
    if (run == nullptr) {
        runCursor = nullptr;
        return;
    }
    if (run->start < x0) {
        run = SplitRun(run, x0);
        if (run == nullptr) {
            runCursor = nullptr;
            return;
        }
    }
    RFill* top = fillListHead;
    if (top != nullptr && top->clipLink == nullptr && top->blendMode == RFill::kBlendOpaque) {
        RasterCheck(top->IsBuilt(), 6447);
        RecordRuns(run, x, [this, top](RRun* r) { RecordOpaque(r, top); });
        return;
    }
    // The stack is the same for every run the span covers: walked once.
    RSpanStack span;
    CollectSpanStack(&span);
    RecordRuns(run, x, [this, &span](RRun* r) { RecordCollected(r, span); });
}

void RRaster::PaintAlignedBand(bool paint, int32_t yLimit) {
    RasterCheck(aa == 1, 10012);
    RasterCheck(alignedShift > 0, 10013);
    rowY = currentY >> alignedShift;
    rowPixels = RowPixels(rowY);
    ClearFillList();
    for (RActiveEdge* ae = activeEdges; ae != nullptr;) {
        RActiveEdge* following = ae->next;
        if (paint) {
            ApplyEdge(ae);
        }
        if (yLimit < ae->yEnd) {
            RasterCheck(ae->mode == RActiveEdge::kVertical, paint ? 10050 : 10069);
        } else {
            DropEdge(ae, paint ? 10057 : 10076);
        }
        ae = following;
    }
    if (paint && !CloseSpansAtClipEnd()) {
        for (RFill* f = fillListHead; f != nullptr; f = f->nextActive) {
            PlayerTrace("DWZ with pathological edges! Correcting damage to avoid crashing.\n");
        }
    }
    ClearFillList();
    // The edges' colours are not kept here.
    if (cellFrame) ForgetEdgeChanges();
}

// Recording a frame of plain colours: a pixel an edge crosses keeps the colour sum of its pieces,
// so a sloped edge costs one record per subscanline instead of a run per sample position.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/raster/RRaster.h"
#include "core/raster/RRunRecording.h"
#include "core/sobject/LinearLight.h"

namespace {
bool IsPlainFill(const RFill* f) {
    return f == nullptr || (f->type == RFill::kSolid && f->blendLayers == nullptr && f->clipLink == nullptr);
}
}  // namespace

void RRaster::NoteSolidFills(const REdge* edges, const RFill* clipChain, const BlendLayerStack* layers) {
    if (clipChain != nullptr || (layers != nullptr && layers->count != 0)) solidFrame = 0;
    for (const REdge* e = edges; e != nullptr && solidFrame; e = e->next) {
        if (!IsPlainFill(e->fill1) || !IsPlainFill(e->fill2)) solidFrame = 0;
    }
}

bool RRaster::EdgePixelSumsPay() const {
    if (!solidFrame || edgePixelSums == kSumNever) return false;
    if (edgePixelSums == kSumAlways) return true;
    // Below factor 8 an edge splits a row into at most 4 runs against at least 2 summed pixels.
    if (aa < 8) return false;
    // An edge moving m samples a subscanline splits a row into about min(aa, 1 + m aa) runs of aa
    // records each; summed, it costs about m + 2 pixels of aa records each, every record dearer.
    // Both in 16.16 samples.
    constexpr int64_t kOne = 65536;
    constexpr int64_t kDearer = 2;
    int64_t runs = 0, pixels = 0;
    for (const RActiveEdge* ae = activeEdges; ae != nullptr; ae = ae->next) {
        int64_t step = 0;
        switch (ae->mode) {
        case RActiveEdge::kVertical: break;
        case RActiveEdge::kFixedLine:
        case RActiveEdge::kExactLine:
        case RActiveEdge::kExactCurve: step = std::abs(ae->dx); break;
        case RActiveEdge::kFloatLine: step = static_cast<int64_t>(std::fabs(ae->fdx) * kOne); break;
        // Curves take about two steps a subscanline; their differences are 8.24.
        case RActiveEdge::kFixedCurve:
        case RActiveEdge::kFixedCurveSingle: step = std::abs(ae->dx) >> 7; break;
        default: step = static_cast<int64_t>(std::fabs(ae->fdx) * 2 * kOne); break;
        }
        step = std::min<int64_t>(step, int64_t{aa} * kOne);
        runs += std::min<int64_t>(int64_t{aa} * kOne, kOne + step * aa);
        pixels += step + 2 * kOne;
    }
    return runs > kDearer * pixels;
}

inline void RRaster::AddToPixel(RRun* run, const RPixel& color, uint32_t weight) {
    const auto now = static_cast<uint8_t>(subscanline + 1);
    if (run->recordedAt != now) {
        for (uint32_t& lane : run->lastSum) lane = 0;
        run->recordedAt = now;
    }
#if defined(__SSE2__)
    // Four exact products at once: lanes of 8 bits (16 linear) by weights of at most 16.
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(color.lane));
    const __m128i products = _mm_unpacklo_epi16(_mm_mullo_epi16(v, w), _mm_mulhi_epu16(v, w));
    auto* sum = reinterpret_cast<__m128i*>(run->sum);
    auto* last = reinterpret_cast<__m128i*>(run->lastSum);
    _mm_storeu_si128(sum, _mm_add_epi32(_mm_loadu_si128(sum), products));
    _mm_storeu_si128(last, _mm_add_epi32(_mm_loadu_si128(last), products));
#else
    for (int i = 0; i < 4; ++i) {
        run->sum[i] += color.lane[i] * weight;
        run->lastSum[i] += color.lane[i] * weight;
    }
#endif
}

RRun* RRaster::PixelRun(RRun* run, int32_t p) {
    const int32_t a = p * aa, b = a + aa;
    while (run != nullptr && run->end <= a) run = run->next;
    if (run == nullptr || run->start > a) return nullptr;
    if (run->summed) return run;
    if (run->start < a) run = SplitRun(run, a);
    if (run == nullptr || (run->end > b && SplitRun(run, b) == nullptr)) return nullptr;
    // Each stack recorded so far covers the whole pixel. The current subscanline has recorded
    // none here: a span covering the pixel leaves no later span inside it.
    const bool linear = linearResolve && aa >= 8;
    for (uint32_t& lane : run->sum) lane = 0;
    for (int32_t i = 0; i < run->count;) {
        int32_t j = i + 1;
        while (j < run->count && run->SameAsAbove(j)) ++j;
        const RPixel c = PlainStackColor(run->Stack(i), run->depths[i], linear);
        for (int k = 0; k < 4; ++k) run->sum[k] += c.lane[k] * static_cast<uint32_t>(aa * (j - i));
        i = j;
    }
    run->summed = 1;
    return run;
}

// Mostly the pixel is the cursor's, already summed: found without a call.
inline RRun* RRaster::FindPixelRun(RRun* run, int32_t p) {
    return run != nullptr && run->summed && run->start == p * aa ? run : PixelRun(run, p);
}

void RRaster::RecordSpanSummed(int32_t x0, int32_t x) {
    // Runs cover the clip only, and it lies on whole pixels.
    x0 = std::max(x0, clip.xmin);
    x = std::min(x, clip.xmax);
    RRun* run = runCursor;
    if (run == nullptr || run->start >= x || x0 >= x) return;
    RFill* top = fillListHead;
    const bool opaqueTop = top->blendMode == RFill::kBlendOpaque;
    RSpanStack span;
    if (!opaqueTop) CollectSpanStack(&span);
    // Plain fills are never clipped, so a span shows at least one.
    if (!opaqueTop && span.depth == 0) return;
    const bool linear = linearResolve && aa >= 8;
    RPixel color = top->color;
    if (!opaqueTop || linear)
        color = opaqueTop ? PlainStackColor(&top, 1, linear) : PlainStackColor(span.fills, span.depth, linear);
    const int32_t s = Shift();
    const int32_t first = ((x0 + aa - 1) >> s) << s;  // the first whole pixel's start
    const int32_t last = (x >> s) << s;               // the end of the last whole pixel
    auto fail = [this] { runCursor = nullptr; };
    if (first > last) {
        // Inside one pixel.
        RRun* r = FindPixelRun(run, x0 >> s);
        if (r == nullptr) return fail();
        AddToPixel(r, color, static_cast<uint32_t>(x - x0));
        runCursor = r;
        return;
    }
    if (x0 < first) {
        RRun* r = FindPixelRun(run, x0 >> s);
        if (r == nullptr) return fail();
        AddToPixel(r, color, static_cast<uint32_t>(first - x0));
        run = r->next;
        runCursor = run;
    }
    if (first < last) {
        while (run != nullptr && run->end <= first) run = run->next;
        if (run != nullptr && run->start < first) run = SplitRun(run, first);
        if (run == nullptr) return fail();
        const uint32_t whole = static_cast<uint32_t>(aa);
        RecordRuns(run, last, [&](RRun* r) {
            if (r->summed) {
                AddToPixel(r, color, whole);
            } else if (opaqueTop) {
                RecordOpaque(r, top);
            } else {
                RecordCollected(r, span);
            }
        });
    }
    if (last < x) {
        RRun* r = FindPixelRun(runCursor, last >> s);
        if (r == nullptr) return fail();
        AddToPixel(r, color, static_cast<uint32_t>(x - last));
        runCursor = r;
    }
}

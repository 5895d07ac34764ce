// Coverage cells: a frame of plain colours over an opaque background, recorded as the places
// along each subscanline where the colour changes rather than as fill stacks per run.
//
// On one subscanline the colour of sample x is the sum of the changes at or left of x. A pixel's
// sum over its aa samples is then aa times the changes left of it plus, for each change inside it
// at sample offset f, (aa - f) times that change. So a change adds itself to its pixel's cover
// and f times itself to its area, and the row resolve walks the pixels once, keeping the running
// cover: pixel p sums to aa * cover (so far, p included) - area(p), over all subscanlines. Every
// sample shows an opaque stack, so this is the integer the runs' resolve divides, and the pixels
// are bit for bit theirs. Arithmetic wraps in 16 bits; the true sums lie in 0..255 aa aa, at most
// 65280, so the wrapped ones are exact.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/raster/RRaster.h"
#include "core/raster/RRunRecording.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int32_t kBitsPerWord = 64;

// Fills out[from..to) with one pixel, four at a time where it can.
inline void FillPixels(uint32_t* out, int32_t from, int32_t to, uint32_t pixel) {
    int32_t x = from;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int32_t>(pixel));
    for (; x + 4 <= to; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), four);
#endif
    for (; x < to; ++x) out[x] = pixel;
}

// Adds a colour change to a cell: delta times `times` to its cover, delta times `within` to its
// area, each lane wrapping in 16 bits.
inline void AddToCell(RCellSums& c, const uint16_t delta[4], uint16_t times, uint16_t within) {
#if defined(__SSE2__)
    // Cover and area in one register: the low half takes times, the high half within.
    __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(delta));
    d = _mm_unpacklo_epi64(d, d);
    const __m128i w =
        _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(times)), _mm_set1_epi16(static_cast<int16_t>(within)));
    auto* cell = reinterpret_cast<__m128i*>(&c);
    _mm_store_si128(cell, _mm_add_epi16(_mm_load_si128(cell), _mm_mullo_epi16(d, w)));
#else
    for (int k = 0; k < 4; ++k) {
        c.cover[k] = static_cast<uint16_t>(c.cover[k] + delta[k] * times);
        c.area[k] = static_cast<uint16_t>(c.area[k] + delta[k] * within);
    }
#endif
}

#if !defined(__SSE2__)
// The pixel whose supersampled sum is v, with lanes shifted down by shift: bytes blue, green,
// red, alpha.
inline uint32_t PackSum(const uint16_t v[4], int32_t shift) {
    return ((v[0] >> shift) & 0xFFu) | (((v[1] >> shift) & 0xFFu) << 8) | (((v[2] >> shift) & 0xFFu) << 16) |
           (((v[3] >> shift) & 0xFFu) << 24);
}
#endif
}  // namespace

bool RRaster::CellsPay() const {
    // Linear light averages what it converts, so only its own resolve gives its pixels.
    return solidFrame && groundedFrame && (edgePixelSums == kSumWherePays || edgePixelSums == kCells) &&
           !(linearResolve && aa >= 8) && aa > 1;
}

void RRaster::StartCellRows() {
    const int32_t pixels = (clip.xmax - clip.xmin) >> Shift();
    // Each row leaves its cells cleared; starting clear covers a paint that stopped part way.
    m_cells.assign(static_cast<size_t>(pixels) + 1, RCellSums{});
    m_cellsMarked.assign(static_cast<size_t>(pixels / kBitsPerWord) + 1, 0);
    m_cellMarkCount = 0;
}

void RRaster::StartCellSubscanline() {
    m_cellMarkCount = 0;
    m_cellColor = RPixel{};
    m_cellEnd = clip.xmin;
    // An edge ends at most two spans (one per fill it toggles), a span makes at most two marks.
    const size_t edges = static_cast<size_t>(activeKindCounts[0]) + activeKindCounts[1] + activeKindCounts[2];
    if (m_cellMarks.size() < 4 * edges + 4) m_cellMarks.resize(4 * edges + 4);
}

void RRaster::EndCellSubscanline() {
    // Past the last span nothing shows; the edges from it on begin transparent samples.
    for (RActiveEdge* e = m_spanFirstEdge; e != nullptr; e = e->next) e->cellColor = RPixel{};
    if (m_cellEnd < clip.xmax) MarkCell(m_cellEnd, RPixel{});
    ApplyCellMarks(1);
}

void RRaster::RecordSpanCells(int32_t x0, int32_t x) {
    RPixel color;
    if (RFill* top = fillListHead; top == nullptr) {
        // Nothing shows: transparent.
    } else if (top->blendMode == RFill::kBlendOpaque) {
        color = top->color;
    } else {
        RSpanStack span;
        CollectSpanStack(&span);
        // Plain fills are never clipped, so a span of fills shows at least one.
        if (span.depth != 0) color = PlainStackColor(span.fills, span.depth, false);
    }
    // The edges from the span's start to the one now applied begin samples of this colour (those
    // whose fills are hidden change nothing), which ScanCellsInOrder reuses.
    if (m_applyingEdge != nullptr || m_closingAtClipEnd) {
        for (RActiveEdge* e = m_spanFirstEdge; e != nullptr && e != m_applyingEdge; e = e->next) e->cellColor = color;
        m_spanFirstEdge = m_applyingEdge;
    }
    // Only the clip's samples count.
    x0 = std::max(x0, clip.xmin);
    x = std::min(x, clip.xmax);
    if (x0 >= x) return;
    MarkCell(x0, color);
    m_cellEnd = x;
}

void RRaster::ApplyCellMarks(uint32_t times) {
    const int32_t s = Shift();
    const int32_t first = clip.xmin >> s;
    const auto cells = static_cast<int32_t>(m_cells.size());
    for (int32_t i = 0; i < m_cellMarkCount; ++i) {
        const RCellMark& m = m_cellMarks[static_cast<size_t>(i)];
        const int32_t q = (m.x >> s) - first;
        if (q < 0 || q >= cells) {
            ZORVEL_ASSERT_FAILED();
            continue;
        }
        const auto within = static_cast<uint16_t>(static_cast<uint32_t>(m.x & (aa - 1)) * times);
        AddToCell(m_cells[static_cast<size_t>(q)], m.delta, static_cast<uint16_t>(times), within);
        m_cellsMarked[static_cast<size_t>(q / kBitsPerWord)] |= uint64_t{1} << (q % kBitsPerWord);
    }
}

void RRaster::ApplyMovedCellMarks() {
    const int32_t s = Shift();
    const int32_t first = clip.xmin >> s;
    const auto cells = static_cast<int32_t>(m_cells.size());
    // The change of colour at an edge, as the marks have it: from the colour left of it to its own.
    // The change of colour at an edge, as the marks have it: from the colour left of it to its
    // own; taken away where the edge was and added where it is (sign 0xFFFF is -1 in 16 bits).
    auto add = [&](int32_t x, const uint16_t delta[4], uint16_t sign) {
        x = std::max(x, clip.xmin);
        if (x >= clip.xmax) return;
        const int32_t q = (x >> s) - first;
        if (q < 0 || q >= cells) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
        const auto within = static_cast<uint16_t>(sign * static_cast<uint32_t>(x & (aa - 1)));
        AddToCell(m_cells[static_cast<size_t>(q)], delta, sign, within);
        m_cellsMarked[static_cast<size_t>(q / kBitsPerWord)] |= uint64_t{1} << (q % kBitsPerWord);
    };
    for (const RActiveEdge* ae : m_cellMovedEdges) {
        if (ae->x == ae->cellX) continue;
        const RPixel left = ae->prev != nullptr ? ae->prev->cellColor : RPixel{};
        uint16_t delta[4];
        for (int k = 0; k < 4; ++k) delta[k] = static_cast<uint16_t>(ae->cellColor.lane[k] - left.lane[k]);
        add(ae->cellX, delta, 0xFFFF);
        add(ae->x, delta, 1);
    }
}

void RRaster::ForgetCellMoves() {
    for (RActiveEdge* ae : m_cellMovedEdges) ae->cellMoved = 0;
    m_cellMovedEdges.clear();
}

void RRaster::ResolveCellRow() {
    const int32_t s = Shift();
    const int32_t averaging = 2 * s;
    rowY = currentY >> s;
    rowPixels = RowPixels(rowY);
    uint32_t* out = rowPixels + xOrigin;
    const int32_t first = clip.xmin >> s;
    const int32_t last = clip.xmax >> s;
    int32_t x = first;
#if defined(__SSE2__)
    // The running cover in the low four lanes; a pixel's four sums shifted down, masked to a byte
    // each (as PackSum does) and packed in one register.
    __m128i cover = _mm_setzero_si128();
    const __m128i up = _mm_cvtsi32_si128(s), down = _mm_cvtsi32_si128(averaging);
    const __m128i byte = _mm_set1_epi16(0xFF);
    auto pack = [&](__m128i v) {
        v = _mm_and_si128(_mm_srl_epi16(v, down), byte);
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    };
    auto fillTo = [&](int32_t end) {
        if (x >= end) return;
        FillPixels(out, x, end, pack(_mm_sll_epi16(cover, up)));
        x = end;
    };
#else
    uint16_t cover[4] = {0, 0, 0, 0};
    auto fillTo = [&](int32_t end) {
        if (x >= end) return;
        uint16_t v[4];
        for (int k = 0; k < 4; ++k) v[k] = static_cast<uint16_t>(cover[k] << s);
        FillPixels(out, x, end, PackSum(v, averaging));
        x = end;
    };
#endif
    for (size_t w = 0; w < m_cellsMarked.size(); ++w) {
        uint64_t bits = m_cellsMarked[w];
        m_cellsMarked[w] = 0;
        while (bits != 0) {
            const auto q = static_cast<int32_t>(w) * kBitsPerWord + std::countr_zero(bits);
            bits &= bits - 1;
            const int32_t p = first + q;
            RCellSums& c = m_cells[static_cast<size_t>(q)];
            if (p >= last) {
                // A mark at the clip's right end: nothing of the row lies right of it.
                c = RCellSums{};
                continue;
            }
            fillTo(p);
#if defined(__SSE2__)
            auto* cell = reinterpret_cast<__m128i*>(&c);
            const __m128i sums = _mm_load_si128(cell);
            cover = _mm_add_epi16(cover, _mm_move_epi64(sums));
            out[p] = pack(_mm_sub_epi16(_mm_sll_epi16(cover, up), _mm_srli_si128(sums, 8)));
            _mm_store_si128(cell, _mm_setzero_si128());
#else
            uint16_t v[4];
            for (int k = 0; k < 4; ++k) {
                cover[k] = static_cast<uint16_t>(cover[k] + c.cover[k]);
                v[k] = static_cast<uint16_t>((cover[k] << s) - c.area[k]);
            }
            out[p] = PackSum(v, averaging);
            c = RCellSums{};
#endif
            x = p + 1;
        }
    }
    fillTo(last);
}

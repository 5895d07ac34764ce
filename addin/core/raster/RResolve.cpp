// Row resolve: the runs of a supersampled pixel row into antialiased, premultiplied pixels.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/raster/PixelRoutines.h"
#include "core/raster/RRaster.h"
#include "core/sobject/LinearLight.h"
#include "platform/PlayerTrace.h"

namespace {
struct Sum {
    uint32_t lane[4] = {0, 0, 0, 0};
    void Add(const RPixel& p, uint32_t weight) {
#if defined(__SSE2__)
        // Four exact 16 by 16-bit products at once, widened to 32 bits.
        if (weight <= 0xFFFF) {
            const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.lane));
            const __m128i products = _mm_unpacklo_epi16(_mm_mullo_epi16(v, w), _mm_mulhi_epu16(v, w));
            __m128i* sum = reinterpret_cast<__m128i*>(lane);
            _mm_storeu_si128(sum, _mm_add_epi32(_mm_loadu_si128(sum), products));
            return;
        }
#endif
        for (int i = 0; i < 4; ++i) lane[i] += p.lane[i] * weight;
    }
    void Add(const Sum& s, uint32_t weight) {
        for (int i = 0; i < 4; ++i) lane[i] += s.lane[i] * weight;
    }
};

RPixel FillColorAt(RFill* fill, int32_t x, int32_t row) {
    const uint32_t key = (static_cast<uint32_t>(row) << 16) | (static_cast<uint32_t>(x) & 0xFFFF);
    if (fill->colorKey != key) {
        if (fill->type != RFill::kSolid) fill->pixelColor(fill, x);
        fill->colorKey = key;
    }
    return fill->color;
}

RPixel Linear(RPixel p, bool linear) {
    if (linear) PixelToLinear(p.lane);
    return p;
}
}  // namespace

// The colour of subscanline i's stack at pixel x.
static RPixel StackColorAt(RRaster* r, RRun* run, int32_t i, int32_t x, int32_t row) {
    RFill** stack = run->Stack(i);
    const int32_t depth = run->depths[i];
    RFill* bottom = stack[depth - 1];
    RPixel c;
    int32_t from = depth - 1;
    if (run->needsBelow) {
        if (bottom->type != RFill::kErase) r->backgroundSpan(r, x, x + 1, &c);
    } else {
        c = FillColorAt(bottom, x, row);
        --from;
    }
    const uint32_t key = (static_cast<uint32_t>(row) << 16) | (static_cast<uint32_t>(x) & 0xFFFF);
    for (int32_t h = from; h >= 0; --h) {
        if (stack[h]->blendLayers != nullptr) {
            h = ComposeLayersPixel(r, stack, h + 1, x, key, &c, -1);
            continue;
        }
        if (stack[h]->type == RFill::kGlyphLcd) {
            // Subpixel coverage composes itself onto the colour so far.
            stack[h]->color = c;
            stack[h]->pixelColor(stack[h], x);
            stack[h]->colorKey = RFill::kNoColorKey;
            c = stack[h]->color;
            continue;
        }
        c = PixelOver(FillColorAt(stack[h], x, row), c);
    }
    return c;
}

// The sum over the run's recorded subscanlines of their stacks' colours at pixel x.
static Sum RunColorAt(RRaster* r, RRun* run, int32_t x, int32_t row, bool linear) {
    Sum sum;
    if (run->count == 0) return sum;
    if (!run->hasBlended) {
        auto top = [&](int32_t i) {
            RFill* f = run->Stack(i)[0];
            RPixel c = FillColorAt(f, x, row);
            if (f->type != RFill::kErase) c.lane[RPixel::kAlpha] = 255;
            return Linear(c, linear);
        };
        if (!run->stacksDiffer) {
            sum.Add(top(run->count - 1), static_cast<uint32_t>(run->count));
            return sum;
        }
        // Neighbouring subscanlines mostly share their top fill: each group is coloured once.
        for (int32_t i = 0; i < run->count;) {
            int32_t j = i + 1;
            while (j < run->count && run->SameAsAbove(j)) ++j;
            sum.Add(top(i), static_cast<uint32_t>(j - i));
            i = j;
        }
        return sum;
    }
    if (!run->stacksDiffer) {
        sum.Add(Linear(StackColorAt(r, run, run->count - 1, x, row), linear), static_cast<uint32_t>(run->count));
        return sum;
    }
    // A stack's colour depends only on its fills, so equal neighbouring stacks are composed once.
    for (int32_t i = run->count - 1; i >= 0;) {
        int32_t j = i - 1;
        while (j >= 0 && run->SameAsAbove(j + 1)) --j;
        sum.Add(Linear(StackColorAt(r, run, i, x, row), linear), static_cast<uint32_t>(i - j));
        i = j;
    }
    return sum;
}

void RRaster::CompositeStackSpan(int32_t x0, int32_t x1, RFill** stack, int32_t depth) {
    RPixel span[kSpanPixels];
    for (int32_t a = x0; a < x1; a += kSpanPixels) {
        const int32_t b = std::min(x1, a + kSpanPixels);
        RFill* bottom = stack[depth - 1];
        int32_t from = depth - 1;
        if (bottom->blendMode != RFill::kBlendOpaque || bottom->blendLayers != nullptr) {
            if (bottom->type == RFill::kErase) {
                std::fill(span, span + (b - a), RPixel{});
            } else {
                backgroundSpan(this, a, b, span);
            }
        } else if (bottom->type != RFill::kSolid) {
            if (bottom->type == RFill::kGlyphLcd) backgroundSpan(this, a, b, span);
        } else {
            RPixel c = bottom->color;
            for (--from; from >= 0 && stack[from]->type == RFill::kSolid && stack[from]->blendLayers == nullptr;
                 --from) {
                c = PixelOver(stack[from]->color, c);
            }
            std::fill(span, span + (b - a), c);
        }
        for (int32_t h = from; h >= 0; --h) {
            if (stack[h]->blendLayers != nullptr) {
                h = ComposeLayersSpan(this, stack, h + 1, a, b, span, -1);
                continue;
            }
            stack[h]->compositeSpan(stack[h], a, b, span);
        }
        writeSpan(this, a, b, span, false);
    }
}

void RRaster::ResolveRow() {
    const int32_t s = Shift();
    const int32_t averaging = 2 * s;
    const bool linear = linearResolve && aa >= 8;
    const int32_t row = currentY >> s;
    rowY = row;
    rowPixels = RowPixels(row);
    RRun* runs = rowRuns;
    rowRuns = nullptr;
    const int32_t xmin = clip.xmin >> s;
    const int32_t xmax = clip.xmax >> s;

    Sum acc;
    int32_t pendingX = kNoPendingPixel;
    auto flush = [&] {
        const int32_t d = pendingX;
        if (d < xmin || d >= xmax) return;
        if (acc.lane[RPixel::kAlpha] == 0) {
            if (!hasContent) rowPixels[d + xOrigin] = 0;
            return;
        }
        RPixel avg;
        if (linear) {
            uint16_t lanes[4];
            for (int i = 0; i < 4; ++i) lanes[i] = static_cast<uint16_t>(acc.lane[i]);
            LinearAverageToPixel(lanes, averaging);
            std::memcpy(avg.lane, lanes, sizeof(lanes));
        } else {
            for (int i = 0; i < 4; ++i) avg.lane[i] = static_cast<uint16_t>((acc.lane[i] >> averaging) & 0xFF);
        }
        if (avg.lane[RPixel::kAlpha] == 255 || !hasContent) {
            writeSpan(this, d, d + 1, &avg, false);
            return;
        }
        RPixel below;
        backgroundSpan(this, d, d + 1, &below);
        RPixel out = PixelOver(avg, below);
        writeSpan(this, d, d + 1, &out, false);
    };
    auto add = [&](int32_t p, const Sum& c, uint32_t weight) {
        if (p != pendingX) {
            flush();
            acc = Sum{};
            pendingX = p;
        }
        acc.Add(c, weight);
    };

    RPixel chunk[kSpanPixels];
    RPixel below[kSpanPixels];
    for (RRun* run = runs; run != nullptr; run = run->next) {
        if (run->summed) {
            Sum pieces;
            for (int i = 0; i < 4; ++i) pieces.lane[i] = run->sum[i];
            add(run->start >> s, pieces, 1);
            continue;
        }
        if (run->count <= 0 || run->start >= run->end) continue;
        const int32_t l = run->start & (aa - 1);
        const int32_t m = run->end & (aa - 1);
        int32_t f = run->start >> s;
        const int32_t e = run->end >> s;
        if (f == e) {
            add(e, RunColorAt(this, run, e, row, linear), static_cast<uint32_t>(m - l));
            continue;
        }
        if (l != 0) {
            add(f, RunColorAt(this, run, f, row, linear), static_cast<uint32_t>(aa - l));
            ++f;
        }
        // Whole pixels, clipped to the row.
        const int32_t wf = std::max(f, xmin);
        const int32_t we = std::min(e, xmax);
        if (wf < we) {
            if (run->stacksDiffer || run->count != aa) {
                const bool translucent = run->count != aa || run->hasBlended;
                RPixel same{};
                bool haveSame = false;
                for (int32_t a = wf; a < we; a += kSpanPixels) {
                    const int32_t b = std::min(we, a + kSpanPixels);
                    for (int32_t x = a; x < b; ++x) {
                        if (!run->hasPattern && haveSame) {
                            chunk[x - a] = same;
                            continue;
                        }
                        Sum c = RunColorAt(this, run, x, row, linear);
                        RPixel p;
                        if (linear) {
                            uint16_t lanes[4];
                            for (int i = 0; i < 4; ++i) lanes[i] = static_cast<uint16_t>(c.lane[i]);
                            LinearAverageToPixel(lanes, s);
                            std::memcpy(p.lane, lanes, sizeof(lanes));
                        } else {
                            for (int i = 0; i < 4; ++i) p.lane[i] = static_cast<uint16_t>((c.lane[i] >> s) & 0xFF);
                        }
                        chunk[x - a] = p;
                        same = p, haveSame = true;
                    }
                    if (translucent && hasContent) {
                        backgroundSpan(this, a, b, below);
                        PixelsOver(chunk, below, b - a);
                        writeSpan(this, a, b, below, false);
                    } else {
                        writeSpan(this, a, b, chunk, !translucent && hasContent);
                    }
                }
            } else if (run->hasBlended) {
                CompositeStackSpan(wf, we, run->Stack(0), run->depths[0]);
            } else {
                RFill* top = run->Stack(0)[0];
                ZORVEL_ASSERT(top->raster == this);
                top->drawRun(top, wf, we, true);
            }
        }
        if (m != 0) add(e, RunColorAt(this, run, e, row, linear), static_cast<uint32_t>(m));
    }
    flush();
}

#include "core/raster/PixelRoutines.h"

#include <algorithm>
#include <array>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "core/raster/BlendModes.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/raster/SolidFill.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int32_t kReciprocals = 513;
// Built with the program: colour transforms read it before any rasterizer exists.
constexpr auto kReciprocal255 = [] {
    std::array<int32_t, 256> t{};
    for (int32_t a = 1; a < 256; ++a) t[a] = 65280 / a;
    return t;
}();
int32_t g_reciprocal24[kReciprocals];
float g_reciprocalFloat[kReciprocals];
// Filled once by BuildRasterTables; constant-initialised, so no static constructor runs.
constinit RasterRoutineTables g_routines{};
std::once_flag g_tablesBuilt;

// Lanes are signed 16 bits: one that went below 0 writes 0, one above 255 writes 255.
uint32_t Pack(const RPixel& p) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= static_cast<uint32_t>(std::clamp<int32_t>(static_cast<int16_t>(p.lane[i]), 0, 255)) << (8 * i);
    return out;
}

constexpr uint32_t kOpaqueAlpha = 0xFF000000u;

// How many pixels of the run from x0 to x1 lie in the target's pixels, from *start on: a run is
// cut where the target ends, and one outside it (or a rasterizer without a row) is nothing.
int32_t RunInTarget(const RRaster* r, int32_t x0, int32_t x1, uint32_t** start) {
    if (x1 <= x0 || r == nullptr || r->rowPixels == nullptr || r->bits == nullptr || r->rowBytes <= 0) return 0;
    const auto begin = reinterpret_cast<uintptr_t>(r->bits);
    const uintptr_t end = begin + static_cast<uintptr_t>(int64_t{r->rowBytes} * std::max(0, r->height));
    const auto at = reinterpret_cast<uintptr_t>(r->rowPixels) + 4 * static_cast<intptr_t>(int64_t{r->xOrigin} + x0);
    if (at < begin || at >= end) return 0;
    *start = reinterpret_cast<uint32_t*>(at);
    return static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(x1 - x0), (end - at) / 4));
}

RPixel Expand(uint32_t v) {
    RPixel p;
    for (int i = 0; i < 4; ++i) p.lane[i] = static_cast<uint16_t>((v >> (8 * i)) & 0xFF);
    return p;
}
}  // namespace

namespace {

bool ProcessorHasSse3() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & 1u) != 0;
#else
    return false;
#endif
}

}  // namespace

void BuildRasterTables() {
    std::call_once(g_tablesBuilt, [] {
        g_reciprocal24[0] = 0;
        g_reciprocalFloat[0] = 0;
        for (int32_t n = 1; n < kReciprocals; ++n) {
            g_reciprocal24[n] = (1 << 24) / n;
            g_reciprocalFloat[n] = 1.0f / static_cast<float>(n);
        }
        RasterRoutineTables& t = g_routines;
        t.sse3 = ProcessorHasSse3();
        for (int32_t f = 0; f < RasterRoutineTables::kTargetFormats; ++f) {
            t.solidRuns[f] = SolidDrawRun;
            t.spanReaders[f] = ReadSpan32;
            t.spanWriters[f] = WriteSpan32;
            t.converters[f][SBitmap::kFormat8BitIndexed] = ConvertIndexed;
            t.converters[f][SBitmap::kFormat16Bit] = Convert16;
            t.converters[f][SBitmap::kFormat32Bit] = Convert32;
            t.converters[f][SBitmap::kFormatSurface] = ConvertSource;
        }
        t.smoothConverters[SBitmap::kFormat32Bit] = ConvertSmooth32;
        for (int32_t f = 0; f < RasterRoutineTables::kBitmapFormats; ++f)
            t.nearestSamplers[f] = t.smoothSamplers[f] = SampleUnsupported;
        t.nearestSamplers[SBitmap::kFormat8BitIndexed] = SampleNearestIndexed;
        t.nearestSamplers[SBitmap::kFormat16Bit] = SampleNearest16;
        t.nearestSamplers[SBitmap::kFormat32Bit] = SampleNearest32;
        t.nearestSamplers[SBitmap::kFormatSurface] = SampleNearestSource;
        t.smoothSamplers[SBitmap::kFormat8BitIndexed] = SampleSmoothIndexed;
        t.smoothSamplers[SBitmap::kFormat16Bit] = SampleSmooth16;
        t.smoothSamplers[SBitmap::kFormat32Bit] = SampleSmooth32;
        for (uint32_t v = 0; v < 32; ++v) {
            const uint32_t e = v == 0 ? 0 : 8 * v + 7;
            t.expand5[0][v] = e;
            t.expand5[1][v] = e << 8;
            t.expand5[2][v] = e << 16 | 0xFF000000u;
        }
    });
}

const RasterRoutineTables& RasterRoutines() {
    BuildRasterTables();
    return g_routines;
}

int32_t Reciprocal255(int32_t a) { return a >= 0 && a < 256 ? kReciprocal255[a] : 0; }
int32_t Reciprocal24(int32_t n) { return n >= 0 && n < kReciprocals ? g_reciprocal24[n] : 0; }
float ReciprocalFloat(int32_t n) { return n >= 0 && n < kReciprocals ? g_reciprocalFloat[n] : 0.0f; }

namespace {
int64_t Product(int32_t m, int32_t v) {
    const int64_t p = int64_t{m} * v;
    return p < 0 ? p - 1 : p;
}
}  // namespace

void MapPointFixed(const GeomMatrix& m, int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
    ZORVEL_ASSERT(!m.IsFloat());
    const int64_t sx = m.b == 0 && m.c == 0 ? Product(m.a, x) : Product(m.a, x) + Product(m.c, y);
    const int64_t sy = m.b == 0 && m.c == 0 ? Product(m.d, y) : Product(m.b, x) + Product(m.d, y);
    *outX = static_cast<int32_t>(static_cast<uint32_t>(((sx + 0x8000) >> 16) + m.tx));
    *outY = static_cast<int32_t>(static_cast<uint32_t>(((sy + 0x8000) >> 16) + m.ty));
}

void WriteSpan32(RRaster* r, int32_t x0, int32_t x1, const RPixel* span, bool opaque) {
    uint32_t* row = nullptr;
    const int32_t n = RunInTarget(r, x0, x1, &row);
    const uint32_t alpha = opaque ? kOpaqueAlpha : 0;
    int32_t x = 0;
#if defined(__SSE2__)
    // Four pixels at a time: packing saturates each signed lane to 0-255, as Pack does one by one.
    static_assert(sizeof(RPixel) == 8, "four 16-bit lanes");
    const __m128i or_ = _mm_set1_epi32(static_cast<int32_t>(alpha));
    for (; x + 4 <= n; x += 4) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span + x));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span + x + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(_mm_packus_epi16(lo, hi), or_));
    }
#endif
    for (; x < n; ++x) row[x] = Pack(span[x]) | alpha;
}

void ReadSpan32(RRaster* r, int32_t x0, int32_t x1, RPixel* span) {
    uint32_t* row = nullptr;
    // Pixels past the target's end are not read: their wide pixels stay as they were.
    const int32_t n = RunInTarget(r, x0, x1, &row);
    bool opaque = r->forceOpaqueReadBack && r->pixelFormat != 1;
    for (int32_t x = 0; x < n; ++x) {
        span[x] = Expand(row[x]);
        if (opaque) span[x].lane[RPixel::kAlpha] = 255;
    }
}

void WhiteSpan(RRaster*, int32_t x0, int32_t x1, RPixel* span) {
    std::fill(span, span + (x1 - x0), RPixel{{255, 255, 255, 255}});
}

namespace {
#if defined(__SSE2__)
// Two pixels of PixelOver: of b * (256 - alpha) >> 8 only the low byte survives the mask, and
// that is the high byte of the 16-bit product; alpha past 255 leaves b out (the subtraction
// saturates at 0).
inline __m128i PairOver(__m128i a, __m128i b) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xFF), 0xFF);
    const __m128i inv = _mm_subs_epu16(_mm_set1_epi16(256), alpha);
    const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(b, inv), 8);
    return _mm_and_si128(_mm_add_epi16(a, scaled), _mm_set1_epi16(0xFF));
}
#endif
}  // namespace

void PixelsOver(const RPixel* own, RPixel* span, int32_t count) {
    int32_t i = 0;
#if defined(__SSE2__)
    static_assert(sizeof(RPixel) == 8, "four 16-bit lanes");
    for (; i + 2 <= count; i += 2) {
        auto* out = reinterpret_cast<__m128i*>(span + i);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(own + i));
        _mm_storeu_si128(out, PairOver(a, _mm_loadu_si128(out)));
    }
#endif
    for (; i < count; ++i) span[i] = PixelOver(own[i], span[i]);
}

void ColorOver(const RPixel& color, RPixel* span, int32_t count) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set_epi16(static_cast<int16_t>(color.lane[3]), static_cast<int16_t>(color.lane[2]),
                                    static_cast<int16_t>(color.lane[1]), static_cast<int16_t>(color.lane[0]),
                                    static_cast<int16_t>(color.lane[3]), static_cast<int16_t>(color.lane[2]),
                                    static_cast<int16_t>(color.lane[1]), static_cast<int16_t>(color.lane[0]));
    for (; i + 2 <= count; i += 2) {
        auto* out = reinterpret_cast<__m128i*>(span + i);
        _mm_storeu_si128(out, PairOver(c, _mm_loadu_si128(out)));
    }
#endif
    for (; i < count; ++i) span[i] = PixelOver(color, span[i]);
}

uint32_t PackedColor(const RPixel& pixel) { return Pack(pixel); }

void SolidDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque) {
    if (x1 <= x0) return;
    RRaster* r = fill->raster;
    uint32_t* row = nullptr;
    const int32_t n = RunInTarget(r, x0, x1, &row);
    if (n == 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // The colour packed when the fill was built; a fill painted without a build has only its lanes.
    const auto* data = static_cast<const SolidFillData*>(fill->typeData);
    const uint32_t value = (data != nullptr ? data->packed : Pack(fill->color)) | (opaque ? kOpaqueAlpha : 0);
    std::fill(row, row + n, value);
}

void SolidCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    RPixel c = fill->color;
    if (fill->blendLayers != nullptr) {
        // Inside the layer walk: the fill's own layers' transforms from the cursor on.
        ApplyLayerTables(fill->blendLayers, fill->raster, fill->blendLayers->cursor & 0x7F, &c, 1);
        BlendSpan(&c, span, x1 - x0, fill->blendMode, true, static_cast<ShaderInterpreter*>(fill->layerShader));
        return;
    }
    if (fill->blendMode >= kBlendModeLayer) {
        BlendSpan(&c, span, x1 - x0, fill->blendMode, true, static_cast<ShaderInterpreter*>(fill->layerShader));
        return;
    }
    if (c.lane[RPixel::kAlpha] >= 255) {
        std::fill(span, span + (x1 - x0), c);
        return;
    }
    ColorOver(c, span, x1 - x0);
}

void SolidPixelColor(RFill*, int32_t) {}

void EraseDrawRun(RFill* fill, int32_t x0, int32_t x1, bool) {
    const RRaster* r = fill->raster;
    if (r == nullptr || r->rowPixels == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // Only the two 32-bit layouts are cleared.
    if (r->pixelFormat != 0 && r->pixelFormat != 1) return;
    uint32_t* row = nullptr;
    const int32_t n = RunInTarget(r, x0, x1, &row);
    std::fill(row, row + n, 0u);
}

void EraseCompositeSpan(RFill*, int32_t x0, int32_t x1, RPixel* span) { std::fill(span, span + (x1 - x0), RPixel{}); }

void ErasePixelColor(RFill* fill, int32_t) { fill->color = RPixel{}; }

void NoCompositeSpan(RFill*, int32_t, int32_t, RPixel*) {}

void ComposeFillSpan(RFill* fill, RPixel* own, RPixel* span, int32_t count) {
    if (fill->blendLayers != nullptr) {
        ApplyLayerTables(fill->blendLayers, fill->raster, fill->blendLayers->cursor & 0x7F, own, count);
        BlendSpan(own, span, count, fill->blendMode, false, static_cast<ShaderInterpreter*>(fill->layerShader));
    } else if (fill->blendMode >= kBlendModeLayer) {
        BlendSpan(own, span, count, fill->blendMode, false, static_cast<ShaderInterpreter*>(fill->layerShader));
    } else {
        // An opaque pixel is composed by the same rule: (own + span >> 8) & 0xFF.
        PixelsOver(own, span, count);
    }
}

void ExpandPixels32(RPixel* out, const uint32_t* in, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = Expand(in[i]);
}

void PackPixels32(uint32_t* out, const RPixel* in, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = Pack(in[i]);
}

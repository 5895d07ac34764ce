#include "core/raster/BitmapSamplers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/raster/BitmapFill.h"
#include "core/raster/PixelRoutines.h"
#include "core/raster/RFill.h"
#include "core/raster/VideoSourceSamplers.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int64_t kOne = 0x10000;
// Footprints of more columns or rows than this are sampled on a grid.
constexpr int64_t kMaxFootprint = 64;

// 5-bit channels to 8: 0 stays 0, v becomes 8v + 7.
constexpr uint16_t Expand5(uint32_t v) { return v == 0 ? 0 : static_cast<uint16_t>(8 * v + 7); }

bool FillIsClipped(const RFill* fill) {
    if (fill == nullptr || fill->typeData == nullptr) return true;
    if (fill->type == RFill::kBitmap)
        return (static_cast<const BitmapFillData*>(fill->typeData)->style & BitmapFillData::kStyleClipped) != 0;
    if (fill->type == RFill::kPerspectiveBitmap)
        return (static_cast<const PerspectiveBitmapFillData*>(fill->typeData)->style & BitmapFillData::kStyleClipped) !=
               0;
    return true;
}

int64_t Place(int64_t c, int64_t size, bool clipped) {
    if (clipped) return std::clamp<int64_t>(c, 0, size - 1);
    const int64_t r = c % size;
    return r < 0 ? r + size : r;
}

// The integer part of a float as the processor's truncating conversion gives it: a value out of
// range, or not a number, is the integer indefinite 0x80000000.
int32_t TruncateF(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t RoundEvenF(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(v));
}

// Whether bytes [offset, offset + count) from the first row lie inside the block: before limit
// for a positive stride; from limit to the end of the first row for a negative one.
bool InBlock(const uint8_t* pixels, int32_t rowBytes, const uint8_t* limit, int64_t offset, int64_t count) {
    if (rowBytes >= 0) return offset >= 0 && offset + count <= limit - pixels;
    return offset >= limit - pixels && offset + count <= -int64_t{rowBytes};
}

// Column and row of a 16.16 position, the next one wrapping to the first: normalised positions
// repeat the bitmap.
int64_t WrapIndex(int64_t i, int64_t size) { return i >= size ? i - size : i; }

// A clipped bitmap's normalised coordinate (U / W or V / W, 65536 across the bitmap) before it
// is clamped: saturated a period past either edge, so that far, infinite or undefined positions
// land on an edge instead of wrapping through the processor's integer indefinite.
constexpr float kClippedRange = 131072.0f;
float SaturateClipped(float q) {
    if (!(q > -kClippedRange)) return -kClippedRange;
    return q < kClippedRange ? q : kClippedRange;
}

// A 16.16 position, texel centres on whole values, clamped to the first and last pixel centres.
int64_t ClampToCentres(int64_t x, int64_t size) { return std::clamp<int64_t>(x, 0, (size - 1) << 16); }

// Column or row of a bilinear sample's second tap: past the last one it wraps to the first
// (repeated) or stays on the last (clipped).
int64_t NextIndex(int64_t i, int64_t size, bool clipped) {
    return clipped ? std::min(i + 1, size - 1) : WrapIndex(i + 1, size);
}

int32_t Lerp15(int32_t a, int32_t b, int32_t f) {
    // a + floor(2 (b - a) f / 65536), f a 15-bit fraction.
    return a + ((2 * (b - a) * f) >> 16);
}
}  // namespace

bool SamplerMinifies(const BitmapSampler& s) {
    const int64_t fw = std::max(std::abs(int64_t{s.du}), std::abs(int64_t{s.du2}));
    const int64_t fh = std::max(std::abs(int64_t{s.dv}), std::abs(int64_t{s.dv2}));
    return fw > kOne || fh > kOne;
}

namespace {

// Pixel readers of the span samplers: one in-range pixel as a wide pixel (At) or as its packed
// 32-bit word (Word).
struct Read32 {
    const uint8_t* bits;
    int64_t rowBytes;
    RPixel At(int32_t x, int32_t y) const {
        const uint8_t* p = bits + y * rowBytes + 4 * int64_t{x};
        return RPixel{{p[0], p[1], p[2], p[3]}};
    }
    uint32_t Word(int32_t x, int32_t y) const {
        uint32_t w;
        std::memcpy(&w, bits + y * rowBytes + 4 * int64_t{x}, 4);
        return w;
    }
};

struct Read16 {
    const uint8_t* bits;
    int64_t rowBytes;
    RPixel At(int32_t x, int32_t y) const {
        const uint8_t* p = bits + y * rowBytes + 2 * int64_t{x};
        const uint32_t v = p[0] | (p[1] << 8);
        return RPixel{{Expand5(v & 0x1F), Expand5((v >> 5) & 0x1F), Expand5((v >> 10) & 0x1F), 0xFF}};
    }
    uint32_t Word(int32_t x, int32_t y) const {
        const uint8_t* p = bits + y * rowBytes + 2 * int64_t{x};
        const uint32_t v = p[0] | (p[1] << 8);
        const auto& e = RasterRoutines().expand5;
        return e[0][v & 0x1F] | e[1][(v >> 5) & 0x1F] | e[2][(v >> 10) & 0x1F];
    }
};

struct ReadIndexed {
    const uint8_t* bits;
    int64_t rowBytes;
    const uint8_t* colors;  // b, g, r, a entries after the table's header
    RPixel At(int32_t x, int32_t y) const {
        const uint8_t* c = colors + 4 * int32_t{bits[y * rowBytes + x]};
        return RPixel{{c[0], c[1], c[2], c[3]}};
    }
    uint32_t Word(int32_t x, int32_t y) const {
        uint32_t w;
        std::memcpy(&w, colors + 4 * int32_t{bits[y * rowBytes + x]}, 4);
        return w;
    }
};

template <class Reader>
bool MakeReader(SBitmap* bitmap, Reader* reader) {
    const uint8_t* bits = bitmap == nullptr ? nullptr : bitmap->LockedBits();
    if (bits == nullptr) return false;
    if constexpr (std::is_same_v<Reader, ReadIndexed>) {
        const uint8_t* table = bitmap->GetColorTable();
        if (table == nullptr) return false;
        *reader = Reader{bits, bitmap->GetRowBytes(), table + SBitmap::kColorTableHeader};
    } else {
        *reader = Reader{bits, bitmap->GetRowBytes()};
    }
    return true;
}

void Advance(int32_t position[2], int64_t u, int64_t v, int64_t du, int64_t dv, int32_t n) {
    position[0] = static_cast<int32_t>(std::clamp<int64_t>(u + du * n, INT32_MIN, INT32_MAX));
    position[1] = static_cast<int32_t>(std::clamp<int64_t>(v + dv * n, INT32_MIN, INT32_MAX));
}

// A 32-bit pixel's bytes as the four lanes.
inline RPixel WidenWord(uint32_t w) {
    RPixel p;
#if defined(__SSE2__)
    const __m128i lanes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(w)), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p.lane), lanes);
#else
    for (int k = 0; k < 4; ++k) p.lane[k] = static_cast<uint16_t>((w >> (8 * k)) & 0xFF);
#endif
    return p;
}

template <class Reader>
void SampleNearest(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    const int64_t u = position[0], v = position[1], du = s->du, dv = s->dv;
    Reader r;
    if (!MakeReader(s->bitmap, &r)) {
        std::fill(span, span + n, RPixel{});
    } else if (dv == 0) {
        const int32_t row = static_cast<int32_t>(v >> 16);
        const int32_t first = static_cast<int32_t>(u >> 16);
        // A run whose advance is its length in whole pixels reads them one after another.
        if (first + n == (u + du * n) >> 16) {
            for (int32_t i = 0; i < n; ++i) span[i] = r.At(first + i, row);
        } else {
            for (int32_t i = 0; i < n; ++i) span[i] = r.At(static_cast<int32_t>((u + du * i) >> 16), row);
        }
    } else if constexpr (std::is_same_v<Reader, Read32>) {
        // Turned: each pixel read as one word and widened in a register.
        int64_t pu = u, pv = v;
        for (int32_t i = 0; i < n; ++i, pu += du, pv += dv)
            span[i] = WidenWord(r.Word(static_cast<int32_t>(pu >> 16), static_cast<int32_t>(pv >> 16)));
    } else {
        for (int32_t i = 0; i < n; ++i)
            span[i] = r.At(static_cast<int32_t>((u + du * i) >> 16), static_cast<int32_t>((v + dv * i) >> 16));
    }
    Advance(position, u, v, du, dv, n);
}

template <class Reader>
void SampleSmooth(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    const int64_t u = position[0], v = position[1], du = s->du, dv = s->dv;
    Reader r;
    if (!MakeReader(s->bitmap, &r)) {
        std::fill(span, span + n, RPixel{});
        Advance(position, u, v, du, dv, n);
        return;
    }
    const int32_t w = s->bitmap->GetWidth(), h = s->bitmap->GetHeight();
    int64_t pu = u, pv = v;
    for (int32_t i = 0; i < n; ++i, pu += du, pv += dv) {
        const int32_t x = static_cast<int32_t>(pu >> 16), y = static_cast<int32_t>(pv >> 16);
        const uint32_t fx = static_cast<uint32_t>(pu >> 8) & 0xFF, fy = static_cast<uint32_t>(pv >> 8) & 0xFF;
        const int32_t x1 = x + 1 >= w ? 0 : x + 1, y1 = y + 1 >= h ? 0 : y + 1;
        const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
        RPixel& out = span[i];
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Reader, Read32>) {
            // The same sums in floats, four lanes at once: every product and sum is a whole number
            // below 2^24, so each is exact.
            const uint8_t* row0 = r.bits + y * r.rowBytes;
            const uint8_t* row1 = r.bits + y1 * r.rowBytes;
            auto lanes = [](const uint8_t* p) {
                int32_t word;
                std::memcpy(&word, p, 4);
                const __m128i zero = _mm_setzero_si128();
                const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
                return _mm_cvtepi32_ps(wide);
            };
            __m128 sum = _mm_set1_ps(32768.0f);
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(static_cast<float>(w00)), lanes(row0 + 4 * x)));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(static_cast<float>(w10)), lanes(row0 + 4 * x1)));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(static_cast<float>(w01)), lanes(row1 + 4 * x)));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(static_cast<float>(w11)), lanes(row1 + 4 * x1)));
            const __m128i shifted = _mm_srli_epi32(_mm_cvttps_epi32(sum), 16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.lane), _mm_packs_epi32(shifted, shifted));
            continue;
        }
#endif
        const RPixel p00 = r.At(x, y), p10 = r.At(x1, y), p01 = r.At(x, y1), p11 = r.At(x1, y1);
        for (int k = 0; k < 4; ++k)
            out.lane[k] = static_cast<uint16_t>(
                (w00 * p00.lane[k] + w10 * p10.lane[k] + w01 * p01.lane[k] + w11 * p11.lane[k] + 0x8000) >> 16);
    }
    Advance(position, u, v, du, dv, n);
}

// The nearest sampler's reads, packed, alpha 255.
template <class Reader>
void ConvertNearest(BitmapSampler* s, int32_t position[2], int32_t n, uint32_t* out) {
    constexpr uint32_t kOpaque = 0xFF000000u;
    const int64_t u = position[0], v = position[1], du = s->du, dv = s->dv;
    Reader r;
    if (!MakeReader(s->bitmap, &r)) {
        std::fill(out, out + n, kOpaque);
    } else if (dv == 0) {
        const int32_t row = static_cast<int32_t>(v >> 16);
        const int32_t first = static_cast<int32_t>(u >> 16);
        if constexpr (std::is_same_v<Reader, Read32>) {
            if (first + n == (u + du * n) >> 16) {
                std::memcpy(out, r.bits + row * r.rowBytes + 4 * int64_t{first}, 4 * static_cast<size_t>(n));
                for (int32_t i = 0; i < n; ++i) out[i] |= kOpaque;
                Advance(position, u, v, du, dv, n);
                return;
            }
        }
        for (int32_t i = 0; i < n; ++i) out[i] = r.Word(static_cast<int32_t>((u + du * i) >> 16), row) | kOpaque;
    } else {
        for (int32_t i = 0; i < n; ++i)
            out[i] =
                r.Word(static_cast<int32_t>((u + du * i) >> 16), static_cast<int32_t>((v + dv * i) >> 16)) | kOpaque;
    }
    Advance(position, u, v, du, dv, n);
}

// The bitmap a surface shows through the sampler's source slot, when it can be read as it stands.
SBitmap* SourceOf(const BitmapSampler* s) {
    SBitmap* source = s->source != nullptr ? *s->source : nullptr;
    if (source == nullptr || source->LockedBits() == nullptr || s->bitmap == nullptr ||
        source->GetWidth() != s->bitmap->GetWidth() || source->GetHeight() != s->bitmap->GetHeight())
        return nullptr;
    return source;
}

}  // namespace

void SampleNearestSource(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    if (s->video != nullptr) {
        SampleNearestVideo(s, position, n, span);
        return;
    }
    SBitmap* source = SourceOf(s);
    const SpanSampler inner = source != nullptr ? SpanSamplerFor(source->GetFormat(), false) : nullptr;
    if (inner == nullptr || inner == SampleNearestSource) {
        std::fill(span, span + n, RPixel{});
        Advance(position, position[0], position[1], s->du, s->dv, n);
        return;
    }
    BitmapSampler through = *s;
    through.bitmap = source;
    inner(&through, position, n, span);
}

void ConvertIndexed(BitmapSampler* s, int32_t position[2], int32_t n, uint32_t* out) {
    ConvertNearest<ReadIndexed>(s, position, n, out);
}
void Convert16(BitmapSampler* s, int32_t position[2], int32_t n, uint32_t* out) {
    ConvertNearest<Read16>(s, position, n, out);
}
void Convert32(BitmapSampler* s, int32_t position[2], int32_t n, uint32_t* out) {
    ConvertNearest<Read32>(s, position, n, out);
}

void ConvertSmooth32(BitmapSampler* s, int32_t position[2], int32_t n, uint32_t* out) {
    constexpr int32_t kChunk = 64;
    RPixel wide[kChunk];
    for (int32_t i = 0; i < n; i += kChunk) {
        const int32_t count = std::min(kChunk, n - i);
        SampleSmooth<Read32>(s, position, count, wide);
        PackPixels32(out + i, wide, count);
        for (int32_t k = 0; k < count; ++k) out[i + k] |= 0xFF000000u;
    }
}

void ConvertSource(BitmapSampler* s, int32_t position[2], int32_t n, uint32_t* out) {
    if (n <= 0) return;
    if (s->video != nullptr) {
        ConvertVideo(s, position, n, out);
        return;
    }
    const int64_t u = position[0], v = position[1], du = s->du, dv = s->dv;
    SBitmap* source = SourceOf(s);
    if (source == nullptr || source->GetFormat() != SBitmap::kFormat32Bit) {
        // Read through the source's own format, its alpha kept.
        RPixel wide[kSpanPixels];
        for (int32_t i = 0; i < n; i += kSpanPixels) {
            const int32_t count = std::min(kSpanPixels, n - i);
            SampleNearestSource(s, position, count, wide);
            PackPixels32(out + i, wide, count);
        }
        return;
    }
    const Read32 r{source->LockedBits(), source->GetRowBytes()};
    const int64_t row = v >> 16, first = u >> 16;
    Advance(position, u, v, du, dv, n);
    if (dv != 0 || du < 0) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = r.Word(static_cast<int32_t>((u + du * i) >> 16), static_cast<int32_t>((v + dv * i) >> 16));
        return;
    }
    const uint8_t* line = r.bits + row * r.rowBytes;
    if (first + n == (u + du * n) >> 16) {
        std::memcpy(out, line + 4 * first, 4 * static_cast<size_t>(n));
        return;
    }
    // The source pixels the run covers, within the row.
    const int64_t width = source->GetWidth();
    int64_t m = std::min(((u + du * n + 0xFFFF) >> 16) - first, width - first);
    m = std::max<int64_t>(m, 1);
    thread_local std::vector<uint32_t> work;
    work.resize(static_cast<size_t>(m));
    FilterSourceRow(reinterpret_cast<const uint32_t*>(line + 4 * first), m, u - (first << 16), du, n, work.data(), out);
}

void FilterSourceRow(const uint32_t* row, int64_t m, int64_t at, int64_t step, int32_t n, uint32_t* work,
                     uint32_t* out) {
    const uint32_t* scratch = row;
    while (m >= 2 * int64_t{n} && step >= 2) {
        const int64_t half = m / 2;
        for (int64_t k = 0; k < half; ++k) {
            uint32_t a = 0, b = 0;
            std::memcpy(&a, scratch + 2 * k, 4);
            std::memcpy(&b, scratch + 2 * k + 1, 4);
            // Per byte (a + b + 1) / 2, without carries between bytes.
            work[k] = (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu);
        }
        if ((m & 1) != 0) std::memcpy(work + half, scratch + m - 1, 4);
        scratch = work;
        m = half + (m & 1);
        at /= 2, step /= 2;
    }
    if (m == n && at == 0 && step == 0x10000) {
        std::memcpy(out, scratch, 4 * static_cast<size_t>(n));
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int64_t p = at + step * i;
        const int64_t k = std::clamp<int64_t>(p >> 16, 0, m - 1);
        const int64_t k1 = std::min(k + 1, m - 1);
        const uint32_t f = static_cast<uint32_t>(p & 0xFFFF);
        uint32_t a = 0, b = 0;
        std::memcpy(&a, scratch + k, 4);
        std::memcpy(&b, scratch + k1, 4);
        uint32_t word = 0;
        for (int byte = 0; byte < 4; ++byte) {
            const uint64_t ca = (a >> (8 * byte)) & 0xFF, cb = (b >> (8 * byte)) & 0xFF;
            word |= static_cast<uint32_t>((ca * (65536 - f) + cb * f) >> 16) << (8 * byte);
        }
        out[i] = word;
    }
}

void SampleNearestIndexed(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    SampleNearest<ReadIndexed>(s, position, n, span);
}
void SampleNearest16(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    SampleNearest<Read16>(s, position, n, span);
}
void SampleNearest32(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    SampleNearest<Read32>(s, position, n, span);
}
void SampleSmoothIndexed(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    SampleSmooth<ReadIndexed>(s, position, n, span);
}
void SampleSmooth16(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    SampleSmooth<Read16>(s, position, n, span);
}
void SampleSmooth32(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    SampleSmooth<Read32>(s, position, n, span);
}

void SampleUnsupported(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    ZORVEL_ASSERT_FAILED();
    std::fill(span, span + n, RPixel{});
    Advance(position, position[0], position[1], s->du, s->dv, n);
}

SpanSampler SpanSamplerFor(uint32_t format, bool smoothed) {
    const RasterRoutineTables& t = RasterRoutines();
    if (format >= RasterRoutineTables::kBitmapFormats) return nullptr;
    const SpanSampler sampler = smoothed ? t.smoothSamplers[format] : t.nearestSamplers[format];
    // Formats without a span sampler go pixel by pixel through the bitmap's own fetch.
    return sampler == SampleUnsupported ? nullptr : sampler;
}

void SampleBoxFiltered(BitmapSampler* s, int32_t position[2], int32_t n, RPixel* span) {
    if (!SamplerMinifies(*s) || n <= 0) return;
    SBitmap* bitmap = s->bitmap;
    const int64_t width = bitmap != nullptr ? bitmap->GetWidth() : 0;
    const int64_t height = bitmap != nullptr ? bitmap->GetHeight() : 0;
    SBitmap::FetchRoutine fetch = bitmap != nullptr ? SBitmap::GetFetchRoutine(bitmap->GetFormat()) : nullptr;
    const uint32_t format = bitmap != nullptr ? bitmap->GetFormat() : 0;
    if (format < SBitmap::kFormat8BitIndexed || format > SBitmap::kFormat32Bit || width <= 0 || height <= 0 ||
        bitmap->GetBits() == nullptr) {
        fetch = nullptr;
    }
    // 32-bit pixels are read in place; other formats through the bitmap's conversion.
    const uint8_t* direct = fetch != nullptr && format == SBitmap::kFormat32Bit ? bitmap->GetBits() : nullptr;
    const int64_t rowBytes = bitmap != nullptr ? bitmap->GetRowBytes() : 0;
    const bool clipped = FillIsClipped(s->fill);
    const bool opaqueFill = s->fill != nullptr && s->fill->blendMode == RFill::kBlendOpaque;
    const int64_t fw = std::max(std::abs(int64_t{s->du}), std::abs(int64_t{s->du2}));
    const int64_t fh = std::max(std::abs(int64_t{s->dv}), std::abs(int64_t{s->dv2}));
    int64_t u = position[0], v = position[1];
    for (int32_t i = 0; i < n; ++i, u += s->du, v += s->dv) {
        RPixel& out = span[i];
        if (fetch == nullptr) {
            out = RPixel{};
            continue;
        }
        const int64_t c0 = u >> 16, c1 = (u + fw) >> 16, r0 = v >> 16, r1 = (v + fh) >> 16;
        if (c1 - c0 >= kMaxFootprint || r1 - r0 >= kMaxFootprint) {
            // Minified beyond what mip levels leave: an even grid of the footprint's pixels, so
            // that a pixel costs a bounded number of reads.
            uint64_t grid[4] = {0, 0, 0, 0};
            const int64_t nu = std::min<int64_t>(c1 - c0 + 1, kMaxFootprint);
            const int64_t nv = std::min<int64_t>(r1 - r0 + 1, kMaxFootprint);
            for (int64_t j = 0; j < nv; ++j) {
                const int64_t row = Place((v + (2 * j + 1) * fh / (2 * nv)) >> 16, height, clipped);
                for (int64_t k = 0; k < nu; ++k) {
                    const int64_t col = Place((u + (2 * k + 1) * fw / (2 * nu)) >> 16, width, clipped);
                    uint16_t px[4];
                    fetch(bitmap, static_cast<int32_t>(col), static_cast<int32_t>(row), px);
                    for (int l = 0; l < 4; ++l) grid[l] += px[l];
                }
            }
            const uint64_t count = static_cast<uint64_t>(nu * nv);
            for (int l = 0; l < 4; ++l) out.lane[l] = static_cast<uint16_t>(grid[l] / count);
            continue;
        }
        const uint32_t cw0 = 255 - static_cast<uint32_t>((u >> 8) & 255);
        const uint32_t cw1 = static_cast<uint32_t>(((u + fw) >> 8) & 255);
        const uint32_t rw0 = 255 - static_cast<uint32_t>((v >> 8) & 255);
        const uint32_t rw1 = static_cast<uint32_t>(((v + fh) >> 8) & 255);
        // Per column: its place in the row and its weights in the first, last and middle rows.
        const int32_t nc = static_cast<int32_t>(c1 - c0 + 1);
        int64_t offset[kMaxFootprint];
        uint32_t weight[3][kMaxFootprint];
        for (int32_t k = 0; k < nc; ++k) {
            const int64_t col = Place(c0 + k, width, clipped);
            offset[k] = direct != nullptr ? col * 4 : col;
            const uint32_t w = k == 0 ? cw0 : k == nc - 1 ? cw1 : 256;
            weight[0][k] = (w * rw0) >> 8, weight[1][k] = (w * rw1) >> 8, weight[2][k] = w;
        }
        // At most 64 x 64 pixels of weight 256 and value 255: 32 bits hold the sums.
        uint32_t sum[4] = {0, 0, 0, 0};
        uint32_t total = 0;
        bool counted = false;
        for (int64_t r = r0; r <= r1; ++r) {
            const int64_t row = Place(r, height, clipped);
            const uint32_t* w = weight[r == r0 ? 0 : r == r1 ? 1 : 2];
            if (direct != nullptr) {
                const uint8_t* line = direct + row * rowBytes;
                for (int32_t k = 0; k < nc; ++k) {
                    const uint8_t* at = line + offset[k];
                    if (opaqueFill && at[3] == 0) continue;
                    counted = true;
                    sum[0] += w[k] * at[0], sum[1] += w[k] * at[1], sum[2] += w[k] * at[2], sum[3] += w[k] * at[3];
                    total += w[k];
                }
                continue;
            }
            for (int32_t k = 0; k < nc; ++k) {
                uint16_t px[4];
                fetch(bitmap, static_cast<int32_t>(offset[k]), static_cast<int32_t>(row), px);
                if (opaqueFill && px[RPixel::kAlpha] == 0) continue;
                counted = true;
                for (int l = 0; l < 4; ++l) sum[l] += w[k] * px[l];
                total += w[k];
            }
        }
        if (sum[RPixel::kAlpha] != 0) {
            if (total > 65535) {
                for (int l = 0; l < 4; ++l) out.lane[l] = static_cast<uint16_t>(sum[l] / total);
            } else {
                const uint32_t k = 16777216u / total;
                for (int l = 0; l < 4; ++l) out.lane[l] = static_cast<uint16_t>((sum[l] * k) >> 24);
            }
        } else if (!opaqueFill && counted) {
            out = RPixel{};
        } else {
            const int32_t col = static_cast<int32_t>(std::clamp<int64_t>(u >> 16, 0, width - 1));
            const int32_t row = static_cast<int32_t>(std::clamp<int64_t>(v >> 16, 0, height - 1));
            fetch(bitmap, col, row, out.lane);
        }
    }
    position[0] = static_cast<int32_t>(u);
    position[1] = static_cast<int32_t>(v);
}

int32_t SampleProjective32(ProjectiveState* st, const uint8_t* pixels, int32_t rowBytes, int32_t n, RPixel* span,
                           bool smooth, bool /*small*/, const uint8_t* limit) {
    const int64_t w = st->width, h = st->height;
    if (pixels == nullptr || w <= 0 || h <= 0) return 0;
    const bool clipped = st->clipped;
    for (int32_t i = 0; i < n; ++i) {
        const float r = 1.0f / st->W;
        // Positions in 64 bits: the same wrapping serves bitmaps of any size.
        int64_t x, y;
        if (clipped) {
            x = ClampToCentres(static_cast<int64_t>(SaturateClipped(st->U * r)) * w, w);
            y = ClampToCentres(static_cast<int64_t>(SaturateClipped(st->V * r)) * h, h);
        } else {
            x = (TruncateF(st->U * r) & 0xFFFF) * w;
            y = (TruncateF(st->V * r) & 0xFFFF) * h;
        }
        st->x = static_cast<int32_t>(x), st->y = static_cast<int32_t>(y);
        RPixel& out = span[i];
        if (!smooth) {
            // A clamped position rounds to a pixel inside; a wrapped one may round to the next tile.
            const int64_t col = WrapIndex((x + 0x8000) >> 16, w), row = WrapIndex((y + 0x8000) >> 16, h);
            const int64_t at = row * rowBytes + col * 4;
            if (!InBlock(pixels, rowBytes, limit, at, 4)) {
                ZORVEL_ASSERT_FAILED();
                return i;
            }
            for (int l = 0; l < 4; ++l) out.lane[l] = pixels[at + l];
        } else {
            const int64_t c0 = x >> 16, r0 = y >> 16;
            const int64_t c1 = NextIndex(c0, w, clipped), r1 = NextIndex(r0, h, clipped);
            const int32_t fx = static_cast<int32_t>((x >> 1) & 0x7FFF), fy = static_cast<int32_t>((y >> 1) & 0x7FFF);
            const int64_t a00 = r0 * rowBytes + c0 * 4, a10 = r0 * rowBytes + c1 * 4;
            const int64_t a01 = r1 * rowBytes + c0 * 4, a11 = r1 * rowBytes + c1 * 4;
            if (!InBlock(pixels, rowBytes, limit, a00, 4) || !InBlock(pixels, rowBytes, limit, a10, 4) ||
                !InBlock(pixels, rowBytes, limit, a01, 4) || !InBlock(pixels, rowBytes, limit, a11, 4)) {
                ZORVEL_ASSERT_FAILED();
                return i;
            }
            for (int l = 0; l < 4; ++l) {
                const int32_t left = Lerp15(pixels[a00 + l], pixels[a01 + l], fy);
                const int32_t right = Lerp15(pixels[a10 + l], pixels[a11 + l], fy);
                out.lane[l] = static_cast<uint16_t>(Lerp15(left, right, fx));
            }
        }
        st->U += st->dU, st->V += st->dV, st->W += st->dW;
    }
    return n;
}

int32_t SampleProjective16(ProjectiveState* st, const uint8_t* pixels, int32_t rowBytes, int32_t n, RPixel* span,
                           bool /*small*/, const uint8_t* limit) {
    const int64_t w = st->width, h = st->height;
    if (pixels == nullptr || w <= 0 || h <= 0) return 0;
    for (int32_t i = 0; i < n; ++i) {
        int64_t x, y;
        if (st->clipped) {
            x = ClampToCentres(static_cast<int64_t>(std::nearbyint(SaturateClipped(st->U / st->W))) * w, w);
            y = ClampToCentres(static_cast<int64_t>(std::nearbyint(SaturateClipped(st->V / st->W))) * h, h);
        } else {
            x = (RoundEvenF(st->U / st->W) & 0xFFFF) * w;
            y = (RoundEvenF(st->V / st->W) & 0xFFFF) * h;
        }
        st->x = static_cast<int32_t>(x), st->y = static_cast<int32_t>(y);
        const int64_t col = WrapIndex((x + 0x7FFF) >> 16, w), row = WrapIndex((y + 0x7FFF) >> 16, h);
        const int64_t at = row * rowBytes + col * 2;
        if (!InBlock(pixels, rowBytes, limit, at, 2)) {
            ZORVEL_ASSERT_FAILED();
            return i;
        }
        const uint32_t p = pixels[at] | (pixels[at + 1] << 8);
        RPixel& out = span[i];
        out.lane[RPixel::kBlue] = Expand5(p & 0x1F);
        out.lane[RPixel::kGreen] = Expand5((p >> 5) & 0x1F);
        out.lane[RPixel::kRed] = Expand5((p >> 10) & 0x1F);
        out.lane[RPixel::kAlpha] = 255;
        st->U += st->dU, st->V += st->dV, st->W += st->dW;
    }
    return n;
}

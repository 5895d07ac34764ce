#include "core/bmpfilters/BoxBlur.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/PlayerTrace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int32_t Log2IfPowerOfTwo(int32_t v) {
    if (v <= 0 || (v & (v - 1)) != 0) return 0;
    return __builtin_ctz(static_cast<unsigned>(v));
}

#if defined(__SSE2__)

// One pass over a group of Lanes interleaved lines: in[j * Lanes + k] is sample j of lane k, eight
// lanes to a vector. The running sums fit 16 bits (the precision table keeps a full window at most
// 254 x 255), so they are kept in 16-bit lanes; differences wrap and come back in range. The
// division by the weight is the high half of the sum times the 16.16 reciprocal pair, its carry an
// unsigned comparison.
template <int Lanes>
void BlurPassVector(const uint16_t* __restrict in, uint16_t* __restrict out, int32_t n, const BlurKernel& kernel) {
    static_assert(Lanes % 8 == 0);
    constexpr int kVectors = Lanes / 8;
    const int32_t c = kernel.reach;
    const __m128i shift = _mm_cvtsi32_si128(kernel.precisionShift);
    auto lanes = [](int32_t v) { return _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(v))); };
    const __m128i d = lanes(kernel.edgeWeight), bd = lanes(kernel.edgeComplement), ww = lanes(kernel.windowWeight);
    const __m128i ri = lanes(kernel.recip16Int), rf = lanes(kernel.recip16Frac), sign = lanes(0x8000);
    auto load = [](const uint16_t* p, int v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + v * 8)); };
    __m128i sum[kVectors];
    for (int v = 0; v < kVectors; ++v) sum[v] = _mm_mullo_epi16(load(in, v), ww);
    for (int32_t j = 0; j <= c; ++j) {
        const uint16_t* sample = in + static_cast<int64_t>(std::min(j, n - 1)) * Lanes;
        for (int v = 0; v < kVectors; ++v)
            sum[v] = _mm_add_epi16(
                sum[v], _mm_sub_epi16(_mm_sll_epi16(load(sample, v), shift), _mm_sll_epi16(load(in, v), shift)));
    }
    for (int32_t j = 0; j < n; ++j) {
        const uint16_t* leaving = in + static_cast<int64_t>(std::max(j - c - 1, 0)) * Lanes;
        const uint16_t* entering = in + static_cast<int64_t>(std::min(j + c + 1, n - 1)) * Lanes;
        uint16_t* o = out + static_cast<int64_t>(j) * Lanes;
        for (int v = 0; v < kVectors; ++v) {
            const __m128i gone = load(leaving, v), come = load(entering, v);
            const __m128i total =
                _mm_add_epi16(_mm_sub_epi16(sum[v], _mm_mullo_epi16(gone, bd)), _mm_mullo_epi16(come, d));
            const __m128i low = _mm_mullo_epi16(total, ri), high = _mm_mulhi_epu16(total, ri);
            const __m128i added = _mm_add_epi16(low, _mm_mulhi_epu16(total, rf));
            const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(added, sign), _mm_xor_si128(low, sign));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + v * 8), _mm_sub_epi16(high, carry));
            sum[v] = _mm_add_epi16(sum[v], _mm_sub_epi16(_mm_sll_epi16(come, shift), _mm_sll_epi16(gone, shift)));
        }
    }
}

#else

// floor(S / W) through the 16.16 reciprocal pair in 16-bit lanes: the high half of S times the
// pair, exact for the sums a kernel can make (S <= 255 W, W <= 253).
inline uint16_t DivideByWeight(uint16_t sum, uint16_t recipInt, uint16_t recipFrac) {
    const uint32_t whole = uint32_t{sum} * recipInt;
    const auto low = static_cast<uint16_t>(whole), high = static_cast<uint16_t>(whole >> 16);
    const auto fraction = static_cast<uint16_t>((uint32_t{sum} * recipFrac) >> 16);
    const auto carry = static_cast<uint16_t>(static_cast<uint16_t>(low + fraction) < low ? 1 : 0);
    return static_cast<uint16_t>(high + carry);
}

// One pass over a group of Lanes interleaved lines: in[j * Lanes + k] is sample j of lane k. The
// running sums fit 16 bits (the precision table keeps a full window at most 254 x 255), so they are
// kept in 16-bit lanes; differences wrap and come back in range.
template <int Lanes>
void BlurPass(const uint16_t* __restrict in, uint16_t* __restrict out, int32_t n, const BlurKernel& kernel) {
    const int32_t c = kernel.reach;
    const int s = kernel.precisionShift;
    const auto d = static_cast<uint16_t>(kernel.edgeWeight);
    const auto bd = static_cast<uint16_t>(kernel.edgeComplement);
    const auto ww = static_cast<uint16_t>(kernel.windowWeight);
    const auto ri = static_cast<uint16_t>(kernel.recip16Int), rf = static_cast<uint16_t>(kernel.recip16Frac);
    uint16_t sum[Lanes];
    for (int k = 0; k < Lanes; ++k) sum[k] = static_cast<uint16_t>(in[k] * ww);
    for (int32_t j = 0; j <= c; ++j) {
        const uint16_t* sample = in + static_cast<int64_t>(std::min(j, n - 1)) * Lanes;
        for (int k = 0; k < Lanes; ++k) sum[k] = static_cast<uint16_t>(sum[k] + (sample[k] << s) - (in[k] << s));
    }
    for (int32_t j = 0; j < n; ++j) {
        const uint16_t* leaving = in + static_cast<int64_t>(std::max(j - c - 1, 0)) * Lanes;
        const uint16_t* entering = in + static_cast<int64_t>(std::min(j + c + 1, n - 1)) * Lanes;
        uint16_t* o = out + static_cast<int64_t>(j) * Lanes;
        for (int k = 0; k < Lanes; ++k) {
            const auto total = static_cast<uint16_t>(sum[k] - leaving[k] * bd + entering[k] * d);
            o[k] = DivideByWeight(total, ri, rf);
            sum[k] = static_cast<uint16_t>(sum[k] + (entering[k] << s) - (leaving[k] << s));
        }
    }
}

#endif

#if defined(__SSE2__)
// The low eight bytes widened to samples at first, the high eight at second.
void StoreBytesAsSamples(__m128i bytes, uint16_t* first, uint16_t* second) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm_unpackhi_epi8(bytes, zero));
}
#endif

// Samples j of eight lines into group order (a[j * 8 + k] is sample j of line k); returns the
// first sample not gathered (eight at a time here, the rest for the caller).
int32_t GatherEightLines(const uint8_t* const lines[8], int32_t n, uint16_t* a) {
    int32_t j = 0;
#if defined(__SSE2__)
    for (; j + 8 <= n; j += 8) {
        __m128i r[8];
        for (int k = 0; k < 8; ++k) r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lines[k] + j));
        // An 8 x 8 byte transpose: each 16-byte result holds two samples' eight lines.
        const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]), t1 = _mm_unpacklo_epi8(r[2], r[3]);
        const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]), t3 = _mm_unpacklo_epi8(r[6], r[7]);
        const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        const __m128i pairs[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                                  _mm_unpackhi_epi32(u1, u3)};
        for (int c = 0; c < 4; ++c)
            StoreBytesAsSamples(pairs[c], a + static_cast<size_t>(j + 2 * c) * 8,
                                a + static_cast<size_t>(j + 2 * c + 1) * 8);
    }
#else
    (void)lines, (void)n, (void)a;
#endif
    return j;
}

// Pixels j of four lines of 32-bit pixels into group order (a[j * 16 + k * 4 + c] is channel c of
// pixel j of line k); returns the first pixel not gathered (two at a time here).
int32_t GatherFourPixelLines(const uint8_t* const lines[4], int32_t n, uint16_t* a) {
    int32_t j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= n; j += 2) {
        __m128i r[4];
        for (int k = 0; k < 4; ++k) r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lines[k] + j * 4));
        const __m128i low = _mm_unpacklo_epi32(r[0], r[1]), high = _mm_unpacklo_epi32(r[2], r[3]);
        const __m128i samples[2] = {_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high)};
        for (int t = 0; t < 2; ++t) {
            uint16_t* at = a + static_cast<size_t>(j + t) * 16;
            StoreBytesAsSamples(samples[t], at, at + 8);
        }
    }
#else
    (void)lines, (void)n, (void)a;
#endif
    return j;
}

[[noreturn]] void WorkBufferTooLarge() {
    PlayerTrace("Object too large\n");
    std::abort();
}

// Runs the passes over one group; the result stays in the returned buffer (a or b).
template <int Lanes>
const uint16_t* RunPasses(uint16_t* a, uint16_t* b, int32_t n, const BlurKernel* kernel, int32_t passes) {
    if (kernel == nullptr) return a;
    for (int32_t p = 0; p < passes; ++p) {
#if defined(__SSE2__)
        BlurPassVector<Lanes>(a, b, n, *kernel);
#else
        BlurPass<Lanes>(a, b, n, *kernel);
#endif
        std::swap(a, b);
    }
    return a;
}

size_t GroupBufferSamples(int32_t n, int lanes) {
    const int64_t samples = int64_t{n} * lanes;
    if (samples * 2 > INT32_MAX) WorkBufferTooLarge();
    return static_cast<size_t>(samples);
}

}  // namespace

bool SetupBlurKernel(int32_t n, BlurKernel* kernel, double x) {
    x = std::min(x, 254.0);
    x = std::min(x, n * 0.5);
    if (!(x > 1.0)) return false;
    int32_t s = 0;
    if (x < 2)
        s = 6;
    else if (x < 4)
        s = 5;
    else if (x < 8)
        s = 4;
    else if (x < 16)
        s = 3;
    else if (x < 32)
        s = 2;
    else if (x < 64)
        s = 1;
    const int32_t b = 1 << s;
    const double r = x * 0.5 - 0.5;
    const auto c = static_cast<int32_t>(r);
    const auto d = static_cast<int32_t>(r * b - c * b);
    const int32_t w = b * (2 * c + 1) + 2 * d;
    const double reciprocal = 65536.0 / w;
    kernel->half = c + 1;
    kernel->window = 2 * c + 2;
    kernel->recip16Int = static_cast<int32_t>(reciprocal);
    kernel->recip16Frac = static_cast<int32_t>((reciprocal - static_cast<int32_t>(reciprocal)) * 65536.0 + 1.0);
    kernel->recip24 = 16777216 / w + 1;
    kernel->windowWeight = b * (2 * c + 2);
    kernel->precisionShift = s;
    kernel->edgeWeight = d;
    kernel->edgeComplement = b - d;
    kernel->edgeShift = Log2IfPowerOfTwo(d);
    kernel->edgeComplementShift = Log2IfPowerOfTwo(b - d);
    kernel->middleCount = n - (2 * c + 2);
    kernel->totalWeight = w;
    kernel->reach = c;
    kernel->divShift = Log2IfPowerOfTwo(w);
    if (kernel->divShift != 0 && kernel->edgeShift != kernel->edgeComplementShift) kernel->divShift = 0;
    return true;
}

void BlurLines8(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t n, int32_t lineCount,
                double size, int32_t passes) {
    if (n <= 0 || lineCount <= 0) return;
    BlurKernel kernel;
    const bool blur = passes > 0 && SetupBlurKernel(n, &kernel, size);
    constexpr int kLanes = 8;
    std::vector<uint16_t> a(GroupBufferSamples(n, kLanes)), b(a.size());
    for (int32_t first = 0; first < lineCount; first += kLanes) {
        const int lanes = std::min<int32_t>(kLanes, lineCount - first);
        // A short last group repeats its last line in the spare lanes.
        const uint8_t* lines[kLanes];
        for (int k = 0; k < kLanes; ++k)
            lines[k] = src + static_cast<int64_t>(first + std::min(k, lanes - 1)) * srcStride;
        for (int32_t j = GatherEightLines(lines, n, a.data()); j < n; ++j)
            for (int k = 0; k < kLanes; ++k) a[static_cast<size_t>(j) * kLanes + k] = lines[k][j];
        const uint16_t* result = RunPasses<kLanes>(a.data(), b.data(), n, blur ? &kernel : nullptr, passes);
        for (int32_t j = 0; j < n; ++j) {
            uint8_t* out = dst + static_cast<int64_t>(j) * dstStride + first;
            const uint16_t* in = result + static_cast<size_t>(j) * kLanes;
#if defined(__SSE2__)
            // The samples are bytes already: packing them loses nothing.
            if (lanes == kLanes) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
                continue;
            }
#endif
            for (int k = 0; k < lanes; ++k) out[k] = static_cast<uint8_t>(in[k]);
        }
    }
}

void BlurLines32(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t n, int32_t lineCount,
                 double size, int32_t passes) {
    if (n <= 0 || lineCount <= 0) return;
    BlurKernel kernel;
    const bool blur = passes > 0 && SetupBlurKernel(n, &kernel, size);
    constexpr int kPixels = 4;
    constexpr int kLanes = kPixels * 4;
    std::vector<uint16_t> a(GroupBufferSamples(n, kLanes)), b(a.size());
    for (int32_t first = 0; first < lineCount; first += kPixels) {
        const int lines = std::min<int32_t>(kPixels, lineCount - first);
        // A short last group repeats its last line in the spare lanes.
        const uint8_t* from[kPixels];
        for (int k = 0; k < kPixels; ++k)
            from[k] = src + static_cast<int64_t>(first + std::min(k, lines - 1)) * srcStride;
        for (int32_t j = GatherFourPixelLines(from, n, a.data()); j < n; ++j)
            for (int k = 0; k < kPixels; ++k)
                for (int ch = 0; ch < 4; ++ch) a[static_cast<size_t>(j) * kLanes + k * 4 + ch] = from[k][j * 4 + ch];
        const uint16_t* result = RunPasses<kLanes>(a.data(), b.data(), n, blur ? &kernel : nullptr, passes);
        for (int32_t j = 0; j < n; ++j) {
            uint8_t* out = dst + static_cast<int64_t>(j) * dstStride + int64_t{first} * 4;
            const uint16_t* in = result + static_cast<size_t>(j) * kLanes;
#if defined(__SSE2__)
            // The samples are bytes already: packing them loses nothing.
            if (lines == kPixels) {
                const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
                continue;
            }
#endif
            for (int k = 0; k < lines * 4; ++k) out[k] = static_cast<uint8_t>(in[k]);
        }
    }
}

float BlurReachFactor(int32_t passes) {
    static constexpr float kTable[11] = {0.0f, 1.0f, 2.1f, 2.7f, 3.1f, 3.5f, 3.8f, 4.0f, 4.2f, 4.4f, 4.6f};
    if (passes < 0) return 0.0f;
    if (passes <= 10) return kTable[passes];
    return static_cast<float>(passes / 2);
}

#include "core/Bitmap3D/DXTColorEndpoints.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kChannels = 3;
constexpr int kAlpha = 3;
// A group's mean is sum x 8 x floor(8192 / n) / 65536: a 16-bit multiply-high on the sums.
constexpr int kMeanScale = 8192;

// The widest colour channel, the earlier of equal ones.
int SplitChannel(const int range[kChannels]) {
    int split = 0;
    if (range[1] > range[split]) split = 1;
    if (range[2] > range[split]) split = 2;
    return split;
}

uint32_t WithAlpha(uint32_t pixel, uint8_t alpha) { return (pixel & 0x00FFFFFFu) | (uint32_t{alpha} << 24); }

}  // namespace

void DXTColorEndpointsScalar(const uint8_t* block, uint32_t stride, uint32_t out[2]) {
    uint8_t pixels[16][4];
    for (int y = 0; y < 4; ++y) std::memcpy(pixels[4 * y], block + size_t{stride} * y, 16);
    uint8_t low[4] = {255, 255, 255, 255};
    uint8_t high[4] = {0, 0, 0, 0};
    for (const auto& p : pixels)
        for (int c = 0; c < 4; ++c) {
            low[c] = std::min(low[c], p[c]);
            high[c] = std::max(high[c], p[c]);
        }
    const uint8_t minAlpha = low[kAlpha];
    const uint8_t maxAlpha = high[kAlpha];
    int range[kChannels];
    for (int c = 0; c < kChannels; ++c) range[c] = high[c] - low[c];
    const int split = SplitChannel(range);
    const int threshold = (high[split] + low[split] + 1) / 2;
    if (range[split] > kDxtExtremeRange) {
        int sum[2][4] = {};
        int count[2] = {};
        for (const auto& p : pixels) {
            const int group = p[split] < threshold ? 0 : 1;
            ++count[group];
            for (int c = 0; c < 4; ++c) sum[group][c] += p[c];
        }
        for (int c = 0; c < 4; ++c) {
            low[c] = static_cast<uint8_t>(std::min(255, sum[0][c] * 8 * (kMeanScale / count[0]) >> 16));
            high[c] = static_cast<uint8_t>(std::min(255, sum[1][c] * 8 * (kMeanScale / count[1]) >> 16));
        }
    } else if (range[split] > kDxtBoxRange) {
        std::fill(low, low + 4, 255);
        std::fill(high, high + 4, 0);
        for (const auto& p : pixels)
            for (int c = 0; c < 4; ++c) {
                if (p[split] < threshold)
                    low[c] = std::min(low[c], p[c]);
                else
                    high[c] = std::max(high[c], p[c]);
            }
    }
    uint32_t lowPixel;
    uint32_t highPixel;
    std::memcpy(&lowPixel, low, 4);
    std::memcpy(&highPixel, high, 4);
    out[0] = WithAlpha(lowPixel, minAlpha);
    out[1] = WithAlpha(highPixel, maxAlpha);
}

#if defined(__SSE2__)

namespace {

// Per-byte minimum and maximum of the four pixels of a register, in every pixel of the result.
__m128i FoldMin(__m128i v) {
    v = _mm_min_epu8(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_min_epu8(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

__m128i FoldMax(__m128i v) {
    v = _mm_max_epu8(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_max_epu8(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The 16-bit sums of the four bytes over the pixels of the rows, in the low four lanes.
__m128i ByteSums(const __m128i rows[4]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (int y = 0; y < 4; ++y)
        sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_unpacklo_epi8(rows[y], zero), _mm_unpackhi_epi8(rows[y], zero)));
    return _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
}

// floor(sum x 8 x floor(8192 / count) / 65536) per byte, packed with saturation into a pixel.
uint32_t Mean(__m128i sums, int count) {
    const __m128i scaled =
        _mm_mulhi_epu16(_mm_slli_epi16(sums, 3), _mm_set1_epi16(static_cast<short>(kMeanScale / count)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(scaled, scaled)));
}

}  // namespace

void DXTColorEndpoints(const uint8_t* block, uint32_t stride, uint32_t out[2]) {
    __m128i rows[4];
    for (int y = 0; y < 4; ++y) rows[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + size_t{stride} * y));
    const __m128i low = FoldMin(_mm_min_epu8(_mm_min_epu8(rows[0], rows[1]), _mm_min_epu8(rows[2], rows[3])));
    const __m128i high = FoldMax(_mm_max_epu8(_mm_max_epu8(rows[0], rows[1]), _mm_max_epu8(rows[2], rows[3])));
    const uint32_t lowBox = static_cast<uint32_t>(_mm_cvtsi128_si32(low));
    const uint32_t highBox = static_cast<uint32_t>(_mm_cvtsi128_si32(high));
    const uint32_t ranges = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_subs_epu8(high, low)));
    const uint32_t midpoints = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_avg_epu8(high, low)));
    const int range[kChannels] = {static_cast<int>(ranges & 0xFF), static_cast<int>((ranges >> 8) & 0xFF),
                                  static_cast<int>((ranges >> 16) & 0xFF)};
    const int split = SplitChannel(range);
    const uint8_t minAlpha = static_cast<uint8_t>(lowBox >> 24);
    const uint8_t maxAlpha = static_cast<uint8_t>(highBox >> 24);
    if (range[split] <= kDxtBoxRange) {
        out[0] = lowBox;
        out[1] = highBox;
        return;
    }
    // Each pixel's split channel against the threshold: all ones in the low group's pixels.
    const __m128i shift = _mm_cvtsi32_si128(8 * split);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i threshold = _mm_set1_epi32(static_cast<int>((midpoints >> (8 * split)) & 0xFF));
    __m128i inLow[4];
    __m128i lowGroup[4];
    __m128i highGroup[4];
    int lowCount = 0;
    for (int y = 0; y < 4; ++y) {
        inLow[y] = _mm_cmplt_epi32(_mm_and_si128(_mm_srl_epi32(rows[y], shift), byteMask), threshold);
        lowCount += __builtin_popcount(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(inLow[y]))));
        lowGroup[y] = _mm_and_si128(inLow[y], rows[y]);
        highGroup[y] = _mm_andnot_si128(inLow[y], rows[y]);
    }
    uint32_t lowPixel;
    uint32_t highPixel;
    if (range[split] > kDxtExtremeRange) {
        lowPixel = Mean(ByteSums(lowGroup), lowCount);
        highPixel = Mean(ByteSums(highGroup), 16 - lowCount);
    } else {
        // The low group's minimum: pixels of the high group count as 255 in every byte.
        __m128i lowMin = _mm_set1_epi8(static_cast<char>(0xFF));
        __m128i highMax = _mm_setzero_si128();
        for (int y = 0; y < 4; ++y) {
            lowMin = _mm_min_epu8(lowMin, _mm_or_si128(lowGroup[y], _mm_andnot_si128(inLow[y], lowMin)));
            highMax = _mm_max_epu8(highMax, highGroup[y]);
        }
        lowPixel = static_cast<uint32_t>(_mm_cvtsi128_si32(FoldMin(lowMin)));
        highPixel = static_cast<uint32_t>(_mm_cvtsi128_si32(FoldMax(highMax)));
    }
    out[0] = WithAlpha(lowPixel, minAlpha);
    out[1] = WithAlpha(highPixel, maxAlpha);
}

#else

void DXTColorEndpoints(const uint8_t* block, uint32_t stride, uint32_t out[2]) {
    DXTColorEndpointsScalar(block, stride, out);
}

#endif

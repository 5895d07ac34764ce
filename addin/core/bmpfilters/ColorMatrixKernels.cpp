#include "core/bmpfilters/ColorMatrixKernels.h"

#include <algorithm>

#include "core/bmpfilters/PixelHelpers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Source channel j (blue, green, red, alpha) has coefficient group 2, 1, 0, 3.
constexpr int kGroupOf[4] = {2, 1, 0, 3};

// The channel values of both pixels (an unpremultiplied alpha keeps its byte times 128, plus 63).
void ChannelValues(const uint32_t pixels[2], bool unpremultiply, int16_t w[8]) {
    for (int k = 0; k < 2; ++k) {
        const uint32_t a = pixels[k] >> 24;
        for (int j = 0; j < 4; ++j) {
            const auto c = static_cast<int32_t>((pixels[k] >> (j * 8)) & 0xFF);
            int32_t v = c * 128;
            if (unpremultiply)
                v = j == 3 ? (c * 256 + 127) >> 1 : (c * static_cast<int32_t>(UnpremultiplyReciprocal(a)) + 127) >> 1;
            w[k * 4 + j] = static_cast<int16_t>(v);
        }
    }
}

}  // namespace

void ColorMatrixPairScalar(const int16_t* fixedMatrix, const uint32_t pixels[2], bool unpremultiply,
                           uint32_t results[2]) {
    int16_t w[8];
    ChannelValues(pixels, unpremultiply, w);
    for (int k = 0; k < 2; ++k) {
        uint32_t result = 0;
        for (int lane = 0; lane < 4; ++lane) {
            auto sum = fixedMatrix[16 + lane];
            for (int j = 0; j < 4; ++j) {
                const int32_t product = (int32_t{w[k * 4 + j]} * fixedMatrix[kGroupOf[j] * 4 + lane]) >> 16;
                sum = static_cast<int16_t>(sum + product);
            }
            result |= static_cast<uint32_t>(std::clamp(sum >> 2, 0, 255)) << (lane * 8);
        }
        results[k] = result;
    }
}

#if defined(__SSE2__)

bool ColorMatrixPairIsVectorised() { return true; }

void ColorMatrixPair(const int16_t* fixedMatrix, const uint32_t pixels[2], bool unpremultiply, uint32_t results[2]) {
    // Both pixels' lanes side by side: blue, green, red, alpha of the first, then of the second.
    auto twice = [fixedMatrix](int group) {
        const int16_t* g = fixedMatrix + group * 4;
        return _mm_set_epi16(g[3], g[2], g[1], g[0], g[3], g[2], g[1], g[0]);
    };
    __m128i w;
    if (unpremultiply) {
        alignas(16) int16_t values[8];
        ChannelValues(pixels, true, values);
        w = _mm_load_si128(reinterpret_cast<const __m128i*>(values));
    } else {
        const __m128i bytes = _mm_set_epi32(0, 0, static_cast<int32_t>(pixels[1]), static_cast<int32_t>(pixels[0]));
        w = _mm_slli_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), 7);
    }
    __m128i sum = twice(4);
    sum = _mm_add_epi16(sum, _mm_mulhi_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0x00), 0x00), twice(2)));
    sum = _mm_add_epi16(sum, _mm_mulhi_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0x55), 0x55), twice(1)));
    sum = _mm_add_epi16(sum, _mm_mulhi_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xAA), 0xAA), twice(0)));
    sum = _mm_add_epi16(sum, _mm_mulhi_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xFF), 0xFF), twice(3)));
    const __m128i packed = _mm_packus_epi16(_mm_srai_epi16(sum, 2), sum);
    results[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
    results[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4)));
}

#else

bool ColorMatrixPairIsVectorised() { return false; }

void ColorMatrixPair(const int16_t* fixedMatrix, const uint32_t pixels[2], bool unpremultiply, uint32_t results[2]) {
    ColorMatrixPairScalar(fixedMatrix, pixels, unpremultiply, results);
}

#endif

// SSE2 and AVX2 quantisers. Coefficients below the smallest zero-run bin quantise to 0 whatever the run
// before them, so they are found by vector compares and only the others take the plain
// sequential path, with the zero run advanced over the gaps.
#include "vp6enc/x86simd.h"

#if defined(VP6ENC_X86)

#include <immintrin.h>

#include <algorithm>

#include "vp6enc/dct.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

inline int16_t ClampToCoefficient(int32_t v) {
  if (v < -2048) return -2048;
  if (v > 2046) return 2046;
  return static_cast<int16_t>(v);
}

// Written out store by store: as a loop, compilers turn it into a string store, which costs more
// than these eight.
__attribute__((always_inline)) inline void ClearBlock(int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i* slots = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(slots + 0, zero);
  _mm_storeu_si128(slots + 1, zero);
  _mm_storeu_si128(slots + 2, zero);
  _mm_storeu_si128(slots + 3, zero);
  _mm_storeu_si128(slots + 4, zero);
  _mm_storeu_si128(slots + 5, zero);
  _mm_storeu_si128(slots + 6, zero);
  _mm_storeu_si128(slots + 7, zero);
}

// One more zero for every AC position not in `nonzero` (a bit per raster position). Whole-row
// updates: single counter stores would hold up the next block's row loads.
__attribute__((always_inline)) inline void CountZeros(uint16_t* zeroCounts, uint64_t nonzero) {
  const uint64_t zeros = ~nonzero & ~uint64_t{1};
  const __m128i lanes = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m128i row = _mm_set1_epi16(static_cast<int16_t>((zeros >> (8 * r)) & 0xFF));
    const __m128i isZero = _mm_cmpeq_epi16(_mm_and_si128(row, lanes), lanes);
    __m128i* slot = reinterpret_cast<__m128i*>(zeroCounts + 8 * r);
    _mm_storeu_si128(slot, _mm_sub_epi16(_mm_loadu_si128(slot), isZero));
  }
}

// `scan` holds the coefficients in scan order.
template <bool kZigzagOut>
__attribute__((always_inline)) inline void QuantizeScan(const Quantizer* qz, const int16_t* coefficients,
                                                        const int16_t* scan, int16_t* out, int blockIndex,
                                                        uint16_t* zeroCounts) {
  if (qz->smallestZeroBin <= 0) {
    // A bin of 0 or less sends zeros down the coding branch too; the plain walk handles that.
    if constexpr (kZigzagOut) {
      VP6_quantize_c(qz, coefficients, out, blockIndex, zeroCounts);
    } else {
      VP6_quantize_RD_c(qz, coefficients, out, blockIndex);
    }
    return;
  }
  const int16_t bin = static_cast<int16_t>(std::min(qz->smallestZeroBin, 32767));
  const __m128i above = _mm_set1_epi16(static_cast<int16_t>(bin - 1));
  const __m128i below = _mm_set1_epi16(static_cast<int16_t>(-bin + 1));
  uint64_t candidates = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(scan + i));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(scan + i + 8));
    const __m128i ma = _mm_or_si128(_mm_cmpgt_epi16(a, above), _mm_cmplt_epi16(a, below));
    const __m128i mb = _mm_or_si128(_mm_cmpgt_epi16(b, above), _mm_cmplt_epi16(b, below));
    candidates |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(ma, mb)))) << i;
  }
  candidates &= ~uint64_t{1};

  ClearBlock(out);

  // The DC, as in the plain version.
  int n;
  {
    const int32_t dc = coefficients[0];
    int32_t value = 0;
    n = 0;
    if (dc >= qz->dcZeroBin) {
      value = ((dc + qz->dcRounding) * qz->dcMultiplier) >> 16;
    } else if (dc <= -qz->dcZeroBin) {
      value = ((dc - qz->dcRounding) * qz->dcMultiplier + 65535) >> 16;
    } else {
      n = 1;
    }
    out[0] = ClampToCoefficient(value);
  }

  const int32_t acRounding = blockIndex < 4 ? qz->lumaAcRounding : qz->chromaAcRounding;
  int previous = 0;
  uint64_t nonzero = 0;  // raster positions of coded values
  while (candidates) {
    const int i = __builtin_ctzll(candidates);
    candidates &= candidates - 1;
    n = std::min(63, n + (i - previous - 1));
    previous = i;
    const int raster = dequant_index[i];
    const int32_t x = scan[i];
    const int32_t threshold = qz->zeroRunZeroBin[n];
    int32_t value;
    if (x >= threshold) {
      value = ((x + acRounding) * qz->acMultiplier) >> 16;
      n = 0;
    } else if (x <= -threshold) {
      value = ((x - acRounding) * qz->acMultiplier + 65535) >> 16;
      n = 0;
    } else {
      if (n < 63) ++n;
      continue;
    }
    if (value == 0) continue;
    out[kZigzagOut ? i : raster] = ClampToCoefficient(value);
    nonzero |= uint64_t{1} << raster;
  }
  if (zeroCounts) CountZeros(zeroCounts, nonzero);
}

}  // namespace

void VP6_quantize_SSE2(const Quantizer* qz, const int16_t* coefficients, int16_t* quantized, int blockIndex,
                       uint16_t* zeroCounts) {
  alignas(16) int16_t scan[64];
  for (int i = 0; i < 64; ++i) scan[i] = coefficients[dequant_index[i]];
  QuantizeScan<true>(qz, coefficients, scan, quantized, blockIndex, zeroCounts);
}

void VP6_quantize_RD_SSE2(const Quantizer* qz, const int16_t* coefficients, int16_t* quantized, int blockIndex) {
  alignas(16) int16_t scan[64];
  for (int i = 0; i < 64; ++i) scan[i] = coefficients[dequant_index[i]];
  QuantizeScan<false>(qz, coefficients, scan, quantized, blockIndex, nullptr);
}

namespace {

__attribute__((target("avx2"))) __attribute__((always_inline)) inline void GatherScan(const int16_t* coefficients,
                                                                                    int16_t* scan) {
  // Whole-register stores keep the walk's single loads served from one store each.
  const OrderShuffles& gather = ScanOrderShuffles(false);
  __m256i rows[8];
  for (int k = 0; k < 8; ++k) {
    rows[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * k)));
  }
#pragma GCC unroll 4
  for (int pair = 0; pair < 4; ++pair) {
    __m256i both = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      if (!(gather.sources[pair] & (1 << k))) continue;
      const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(gather.masks[pair][k]));
      both = _mm256_or_si256(both, _mm256_shuffle_epi8(rows[k], mask));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(scan + 16 * pair), both);
  }
}

}  // namespace

__attribute__((target("avx2"))) void VP6_quantize_AVX2(const Quantizer* qz, const int16_t* coefficients,
                                                       int16_t* quantized, int blockIndex, uint16_t* zeroCounts) {
  alignas(32) int16_t scan[64];
  GatherScan(coefficients, scan);
  QuantizeScan<true>(qz, coefficients, scan, quantized, blockIndex, zeroCounts);
}

__attribute__((target("avx2"))) void VP6_quantize_RD_AVX2(const Quantizer* qz, const int16_t* coefficients,
                                                          int16_t* quantized, int blockIndex) {
  alignas(32) int16_t scan[64];
  GatherScan(coefficients, scan);
  QuantizeScan<false>(qz, coefficients, scan, quantized, blockIndex, nullptr);
}

}  // namespace vp6enc

#endif

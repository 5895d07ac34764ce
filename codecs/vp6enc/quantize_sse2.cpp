// SSE2 and AVX2 quantisers. Coefficients below the smallest zero-run bin quantise to 0 whatever the run
// before them, so they are found by vector compares and only the others take the plain
// sequential path, with the zero run advanced over the gaps. The zero counters are updated by
// whole rows: single counter stores would hold up the next block's row loads.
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

// One more zero for every AC position not in `nonzero` (a bit per raster position).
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

// Whether the plain walk must run: a bin of 0 or less sends zeros down the coding branch too.
template <bool kZigzagOut>
__attribute__((always_inline)) inline bool QuantizedByThePlainWalk(const Quantizer* qz, const int16_t* coefficients,
                                                                   int16_t* out, int blockIndex,
                                                                   uint16_t* zeroCounts) {
  if (qz->smallestZeroBin > 0) return false;
  if constexpr (kZigzagOut) {
    VP6_quantize_c(qz, coefficients, out, blockIndex, zeroCounts);
  } else {
    VP6_quantize_RD_c(qz, coefficients, out, blockIndex);
  }
  return true;
}

// Codes the DC and the AC values whose scan positions are in `candidates` (the others quantise to
// 0); returns the raster positions of the coded AC values.
template <bool kZigzagOut>
__attribute__((always_inline)) inline uint64_t QuantizeCandidates(const Quantizer* qz, const int16_t* coefficients,
                                                                  uint64_t candidates, int16_t* out, int blockIndex) {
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
  uint64_t nonzero = 0;
  while (candidates) {
    const int i = __builtin_ctzll(candidates);
    candidates &= candidates - 1;
    n = std::min(63, n + (i - previous - 1));
    previous = i;
    const int raster = dequant_index[i];
    const int32_t x = coefficients[raster];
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
  return nonzero;
}

// The smallest zero bin as a 16-bit bound (values beyond it may code).
inline int16_t SmallestBin(const Quantizer* qz) { return static_cast<int16_t>(std::min(qz->smallestZeroBin, 32767)); }

// Scan positions (bit i) of the AC values at or beyond the smallest zero bin.
inline uint64_t ScanCandidates(const Quantizer* qz, const int16_t* coefficients) {
  alignas(16) int16_t scan[64];
  for (int i = 0; i < 64; ++i) scan[i] = coefficients[dequant_index[i]];
  const int16_t bin = SmallestBin(qz);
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
  return candidates & ~uint64_t{1};
}

}  // namespace

void VP6_quantize_SSE2(const Quantizer* qz, const int16_t* coefficients, int16_t* quantized, int blockIndex,
                       uint16_t* zeroCounts) {
  if (QuantizedByThePlainWalk<true>(qz, coefficients, quantized, blockIndex, zeroCounts)) return;
  const uint64_t nonzero =
      QuantizeCandidates<true>(qz, coefficients, ScanCandidates(qz, coefficients), quantized, blockIndex);
  if (zeroCounts) CountZeros(zeroCounts, nonzero);
}

void VP6_quantize_RD_SSE2(const Quantizer* qz, const int16_t* coefficients, int16_t* quantized, int blockIndex) {
  if (QuantizedByThePlainWalk<false>(qz, coefficients, quantized, blockIndex, nullptr)) return;
  QuantizeCandidates<false>(qz, coefficients, ScanCandidates(qz, coefficients), quantized, blockIndex);
}

namespace {

// The AVX2 candidates come from the rows in raster order: the compare masks of rows 0..7, packed
// to bytes, lie in four 16-byte chunks (rows 0 and 2, 1 and 3, 4 and 6, 5 and 7), from which
// byte shuffles gather them into scan order, 32 positions per register (16 per lane).
constexpr int kChunks = 4;
struct CandidateShuffles {
  alignas(32) uint8_t masks[2][kChunks][32];
};

CandidateShuffles MakeCandidateShuffles() {
  CandidateShuffles t{};
  for (auto& half : t.masks) {
    for (auto& chunk : half) {
      for (auto& byte : chunk) byte = 0x80;
    }
  }
  constexpr int kChunkOfRow[8] = {0, 1, 0, 1, 2, 3, 2, 3};
  for (int i = 0; i < 64; ++i) {
    const int raster = dequant_index[i], row = raster / 8, column = raster % 8;
    const int offset = ((row / 2) % 2) * 8 + column;
    t.masks[i / 32][kChunkOfRow[row]][i % 32] = static_cast<uint8_t>(offset);
  }
  return t;
}

const CandidateShuffles kCandidateShuffles = MakeCandidateShuffles();

__attribute__((target("avx2"))) __attribute__((always_inline)) inline uint64_t RasterCandidates(
    const Quantizer* qz, const int16_t* coefficients) {
  const int16_t bin = SmallestBin(qz);
  const __m256i above = _mm256_set1_epi16(static_cast<int16_t>(bin - 1));
  const __m256i below = _mm256_set1_epi16(static_cast<int16_t>(-bin + 1));
  __m256i masks[4];
  for (int k = 0; k < 4; ++k) {
    const __m256i rows = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 16 * k));
    masks[k] = _mm256_or_si256(_mm256_cmpgt_epi16(rows, above), _mm256_cmpgt_epi16(below, rows));
  }
  // Low lanes: chunks 0 and 2; high lanes: chunks 1 and 3.
  const __m256i rows0123 = _mm256_packs_epi16(masks[0], masks[1]);
  const __m256i rows4567 = _mm256_packs_epi16(masks[2], masks[3]);
  const __m256i chunks[kChunks] = {
      _mm256_permute2x128_si256(rows0123, rows0123, 0x00), _mm256_permute2x128_si256(rows0123, rows0123, 0x11),
      _mm256_permute2x128_si256(rows4567, rows4567, 0x00), _mm256_permute2x128_si256(rows4567, rows4567, 0x11)};
  uint64_t candidates = 0;
  for (int half = 0; half < 2; ++half) {
    __m256i scan = _mm256_setzero_si256();
    for (int c = 0; c < kChunks; ++c) {
      const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCandidateShuffles.masks[half][c]));
      scan = _mm256_or_si256(scan, _mm256_shuffle_epi8(chunks[c], mask));
    }
    candidates |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(scan))) << (32 * half);
  }
  return candidates & ~uint64_t{1};
}

// CountZeros, sixteen counters per step.
__attribute__((target("avx2"))) __attribute__((always_inline)) inline void CountZeros16(uint16_t* zeroCounts,
                                                                                      uint64_t nonzero) {
  const uint64_t zeros = ~nonzero & ~uint64_t{1};
  const __m256i lanes = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384,
                                          static_cast<int16_t>(0x8000));
  for (int k = 0; k < 4; ++k) {
    const __m256i bits = _mm256_set1_epi16(static_cast<int16_t>((zeros >> (16 * k)) & 0xFFFF));
    const __m256i isZero = _mm256_cmpeq_epi16(_mm256_and_si256(bits, lanes), lanes);
    __m256i* slot = reinterpret_cast<__m256i*>(zeroCounts + 16 * k);
    _mm256_storeu_si256(slot, _mm256_sub_epi16(_mm256_loadu_si256(slot), isZero));
  }
}

}  // namespace

__attribute__((target("avx2"))) void VP6_quantize_AVX2(const Quantizer* qz, const int16_t* coefficients,
                                                       int16_t* quantized, int blockIndex, uint16_t* zeroCounts) {
  if (QuantizedByThePlainWalk<true>(qz, coefficients, quantized, blockIndex, zeroCounts)) return;
  const uint64_t nonzero =
      QuantizeCandidates<true>(qz, coefficients, RasterCandidates(qz, coefficients), quantized, blockIndex);
  if (zeroCounts) CountZeros16(zeroCounts, nonzero);
}

__attribute__((target("avx2"))) void VP6_quantize_RD_AVX2(const Quantizer* qz, const int16_t* coefficients,
                                                          int16_t* quantized, int blockIndex) {
  if (QuantizedByThePlainWalk<false>(qz, coefficients, quantized, blockIndex, nullptr)) return;
  QuantizeCandidates<false>(qz, coefficients, RasterCandidates(qz, coefficients), quantized, blockIndex);
}

}  // namespace vp6enc

#endif

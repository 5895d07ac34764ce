// Every processor-specific variant against its plain twin on random and extreme inputs, over a
// table of strides, and the choice of variants at library start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "vp6enc/dct.h"
#include "vp6enc/machinespecific.h"
#include "vp6enc/mbloop.h"
#include "vp6enc/motionsearch.h"
#include "vp6enc/predict.h"
#include "vp6enc/vp6tables.h"
#include "vp6enc/x86variants.h"

namespace vp6enc {
namespace {

// Picture contents that reach the ends of the arithmetic: noise, flat black or white, stripes
// of 0 and 255, smooth gradients where errors stay small, and soft noise whose edge corrections
// fall on both sides of the loop-filter limits.
enum class Fill { kNoise, kBlack, kWhite, kStripes, kChecker, kGradient, kSoftNoise };
const Fill kFills[] = {Fill::kNoise,   Fill::kBlack,    Fill::kWhite,    Fill::kStripes,
                       Fill::kChecker, Fill::kGradient, Fill::kSoftNoise};

// A plane with room around the block for reads at negative offsets and past its right edge.
struct Plane {
  static constexpr int kMargin = 24;
  int stride;
  std::vector<uint8_t> pixels;
  Plane(int blockStride, Fill fill, std::mt19937* random) : stride(blockStride) {
    pixels.resize(static_cast<size_t>(stride) * (16 + 2 * kMargin) + 2 * kMargin);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const int x = static_cast<int>(i % static_cast<size_t>(stride)), y = static_cast<int>(i / static_cast<size_t>(stride));
      switch (fill) {
        case Fill::kNoise: pixels[i] = static_cast<uint8_t>((*random)()); break;
        case Fill::kBlack: pixels[i] = 0; break;
        case Fill::kWhite: pixels[i] = 255; break;
        case Fill::kStripes: pixels[i] = (x & 1) ? 255 : 0; break;
        case Fill::kChecker: pixels[i] = ((x ^ y) & 1) ? 255 : 0; break;
        case Fill::kGradient: pixels[i] = static_cast<uint8_t>(x * 3 + y * 5 + ((*random)() & 3)); break;
        case Fill::kSoftNoise: pixels[i] = static_cast<uint8_t>(110 + (*random)() % 40); break;
      }
    }
  }
  uint8_t* at(int x, int y) { return pixels.data() + static_cast<size_t>(kMargin + y) * stride + kMargin + x; }
};

// Strides of the blocks: packed 8- and 16-byte blocks, odd strides and a bordered 640-wide frame.
const int kStrides[] = {16, 17, 33, 64, 736};

bool HasSse2() { return (DetectCpuFeatures() & kCpuSse2) != 0; }
bool HasAvx2() { return (DetectCpuFeatures() & kCpuAvx2) != 0; }

struct PlanePair {
  Plane source;
  Plane reference;
};

std::vector<PlanePair> Pairs(std::mt19937* random) {
  std::vector<PlanePair> pairs;
  for (const int stride : kStrides) {
    for (const Fill a : kFills) {
      for (const Fill b : {Fill::kNoise, Fill::kBlack, Fill::kWhite, Fill::kChecker}) {
        pairs.push_back({Plane(stride, a, random), Plane(stride == 16 ? 8 + stride : stride, b, random)});
      }
    }
  }
  return pairs;
}

#if defined(VP6ENC_X86)

// Limits at and next to every point where the plain SAD may stop, plus none and zero.
std::vector<uint32_t> Limits(uint32_t total, std::mt19937* random) {
  std::vector<uint32_t> limits = {0, UINT32_MAX, total, total - 1, total + 1, total / 2};
  for (int i = 0; i < 12; ++i) limits.push_back(total ? (*random)() % total : 0);
  return limits;
}

TEST(Vp6Variants, SadsEqualThePlainOnesAtEveryLimit) {
  if (!HasSse2()) GTEST_SKIP() << "no SSE2";
  std::mt19937 random(7);
  for (PlanePair& pair : Pairs(&random)) {
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{3, 1}, std::pair{-5, -2}}) {
      const uint8_t* s = pair.source.at(0, 0);
      const uint8_t* r = pair.reference.at(dx, dy);
      const int ss = pair.source.stride, rs = pair.reference.stride;
      for (const uint32_t limit : Limits(GetSumAbsDiffs(s, ss, r, rs, UINT32_MAX), &random)) {
        ASSERT_EQ(GetSumAbsDiffs_SSE2(s, ss, r, rs, limit), GetSumAbsDiffs(s, ss, r, rs, limit))
            << "8x8 stride " << ss << " limit " << limit;
      }
      for (const uint32_t limit : Limits(GetSumAbsDiffs16(s, ss, r, rs, UINT32_MAX), &random)) {
        ASSERT_EQ(GetSumAbsDiffs16_SSE2(s, ss, r, rs, limit), GetSumAbsDiffs16(s, ss, r, rs, limit))
            << "16x16 stride " << ss << " limit " << limit;
      }
    }
  }
}

// Runs of SADs at eight neighbouring positions, up to the largest 16x16 sum (white against black).
TEST(Vp6Variants, SadRunsEqualThePlainOnes) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 random(8);
  for (PlanePair& pair : Pairs(&random)) {
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{3, 1}, std::pair{-5, -2}, std::pair{-13, 2}}) {
      const uint8_t* s = pair.source.at(0, 0);
      const uint8_t* r = pair.reference.at(dx, dy);
      const int ss = pair.source.stride, rs = pair.reference.stride;
      uint32_t plain[kSadRun], fast[kSadRun];
      GetSumAbsDiffsRun_C(s, ss, r, rs, plain);
      GetSumAbsDiffsRun_AVX2(s, ss, r, rs, fast);
      ASSERT_TRUE(std::equal(plain, plain + kSadRun, fast)) << "8x8 stride " << ss << " at " << dx;
      GetSumAbsDiffsRun16_C(s, ss, r, rs, plain);
      GetSumAbsDiffsRun16_AVX2(s, ss, r, rs, fast);
      ASSERT_TRUE(std::equal(plain, plain + kSadRun, fast)) << "16x16 stride " << ss << " at " << dx;
    }
  }
}

TEST(Vp6Variants, VarianceErrorsEqualThePlainOnes) {
  if (!HasSse2()) GTEST_SKIP() << "no SSE2";
  std::mt19937 random(11);
  for (PlanePair& pair : Pairs(&random)) {
    const uint8_t* s = pair.source.at(0, 0);
    const uint8_t* r = pair.reference.at(1, -1);
    const uint32_t plain = GetInterErr_c(s, pair.source.stride, r, pair.reference.stride);
    ASSERT_EQ(GetInterErr_SSE2(s, pair.source.stride, r, pair.reference.stride), plain)
        << "stride " << pair.source.stride;
    if (HasAvx2()) {
      ASSERT_EQ(GetInterErr_AVX2(s, pair.source.stride, r, pair.reference.stride), plain)
          << "AVX2, stride " << pair.source.stride;
    }

    auto cpi = std::make_unique<CompressorInstance>();
    cpi->internal.y = pair.source.at(0, 0);
    for (int b = 0; b < 4; ++b) {
      cpi->blocks[b].srcStride = pair.source.stride;
      cpi->blocks[b].srcOffset = (b >> 1) * 8 * pair.source.stride + (b & 1) * 8;
    }
    ASSERT_EQ(GetMBIntraError_SSE2(cpi.get()), GetMBIntraErrorC(cpi.get())) << "stride " << pair.source.stride;
  }
}

// Residual blocks of 8-bit pictures: noise over the whole range, small noise, the corners of the
// range, impulses, and the +-255 sign pattern of every basis function (the largest intermediates).
std::vector<std::vector<int16_t>> ResidualBlocks() {
  std::vector<std::vector<int16_t>> blocks;
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i) {
    std::vector<int16_t> b(64);
    const int range = i % 3 == 0 ? 8 : 255;
    for (auto& v : b) v = static_cast<int16_t>(static_cast<int>(random() % (2 * range + 1)) - range);
    blocks.push_back(b);
  }
  for (const int v : {255, -255, 0, 1, -1}) blocks.emplace_back(64, static_cast<int16_t>(v));
  for (int p = 0; p < 64; ++p) {
    for (const int v : {255, -255}) {
      std::vector<int16_t> b(64, 0);
      b[p] = static_cast<int16_t>(v);
      blocks.push_back(b);
    }
  }
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      for (const int sign : {1, -1}) {
        std::vector<int16_t> b(64);
        for (int r = 0; r < 8; ++r) {
          for (int c = 0; c < 8; ++c) {
            const double basis = std::cos((2 * r + 1) * u * M_PI / 16) * std::cos((2 * c + 1) * v * M_PI / 16);
            b[r * 8 + c] = static_cast<int16_t>(basis * sign >= 0 ? 255 : -255);
          }
        }
        blocks.push_back(b);
      }
    }
  }
  return blocks;
}

TEST(Vp6Variants, ForwardTransformEqualsThePlainOne) {
  if (!HasSse2()) GTEST_SKIP() << "no SSE2";
  for (const auto& block : ResidualBlocks()) {
    int16_t plainIn[64], fastIn[64], plainOut[64], fastOut[64];
    std::copy(block.begin(), block.end(), plainIn);
    std::copy(block.begin(), block.end(), fastIn);
    fdct_short_C(plainIn, plainOut);
    for (const FdctFunction fast : {fdct_short_SSE2, HasAvx2() ? fdct_short_AVX2 : fdct_short_SSE2}) {
      std::copy(block.begin(), block.end(), fastIn);
      fast(fastIn, fastOut);
      ASSERT_TRUE(std::equal(plainOut, plainOut + 64, fastOut)) << "first value " << block[0];
      // Both leave the doubled residual behind.
      ASSERT_TRUE(std::equal(plainIn, plainIn + 64, fastIn));
    }
  }
}

// Second reference points around p1 for every direction a vector fraction can take, and one that
// is no neighbour (nothing is written for it).
std::vector<long> SecondPointOffsets(int L) { return {1, -1, L, -L, L + 1, -L - 1, L - 1, -L + 1, 2 * L + 3}; }

TEST(Vp6Variants, PredictionFiltersEqualThePlainOnes) {
  if (!HasSse2()) GTEST_SKIP() << "no SSE2";
  std::mt19937 random(5);
  for (const int stride : {16, 17, 40, 736}) {
    for (const Fill fill : kFills) {
      Plane plane(stride, fill, &random);
      const uint8_t* p1 = plane.at(2, 2);
      for (const long offset : SecondPointOffsets(stride)) {
        const uint8_t* p2 = p1 + offset;
        for (int fx = 0; fx < 8; ++fx) {
          for (int fy = 0; fy < 8; ++fy) {
            uint8_t plain8[64], fast8[64];
            std::fill(plain8, plain8 + 64, 7);
            std::fill(fast8, fast8 + 64, 7);
            FilterBlockBil_8_C(p1, p2, plain8, stride, fx, fy);
            FilterBlockBil_8_SSE2(p1, p2, fast8, stride, fx, fy);
            ASSERT_TRUE(std::equal(plain8, plain8 + 64, fast8)) << "stride " << stride << " offset " << offset;
            const uint8_t* s = plane.at(-3, 1);
            // From points that are no neighbours the filter writes no prediction to measure.
            const bool neighbours = offset != SecondPointOffsets(stride).back();
            const uint32_t total =
                neighbours ? FiltBlockBilGetSad_C(s, stride, p1, p2, stride, fx, fy, UINT32_MAX) : 0;
            for (const uint32_t limit : {0u, 500u, total / 2, total - 1, total, UINT32_MAX}) {
              if (!neighbours) break;
              const uint32_t plain = FiltBlockBilGetSad_C(s, stride, p1, p2, stride, fx, fy, limit);
              ASSERT_EQ(FiltBlockBilGetSad_SSE2(s, stride, p1, p2, stride, fx, fy, limit), plain);
              if (HasAvx2()) {
                ASSERT_EQ(FiltBlockBilGetSad_AVX2(s, stride, p1, p2, stride, fx, fy, limit), plain)
                    << "stride " << stride << " offset " << offset << " fx " << fx << " fy " << fy;
              }
            }
            if (neighbours) {
              const uint32_t plain = FiltMbBilGetSad_C(s, stride, p1, p2, stride, fx, fy);
              ASSERT_EQ(FiltMbBilGetSad_SSE2(s, stride, p1, p2, stride, fx, fy), plain);
              if (HasAvx2()) {
                ASSERT_EQ(FiltMbBilGetSad_AVX2(s, stride, p1, p2, stride, fx, fy), plain)
                    << "16x16, stride " << stride << " offset " << offset << " fx " << fx << " fy " << fy;
              }
            }
            for (const int fourTap : {0, 1}) {
              for (const int selection : {0, 5, 16}) {
                if (!fourTap && selection != 0) continue;
                int16_t plain16[64], fast16[64];
                std::fill(plain16, plain16 + 64, -7);
                std::fill(fast16, fast16 + 64, -7);
                FiltPredictedBlock_C(p1, p2, plain16, stride, fx, fy, fourTap, selection);
                FiltPredictedBlock_SSE2(p1, p2, fast16, stride, fx, fy, fourTap, selection);
                ASSERT_TRUE(std::equal(plain16, plain16 + 64, fast16))
                    << "stride " << stride << " offset " << offset << " fx " << fx << " fy " << fy << " four-tap "
                    << fourTap << " selection " << selection;
              }
            }
          }
        }
      }
    }
  }
}

// Quantised blocks in scan order: sparse and dense, up to the token alphabet's ends, with the
// dequantisation tables of the coarsest, a middle and the finest index and one whose products
// leave 16 bits (cut to 16 bits by both versions).
TEST(Vp6Variants, InverseTransformsEqualThePlainOnes) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
  std::vector<std::vector<int16_t>> tables;
  for (const int q : {0, 31, 63}) {
    Quantizer qz{};
    VP6_init_dequantizer(&qz, q);
    tables.emplace_back(qz.dequant, qz.dequant + 64);
  }
  tables.emplace_back(64, 500);
  std::mt19937 random(9);
  for (int i = 0; i < 2000; ++i) {
    int16_t q[64] = {};
    const int count = 1 + i % 64;
    const int range = i % 4 == 0 ? 2048 : (i % 4 == 1 ? 60 : 4);
    for (int k = 0; k < count; ++k) {
      if (random() % 3 != 0) q[k] = static_cast<int16_t>(static_cast<int>(random() % (2 * range)) - range);
    }
    if (i % 50 == 0) std::fill(q, q + 64, static_cast<int16_t>(i % 100 == 0 ? 2046 : -2048));
    for (const auto& table : tables) {
      int16_t plain[64], fast[64];
      IDctSlow(q, table.data(), plain);
      IDctSlow_AVX2(q, table.data(), fast);
      ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "full, block " << i << " table " << table[1];
      IDct10(q, table.data(), plain);
      IDct10_AVX2(q, table.data(), fast);
      ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "ten, block " << i << " table " << table[1];
    }
  }
}

// The inverse transforms take 16-bit lanes while the dequantised values stay within |DC| <= 8192
// and |AC| <= 1024: blocks of values at those ends with every sign pattern (where the sums peak),
// and just past them, where the 32-bit transform takes over. A table of ones makes the
// quantised values the dequantised ones.
TEST(Vp6Variants, InverseTransformsEqualThePlainOnesAtTheNarrowBounds) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
  const std::vector<int16_t> ones(64, 1);
  std::mt19937 random(21);
  struct Ends {
    int dc;
    int ac;
  };
  // The sign of basis function k at input i: a block signed by rows' and columns' functions
  // drives that output to its peak.
  auto basisSign = [](int k, int i) { return std::cos((2 * k + 1) * i * M_PI / 16) < 0 ? -1 : 1; };
  constexpr int kPeaks = 2 * 64;
  for (const Ends ends : {Ends{8192, 1024}, Ends{8193, 1024}, Ends{8192, 1025}, Ends{32767, 32767}, Ends{1, 1}}) {
    for (int i = 0; i < kPeaks + 4000; ++i) {
      int16_t q[64];
      for (int k = 0; k < 64; ++k) {
        const int end = k == 0 ? ends.dc : ends.ac;
        const int raster = dequant_index[k];
        int sign = (random() & 1) ? 1 : -1;
        int magnitude = i % 2 == 0 ? end : static_cast<int>(random() % static_cast<uint32_t>(end + 1));
        if (i < kPeaks) {
          const int output = i / 2;
          sign = (i % 2 ? -1 : 1) * basisSign(output / 8, raster / 8) * basisSign(output % 8, raster % 8);
          magnitude = end;
        }
        q[k] = static_cast<int16_t>(sign * magnitude);
      }
      int16_t plain[64], fast[64];
      IDctSlow(q, ones.data(), plain);
      IDctSlow_AVX2(q, ones.data(), fast);
      ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "full, ends " << ends.dc << "/" << ends.ac << " block " << i;
      IDct10(q, ones.data(), plain);
      IDct10_AVX2(q, ones.data(), fast);
      ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "ten, ends " << ends.dc << "/" << ends.ac << " block " << i;
    }
  }
}

// Transforms of residual blocks, sparse and large coefficients, at every quantiser index and for
// luma and chroma; the zero counters must follow too. A quantiser whose smallest bin is 0 takes
// the plain walk.
TEST(Vp6Variants, QuantisersEqualThePlainOnes) {
  if (!HasSse2()) GTEST_SKIP() << "no SSE2";
  std::vector<std::vector<int16_t>> inputs;
  for (auto block : ResidualBlocks()) {
    std::vector<int16_t> coefficients(64);
    fdct_short_C(block.data(), coefficients.data());
    inputs.push_back(coefficients);
  }
  std::mt19937 random(13);
  for (int i = 0; i < 200; ++i) {
    std::vector<int16_t> coefficients(64, 0);
    for (auto& v : coefficients) {
      if (random() % 4 == 0) v = static_cast<int16_t>(static_cast<int>(random() % 16000) - 8000);
    }
    inputs.push_back(coefficients);
  }
  std::vector<Quantizer> quantizers;
  for (int q = 0; q < 64; ++q) {
    Quantizer qz{};
    qz.q = q;
    qz.builtQ = -1;
    VP6_UpdateQC(&qz);
    quantizers.push_back(qz);
  }
  Quantizer open = quantizers[40];
  open.zeroRunZeroBin[5] = 0;
  open.smallestZeroBin = 0;
  quantizers.push_back(open);
  for (const Quantizer& qz : quantizers) {
    uint16_t plainCounts[64] = {}, fastCounts[64] = {}, avx2Counts[64] = {};
    for (size_t k = 0; k < inputs.size(); ++k) {
      const int block = static_cast<int>(k % 6);
      int16_t plain[64], fast[64];
      VP6_quantize_c(&qz, inputs[k].data(), plain, block, plainCounts);
      VP6_quantize_SSE2(&qz, inputs[k].data(), fast, block, fastCounts);
      ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "q " << qz.q << " input " << k;
      if (HasAvx2()) {
        VP6_quantize_AVX2(&qz, inputs[k].data(), fast, block, avx2Counts);
        ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "AVX2, q " << qz.q << " input " << k;
      }
      VP6_quantize_RD_c(&qz, inputs[k].data(), plain, block);
      for (const QuantizeRdFunction rd : {VP6_quantize_RD_SSE2, HasAvx2() ? VP6_quantize_RD_AVX2 : VP6_quantize_RD_SSE2}) {
        rd(&qz, inputs[k].data(), fast, block);
        ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "raster order, q " << qz.q << " input " << k;
      }
    }
    ASSERT_TRUE(std::equal(plainCounts, plainCounts + 64, fastCounts)) << "zero counts, q " << qz.q;
    if (HasAvx2()) ASSERT_TRUE(std::equal(plainCounts, plainCounts + 64, avx2Counts)) << "AVX2 zero counts";
  }
}

// 16-bit blocks for predictions and residuals: noise over the whole 16-bit range (sums that
// leave 16 bits), and the values an 8-bit prediction and an inverse transform give.
std::vector<std::vector<int16_t>> ValueBlocks(std::mt19937* random) {
  std::vector<std::vector<int16_t>> blocks;
  for (const int range : {32768, 300, 255}) {
    for (int i = 0; i < 20; ++i) {
      std::vector<int16_t> b(64);
      for (auto& v : b) v = static_cast<int16_t>(static_cast<int>((*random)() % (2 * range)) - range);
      blocks.push_back(b);
    }
  }
  for (const int v : {32767, -32768, 255, -255, 0}) blocks.emplace_back(64, static_cast<int16_t>(v));
  return blocks;
}

TEST(Vp6Variants, ResidualsCopiesAndReconstructionEqualThePlainOnes) {
  if (!HasSse2()) GTEST_SKIP() << "no SSE2";
  std::mt19937 random(17);
  const auto values = ValueBlocks(&random);
  for (PlanePair& pair : Pairs(&random)) {
    const uint8_t* s = pair.source.at(0, 0);
    const uint8_t* r = pair.reference.at(2, 1);
    const int ss = pair.source.stride, rs = pair.reference.stride;
    int16_t plain[64], fast[64];
    Sub8_128_C(s, ss, plain);
    Sub8_128_SSE2(s, ss, fast);
    ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "intra residual, stride " << ss;
    Sub8_C(s, ss, r, rs, plain);
    Sub8_SSE2(s, ss, r, rs, fast);
    ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "reference residual, strides " << ss << " " << rs;
    UnpackBlockEnc_C(r, rs, plain);
    UnpackBlockEnc_SSE2(r, rs, fast);
    ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "copy, stride " << rs;
    for (size_t k = 0; k + 1 < values.size(); ++k) {
      SubtractBlock_C(s, ss, values[k].data(), plain);
      SubtractBlock_SSE2(s, ss, values[k].data(), fast);
      ASSERT_TRUE(std::equal(plain, plain + 64, fast)) << "prediction residual " << k;
      std::vector<uint8_t> plainOut(static_cast<size_t>(rs) * 8, 9), fastOut(plainOut);
      ReconPredictedBlock_C(plainOut.data(), rs, values[k].data(), values[k + 1].data());
      ReconPredictedBlock_SSE2(fastOut.data(), rs, values[k].data(), values[k + 1].data());
      ASSERT_TRUE(plainOut == fastOut) << "reconstruction " << k << ", stride " << rs;
      // The reference shares the destination's stride.
      eReconInter(plainOut.data(), rs, r, values[k].data());
      eReconInter_SSE2(fastOut.data(), rs, r, values[k].data());
      ASSERT_TRUE(plainOut == fastOut) << "reconstruction from the reference " << k << ", stride " << rs;
      eReconIntra(plainOut.data(), rs, values[k].data());
      eReconIntra_SSE2(fastOut.data(), rs, values[k].data());
      ASSERT_TRUE(plainOut == fastOut) << "intra reconstruction " << k << ", stride " << rs;
    }
  }
}

// The edge filters on every fill and line length, at every limit the quantiser table holds and at
// the ends (0 and large); the whole plane must match, so writes outside the edge show too.
TEST(Vp6Variants, EdgeFiltersEqualThePlainOnes) {
  if (!HasSse2()) GTEST_SKIP() << "no SSE2";
  std::mt19937 random(19);
  for (const int stride : {16, 17, 40, 736}) {
    for (const Fill fill : kFills) {
      const Plane original(stride, fill, &random);
      for (int limit = 0; limit <= 16; ++limit) {
        for (const bool horizontal : {true, false}) {
          Plane plain = original, fast = original;
          if (horizontal) {
            VP6_FilteringHoriz_12_C(limit, plain.at(3, 0), stride);
            VP6_FilteringHoriz_12_SSE2(limit, fast.at(3, 0), stride);
          } else {
            VP6_FilteringVert_12_C(limit, plain.at(0, 3), stride);
            VP6_FilteringVert_12_SSE2(limit, fast.at(0, 3), stride);
          }
          ASSERT_TRUE(plain.pixels == fast.pixels)
              << (horizontal ? "horizontal" : "vertical") << " stride " << stride << " limit " << limit;
        }
      }
    }
  }
}

// The loop-filtered copy for integer vectors on both sides of every block-edge phase.
TEST(Vp6Variants, LoopFilteredCopyEqualsThePlainOne) {
  if (!HasSse2()) GTEST_SKIP() << "no SSE2";
  std::vector<std::pair<const char*, PredictFilteredFunction>> variants = {{"SSE2", VP6_PredictFiltered_SSE2}};
  if (HasAvx2()) variants.emplace_back("AVX2", VP6_PredictFiltered_AVX2);
  std::mt19937 random(23);
  for (const int stride : {40, 736}) {
    for (const Fill fill : {Fill::kNoise, Fill::kSoftNoise, Fill::kChecker, Fill::kGradient}) {
      Plane plane(stride, fill, &random);
      for (int xi = -9; xi <= 9; ++xi) {
        for (int yi = -9; yi <= 9; ++yi) {
          // Every quantiser index, so that every filter limit is met.
          for (int q = 0; q < 64; ++q) {
            uint8_t plain[12 * 16];
            const uint8_t* plainOut = VP6_PredictFiltered_C(plane.at(8, 4), stride, xi, yi, q, plain);
            for (const auto& [name, variant] : variants) {
              uint8_t fast[12 * 16];
              const uint8_t* fastOut = variant(plane.at(8, 4), stride, xi, yi, q, fast);
              ASSERT_EQ(plainOut - plain, fastOut - fast) << name;
              for (int line = 0; line < 12; ++line) {
                ASSERT_TRUE(std::equal(plain + 16 * line, plain + 16 * line + 12, fast + 16 * line))
                    << name << " line " << line << " xi " << xi << " yi " << yi << " q " << q;
              }
            }
          }
        }
      }
    }
  }
}

#endif

TEST(Vp6Variants, EnvironmentCapsTheChosenVariants) {
  const char* before = std::getenv("VP6ENC_CPU");
  const std::string saved = before ? before : "";
  setenv("VP6ENC_CPU", "plain", 1);
  EXPECT_EQ(DetectCpuFeatures(), 0u);
  setenv("VP6ENC_CPU", "sse2", 1);
  EXPECT_EQ(DetectCpuFeatures() & ~uint32_t{kCpuSse2}, 0u);
  if (before) {
    setenv("VP6ENC_CPU", saved.c_str(), 1);
  } else {
    unsetenv("VP6ENC_CPU");
  }

  CMachineSpecificConfig(0);
  EXPECT_EQ(GetSAD, &GetSumAbsDiffs);
  EXPECT_EQ(InstalledCpuFeatures(), 0u);
  CMachineSpecificConfig(DetectCpuFeatures());
  EXPECT_EQ(InstalledCpuFeatures(), DetectCpuFeatures());
}

}  // namespace
}  // namespace vp6enc

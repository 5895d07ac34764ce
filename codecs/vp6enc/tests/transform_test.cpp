// Quantiser, inverse transforms and prediction filters on small hand-checked blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "vp6enc/dct.h"
#include "vp6enc/motionsearch.h"
#include "vp6enc/predict.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {
namespace {

Quantizer MakeQuantizer(int q) {
  Quantizer qz{};
  qz.q = q;
  qz.builtQ = -1;
  VP6_UpdateQC(&qz);
  return qz;
}

TEST(Vp6Quantizer, CoarsestIndexSteps) {
  const Quantizer qz = MakeQuantizer(0);
  EXPECT_EQ(qz.dequant[1], 376);
  EXPECT_EQ(qz.acMultiplier, 174);
  EXPECT_EQ(qz.dcMultiplier, 349);
  int16_t coefficients[64] = {};
  int16_t out[64];
  uint16_t zeros[64] = {};
  // After one zero (position 1), position 2's bin is the zero-run bin 330: 329 falls inside it.
  coefficients[0] = 1000;
  coefficients[dequant_index[2]] = 329;
  VP6_quantize_c(&qz, coefficients, out, 0, zeros);
  EXPECT_EQ(out[2], 0);
  coefficients[dequant_index[2]] = 330;
  VP6_quantize_c(&qz, coefficients, out, 0, zeros);
  EXPECT_EQ(out[2], 1);
}

TEST(Vp6Quantizer, NegativeValuesTruncateTowardsZero) {
  const Quantizer qz = MakeQuantizer(40);
  int16_t coefficients[64] = {};
  int16_t out[64];
  const int step = qz.dequant[1];
  coefficients[1] = static_cast<int16_t>(-(step + step / 4));  // about -1.25 steps
  coefficients[0] = static_cast<int16_t>(-qz.dcZeroBin);
  VP6_quantize_c(&qz, coefficients, out, 0, nullptr);
  EXPECT_EQ(out[1], -1);
  EXPECT_LE(out[0], 0);
  EXPECT_GE(out[0], -1);
}

TEST(Vp6Idct, DcOnlyAndTenCoefficientTransformsMatchTheFullOne) {
  int16_t table[64];
  table[0] = 17;
  for (int i = 1; i < 64; ++i) table[i] = 12;
  int16_t q[64] = {};
  q[0] = 1;
  int16_t out[64];
  IDct1(q, table, out);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 1);  // (17 + 15) >> 5
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    int16_t block[64] = {};
    for (int i = 0; i < 10; ++i) block[i] = static_cast<int16_t>(static_cast<int>(random() % 61) - 30);
    int16_t full[64], ten[64];
    IDctSlow(block, table, full);
    IDct10(block, table, ten);
    ASSERT_EQ(std::memcmp(full, ten, sizeof(full)), 0) << "trial " << trial;
  }
}

TEST(Vp6Fdct, ConstantResidualGivesOnlyDc) {
  int16_t residual[64], coefficients[64];
  for (auto& v : residual) v = 10;
  fdct_short_C(residual, coefficients);
  EXPECT_NE(coefficients[0], 0);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(coefficients[i], 0) << i;
}

TEST(Vp6EdgeFilter, LimitsTheCorrection) {
  // a, b | c, d with limit 8: v = (a - d + 3 (c - b) + 4) >> 3.
  struct Case {
    int a, b, c, d, limit;
    int b2, c2;
  };
  const Case cases[] = {
      {100, 100, 148, 148, 8, 104, 144},  // v = 12: 2 * 8 - 12 = 4
      {100, 100, 104, 104, 8, 101, 103},  // v = 1 passes
      {0, 0, 255, 255, 8, 0, 255},        // v = 96 >= 16: no change
      {200, 254, 255, 0, 16, 255, 248},   // v = 25: 7, b clamped at 255
  };
  for (const Case& c : cases) {
    uint8_t line[16 * 12] = {};
    for (int y = 0; y < 12; ++y) {
      line[y * 16 + 2] = static_cast<uint8_t>(c.a);
      line[y * 16 + 3] = static_cast<uint8_t>(c.b);
      line[y * 16 + 4] = static_cast<uint8_t>(c.c);
      line[y * 16 + 5] = static_cast<uint8_t>(c.d);
    }
    VP6_FilteringHoriz_12_C(c.limit, line + 4, 16);
    EXPECT_EQ(line[3], c.b2);
    EXPECT_EQ(line[4], c.c2);
    EXPECT_EQ(line[11 * 16 + 4], c.c2);
  }
}

TEST(Vp6Prediction, BilinearHalfPelAveragesAndVarianceUsesEvenSamples) {
  uint8_t area[16 * 16];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) area[y * 16 + x] = static_cast<uint8_t>(x * 10);
  }
  int16_t out[64];
  // Horizontal half pel (4 eighths): taps 64, 64.
  FiltPredictedBlock_C(area + 16 + 1, area + 16 + 2, out, 16, 4, 0, 0, 0);
  EXPECT_EQ(out[0], 15);
  EXPECT_EQ(out[7], 85);
  // Four-tap at fraction 0 is a copy.
  FiltPredictedBlock_C(area + 16 + 1, area + 16 + 2, out, 16, 0, 0, 1, 7);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(Var16Point(area, 16), static_cast<uint32_t>((16 * (4 * (0 + 400 + 1600 + 3600)) - 480 * 480) >> 8));
}

TEST(Vp6VerticalVariance, FrameAndFieldFormsTellAnInterlacedPicture) {
  // Lines alternating 0 and 10 (fields that differ) and a vertical ramp of 1 per line.
  uint8_t interlaced[16 * 16], ramp[16 * 16];
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      interlaced[r * 16 + c] = static_cast<uint8_t>(r % 2 ? 10 : 0);
      ramp[r * 16 + c] = static_cast<uint8_t>(r);
    }
  }
  // Seven line pairs of two differences over 16 columns.
  EXPECT_EQ(GetMBFrameVerticalVariance(interlaced, 16), 7u * 16 * 2 * 100);
  EXPECT_EQ(GetMBFieldVerticalVariance(interlaced, 16), 0u);
  EXPECT_EQ(GetMBFrameVerticalVariance(ramp, 16), 7u * 16 * 2 * 1);
  EXPECT_EQ(GetMBFieldVerticalVariance(ramp, 16), 7u * 16 * 2 * 4);
}

TEST(Vp6Reconstruction, ClampsToPixelRange) {
  uint8_t dest[8 * 8], ref[8 * 8];
  int16_t residual[64];
  for (int i = 0; i < 64; ++i) {
    residual[i] = static_cast<int16_t>(i == 0 ? -200 : 300);
    ref[i] = 10;
  }
  eReconIntra(dest, 8, residual);
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(dest[1], 255);
  eReconInter(dest, 8, ref, residual);
  EXPECT_EQ(dest[1], 255);
}

}  // namespace
}  // namespace vp6enc

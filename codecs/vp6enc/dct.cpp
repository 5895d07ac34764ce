#include "vp6enc/dct.h"

#include <algorithm>

#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

// Forward products divide with truncation towards zero.
inline int32_t FMul(int32_t k, int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(k) * v) / 65536); }
// Inverse products shift arithmetically, as the decoder does.
inline int32_t IMul(int32_t k, int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(k) * v) >> 16); }

void Fdct1D(const int32_t* x, int32_t* y) {
  const int32_t s07 = x[0] + x[7], s12 = x[1] + x[2], s34 = x[3] + x[4], s56 = x[5] + x[6];
  const int32_t d07 = x[0] - x[7], d12 = x[1] - x[2], d34 = x[3] - x[4], d56 = x[5] - x[6];
  y[0] = FMul(xC4S4, s07 + s34 + s12 + s56);
  y[4] = FMul(xC4S4, s07 + s34 - s12 - s56);
  y[2] = FMul(xC6S2, d12 - d56) + FMul(xC2S6, s07 - s34);
  y[6] = FMul(xC6S2, s07 - s34) - FMul(xC2S6, d12 - d56);
  const int32_t u = FMul(xC4S4, s12 - s56);
  const int32_t w = FMul(xC4S4, d12 + d56);
  const int32_t P = d07 + u, R = d07 - u, Qv = -(d34 + w), S = d34 - w;
  y[1] = FMul(xC1S7, P) - FMul(xC7S1, Qv);
  y[7] = FMul(xC7S1, P) + FMul(xC1S7, Qv);
  y[3] = FMul(xC3S5, R) - FMul(xC5S3, S);
  y[5] = FMul(xC5S3, R) + FMul(xC3S5, S);
}

void Idct1D(const int32_t* x, int32_t* out) {
  const int32_t A = IMul(xC1S7, x[1]) + IMul(xC7S1, x[7]);
  const int32_t B = IMul(xC7S1, x[1]) - IMul(xC1S7, x[7]);
  const int32_t C = IMul(xC3S5, x[3]) + IMul(xC5S3, x[5]);
  const int32_t D = IMul(xC3S5, x[5]) - IMul(xC5S3, x[3]);
  const int32_t Ad = IMul(xC4S4, A - C);
  const int32_t Bd = IMul(xC4S4, B - D);
  const int32_t Cd = A + C;
  const int32_t Dd = B + D;
  const int32_t E = IMul(xC4S4, x[0] + x[4]);
  const int32_t F = IMul(xC4S4, x[0] - x[4]);
  const int32_t G = IMul(xC2S6, x[2]) + IMul(xC6S2, x[6]);
  const int32_t H = IMul(xC6S2, x[2]) - IMul(xC2S6, x[6]);
  const int32_t Ed = E - G, Gd = E + G, Add = F + Ad, Hd = Bd + H, Bdd = Bd - H, Fd = F - Ad;
  out[0] = Gd + Cd;
  out[1] = Add + Hd;
  out[2] = Add - Hd;
  out[3] = Ed + Dd;
  out[4] = Ed - Dd;
  out[5] = Fd + Bdd;
  out[6] = Fd - Bdd;
  out[7] = Gd - Cd;
}

int16_t ClampToCoefficient(int32_t v) {
  // The token alphabet covers -2048..2046.
  if (v < -2048) return -2048;
  if (v > 2046) return 2046;
  return static_cast<int16_t>(v);
}

int32_t QuantizeDc(const Quantizer* qz, int32_t dc, bool* inBin) {
  *inBin = false;
  if (dc >= qz->dcZeroBin) return ((dc + qz->dcRounding) * qz->dcMultiplier) >> 16;
  if (dc <= -qz->dcZeroBin) return ((dc - qz->dcRounding) * qz->dcMultiplier + 65535) >> 16;
  *inBin = true;
  return 0;
}

template <bool kZigzagOut>
void Quantize(const Quantizer* qz, const int16_t* coefficients, int16_t* out, int blockIndex, uint16_t* zeroCounts) {
  const int32_t acRounding = blockIndex < 4 ? qz->lumaAcRounding : qz->chromaAcRounding;
  bool inBin;
  out[0] = ClampToCoefficient(QuantizeDc(qz, coefficients[0], &inBin));
  int n = inBin ? 1 : 0;
  for (int i = 1; i < 64; ++i) {
    const int raster = dequant_index[i];
    const int32_t x = coefficients[raster];
    const int32_t threshold = qz->zeroRunZeroBin[n];
    int32_t value = 0;
    if (x >= threshold) {
      const int32_t product = (x + acRounding) * qz->acMultiplier;
      value = product >> 16;
      n = 0;
      if (zeroCounts && product >= 0 && product <= 65535) ++zeroCounts[raster];
    } else if (x <= -threshold) {
      const int32_t product = (x - acRounding) * qz->acMultiplier + 65535;
      value = product >> 16;
      n = 0;
      if (zeroCounts && product >= 0 && product <= 65535) ++zeroCounts[raster];
    } else {
      if (zeroCounts) ++zeroCounts[raster];
      if (n < 63) ++n;
    }
    out[kZigzagOut ? i : raster] = ClampToCoefficient(value);
  }
}

}  // namespace

void VP6_init_quantizer(Quantizer* qz, int q) {
  qz->dcMultiplier = static_cast<int32_t>(65536.0 / (4 * VP6_DcQuant[q]) + 0.5);
  qz->acMultiplier = static_cast<int32_t>(65536.0 / (4 * VP6_QThreshTable[q]) + 0.5);
  qz->dcRounding = VP6_DcRTable[q];
  qz->lumaAcRounding = VP6_RTable[q];
  qz->chromaDcRounding = VP6_UvDcRTable[q];
  qz->chromaAcRounding = VP6_RTable[q];
  qz->dcZeroBin = VP6_DcZBinTable[q];
  qz->acZeroBin = VP6_ZBinTable[q];
  for (int n = 0; n < 64; ++n) {
    qz->zeroRunExtra[n] = (4 * VP6_QThreshTable[q] * VP6_ZlrZbinCorrection[n]) / 100;
    qz->zeroRunZeroBin[n] = qz->acZeroBin + qz->zeroRunExtra[n];
  }
  qz->smallestZeroBin = qz->zeroRunZeroBin[0];
  for (int n = 1; n < 64; ++n) qz->smallestZeroBin = std::min(qz->smallestZeroBin, qz->zeroRunZeroBin[n]);
  for (int i = 0; i < 8; ++i) {
    qz->rounding16[i] = static_cast<int16_t>(qz->lumaAcRounding);
    qz->multiplier16[i] = static_cast<int16_t>(qz->acMultiplier);
  }
}

void VP6_init_dequantizer(Quantizer* qz, int q) {
  qz->dequant[0] = static_cast<int16_t>(4 * VP6_DcQuant[q]);
  for (int i = 1; i < 64; ++i) {
    qz->dequant[i] = static_cast<int16_t>(4 * VP6_QThreshTable[q]);
  }
}

void VP6_UpdateQC(Quantizer* qz) {
  if (qz->q < 0) qz->q = 0;
  if (qz->q > 63) qz->q = 63;
  if (qz->q != qz->builtQ) {
    qz->builtQ = qz->q;
    VP6_init_quantizer(qz, qz->q);
    VP6_init_dequantizer(qz, qz->q);
  }
}

void fdct_short_C_orig(const int16_t* input, int16_t* output) {
  int32_t rows[64];
  for (int r = 0; r < 8; ++r) {
    int32_t x[8];
    for (int c = 0; c < 8; ++c) x[c] = input[r * 8 + c];
    Fdct1D(x, rows + r * 8);
  }
  for (int c = 0; c < 8; ++c) {
    int32_t x[8], y[8];
    for (int r = 0; r < 8; ++r) x[r] = rows[r * 8 + c];
    Fdct1D(x, y);
    for (int r = 0; r < 8; ++r) output[r * 8 + c] = static_cast<int16_t>(y[r]);
  }
}

void fdct_short_C(int16_t* residual, int16_t* coefficients) {
  for (int i = 0; i < 64; ++i) {
    residual[i] = static_cast<int16_t>(residual[i] * 2);
  }
  fdct_short_C_orig(residual, coefficients);
  for (int i = 0; i < 64; ++i) {
    const int16_t v = coefficients[i];
    coefficients[i] = static_cast<int16_t>(v < 0 ? (v + 1) >> 1 : v >> 1);
  }
}

void VP6_quantize_c(const Quantizer* qz, const int16_t* coefficients, int16_t* quantized, int blockIndex,
                    uint16_t* zeroCounts) {
  Quantize<true>(qz, coefficients, quantized, blockIndex, zeroCounts);
}

int16_t VP6_quantize_dc(const Quantizer* qz, int32_t dc) {
  bool inBin;
  return ClampToCoefficient(QuantizeDc(qz, dc, &inBin));
}

void VP6_quantize_RD_c(const Quantizer* qz, const int16_t* coefficients, int16_t* quantized, int blockIndex) {
  Quantize<false>(qz, coefficients, quantized, blockIndex, nullptr);
}

void dequant_slow(const int16_t* table, const int16_t* q, int32_t* out) {
  out[0] = q[0] * table[0];
  for (int i = 1; i < 64; ++i) out[dequant_index[i]] = q[i] * table[1];
}

void dequant_slow10(const int16_t* table, const int16_t* q, int32_t* out) {
  for (int i = 0; i < 64; ++i) out[i] = 0;
  out[0] = q[0] * table[0];
  for (int i = 1; i < 10; ++i) out[dequant_index[i]] = q[i] * table[1];
}

namespace {

void IdctFromDequantised(const int32_t* in, int16_t* out, int rows) {
  int32_t mid[64] = {};
  for (int r = 0; r < rows; ++r) {
    const int32_t* x = in + r * 8;
    bool any = false;
    for (int c = 0; c < 8; ++c) any |= x[c] != 0;
    if (!any) continue;
    int32_t y[8];
    Idct1D(x, y);
    for (int c = 0; c < 8; ++c) mid[r * 8 + c] = static_cast<int16_t>(y[c]);
  }
  for (int c = 0; c < 8; ++c) {
    int32_t x[8];
    bool any = false;
    for (int r = 0; r < 8; ++r) {
      x[r] = mid[r * 8 + c];
      any |= x[r] != 0;
    }
    if (!any) {
      for (int r = 0; r < 8; ++r) out[r * 8 + c] = 0;
      continue;
    }
    int32_t y[8];
    Idct1D(x, y);
    for (int r = 0; r < 8; ++r) out[r * 8 + c] = static_cast<int16_t>((y[r] + 8) >> 4);
  }
}

}  // namespace

void IDctSlow(const int16_t* q, const int16_t* table, int16_t* out) {
  int32_t in[64];
  dequant_slow(table, q, in);
  for (int i = 0; i < 64; ++i) in[i] = static_cast<int16_t>(in[i]);
  IdctFromDequantised(in, out, 8);
}

void IDct10(const int16_t* q, const int16_t* table, int16_t* out) {
  int32_t in[64];
  dequant_slow10(table, q, in);
  for (int i = 0; i < 64; ++i) in[i] = static_cast<int16_t>(in[i]);
  IdctFromDequantised(in, out, 4);
}

void IDct1(const int16_t* q, const int16_t* table, int16_t* out) {
  const int16_t v = static_cast<int16_t>((q[0] * table[0] + 15) >> 5);
  for (int i = 0; i < 64; ++i) out[i] = v;
}

IdctFunction idctc[65];

void UnpackBlockEnc_C(const uint8_t* pixels, int stride, int16_t* out) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) out[r * 8 + c] = pixels[r * stride + c];
  }
}

}  // namespace vp6enc

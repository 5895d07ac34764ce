#include "vp6enc/predict.h"

#include <cstdlib>
#include <cstring>

#include "vp6enc/dct.h"
#include "vp6enc/machinespecific.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void EdgeFilter(uint8_t* b, uint8_t* c, int a, int d, int limit) {
  int v = (a - d + 3 * (*c - *b) + 4) >> 3;
  const int m = std::abs(v);
  if (m >= 2 * limit) {
    v = 0;
  } else if (m >= limit) {
    v = v < 0 ? -(2 * limit - m) : 2 * limit - m;
  }
  // |v| stays below twice the largest limit, inside the clamp table's range.
  *b = LimitVal_VP6[kLimitValOffset + *b + v];
  *c = LimitVal_VP6[kLimitValOffset + *c - v];
}

}  // namespace

uint8_t* BlockPlane(const YV12_BUFFER_CONFIG* frame, int blockIndex) {
  return blockIndex < 4 ? frame->y_buffer : (blockIndex == 4 ? frame->u_buffer : frame->v_buffer);
}

void VP6_FilteringHoriz_12_C(int limit, uint8_t* position, int lineLength) {
  for (int line = 0; line < 12; ++line) {
    uint8_t* p = position + line * lineLength;
    EdgeFilter(p - 1, p, p[-2], p[1], limit);
  }
}

void VP6_FilteringVert_12_C(int limit, uint8_t* position, int lineLength) {
  for (int col = 0; col < 12; ++col) {
    uint8_t* p = position + col;
    EdgeFilter(p - lineLength, p, p[-2 * lineLength], p[lineLength], limit);
  }
}

uint8_t* VP6_PredictFiltered_C(const uint8_t* position, int lineLength, int xi, int yi, int q, uint8_t* temp) {
  const uint8_t* origin = position + (yi - 2) * lineLength + (xi - 2);
  for (int line = 0; line < 12; ++line) {
    std::memcpy(temp + line * 16, origin + line * lineLength, 12);
  }
  const int limit = VP6_LoopFilterLimitValues[q];
  if (xi & 7) {
    VP6_FilteringHoriz_12(limit, temp + 2 + ((-xi) & 7), 16);
  }
  if (yi & 7) {
    VP6_FilteringVert_12(limit, temp + 16 * (2 + ((-yi) & 7)), 16);
  }
  return temp + 2 * 16 + 2;
}

uint32_t Var16Point(const uint8_t* pixels, int lineLength) {
  uint32_t sum = 0, squares = 0;
  for (int r = 0; r < 8; r += 2) {
    for (int c = 0; c < 8; c += 2) {
      const uint32_t v = pixels[r * lineLength + c];
      sum += v;
      squares += v * v;
    }
  }
  return (16 * squares - sum * sum) >> 8;
}

namespace {

template <typename Out>
void FilterTwoDimensional(const uint8_t* p, Out* out, int L, int fx, int fy, int fourTap, int selection) {
  if (fourTap) {
    const int16_t* tx = BicubicFilterSet[selection][fx];
    const int16_t* ty = BicubicFilterSet[selection][fy];
    int32_t mid[11 * 8];
    for (int r = 0; r < 11; ++r) {
      const uint8_t* s = p + (r - 1) * L;
      for (int c = 0; c < 8; ++c) {
        const int v = tx[0] * s[c - 1] + tx[1] * s[c] + tx[2] * s[c + 1] + tx[3] * s[c + 2];
        mid[r * 8 + c] = Clamp255((v + 64) >> 7);
      }
    }
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        const int32_t* m = mid + (r + 1) * 8 + c;
        const int v = ty[0] * m[-8] + ty[1] * m[0] + ty[2] * m[8] + ty[3] * m[16];
        out[r * 8 + c] = Clamp255((v + 64) >> 7);
      }
    }
  } else {
    const int16_t* tx = BilinearFilters[fx];
    const int16_t* ty = BilinearFilters[fy];
    int32_t mid[9 * 8];
    for (int r = 0; r < 9; ++r) {
      const uint8_t* s = p + r * L;
      for (int c = 0; c < 8; ++c) mid[r * 8 + c] = (tx[0] * s[c] + tx[1] * s[c + 1] + 64) >> 7;
    }
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) out[r * 8 + c] = static_cast<Out>((ty[0] * mid[r * 8 + c] + ty[1] * mid[(r + 1) * 8 + c] + 64) >> 7);
    }
  }
}

template <typename Out>
void FilterOneDimensional(const uint8_t* p, Out* out, int L, int step, int f, int fourTap, int selection) {
  if (fourTap) {
    const int16_t* t = BicubicFilterSet[selection][f];
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        const uint8_t* s = p + r * L + c;
        const int v = t[0] * s[-step] + t[1] * s[0] + t[2] * s[step] + t[3] * s[2 * step];
        out[r * 8 + c] = Clamp255((v + 64) >> 7);
      }
    }
  } else {
    const int16_t* t = BilinearFilters[f];
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        const uint8_t* s = p + r * L + c;
        out[r * 8 + c] = static_cast<Out>((t[0] * s[0] + t[1] * s[step] + 64) >> 7);
      }
    }
  }
}

template <typename Out>
void FiltPredicted(const uint8_t* p1, const uint8_t* p2, Out* out, int L, int fx, int fy, int fourTap, int selection) {
  const uint8_t* p = p1 < p2 ? p1 : p2;
  const long D = p2 > p1 ? p2 - p1 : p1 - p2;
  if (D == 1) {
    FilterOneDimensional(p, out, L, 1, fx, fourTap, selection);
  } else if (D == L) {
    FilterOneDimensional(p, out, L, L, fy, fourTap, selection);
  } else if (D == L + 1) {
    FilterTwoDimensional(p, out, L, fx, fy, fourTap, selection);
  } else if (D == L - 1) {
    FilterTwoDimensional(p - 1, out, L, fx, fy, fourTap, selection);
  }
}

}  // namespace

void FilterBlock1dBil_8(const uint8_t* p, uint8_t* out, int lineLength, int step, int f) {
  FilterOneDimensional(p, out, lineLength, step, f, 0, 0);
}

void FilterBlock2dBil_8(const uint8_t* p, uint8_t* out, int lineLength, int fx, int fy) {
  FilterTwoDimensional(p, out, lineLength, fx, fy, 0, 0);
}

void FiltPredictedBlock_C(const uint8_t* p1, const uint8_t* p2, int16_t* out, int L, int fx, int fy, int fourTap,
                          int selection) {
  FiltPredicted(p1, p2, out, L, fx, fy, fourTap, selection);
}

void FilterBlockBil_8_C(const uint8_t* p1, const uint8_t* p2, uint8_t* out, int L, int fx, int fy) {
  const uint8_t* p = p1 < p2 ? p1 : p2;
  const long D = p2 > p1 ? p2 - p1 : p1 - p2;
  if (D == 1) {
    FilterBlock1dBil_8(p, out, L, 1, fx);
  } else if (D == L) {
    FilterBlock1dBil_8(p, out, L, L, fy);
  } else if (D == L + 1) {
    FilterBlock2dBil_8(p, out, L, fx, fy);
  } else if (D == L - 1) {
    FilterBlock2dBil_8(p - 1, out, L, fx, fy);
  }
}

namespace {

// `loopFiltered`: the frame's loop filter is on, its prediction areas crossing a block edge of
// the reference are filtered and luma may take the four-tap filters.
template <bool loopFiltered>
void PredictFilteredBlock(const CompressorInstance* cpi, const BlockInfo* block, int b,
                          const YV12_BUFFER_CONFIG* reference, int16_t* out) {
  const int x = block->mv.x, y = block->mv.y;
  const int mask = block->fractionMask, shift = block->shift;
  const int xi = VectorInteger(x, mask, shift), yi = VectorInteger(y, mask, shift);
  int fx = x & mask, fy = y & mask;
  const uint8_t* position = BlockPlane(reference, b) + block->refOffset;
  uint8_t temp[12 * 16];
  const uint8_t* p1;
  int L;
  // Without a block edge inside the area the loop-filtered copy equals the reference itself.
  if (loopFiltered && ((xi & 7) || (yi & 7))) {
    p1 = VP6_PredictFiltered(position, block->refStride, xi, yi, cpi->quantizer->q, temp);
    L = 16;
  } else {
    p1 = position + yi * block->refStride + xi;
    L = block->refStride;
  }
  const uint8_t* p2 = p1 + (fx ? (x < 1 ? -1 : 1) : 0) + (fy ? (y < 1 ? -L : L) : 0);
  if (p2 == p1) {
    // No fraction: the prediction is the reference block itself (also without the loop filter,
    // as the decoder does; filtering a zero distance would write nothing).
    UnpackBlockEnc(p1, L, out);
    return;
  }
  if (b >= 4) {
    FiltPredictedBlock(p1, p2, out, L, fx, fy, 0, 0);
    return;
  }
  fx *= 2;
  fy *= 2;
  int fourTap = 0;
  if (loopFiltered && cpi->profile != 0) {
    if (cpi->filterMode == 2) {
      const int t = cpi->vectorLengthCode;
      if (t != 0 && (std::abs(x) > (4 << (t - 1)) || std::abs(y) > (4 << (t - 1)))) {
        fourTap = 0;
      } else if (cpi->varianceThreshold == 0) {
        fourTap = 1;
      } else {
        fourTap = Var16Point(p1, L) >= static_cast<uint32_t>(cpi->varianceThreshold);
      }
    } else {
      fourTap = cpi->filterMode == 1;
    }
  }
  FiltPredictedBlock(p1, p2, out, L, fx, fy, fourTap, cpi->filterSelection);
}

}  // namespace

void VP6_PredictFilteredBlock_c(const CompressorInstance* cpi, const BlockInfo* block, int b,
                                const YV12_BUFFER_CONFIG* reference, int16_t* out) {
  PredictFilteredBlock<true>(cpi, block, b, reference, out);
}

void VP6_PredictFilteredBlock_60_c(const CompressorInstance* cpi, const BlockInfo* block, int b,
                                   const YV12_BUFFER_CONFIG* reference, int16_t* out) {
  PredictFilteredBlock<false>(cpi, block, b, reference, out);
}

void setPredictFilteredBlockFunc(CompressorInstance* cpi) {
  cpi->predictFilteredBlock = cpi->loopFilterMode != 0 ? VP6_PredictFilteredBlock_c : VP6_PredictFilteredBlock_60_c;
}

void VP6_PredictFilteredBlock(const CompressorInstance* cpi, const BlockInfo* block, int b,
                              const YV12_BUFFER_CONFIG* reference, int16_t* out) {
  cpi->predictFilteredBlock(cpi, block, b, reference, out);
}

void eReconIntra(uint8_t* dest, int stride, const int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) dest[r * stride + c] = Clamp255(residual[r * 8 + c] + 128);
  }
}

void eReconInter(uint8_t* dest, int stride, const uint8_t* reference, const int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) dest[r * stride + c] = Clamp255(reference[r * stride + c] + residual[r * 8 + c]);
  }
}

void ReconPredictedBlock_C(uint8_t* dest, int stride, const int16_t* prediction, const int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) dest[r * stride + c] = Clamp255(prediction[r * 8 + c] + residual[r * 8 + c]);
  }
}

void eReconPredicted(CompressorInstance* cpi, uint8_t* dest, const uint8_t* reference, const int16_t* residual,
                     int stride, int b) {
  (void)reference;
  if (cpi->predictionValid & (1 << b)) {
    // The residual was taken against this very prediction.
    ReconPredictedBlock(dest, stride, cpi->prediction[b], residual);
    return;
  }
  const YV12_BUFFER_CONFIG* frame = VP6_Mode2Frame[cpi->macroBlockMode] == 2 ? cpi->goldenFrame : cpi->lastFrame;
  int16_t prediction[64];
  VP6_PredictFilteredBlock(cpi, &cpi->blocks[b], b, frame, prediction);
  ReconPredictedBlock(dest, stride, prediction, residual);
}

namespace {

void ReconInterEntry(CompressorInstance*, uint8_t* dest, const uint8_t* reference, const int16_t* residual, int stride,
                     int) {
  ReconInterBlock(dest, stride, reference, residual);
}

void ReconIntraEntry(CompressorInstance*, uint8_t* dest, const uint8_t*, const int16_t* residual, int stride, int) {
  ReconIntraBlock(dest, stride, residual);
}

}  // namespace

const ReconFunction eReconFunc[10] = {ReconInterEntry, ReconIntraEntry, eReconPredicted, eReconPredicted,
                                      eReconPredicted, ReconInterEntry, eReconPredicted, eReconPredicted,
                                      eReconPredicted, eReconPredicted};

namespace {

// Where block `b` of a macroblock of `mode` goes in the new frame, and its co-located block in
// the mode's reference (golden for the golden modes, else the previous frame).
struct ReconTarget {
  uint8_t* dest;
  const uint8_t* reference;
};

ReconTarget ReconTargetOf(CompressorInstance* cpi, int b, int mode) {
  const BlockInfo* block = &cpi->blocks[b];
  const YV12_BUFFER_CONFIG* reference = VP6_Mode2Frame[mode] == 2 ? cpi->goldenFrame : cpi->lastFrame;
  cpi->macroBlockMode = mode;
  return {BlockPlane(cpi->newFrame, b) + block->refOffset, BlockPlane(reference, b) + block->refOffset};
}

}  // namespace

void VP6_eReconstructBlock(CompressorInstance* cpi, int b, int mode) {
  const BlockInfo* block = &cpi->blocks[b];
  const ReconTarget to = ReconTargetOf(cpi, b, mode);
  eReconFunc[mode](cpi, to.dest, to.reference, block->reconResidual, block->refStride, b);
}

void eReconIntra_P(CompressorInstance*, const KeptMacroBlock*, uint8_t* dest, const uint8_t*, const int16_t* residual,
                   int stride, int) {
  ReconIntraBlock(dest, stride, residual);
}

void eReconInter_P(CompressorInstance*, const KeptMacroBlock*, uint8_t* dest, const uint8_t* reference,
                   const int16_t* residual, int stride, int) {
  ReconInterBlock(dest, stride, reference, residual);
}

void eReconPredicted_P(CompressorInstance* band, const KeptMacroBlock* slot, uint8_t* dest, const uint8_t* reference,
                       const int16_t* residual, int stride, int b) {
  if (slot->predictionMask & (1 << b)) {
    // The residual was taken against this very prediction.
    ReconPredictedBlock(dest, stride, slot->prediction[b], residual);
    return;
  }
  eReconPredicted(band, dest, reference, residual, stride, b);
}

const ReconBandFunction eReconFunc_P[10] = {eReconInter_P,     eReconIntra_P,     eReconPredicted_P, eReconPredicted_P,
                                            eReconPredicted_P, eReconInter_P,     eReconPredicted_P, eReconPredicted_P,
                                            eReconPredicted_P, eReconPredicted_P};

void VP6_eReconstructBlock_P(CompressorInstance* band, const KeptMacroBlock* slot, int b, int mode) {
  const BlockInfo* block = &band->blocks[b];
  const ReconTarget to = ReconTargetOf(band, b, mode);
  eReconFunc_P[mode](band, slot, to.dest, to.reference, block->reconResidual, block->refStride, b);
}

}  // namespace vp6enc

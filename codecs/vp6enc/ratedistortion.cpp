#include "vp6enc/ratedistortion.h"

#include <algorithm>
#include <cstring>

#include "vp6enc/dct.h"
#include "vp6enc/machinespecific.h"
#include "vp6enc/mbloop.h"
#include "vp6enc/modecoding.h"
#include "vp6enc/modedecision.h"
#include "vp6enc/motionsearch.h"
#include "vp6enc/tokens.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

struct SavedContext {
  BlockInfo blocks[6];
  BlockContext above[4];
  BlockContext left[4];
  int16_t lastDc[3][3];
};

struct StoredContext {
  BlockContext above;
  BlockContext left;
  int16_t dc;
  uint8_t kind;
};

struct RdState {
  uint8_t rasterScan[64];
  StoredContext store[10][6];
};

BlockContext* AboveSlot(CompressorInstance* cpi, int col, int slot) {
  // Slots: luma columns 0 and 1 of the macroblock, then U, then V.
  return slot < 2 ? AboveContext(cpi, slot, col) : AboveContext(cpi, slot + 2, col);
}

void RdSaveMbContext(CompressorInstance* cpi, int col, SavedContext* saved) {
  std::memcpy(saved->blocks, cpi->blocks, sizeof(saved->blocks));
  for (int s = 0; s < 4; ++s) saved->above[s] = *AboveSlot(cpi, col, s);
  std::memcpy(saved->left, cpi->left, sizeof(saved->left));
  std::memcpy(saved->lastDc, cpi->lastDc, sizeof(saved->lastDc));
}

void RdRestoresMbContext(CompressorInstance* cpi, int col, const SavedContext& saved) {
  std::memcpy(cpi->blocks, saved.blocks, sizeof(saved.blocks));
  for (int s = 0; s < 4; ++s) *AboveSlot(cpi, col, s) = saved.above[s];
  std::memcpy(cpi->left, saved.left, sizeof(saved.left));
  std::memcpy(cpi->lastDc, saved.lastDc, sizeof(saved.lastDc));
}

int Weight(const CompressorInstance* cpi) {
  const int q = cpi->quantizer->q;
  const int64_t product = int64_t{RateMultCorrection[std::clamp(cpi->newVectorShare, 0, 11)]} * RateMult[q];
  return product < 128 ? 1 : static_cast<int>(product >> 7);
}

uint64_t Cost(const CompressorInstance* cpi, uint64_t distortion, int64_t rate) {
  const int q = cpi->quantizer->q;
  return distortion + static_cast<uint64_t>(std::max<int64_t>(0, rate)) * Weight(cpi) / RateDiv[q];
}

int64_t TokenizeFrag_RD(const CompressorInstance* cpi, const RdState& rd, const int16_t* q, int plane) {
  const ValueToken& dcToken = DctValueToken(q[0]);
  int64_t rate = cpi->dcCost[plane][dcToken.type] + 64 * ExtraBitLengths_VP6[dcToken.type];
  int context = VP6_PrevTokenIndex[dcToken.type];
  int run = 0, runStart = 0;
  int position = 1;
  for (; position < 64; ++position) {
    const int value = q[rd.rasterScan[position]];
    if (value == 0) {
      if (run++ == 0) runStart = position;
      continue;
    }
    if (run > 0) {
      rate += cpi->acCost[context][plane][VP6_CoeffToBand[runStart]][ZERO_TOKEN];
      rate += cpi->runCost[runStart > 5 ? 1 : 0][std::min(run, 63)];
      context = 0;
      run = 0;
    }
    const ValueToken& t = DctValueToken(value);
    rate += cpi->acCost[context][plane][VP6_CoeffToBand[position]][t.type] + 64 * ExtraBitLengths_VP6[t.type];
    context = VP6_PrevTokenIndex[t.type];
  }
  if (run > 0) {
    rate += cpi->acCost[context][plane][VP6_CoeffToBand[runStart]][DCT_EOB_TOKEN];
  }
  return rate;
}


// Trial-encodes block `b` for `mode` (a block mode for four-vector trials); updates the contexts.
void EncodeBlock_RD(CompressorInstance* cpi, const RdState& rd, int b, int mode, int kind, int col, int64_t* rate,
                    uint64_t* distortion) {
  BlockInfo* block = &cpi->blocks[b];
  const Quantizer* qz = cpi->quantizer;
  block->above = AboveContext(cpi, b, col);
  PredictBlock(cpi, b, mode);
  fdct_short(block->residual, block->dct);
  const int predictor = PredictDCE(cpi, b, kind, block->dct);
  int16_t q[64];
  VP6_quantize_RD(qz, block->dct, q, b);
  *rate += TokenizeFrag_RD(cpi, rd, q, b < 4 ? 0 : 1);
  *distortion += GetQuantizedCoeffsMSE_RD(q, block->dct, qz->dequant);
  BlockContext* above = block->above;
  BlockContext* left = LeftContext(cpi, b);
  const int16_t dc = static_cast<int16_t>(q[0] + predictor);
  above->nonzero = left->nonzero = q[0] != 0;
  above->kind = left->kind = static_cast<uint8_t>(kind);
  above->dc = left->dc = dc;
  block->lastDc[kind] = dc;
}

void EncodeMacroBlock_RD(CompressorInstance* cpi, RdState* rd, int row, int col, int64_t* rate,
                         uint64_t* distortion) {
  SavedContext saved;
  RdSaveMbContext(cpi, col, &saved);
  *rate = 0;
  *distortion = 0;
  const MacroBlockInfo& info = cpi->mbInfo[row * cpi->gridCols + col];
  const int mode = MbMode(info);
  UnpackBlockVectors(cpi, info, mode);
  const int kind = VP6_Mode2Frame[mode];
  for (int b = 0; b < 6; ++b) {
    EncodeBlock_RD(cpi, *rd, b, mode, kind, col, rate, distortion);
    StoredContext& s = rd->store[mode][b];
    s.above = *cpi->blocks[b].above;
    s.left = *LeftContext(cpi, b);
    s.dc = s.above.dc;
    s.kind = static_cast<uint8_t>(kind);
  }
  RdRestoresMbContext(cpi, col, saved);
}

struct RdBest {
  uint64_t J;
  int64_t R;
  uint64_t D;
  uint32_t error;
  int mode;
  MotionVector vector;
};

bool Accept(const RdBest& best, uint64_t J, uint64_t errorValue, uint64_t D) {
  return J < best.J || (errorValue < best.error / 2 && D < best.D / 2);
}

void PickMacroBlockMode_RD(CompressorInstance* cpi, RdState* rd, int row, int col) {
  const int q = cpi->quantizer->q;
  const int mb = row * cpi->gridCols + col;
  SetBlockOffsets(cpi, row, col);
  NearVectors& nv = cpi->nearVectors;
  FindAndKeepNearVectors(cpi, row, col, &nv);
  const uint32_t I = GetMBIntraError(cpi);
  const uint32_t intraScore = ClampScore(I / 256);
  cpi->intraScoreSum += intraScore;
  const uint32_t T = I + modeCost(cpi, row, col, ModeIntra) * cpi->epb;
  RdBest best{};
  best.error = (T / 128) * IntraFactors[q] + cpi->intraThreshold / (cpi->previousMode == ModeIntra ? 2 : 1);
  best.mode = ModeIntra;
  SetMBMotionVectorsAndMode(cpi, mb, ModeIntra, MotionVector{0, 0});
  {
    int64_t r;
    uint64_t d;
    EncodeMacroBlock_RD(cpi, rd, row, col, &r, &d);
    best.R = modeCost(cpi, row, col, ModeIntra) + r;
    best.D = d;
    best.J = Cost(cpi, d, best.R);
  }
  uint32_t zeroErrors[4] = {}, nearestErrors[4] = {}, nearErrors[4] = {};
  auto PickBetterMBMode_RD = [&](int mode, MotionVector v, const YV12_BUFFER_CONFIG* reference, uint32_t* perBlock) {
    const uint32_t e = modeCost(cpi, row, col, mode);
    const uint32_t g = GetMBInterError(cpi, reference, v, perBlock);
    SetMBMotionVectorsAndMode(cpi, mb, mode, v);
    int64_t r;
    uint64_t d;
    EncodeMacroBlock_RD(cpi, rd, row, col, &r, &d);
    const int64_t rate = e + r;
    const uint64_t J = Cost(cpi, d, rate);
    const uint64_t errorValue = uint64_t{e} * cpi->epb + g;
    if (Accept(best, J, errorValue, d)) {
      best = RdBest{J, rate, d, static_cast<uint32_t>(std::min<uint64_t>(errorValue, UINT32_MAX)), mode, v};
    }
  };
  if (!cpi->RecoveryFrame) {
    PickBetterMBMode_RD(ModeInterZeroLast, MotionVector{0, 0}, cpi->lastFrame, zeroErrors);
    if (PackVector(nv.nearest[1]) != 0) PickBetterMBMode_RD(ModeInterNearestLast, nv.nearest[1], cpi->lastFrame, nearestErrors);
    if (PackVector(nv.nearVec[1]) != 0) PickBetterMBMode_RD(ModeInterNearLast, nv.nearVec[1], cpi->lastFrame, nearErrors);
  }
  PickBetterMBMode_RD(ModeInterZeroGolden, MotionVector{0, 0}, cpi->goldenFrame, nullptr);
  if (PackVector(nv.nearest[2]) != 0) PickBetterMBMode_RD(ModeInterNearestGolden, nv.nearest[2], cpi->goldenFrame, nullptr);
  if (PackVector(nv.nearVec[2]) != 0) PickBetterMBMode_RD(ModeInterNearGolden, nv.nearVec[2], cpi->goldenFrame, nullptr);
  ++cpi->errorHistogram[std::min<uint32_t>(best.error / 131072, 127)];
  const int share = std::clamp(cpi->newVectorShare, 0, 10);
  auto PickBetterMBModeAndMV_RD = [&](int mode, const YV12_BUFFER_CONFIG* reference, bool exhaustive) {
    const uint32_t cost = modeCost(cpi, row, col, mode);
    MotionVector v;
    const uint32_t g = SearchMacroblockVector(cpi, mode, reference, exhaustive, best.error, &v);
    const uint32_t bits = VectorBits(cpi, v, mode == ModeInterNewGolden ? 2 : 1);
    SetMBMotionVectorsAndMode(cpi, mb, mode, v);
    int64_t r;
    uint64_t d;
    EncodeMacroBlock_RD(cpi, rd, row, col, &r, &d);
    const int64_t rate = bits + cost + r - RdMvCostCorrection[share];
    const uint64_t errorValue = g + uint64_t{bits} * (g / 8192 + cpi->mvEpb) + uint64_t{cost} * cpi->epb;
    const uint64_t J = Cost(cpi, d, rate);
    if (Accept(best, J, errorValue, d)) {
      best = RdBest{J, rate, d, static_cast<uint32_t>(std::min<uint64_t>(errorValue, UINT32_MAX)), mode, v};
    }
  };
  if (!cpi->RecoveryFrame && best.error > cpi->newVectorThreshold) PickBetterMBModeAndMV_RD(ModeInterNewLast, cpi->lastFrame, true);
  if (best.error > cpi->goldenNewVectorThreshold) PickBetterMBModeAndMV_RD(ModeInterNewGolden, cpi->goldenFrame, false);

  int blockModes[4] = {0, 0, 0, 0};
  MotionVector blockVectors[4] = {};
  const uint64_t fourCost = uint64_t{modeCost(cpi, row, col, ModeInterFourMv)} * cpi->epb;
  if (!cpi->RecoveryFrame && fourCost + cpi->fourModeImprovement < best.error) {
    // The per-block errors of the fixed vectors (also measured when a recovery frame skipped them).
    GetMBInterError(cpi, cpi->lastFrame, MotionVector{0, 0}, zeroErrors);
    if (PackVector(nv.nearest[1]) != 0) GetMBInterError(cpi, cpi->lastFrame, nv.nearest[1], nearestErrors);
    if (PackVector(nv.nearVec[1]) != 0) GetMBInterError(cpi, cpi->lastFrame, nv.nearVec[1], nearErrors);
    uint64_t F = fourCost;
    const uint64_t base = static_cast<uint64_t>(cpi->epb) * 128;
    for (int b = 0; b < 4; ++b) {
      uint64_t Jb = kNoLimit, Db = kNoLimit;
      blockModes[b] = ModeInterZeroLast;
      blockVectors[b] = MotionVector{0, 0};
      auto PickBetterBMode_RD = [&](int blockMode, MotionVector v, uint32_t blockError, bool searched, uint32_t bits) {
        SavedContext saved;
        RdSaveMbContext(cpi, col, &saved);
        cpi->blocks[b].mv = v;
        int64_t r = 0;
        uint64_t d = 0;
        EncodeBlock_RD(cpi, *rd, b, blockMode, 1, col, &r, &d);
        RdRestoresMbContext(cpi, col, saved);
        const int64_t rate = r + 128 + bits;
        const uint64_t J = Cost(cpi, d, rate);
        const uint64_t e = base + blockError;
        const bool better = searched ? (e + uint64_t{bits} * (e / 8192 + cpi->mvEpb) < Db / 2 || J < Jb)
                                     : (J < Jb || e < Db / 2);
        if (better) {
          Jb = J;
          Db = d;
          blockModes[b] = blockMode;
          blockVectors[b] = v;
        }
      };
      PickBetterBMode_RD(ModeInterZeroLast, MotionVector{0, 0}, zeroErrors[b], false, 0);
      if (PackVector(nv.nearest[1]) != 0) PickBetterBMode_RD(ModeInterNearestLast, nv.nearest[1], nearestErrors[b], false, 0);
      if (PackVector(nv.nearVec[1]) != 0) PickBetterBMode_RD(ModeInterNearLast, nv.nearVec[1], nearErrors[b], false, 0);
      MotionVector v{0, 0};
      const uint32_t error = Db > cpi->blockExhaustiveThreshold ? GetBMVExhaustiveSearch(cpi, cpi->lastFrame, &v, b)
                                                                 : GetBMVSearch(cpi, cpi->lastFrame, &v, b);
      PickBetterBMode_RD(ModeInterNewLast, v, error, true, VectorBits(cpi, v, 1));
      F += Db;
    }
    SetMBMotionVectorsAndMode(cpi, mb, ModeInterFourMv, blockVectors[3]);
    int64_t extra = 0;
    for (int b = 0; b < 4; ++b) {
      SetFragMotionVectorAndMode(cpi, mb, b, blockVectors[b], blockModes[b]);
      extra += 128 + (blockModes[b] == ModeInterNewLast ? VectorBits(cpi, blockVectors[b], 1) : 0);
    }
    int64_t r;
    uint64_t d;
    EncodeMacroBlock_RD(cpi, rd, row, col, &r, &d);
    const int64_t rate = modeCost(cpi, row, col, ModeInterFourMv) + r + extra;
    const uint64_t J = Cost(cpi, d, rate);
    if (J < best.J) {
      best = RdBest{J, rate, d, static_cast<uint32_t>(std::min<uint64_t>(F, UINT32_MAX)), ModeInterFourMv,
                    blockVectors[3]};
    }
  }
  if (best.mode != ModeInterFourMv) SetMBMotionVectorsAndMode(cpi, mb, best.mode, best.vector);
  RecordDecision(cpi, row, col, best.mode, best.vector, best.error, T, intraScore, blockModes, blockVectors);
  for (int b = 0; b < 6; ++b) {
    const StoredContext& s = rd->store[best.mode][b];
    BlockContext* above = AboveContext(cpi, b, col);
    BlockContext* left = LeftContext(cpi, b);
    *above = s.above;
    *left = s.left;
    cpi->blocks[b].lastDc[s.kind] = s.dc;
  }
}

}  // namespace

uint64_t GetQuantizedCoeffsMSE_RD_c(const int16_t* q, const int16_t* dct, const int16_t* dequant) {
  uint64_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const int64_t d = int64_t{q[i]} * (i == 0 ? dequant[0] : dequant[1]) - dct[i];
    sum += static_cast<uint64_t>(d * d);
  }
  return 4 * sum;
}

void PickLoop_RD(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum) {
  RdState rd;
  for (int i = 0; i < 64; ++i) rd.rasterScan[i] = dequant_index[cpi->scanOrder[i]];
  VP6_ResetAboveContext(cpi);
  for (int row = 3; row < cpi->mbRows + 3; ++row) {
    VP6_ResetLeftContext(cpi);
    for (int col = 3; col < cpi->mbCols + 3; ++col) {
      PickMacroBlockMode_RD(cpi, &rd, row, col);
    }
  }
  *interScoreSum = cpi->interScoreSum;
  *intraScoreSum = cpi->intraScoreSum;
}

}  // namespace vp6enc

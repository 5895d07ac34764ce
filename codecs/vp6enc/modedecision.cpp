#include "vp6enc/modedecision.h"

#include <algorithm>
#include <cstring>

#include "vp6enc/machinespecific.h"
#include "vp6enc/mbloop.h"
#include "vp6enc/modecoding.h"
#include "vp6enc/motionsearch.h"
#include "vp6enc/predict.h"
#include "vp6enc/ratedistortion.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

// Rows at the top of a band of the banded layout decided without neighbour vectors.
constexpr int kEmptyNeighbourRows = 4;

}  // namespace

namespace {

// Made once per macroblock: only `measured` starts cleared, as a mode's block errors are read
// only once it is set.
struct MbSearchState {
  uint32_t best = 0;
  int mode = 0;
  MotionVector vector{0, 0};
  uint32_t blockErrors[10][4];
  bool measured[10] = {};
};

void PickBetterMBMode(CompressorInstance* cpi, MbSearchState* st, int mode, MotionVector v, int row, int col,
                      const YV12_BUFFER_CONFIG* reference) {
  const uint32_t cost = modeCost(cpi, row, col, mode) * cpi->epb;
  if (st->best < cost) return;
  // The blocks' errors only add up, so the measurement stops once the mode cannot win; its
  // per-block errors then stay unmeasured for the four-vector choice.
  uint32_t error = 0;
  if (!GetMBInterErrorBelow(cpi, reference, v, cost, st->best, st->blockErrors[mode], &error)) return;
  st->measured[mode] = true;
  if (cost + error < st->best) {
    st->best = cost + error;
    st->mode = mode;
    st->vector = v;
  }
}

void PickBetterMBModeAndMV(CompressorInstance* cpi, MbSearchState* st, int mode, const YV12_BUFFER_CONFIG* reference,
                           int row, int col, bool allowExhaustive) {
  const uint32_t cost = modeCost(cpi, row, col, mode) * cpi->epb;
  if (st->best < cost) return;
  MotionVector v;
  const uint32_t error = SearchMacroblockVector(cpi, mode, reference, allowExhaustive, st->best, &v);
  const uint32_t bits = VectorBits(cpi, v, mode == ModeInterNewGolden ? 2 : 1);
  const uint64_t total = uint64_t{error} + uint64_t{bits} * (error / 8192 + cpi->mvEpb) + cost;
  if (total < st->best) {
    st->best = static_cast<uint32_t>(total);
    st->mode = mode;
    st->vector = v;
  }
}

uint32_t PickBlockMode(CompressorInstance* cpi, MbSearchState* st, int b, int* blockMode, MotionVector* blockVector,
                       int row, int col) {
  const NearVectors& nv = cpi->nearVectors;
  const uint32_t base = cpi->epb * 128;
  auto errorOf = [&](int mode, MotionVector v) {
    if (!st->measured[mode]) {
      GetMBInterError(cpi, cpi->lastFrame, v, st->blockErrors[mode]);
      st->measured[mode] = true;
    }
    return st->blockErrors[mode][b];
  };
  (void)row;
  (void)col;
  uint32_t cost = std::min<uint32_t>(base + errorOf(ModeInterZeroLast, MotionVector{0, 0}), kNoLimit);
  *blockMode = ModeInterZeroLast;
  *blockVector = MotionVector{0, 0};
  if (PackVector(nv.nearest[1]) != 0 && base + errorOf(ModeInterNearestLast, nv.nearest[1]) < cost) {
    cost = base + errorOf(ModeInterNearestLast, nv.nearest[1]);
    *blockMode = ModeInterNearestLast;
    *blockVector = nv.nearest[1];
  }
  if (PackVector(nv.nearVec[1]) != 0 && base + errorOf(ModeInterNearLast, nv.nearVec[1]) < cost) {
    cost = base + errorOf(ModeInterNearLast, nv.nearVec[1]);
    *blockMode = ModeInterNearLast;
    *blockVector = nv.nearVec[1];
  }
  if (cost > cpi->blockSearchThreshold && cost >= base) {
    MotionVector v{0, 0};
    const uint32_t error = cost > cpi->blockExhaustiveThreshold ? GetBMVExhaustiveSearch(cpi, cpi->lastFrame, &v, b)
                                                                  : GetBMVSearch(cpi, cpi->lastFrame, &v, b);
    const uint32_t bits = VectorBits(cpi, v, 1);
    const uint64_t candidate = uint64_t{base} + error + uint64_t{bits} * ((base + error) / 8192 + cpi->mvEpb);
    if (candidate < cost) {
      cost = static_cast<uint32_t>(candidate);
      *blockMode = ModeInterNewLast;
      *blockVector = v;
    }
  }
  return cost;
}

void ClearFrameStatistics(CompressorInstance* cpi) {
  cpi->interScoreSum = 0;
  cpi->intraScoreSum = 0;
  cpi->motionIntraSum = 0;
  cpi->motionInterSum = 0;
  cpi->intraLikeCount = 0;
  cpi->modeBitEstimate = 0;
  cpi->interMbs = 0;
  cpi->newVectorMbs = 0;
  std::memset(cpi->mvHistogram, 0, sizeof(cpi->mvHistogram));
  std::memset(cpi->vectorMoments, 0, sizeof(cpi->vectorMoments));
  std::memset(cpi->modeCounts, 0, sizeof(cpi->modeCounts));
  std::memset(cpi->modeSame, 0, sizeof(cpi->modeSame));
  std::memset(cpi->modeOther, 0, sizeof(cpi->modeOther));
  cpi->previousMode = 0;
}

bool InMiddleBand(const CompressorInstance* cpi, int row) {
  const int R = cpi->mbRows;
  return row >= R / 6 + 2 && row < 5 * R / 6 + 2;
}

void AddVectorMoments(CompressorInstance* cpi, MotionVector v) {
  cpi->vectorMoments[0] += 1;
  cpi->vectorMoments[1] += std::abs(v.x);
  cpi->vectorMoments[2] += std::abs(v.y);
  cpi->vectorMoments[3] += v.x;
  cpi->vectorMoments[4] += v.y;
  cpi->vectorMoments[5] += v.x * v.x;
  cpi->vectorMoments[6] += v.y * v.y;
}

void AddVectorDifference(CompressorInstance* cpi, MotionVector v, int kind) {
  const MotionVector p = PredictionVector(cpi->nearVectors, kind);
  const int dx = std::clamp(v.x - p.x, -255, 255), dy = std::clamp(v.y - p.y, -255, 255);
  ++cpi->mvHistogram[0][dx + 255];
  ++cpi->mvHistogram[1][dy + 255];
  cpi->modeBitEstimate += VectorBits(cpi, v, kind);
}

}  // namespace

uint32_t ClampScore(uint32_t value) { return std::clamp<uint32_t>(value, 100, 20000); }

void SetFrameThresholds(CompressorInstance* cpi) {
  const int q = cpi->quantizer->q;
  cpi->epb = ErrorPerBit[q];
  const int C = cpi->previousInterMbs > 0
                    ? MvEpbCorrectionTable[std::min(10, 10 * cpi->previousNewVectorMbs / cpi->previousInterMbs)]
                    : 650;
  cpi->newVectorShare =
      cpi->previousInterMbs > 0 ? std::min(10, 10 * cpi->previousNewVectorMbs / cpi->previousInterMbs) : 0;
  cpi->mvEpb = C ? cpi->epb * 256 / C : cpi->epb * 256;
  cpi->intraThreshold = static_cast<uint32_t>(IntraThreshTable[q]) * 4096;
  cpi->fourModeImprovement = static_cast<uint32_t>(FourModeImprovement[q]) * 4096;
  InitMotionCompensation(cpi);
  switch (cpi->quickCompress) {
    case 0:
    case 3:
      cpi->newVectorThreshold = 102400;
      cpi->goldenNewVectorThreshold = 102400;
      cpi->exhaustiveThreshold = cpi->quickCompress == 0 ? 1228800 : 4096000;
      cpi->blockExhaustiveThreshold = cpi->quickCompress == 0 ? 163840 : kNoLimit;
      cpi->blockSearchThreshold = cpi->quickCompress == 0 ? 81920 : 204800;
      cpi->rdOn = 1;
      break;
    case 2: {
      cpi->newVectorThreshold = 102400;
      cpi->goldenNewVectorThreshold = kNoLimit;
      cpi->exhaustiveThreshold = 4096000;
      cpi->blockExhaustiveThreshold = kNoLimit;
      cpi->blockSearchThreshold = kNoLimit;
      // Time budget per frame; the loop and packing times are always 0 here, so S stays 4.
      const int64_t budget = static_cast<int64_t>(16 - cpi->speed) * (1000000 / std::max(1, cpi->frameRate)) / 16;
      const int64_t used = int64_t{cpi->smoothedLoopTime} + cpi->smoothedPackTime;
      int S = cpi->speedLevel;
      if (budget <= used) {
        S = 16;
      } else {
        int64_t P = cpi->smoothedPickTime;
        if (P == 0) {
          S = 4;
        } else if (budget - used < P) {
          S += 3;
        } else if ((budget - used) * 100 > P * 130) {
          S -= 1;
        }
      }
      cpi->speedLevel = std::clamp(S, 4, 16);
      cpi->fullPelSearch = FindMvViaDiamondSearch;
      cpi->halfPelStep = cpi->speedLevel >= 14 ? SkipFractionalPixelStep : FindBestFractionalPixelStep;
      cpi->quarterPelStep = SkipFractionalPixelStep;
      const uint64_t area = static_cast<uint64_t>(cpi->mbRows + 2) * (cpi->mbCols + 2);
      uint64_t running = 0;
      int j = 128;
      for (int k = 0; k < 128; ++k) {
        running += cpi->errorHistogram[k];
        if (10 * running > static_cast<uint64_t>(std::max(0, cpi->speedLevel - 6)) * area) {
          j = k;
          break;
        }
      }
      if (cpi->speedLevel >= 5) {
        cpi->newVectorThreshold = static_cast<uint32_t>(j + 1) * 131072;
        cpi->exhaustiveThreshold = static_cast<uint32_t>(j + 1) * 8388608;
        cpi->searchBucket = j + 1;
      }
      if (cpi->speedLevel >= 12) cpi->exhaustiveThreshold = kNoLimit;
      break;
    }
    default:
      cpi->newVectorThreshold = 102400;
      cpi->goldenNewVectorThreshold = 102400;
      cpi->exhaustiveThreshold = 4096000;
      cpi->blockExhaustiveThreshold = kNoLimit;
      cpi->blockSearchThreshold = 204800;
      break;
  }
  std::memset(cpi->errorHistogram, 0, sizeof(cpi->errorHistogram));
  setMBInterErrorFunc(cpi);
  setPredictFilteredBlockFunc(cpi);
}

void RecordDecision(CompressorInstance* cpi, int row, int col, int mode, MotionVector vector, uint32_t best,
                    uint32_t intraCost, uint32_t intraScore, const int* blockModes, const MotionVector* blockVectors) {
  const int mb = row * cpi->gridCols + col;
  const uint32_t modeBits = modeCost(cpi, row, col, mode);
  const uint32_t scoreBase = mode == ModeIntra ? intraCost : best;
  const uint32_t modePart = modeBits * cpi->epb;
  const uint32_t score = ClampScore((scoreBase > modePart ? scoreBase - modePart : 0) / 256);
  cpi->interScoreSum += score;
  if (mode != ModeInterZeroLast && mode != ModeIntra && mode != ModeInterZeroGolden) {
    cpi->motionIntraSum += intraScore;
    cpi->motionInterSum += score;
  }
  cpi->modeBitEstimate += modeBits;
  const int ctx = cpi->nearVectors.modeContext;
  if (mode == cpi->previousMode) {
    ++cpi->modeSame[ctx][mode];
  } else {
    ++cpi->modeOther[ctx][mode];
  }
  cpi->previousMode = mode;
  ++cpi->modeCounts[mode];
  const bool middle = InMiddleBand(cpi, row);
  switch (mode) {
    case ModeIntra:
      vector = MotionVector{0, 0};
      SetMBMotionVectorsAndMode(cpi, mb, mode, vector);
      if (middle) ++cpi->intraLikeCount;
      break;
    case ModeInterNewLast:
    case ModeInterNewGolden:
      SetMBMotionVectorsAndMode(cpi, mb, mode, vector);
      ++cpi->interMbs;
      ++cpi->newVectorMbs;
      AddVectorDifference(cpi, vector, mode == ModeInterNewGolden ? 2 : 1);
      if (mode == ModeInterNewLast) AddVectorMoments(cpi, vector);
      break;
    case ModeInterFourMv:
      vector = blockVectors[3];
      SetMBMotionVectorsAndMode(cpi, mb, mode, vector);
      cpi->modeBitEstimate += 512;
      for (int b = 0; b < 4; ++b) {
        SetFragMotionVectorAndMode(cpi, mb, b, blockVectors[b], blockModes[b]);
        if (blockModes[b] == ModeInterNewLast) {
          AddVectorDifference(cpi, blockVectors[b], 1);
          AddVectorMoments(cpi, blockVectors[b]);
        }
      }
      cpi->interMbs += 4;
      cpi->newVectorMbs += 4;
      break;
    default:
      SetMBMotionVectorsAndMode(cpi, mb, mode, vector);
      ++cpi->interMbs;
      if (mode == ModeInterNearestLast || mode == ModeInterNearLast) AddVectorMoments(cpi, vector);
      break;
  }
  if (mode != ModeIntra && middle && best > 20480 && uint64_t{2} * intraCost < uint64_t{5} * best) {
    ++cpi->intraLikeCount;
  }
  cpi->mbModes[mb] = static_cast<uint8_t>(mode);
  cpi->mbVectors[mb] = vector;
}

namespace {

// Rows firstRow.. endRow - 1 (within the frame); in the banded layout, the band's first four rows
// (from `topRow`) are decided without neighbour vectors and without the four-vector mode.
void PickRows(CompressorInstance* cpi, int firstRow, int endRow, int topRow, bool banded) {
  const int q = cpi->quantizer->q;
  for (int row = std::max(firstRow, 3); row < std::min(endRow, cpi->mbRows + 3); ++row) {
    for (int col = 3; col < cpi->mbCols + 3; ++col) {
      SetBlockOffsets(cpi, row, col);
      NearVectors& nv = cpi->nearVectors;
      FindAndKeepNearVectors(cpi, row, col, &nv);
      const bool bandTop = banded && row < topRow + kEmptyNeighbourRows;
      if (bandTop) {
        nv = NearVectors{};
        for (int k = 0; k < 3; ++k) nv.nearestIndex[k] = 12;
        nv.modeContext = 1;
      }
      cpi->frozenNeighbours = bandTop;
      MbSearchState st;
      const uint32_t I = GetMBIntraError(cpi);
      const uint32_t intraScore = ClampScore(I / 256);
      cpi->intraScoreSum += intraScore;
      const uint32_t T = I + modeCost(cpi, row, col, ModeIntra) * cpi->epb;
      st.best = (T / 128) * IntraFactors[q] + cpi->intraThreshold / (cpi->previousMode == ModeIntra ? 2 : 1);
      st.mode = ModeIntra;
      st.vector = MotionVector{0, 0};
      if (!cpi->RecoveryFrame) {
        PickBetterMBMode(cpi, &st, ModeInterZeroLast, MotionVector{0, 0}, row, col, cpi->lastFrame);
        if (PackVector(nv.nearest[1]) != 0) PickBetterMBMode(cpi, &st, ModeInterNearestLast, nv.nearest[1], row, col, cpi->lastFrame);
        if (PackVector(nv.nearVec[1]) != 0) PickBetterMBMode(cpi, &st, ModeInterNearLast, nv.nearVec[1], row, col, cpi->lastFrame);
      }
      PickBetterMBMode(cpi, &st, ModeInterZeroGolden, MotionVector{0, 0}, row, col, cpi->goldenFrame);
      if (PackVector(nv.nearest[2]) != 0) PickBetterMBMode(cpi, &st, ModeInterNearestGolden, nv.nearest[2], row, col, cpi->goldenFrame);
      if (PackVector(nv.nearVec[2]) != 0) PickBetterMBMode(cpi, &st, ModeInterNearGolden, nv.nearVec[2], row, col, cpi->goldenFrame);
      ++cpi->errorHistogram[std::min<uint32_t>(st.best / 131072, 127)];
      if (!cpi->RecoveryFrame && st.best > cpi->newVectorThreshold) {
        PickBetterMBModeAndMV(cpi, &st, ModeInterNewLast, cpi->lastFrame, row, col, true);
      }
      if (st.best > cpi->goldenNewVectorThreshold) {
        PickBetterMBModeAndMV(cpi, &st, ModeInterNewGolden, cpi->goldenFrame, row, col, false);
      }
      int blockModes[4] = {0, 0, 0, 0};
      MotionVector blockVectors[4] = {};
      if (!cpi->RecoveryFrame && !bandTop) {
        uint64_t F = uint64_t{modeCost(cpi, row, col, ModeInterFourMv)} * cpi->epb;
        if (F + cpi->fourModeImprovement < st.best) {
          for (int b = 0; b < 4; ++b) F += PickBlockMode(cpi, &st, b, &blockModes[b], &blockVectors[b], row, col);
          if (F + cpi->fourModeImprovement < st.best) {
            st.best = static_cast<uint32_t>(F);
            st.mode = ModeInterFourMv;
          }
        }
      }
      RecordDecision(cpi, row, col, st.mode, st.vector, st.best, T, intraScore, blockModes, blockVectors);
      cpi->frozenNeighbours = 0;
    }
  }
}

}  // namespace

void PickLoopS(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum) {
  PickRows(cpi, 3, cpi->mbRows + 3, 3, false);
  *interScoreSum = cpi->interScoreSum;
  *intraScoreSum = cpi->intraScoreSum;
}

void PickLoopThreaded(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum, int firstRow,
                      int endRow) {
  const uint32_t inter = cpi->interScoreSum, intra = cpi->intraScoreSum;
  PickRows(cpi, firstRow, endRow, firstRow, true);
  *interScoreSum += cpi->interScoreSum - inter;
  *intraScoreSum += cpi->intraScoreSum - intra;
}

int PickModes(CompressorInstance* cpi, uint32_t* interScoreSum, uint32_t* intraScoreSum) {
  const int count = cpi->instanceCount;
  for (int j = 0; j < count; ++j) {
    CompressorInstance* instance = &cpi[j];
    if (!instance->valid) continue;
    // The vector cost correction follows the share of new vectors in the frame decided last.
    instance->previousInterMbs = instance->interMbs;
    instance->previousNewVectorMbs = instance->newVectorMbs;
    SetFrameThresholds(instance);
    ClearFrameStatistics(instance);
    uint32_t inter = 0, intra = 0;
    // Each macroblock's neighbour search is kept for its mode coding; the entries match the
    // modes once every macroblock is decided, as the search looks only at those decided before.
    instance->modeNeighboursKept = 0;
    if (instance->rdOn) {
      PickLoop_RD(instance, &inter, &intra);
    } else if (instance->decisionBands > 1) {
      // The stream's bands decided one after another on its instance; each starts afresh.
      const int B = instance->decisionBands;
      const int E = std::max(1, instance->mbRows / B);
      for (int b = 0; b < B; ++b) {
        instance->previousMode = 0;
        // Band 0 counts from grid row 0, so only its first real row is decided without neighbours.
        const int first = b == 0 ? 0 : 3 + b * E;
        const int end = b == B - 1 ? instance->mbRows + 3 : 3 + (b + 1) * E;
        PickLoopThreaded(instance, &inter, &intra, first, end);
      }
    } else {
      PickLoopS(instance, &inter, &intra);
    }
    instance->modeNeighboursKept = 1;
    interScoreSum[j] = inter;
    intraScoreSum[j] = intra;
    instance->smoothedPickTime = 0;
  }
  return 0;
}

uint32_t PickIntra(CompressorInstance* cpi) {
  uint32_t score = 0;
  for (int row = 3; row < cpi->mbRows + 3; ++row) {
    for (int col = 3; col < cpi->mbCols + 3; ++col) {
      const int mb = row * cpi->gridCols + col;
      SetMBMotionVectorsAndMode(cpi, mb, ModeIntra, MotionVector{0, 0});
      SetBlockOffsets(cpi, row, col);
      score += ClampScore(GetMBIntraError(cpi) / 256);
    }
  }
  for (auto& bucket : cpi->errorHistogram) bucket = static_cast<uint32_t>(cpi->macroBlocks);
  cpi->modeBitEstimate = 0;
  return score;
}

}  // namespace vp6enc

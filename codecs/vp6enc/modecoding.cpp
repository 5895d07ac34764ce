#include "vp6enc/modecoding.h"

#include <cstdlib>
#include <cstring>

#include "vp6enc/tokens.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

inline uint32_t r(int p) { return (VP6_ProbCost[p] + 128) >> 8; }

inline int Signed8(uint32_t bits) { return static_cast<int8_t>(static_cast<uint8_t>(bits)); }

// Path of each mode from the tree's root: the nodes passed and the branch taken at each.
struct ModePath {
  int length;
  int node[4];
  int bit[4];
};

struct ModePaths {
  ModePath path[10];
};

void WalkModeTree(ModePaths* out, int node, ModePath prefix) {
  for (int bit = 0; bit < 2; ++bit) {
    const CodingMode& branch = ModeCodeArray[node][bit];
    ModePath path = prefix;
    path.node[path.length] = node;
    path.bit[path.length] = bit;
    ++path.length;
    if (branch.isMode) {
      out->path[branch.value] = path;
    } else {
      WalkModeTree(out, branch.value, path);
    }
  }
}

const ModePaths& Paths() {
  static const ModePaths paths = [] {
    ModePaths p{};
    WalkModeTree(&p, 0, ModePath{});
    return p;
  }();
  return paths;
}

int BlockModeCode(int mode) {
  switch (mode) {
    case ModeInterNewLast:
      return 1;
    case ModeInterNearestLast:
      return 2;
    case ModeInterNearLast:
      return 3;
    default:
      return 0;
  }
}

void EncodeVector(CompressorInstance* cpi, BoolCoder* bc, MotionVector v, MotionVector prediction) {
  encodeMotionVectorComponent(cpi, bc, 0, v.x, prediction.x);
  encodeMotionVectorComponent(cpi, bc, 1, v.y, prediction.y);
}

uint8_t NodeProbability(uint32_t zeros, uint32_t total) {
  const uint32_t p = static_cast<uint32_t>(uint64_t{zeros} * 255 / total) & ~1u;
  return static_cast<uint8_t>(p ? p : 1);
}

uint8_t* MvProbability(MvModel& m, int component, int node) {
  if (node == 0) return &m.isShort[component];
  if (node == 1) return &m.sign[component];
  if (node < 9) return &m.shortTree[component][node - 2];
  return &m.longBits[component][node - 9];
}

void SendMvNode(CompressorInstance* cpi, int component, int node, bool always) {
  BoolCoder* bc = &cpi->bc;
  MvModel& m = cpi->mv;
  const int u = VP6_MvUpdateProbs[component][node];
  uint8_t* current = MvProbability(m, component, node);
  const uint8_t candidate = m.candidate[component][node];
  bool send = always;
  if (!always) {
    const int32_t savings =
        UpdateSavings(m.nodeCounts[component][node][0], m.nodeCounts[component][node][1], *current, candidate);
    send = savings > static_cast<int32_t>(r(255 - u) + 6 - r(u));
  }
  if (send) {
    EncodeBoolOrCost(bc, 1, u);
    AddBitsToBuffer(bc, candidate >> 1, 7);
    *current = candidate;
  } else {
    EncodeBoolOrCost(bc, 0, u);
  }
}

}  // namespace

int MbMode(const MacroBlockInfo& info) { return (info.word[0] >> 1) & 15; }

MotionVector MbVector(const MacroBlockInfo& info) {
  return MotionVector{static_cast<int16_t>(Signed8(info.word[0] >> 5)), static_cast<int16_t>(Signed8(info.word[0] >> 13))};
}

int MbBlockMode(const MacroBlockInfo& info, int block) { return info.word[1 + block] & 15; }

MotionVector MbBlockVector(const MacroBlockInfo& info, int block) {
  const uint32_t w = info.word[1 + block];
  return MotionVector{static_cast<int16_t>(Signed8(w >> 4)), static_cast<int16_t>(Signed8(w >> 12))};
}

void SetMBMotionVectorsAndMode(CompressorInstance* cpi, int mbIndex, int mode, MotionVector v) {
  MacroBlockInfo& info = cpi->mbInfo[mbIndex];
  info.word[0] = (static_cast<uint32_t>(mode & 15) << 1) | (static_cast<uint32_t>(static_cast<uint8_t>(v.x)) << 5) |
                 (static_cast<uint32_t>(static_cast<uint8_t>(v.y)) << 13);
}

void SetFragMotionVectorAndMode(CompressorInstance* cpi, int mbIndex, int block, MotionVector v, int blockMode) {
  cpi->mbInfo[mbIndex].word[1 + block] = static_cast<uint32_t>(blockMode & 15) |
                                         (static_cast<uint32_t>(static_cast<uint8_t>(v.x)) << 4) |
                                         (static_cast<uint32_t>(static_cast<uint8_t>(v.y)) << 12);
}

void ResetModeModels(CompressorInstance* cpi) {
  ModeModel& m = cpi->modes;
  for (int c = 0; c < 3; ++c) {
    std::memcpy(m.D[c], VP6_BaselineXmittedProbs[c][0], 10);
    std::memcpy(m.R[c], VP6_BaselineXmittedProbs[c][1], 10);
  }
  std::memset(m.repeatProb, 128, sizeof(m.repeatProb));
  std::memset(m.treeProbs, 128, sizeof(m.treeProbs));
  MvModel& v = cpi->mv;
  std::memcpy(v.sign, DefaultSignProbs, 2);
  std::memcpy(v.isShort, DefaultIsShortProbs, 2);
  std::memcpy(v.shortTree, DefaultMvShortProbs, sizeof(v.shortTree));
  std::memcpy(v.longBits, DefaultMvLongProbs, sizeof(v.longBits));
  const size_t grid = static_cast<size_t>(cpi->gridRows) * cpi->gridCols;
  std::memset(cpi->mbModes, ModeIntra, grid);
  std::memset(cpi->mbVectors, 0, grid * sizeof(MotionVector));
  cpi->modeNeighboursKept = 0;
}

void PrepareModeCoding(CompressorInstance* cpi) { cpi->lastCodedMode = 0; }

namespace {

MotionVector UnpackVector(uint32_t v) {
  return MotionVector{static_cast<int16_t>(v & 0xffff), static_cast<int16_t>(v >> 16)};
}

// The neighbour walk of one reference kind.
struct NearSearch {
  uint32_t nearest = 0;
  uint32_t nearVec = 0;
  int index = 12;
  bool done = false;

  void Visit(uint32_t v, int i) {
    if (v == 0) return;
    if (index == 12) {
      nearest = v;
      index = i;
    } else if (v != nearest) {
      nearVec = v;
      done = true;
    }
  }
  void Store(int kind, NearVectors* out) const {
    out->nearest[kind] = UnpackVector(nearest);
    out->nearVec[kind] = UnpackVector(nearVec);
    out->nearestIndex[kind] = index;
    if (kind == 1) {
      out->modeContext = index == 12 ? 1 : (nearVec != 0 ? 0 : 2);
    }
  }
};

}  // namespace

void VP6_FindNearestandNextNearest(CompressorInstance* cpi, int row, int col, int kind, NearVectors* out) {
  const int mb = row * cpi->gridCols + col;
  NearSearch search;
  for (int i = 0; i < 12 && !search.done; ++i) {
    const int pos = mb + cpi->nearOffsets[i];
    if (VP6_Mode2Frame[cpi->mbModes[pos]] == kind) search.Visit(PackVector(cpi->mbVectors[pos]), i);
  }
  search.Store(kind, out);
}

void FindNearVectors(CompressorInstance* cpi, int row, int col, NearVectors* out) {
  const int mb = row * cpi->gridCols + col;
  NearSearch searches[3];
  for (int i = 0; i < 12 && !(searches[1].done && searches[2].done); ++i) {
    const int pos = mb + cpi->nearOffsets[i];
    const int kind = VP6_Mode2Frame[cpi->mbModes[pos]];
    if (kind != 0 && !searches[kind].done) searches[kind].Visit(PackVector(cpi->mbVectors[pos]), i);
  }
  searches[1].Store(1, out);
  searches[2].Store(2, out);
}

void FindAndKeepNearVectors(CompressorInstance* cpi, int row, int col, NearVectors* out) {
  FindNearVectors(cpi, row, col, out);
  ModeNeighbours& kept = cpi->modeNeighbours[row * cpi->gridCols + col];
  kept.prediction[0] = PredictionVector(*out, 1);
  kept.prediction[1] = PredictionVector(*out, 2);
  kept.modeContext = out->modeContext;
}

MotionVector PredictionVector(const NearVectors& nv, int kind) {
  return nv.nearestIndex[kind] < 2 ? nv.nearest[kind] : MotionVector{0, 0};
}

const CodingMode ModeCodeArray[9][2] = {
    {{0, 1}, {0, 2}},
    {{0, 3}, {0, 4}},
    {{0, 5}, {0, 6}},
    {{1, ModeInterZeroLast}, {1, ModeInterNewLast}},
    {{1, ModeInterNearestLast}, {1, ModeInterNearLast}},
    {{1, ModeIntra}, {1, ModeInterFourMv}},
    {{0, 7}, {0, 8}},
    {{1, ModeInterZeroGolden}, {1, ModeInterNewGolden}},
    {{1, ModeInterNearestGolden}, {1, ModeInterNearGolden}},
};

void encodeMode(CompressorInstance* cpi, BoolCoder* bc, int lastMode, int mode, int context) {
  if (mode == lastMode) {
    EncodeBoolOrCost(bc, 1, cpi->modes.repeatProb[context][lastMode]);
    return;
  }
  EncodeBoolOrCost(bc, 0, cpi->modes.repeatProb[context][lastMode]);
  const ModePath& path = Paths().path[mode];
  for (int i = 0; i < path.length; ++i) {
    EncodeBoolOrCost(bc, path.bit[i], cpi->modes.treeProbs[context][lastMode][path.node[i]]);
  }
}

void encodeMotionVectorComponent(const CompressorInstance* cpi, BoolCoder* bc, int k, int value, int prediction) {
  const int d = value - prediction;
  const int m = std::abs(d);
  const MvModel& mv = cpi->mv;
  if (m <= 7) {
    EncodeBoolOrCost(bc, 0, mv.isShort[k]);
    const uint8_t* t = mv.shortTree[k];
    EncodeBoolOrCost(bc, m >= 4, t[0]);
    if (m < 4) {
      EncodeBoolOrCost(bc, m >= 2, t[1]);
      EncodeBoolOrCost(bc, m & 1, m < 2 ? t[2] : t[3]);
    } else {
      EncodeBoolOrCost(bc, m >= 6, t[4]);
      EncodeBoolOrCost(bc, m & 1, m < 6 ? t[5] : t[6]);
    }
  } else {
    EncodeBoolOrCost(bc, 1, mv.isShort[k]);
    static const int kOrder[7] = {0, 1, 2, 7, 6, 5, 4};
    for (int bit : kOrder) EncodeBoolOrCost(bc, (m >> bit) & 1, mv.longBits[k][bit]);
    if (m > 15) EncodeBoolOrCost(bc, (m >> 3) & 1, mv.longBits[k][3]);
  }
  if (m != 0) {
    EncodeBoolOrCost(bc, d < 0, mv.sign[k]);
  }
}

void encodeModeAndMotionVector(CompressorInstance* cpi, int row, int col) {
  const int mb = row * cpi->gridCols + col;
  if (!cpi->modeNeighboursKept) {
    NearVectors nv;
    FindAndKeepNearVectors(cpi, row, col, &nv);
  }
  const ModeNeighbours& neighbours = cpi->modeNeighbours[mb];
  const MacroBlockInfo& info = cpi->mbInfo[mb];
  const int mode = MbMode(info);
  BoolCoder* bc = &cpi->bc;
  encodeMode(cpi, bc, cpi->lastCodedMode, mode, neighbours.modeContext);
  cpi->lastCodedMode = mode;
  if (mode == ModeInterFourMv) {
    for (int b = 0; b < 4; ++b) AddBitsToBuffer(bc, BlockModeCode(MbBlockMode(info, b)), 2);
    for (int b = 0; b < 4; ++b) {
      if (MbBlockMode(info, b) == ModeInterNewLast) {
        EncodeVector(cpi, bc, MbBlockVector(info, b), neighbours.prediction[0]);
      }
    }
  } else if (mode == ModeInterNewLast) {
    EncodeVector(cpi, bc, MbVector(info), neighbours.prediction[0]);
  } else if (mode == ModeInterNewGolden) {
    EncodeVector(cpi, bc, MbVector(info), neighbours.prediction[1]);
  }
}

int estimateModeDiffCost(int delta) {
  const int m = std::abs(delta);
  switch (m) {
    case 0: return 0;
    case 4: return 68;
    case 8: return 69;
    case 12: return 69;
    case 16: return 70;
    case 20: return 71;
    case 24: return 71;
    default: return 518;
  }
}

void encodeModeDiff(BoolCoder* bc, int d) {
  if (d == 0) {
    EncodeBoolOrCost(bc, 0, 205);
    return;
  }
  const int m = std::abs(d);
  EncodeBoolOrCost(bc, 1, 205);
  EncodeBoolOrCost(bc, d < 0, 128);
  if (m <= 8) {
    EncodeBoolOrCost(bc, 0, 171);
    EncodeBoolOrCost(bc, m == 4, 83);
    return;
  }
  EncodeBoolOrCost(bc, 1, 171);
  if (m <= 24) {
    EncodeBoolOrCost(bc, 0, 199);
    if (m == 12) {
      EncodeBoolOrCost(bc, 1, 140);
      return;
    }
    EncodeBoolOrCost(bc, 0, 140);
    if (m == 16) {
      EncodeBoolOrCost(bc, 1, 125);
      return;
    }
    EncodeBoolOrCost(bc, 0, 125);
    EncodeBoolOrCost(bc, m == 20, 104);
    return;
  }
  EncodeBoolOrCost(bc, 1, 199);
  AddBitsToBuffer(bc, static_cast<uint32_t>(m / 4), 7);
}

void VP6_BuildModeTree(CompressorInstance* cpi) {
  ModeModel& m = cpi->modes;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 10; ++i) {
      m.repeatProb[c][i] = static_cast<uint8_t>(255 - (m.R[c][i] * 255) / (m.R[c][i] + m.D[c][i] + 1));
      int w[10];
      int S = 0;
      for (int k = 0; k < 10; ++k) {
        w[k] = k == i ? 0 : 100 * m.D[c][k];
        S += w[k];
      }
      auto node = [](int x, int y) { return static_cast<uint8_t>(x * 255 / (y + 1) + 1); };
      uint8_t* t = m.treeProbs[c][i];
      t[0] = node(w[0] + w[2] + w[3] + w[4], S);
      t[1] = node(w[0] + w[2], w[0] + w[2] + w[3] + w[4]);
      t[2] = node(w[1] + w[7], w[1] + w[7] + w[5] + w[6] + w[8] + w[9]);
      t[3] = node(w[0], w[0] + w[2]);
      t[4] = node(w[3], w[3] + w[4]);
      t[5] = node(w[1], w[1] + w[7]);
      t[6] = node(w[5] + w[6], w[5] + w[6] + w[8] + w[9]);
      t[7] = node(w[5], w[5] + w[6]);
      t[8] = node(w[8], w[8] + w[9]);
    }
  }
}

void UpdateModeProbs(CompressorInstance* cpi) {
  BoolCoder* bc = &cpi->bc;
  ModeModel& mm = cpi->modes;
  for (int c = 0; c < 3; ++c) {
    const uint32_t* A = cpi->modeSame[c];
    const uint32_t* B = cpi->modeOther[c];
    uint32_t best = UINT32_MAX;
    int bestIndex = 0;
    for (int v = 0; v < 16; ++v) {
      uint32_t cost = 0;
      for (int k = 0; k < 10; ++k) cost += r(VP6_ModeVq[c][v][k][0]) * A[k] + r(VP6_ModeVq[c][v][k][1]) * B[k];
      if (cost < best) {
        best = cost;
        bestIndex = v;
      }
    }
    uint32_t current = 0;
    for (int k = 0; k < 10; ++k) current += r(mm.R[c][k]) * A[k] + r(mm.D[c][k]) * B[k];
    uint32_t reference;
    if (!cpi->errorResilient && (current >> 6) <= ((best + r(81)) >> 6) + 4) {
      EncodeBoolOrCost(bc, 0, 174);
      reference = current;
    } else {
      EncodeBoolOrCost(bc, 1, 174);
      AddBitsToBuffer(bc, static_cast<uint32_t>(bestIndex), 4);
      for (int k = 0; k < 10; ++k) {
        mm.R[c][k] = VP6_ModeVq[c][bestIndex][k][0];
        mm.D[c][k] = VP6_ModeVq[c][bestIndex][k][1];
      }
      reference = best;
    }
    uint64_t N = 1;
    for (int k = 0; k < 10; ++k) N += uint64_t{A[k]} + B[k];
    int qR[10], qD[10];
    uint8_t newR[10], newD[10];
    uint32_t candidate = r(1);
    for (int k = 0; k < 10; ++k) {
      const int tR = static_cast<int>(((uint64_t{A[k]} * 256 + N / 2) / N) & 0xff);
      const int tD = static_cast<int>(((uint64_t{B[k]} * 256 + N / 2) / N) & 0xff);
      qR[k] = (tR - mm.R[c][k]) / 4 * 4;
      qD[k] = (tD - mm.D[c][k]) / 4 * 4;
      newR[k] = static_cast<uint8_t>(mm.R[c][k] + qR[k]);
      newD[k] = static_cast<uint8_t>(mm.D[c][k] + qD[k]);
      candidate += r(newR[k]) * A[k] + r(newD[k]) * B[k];
      candidate += estimateModeDiffCost(qR[k]) + estimateModeDiffCost(qD[k]);
    }
    if ((candidate >> 6) < (reference >> 6)) {
      EncodeBoolOrCost(bc, 1, 254);
      for (int k = 0; k < 10; ++k) {
        encodeModeDiff(bc, qR[k]);
        encodeModeDiff(bc, qD[k]);
      }
      std::memcpy(mm.R[c], newR, 10);
      std::memcpy(mm.D[c], newD, 10);
    } else {
      EncodeBoolOrCost(bc, 0, 254);
    }
  }
  VP6_BuildModeTree(cpi);
}

void CalculateMvNodeProbabilities(CompressorInstance* cpi) {
  MvModel& m = cpi->mv;
  for (int k = 0; k < 2; ++k) {
    const uint32_t* h = cpi->mvHistogram[k];
    uint64_t counts[17][2] = {};
    uint64_t s[8] = {};
    for (int d = -255; d <= 255; ++d) {
      const uint64_t c = h[d + 255];
      if (!c) continue;
      const int a = std::abs(d);
      counts[0][a <= 7 ? 0 : 1] += c;
      if (d > 0) counts[1][0] += c;
      if (d < 0) counts[1][1] += c;
      if (a <= 7) {
        s[a] += c;
      } else {
        for (int b = 0; b < 8; ++b) counts[9 + b][(a >> b) & 1] += c;
      }
    }
    auto set = [&](int node, uint64_t zeros, uint64_t ones) {
      counts[node][0] = zeros;
      counts[node][1] = ones;
    };
    set(2, s[0] + s[1] + s[2] + s[3], s[4] + s[5] + s[6] + s[7]);
    set(3, s[0] + s[1], s[2] + s[3]);
    set(4, s[0], s[1]);
    set(5, s[2], s[3]);
    set(6, s[4] + s[5], s[6] + s[7]);
    set(7, s[4], s[5]);
    set(8, s[6], s[7]);
    for (int node = 0; node < 17; ++node) {
      const uint64_t total = counts[node][0] + counts[node][1];
      if (total == 0) continue;
      m.nodeCounts[k][node][0] = static_cast<uint32_t>(counts[node][0]);
      m.nodeCounts[k][node][1] = static_cast<uint32_t>(counts[node][1]);
      m.candidate[k][node] = NodeProbability(static_cast<uint32_t>(counts[node][0]), static_cast<uint32_t>(total));
    }
  }
}

void BuildandPackMvTree(CompressorInstance* cpi) {
  CalculateMvNodeProbabilities(cpi);
  for (int k = 0; k < 2; ++k) {
    SendMvNode(cpi, k, 0, false);
    SendMvNode(cpi, k, 1, false);
  }
  for (int k = 0; k < 2; ++k) {
    for (int n = 0; n < 7; ++n) SendMvNode(cpi, k, 2 + n, false);
  }
  for (int k = 0; k < 2; ++k) {
    for (int n = 0; n < 8; ++n) SendMvNode(cpi, k, 9 + n, false);
  }
}

void BuildandPackMvTree2(CompressorInstance* cpi) {
  CalculateMvNodeProbabilities(cpi);
  for (int k = 0; k < 2; ++k) {
    SendMvNode(cpi, k, 0, true);
    SendMvNode(cpi, k, 1, true);
  }
  for (int k = 0; k < 2; ++k) {
    for (int n = 2; n < 17; ++n) EncodeBoolOrCost(&cpi->bc, 0, VP6_MvUpdateProbs[k][n]);
  }
}

uint32_t modeCost(CompressorInstance* cpi, int row, int col, int mode) {
  // The neighbour search of the macroblock is the caller's: it runs once per macroblock, before
  // the first cost is asked for, and the decided neighbours do not change until the next one.
  (void)row;
  (void)col;
  return mode == cpi->previousMode ? cpi->modeCostSame[mode] : cpi->modeCostOther[mode];
}

uint32_t encodeModeTest(CompressorInstance* cpi, int lastMode, int mode, int context) {
  BoolCoder cost{};
  cost.costMode = 1;
  encodeMode(cpi, &cost, lastMode, mode, context);
  return cost.cost;
}

void BuildModeCostEstimates(CompressorInstance* cpi) {
  for (int m = 0; m < 10; ++m) {
    cpi->modeCostSame[m] = encodeModeTest(cpi, m, m, 0) >> 2;
    cpi->modeCostOther[m] = encodeModeTest(cpi, m == 0 ? 1 : 0, m, 0) >> 2;
  }
}

void BuildMVCostEstimates(CompressorInstance* cpi) {
  BoolCoder cost{};
  cost.costMode = 1;
  for (int k = 0; k < 2; ++k) {
    for (int d = -255; d <= 255; ++d) {
      cost.cost = 0;
      encodeMotionVectorComponent(cpi, &cost, k, d, 0);
      cpi->mvCost[k][d + 255] = cost.cost >> 2;
    }
  }
}

}  // namespace vp6enc

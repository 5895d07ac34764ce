#include "vp6enc/motionsearch.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "vp6enc/machinespecific.h"
#include "vp6enc/mbloop.h"
#include "vp6enc/modecoding.h"
#include "vp6enc/predict.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

struct Candidate {
  int x;
  int y;
};

const Candidate kStepCandidates[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
const Candidate kDiamondCandidates[4] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
const Candidate kFractional[9] = {{0, 0}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
const int kStepSizes[kSearchSteps] = {16, 8, 4, 2, 1};
// The first line of the last pair the vertical variances compare.
constexpr int kLastVarianceLine = 12;

uint32_t CandidateCost(uint32_t sad, uint32_t bits) {
  uint32_t c = sad + bits / 4;
  return c + static_cast<uint32_t>((uint64_t{bits} * c) / 16384);
}

struct SearchContext {
  CompressorInstance* cpi;
  const YV12_BUFFER_CONFIG* reference;
  int block;  // first luma block of the searched area
  int size;   // 8 or 16
  MotionVector prediction;
  const uint8_t* source() const { return SourcePlane(cpi, block) + cpi->blocks[block].srcOffset; }
  int sourceStride() const { return cpi->blocks[block].srcStride; }
  const uint8_t* refOrigin() const { return BlockPlane(reference, block) + cpi->blocks[block].refOffset; }
  int refStride() const { return cpi->blocks[block].refStride; }
  uint32_t Bits(int qx, int qy) const {
    return VectorCost(cpi, 0, qx - prediction.x) + VectorCost(cpi, 1, qy - prediction.y);
  }
  void SadRun(int px, int py, uint32_t* sads) const {
    const uint8_t* r = refOrigin() + py * refStride() + px;
    if (size == 16) {
      GetSADRun16(source(), sourceStride(), r, refStride(), sads);
    } else {
      GetSADRun(source(), sourceStride(), r, refStride(), sads);
    }
  }
  uint32_t SadAt(const uint8_t* r, uint32_t limit) const {
    return size == 16 ? GetSAD16(source(), sourceStride(), r, refStride(), limit)
                      : GetSAD(source(), sourceStride(), r, refStride(), limit);
  }
};

// The prediction a new vector of `mode` is coded against: the golden frame's for mode 6.
SearchContext MakeContext(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                          int size) {
  return SearchContext{cpi, reference, block, size,
                       PredictionVector(cpi->nearVectors, mode == ModeInterNewGolden ? 2 : 1)};
}

// The three-step and diamond searches: from the zero vector, each step's candidates around the
// best so far. `offsets` are the candidates' buffer offsets for the reference stride.
template <int kCount>
uint32_t StepSearch(const SearchContext& ctx, const Candidate* list, const int32_t (*offsets)[kCount],
                    MotionVector* v) {
  int bx = 0, by = 0;
  const uint8_t* origin = ctx.refOrigin();
  uint32_t best = ctx.SadAt(origin, UINT32_MAX);
  int first;
  const int px = std::abs(ctx.prediction.x), py = std::abs(ctx.prediction.y);
  if (ctx.cpi->width >= 480 && (px > 47 || py > 47)) {
    first = 0;
  } else if (px <= 15 && py <= 15) {
    first = 2;
  } else {
    first = 1;
  }
  for (int step = first; step < kSearchSteps; ++step) {
    const int s = kStepSizes[step];
    const int cx = bx, cy = by;
    const uint8_t* centre = origin + cy * ctx.refStride() + cx;
    for (int i = 0; i < kCount; ++i) {
      const int x = cx + list[i].x * s, y = cy + list[i].y * s;
      // A limit would only stop SADs that have passed the best cost, whose candidates lose
      // whatever the exact sum; the whole sums pick the same vector.
      const uint32_t c = CandidateCost(ctx.SadAt(centre + offsets[step][i], UINT32_MAX), ctx.Bits(4 * x, 4 * y));
      if (c < best) {
        best = c;
        bx = x;
        by = y;
      }
    }
  }
  *v = MotionVector{static_cast<int16_t>(4 * bx), static_cast<int16_t>(4 * by)};
  return best;
}

uint32_t ExhaustSearch(const SearchContext& ctx, MotionVector* v) {
  int bx = 0, by = 0;
  const int range = ctx.cpi->width < 480 ? 15 : 31;
  uint32_t best = UINT32_MAX;
  static_assert(2 * 15 + 1 >= kSadRun, "a row of the window holds a whole run");
  for (int y = -range; y <= range; ++y) {
    for (int x = -range; x <= range; x += kSadRun) {
      // The last run of a row ends at the window's edge; positions it repeats are skipped, so
      // candidates are weighed one by one in the same order as ever.
      const int start = std::min(x, range - (kSadRun - 1));
      uint32_t sads[kSadRun];
      ctx.SadRun(start, y, sads);
      for (int i = x - start; i < kSadRun; ++i) {
        const uint32_t c = CandidateCost(sads[i], ctx.Bits(4 * (start + i), 4 * y));
        if (c < best) {
          best = c;
          bx = start + i;
          by = y;
        }
      }
    }
  }
  *v = MotionVector{static_cast<int16_t>(4 * bx), static_cast<int16_t>(4 * by)};
  return best;
}

uint32_t FractionalStep(const SearchContext& ctx, MotionVector* v, uint32_t cost, int shift) {
  int bestIndex = 0;
  const CompressorInstance* cpi = ctx.cpi;
  // The searched blocks share the first one's planes and strides: their sources and reference
  // points lie at fixed distances from the first one's.
  const int parts = ctx.size == 16 ? 4 : 1;
  const BlockInfo& first = cpi->blocks[ctx.block];
  const uint8_t* source = SourcePlane(cpi, ctx.block) + first.srcOffset;
  const uint8_t* sources[4];
  ptrdiff_t referenceDistance[4];
  for (int p = 0; p < parts; ++p) {
    const BlockInfo& block = cpi->blocks[ctx.block + p];
    sources[p] = source + (block.srcOffset - first.srcOffset);
    referenceDistance[p] = block.refOffset - first.refOffset;
  }
  // Limits would only let a SAD stop once the candidate's SAD, and so its cost, has reached the
  // best cost, where the candidate loses whatever the exact sum: whole SADs (of a macroblock in
  // one piece where its blocks lie together) pick the same candidate.
  const int L = first.refStride, ss = first.srcStride;
  const bool wholeMacroblock = parts == 4 && referenceDistance[1] == 8 && referenceDistance[2] == 8 * L &&
                               referenceDistance[3] == 8 * L + 8 && sources[1] == source + 8 &&
                               sources[2] == source + 8 * ss && sources[3] == source + 8 * ss + 8;
  for (int i = 1; i < 9; ++i) {
    const MotionVector cand{static_cast<int16_t>(v->x + (kFractional[i].x << shift)),
                            static_cast<int16_t>(v->y + (kFractional[i].y << shift))};
    const int fx = 2 * (cand.x & 3), fy = 2 * (cand.y & 3);
    const uint8_t *p1, *p2;
    GetReconReferencePoints(cpi, ctx.block, ctx.reference, cand, &p1, &p2);
    uint32_t sad = 0;
    if (wholeMacroblock) {
      sad = FiltMbBilGetSad(source, first.srcStride, p1, p2, first.refStride, fx, fy);
    } else {
      for (int p = 0; p < parts; ++p) {
        sad += FiltBlockBilGetSad(sources[p], first.srcStride, p1 + referenceDistance[p], p2 + referenceDistance[p],
                                  first.refStride, fx, fy, UINT32_MAX);
      }
    }
    const uint32_t c = CandidateCost(sad, ctx.Bits(cand.x, cand.y));
    if (c < cost) {
      cost = c;
      bestIndex = i;
    }
  }
  v->x = static_cast<int16_t>(v->x + (kFractional[bestIndex].x << shift));
  v->y = static_cast<int16_t>(v->y + (kFractional[bestIndex].y << shift));
  return cost;
}

// The full-pel search, then the half-pel and the quarter-pel step, each while the cost is not 0.
void SearchAndRefine(CompressorInstance* cpi, FullPelSearchFunction fullPel, int mode, int block,
                     const YV12_BUFFER_CONFIG* reference, int size, MotionVector* v) {
  uint32_t cost = fullPel(cpi, mode, block, reference, v, size);
  if (cost != 0) cost = cpi->halfPelStep(cpi, mode, block, reference, v, size, cost, 1);
  if (cost != 0) cpi->quarterPelStep(cpi, mode, block, reference, v, size, cost, 0);
}

}  // namespace

uint32_t FindMvVia3StepSearch(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                              MotionVector* v, int size) {
  return StepSearch<8>(MakeContext(cpi, mode, block, reference, size), kStepCandidates, cpi->stepSearchOffsets, v);
}

uint32_t FindMvViaDiamondSearch(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                                MotionVector* v, int size) {
  return StepSearch<4>(MakeContext(cpi, mode, block, reference, size), kDiamondCandidates,
                       cpi->diamondSearchOffsets, v);
}

uint32_t FindMvViaExhaustSearch(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                                MotionVector* v, int size) {
  return ExhaustSearch(MakeContext(cpi, mode, block, reference, size), v);
}

uint32_t FindBestFractionalPixelStep(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                                     MotionVector* v, int size, uint32_t cost, int shift) {
  return FractionalStep(MakeContext(cpi, mode, block, reference, size), v, cost, shift);
}

uint32_t SkipFractionalPixelStep(CompressorInstance*, int, int, const YV12_BUFFER_CONFIG*, MotionVector*, int,
                                 uint32_t cost, int) {
  return cost;
}

void InitMotionCompensation(CompressorInstance* cpi) {
  const int L = cpi->frames[0].y_stride;
  for (int step = 0; step < kSearchSteps; ++step) {
    const int s = kStepSizes[step];
    for (int i = 0; i < 8; ++i) {
      cpi->stepSearchOffsets[step][i] = kStepCandidates[i].y * s * L + kStepCandidates[i].x * s;
    }
  }
  InitDSMotionCompensation(cpi);
  cpi->fullPelSearch = FindMvVia3StepSearch;
  cpi->halfPelStep = FindBestFractionalPixelStep;
  cpi->quarterPelStep = FindBestFractionalPixelStep;
}

void InitDSMotionCompensation(CompressorInstance* cpi) {
  const int L = cpi->frames[0].y_stride;
  for (int step = 0; step < kSearchSteps; ++step) {
    const int s = kStepSizes[step];
    for (int i = 0; i < 4; ++i) {
      cpi->diamondSearchOffsets[step][i] = kDiamondCandidates[i].y * s * L + kDiamondCandidates[i].x * s;
    }
  }
}

uint32_t FiltBlockBilGetSad_C(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx, int fy,
                              uint32_t limit) {
  if (p1 == p2) {
    return GetSumAbsDiffs(s, ss, p1, L, limit);
  }
  uint8_t prediction[64];
  FilterBlockBil_8_C(p1, p2, prediction, L, fx, fy);
  return GetSumAbsDiffs(s, ss, prediction, 8, limit);
}

uint32_t SumOfBlockBilSads(BlockBilSad blockSad, const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L,
                           int fx, int fy) {
  uint32_t sum = 0;
  for (int b = 0; b < 4; ++b) {
    const int dy = 8 * (b >> 1), dx = 8 * (b & 1);
    sum += blockSad(s + dy * ss + dx, ss, p1 + dy * L + dx, p2 + dy * L + dx, L, fx, fy, UINT32_MAX);
  }
  return sum;
}

uint32_t FiltMbBilGetSad_C(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx, int fy) {
  return SumOfBlockBilSads(FiltBlockBilGetSad_C, s, ss, p1, p2, L, fx, fy);
}

uint32_t GetSumAbsDiffs(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t limit) {
  uint32_t sum = 0;
  for (int row = 0; row < 8; ++row) {
    for (int c = 0; c < 8; ++c) sum += AbsX_LUT[s[c] - r[c]];
    if (sum > limit) return sum;
    s += ss;
    r += rs;
  }
  return sum;
}

uint32_t GetSumAbsDiffs16(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t limit) {
  uint32_t sum = 0;
  for (int row = 0; row < 16; ++row) {
    for (int c = 0; c < 8; ++c) sum += AbsX_LUT[s[c] - r[c]];
    if (sum > limit) return sum;
    for (int c = 8; c < 16; ++c) sum += AbsX_LUT[s[c] - r[c]];
    if (row == 7 && sum > limit) return sum;
    s += ss;
    r += rs;
  }
  return sum;
}

void GetSumAbsDiffsRun_C(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t* sads) {
  for (int i = 0; i < kSadRun; ++i) sads[i] = GetSumAbsDiffs(s, ss, r + i, rs, UINT32_MAX);
}

void GetSumAbsDiffsRun16_C(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t* sads) {
  for (int i = 0; i < kSadRun; ++i) sads[i] = GetSumAbsDiffs16(s, ss, r + i, rs, UINT32_MAX);
}

uint32_t GetInterErr_c(const uint8_t* s, int ss, const uint8_t* r, int rs) {
  int32_t sum = 0;
  uint32_t squares = 0;
  for (int row = 0; row < 8; ++row) {
    for (int c = 0; c < 8; ++c) {
      const int d = s[c] - r[c];
      sum += d;
      squares += XX_LUT[d];
    }
    s += ss;
    r += rs;
  }
  return 64 * squares - static_cast<uint32_t>(sum * sum);
}

namespace {

// Squared differences over the macroblock's 16 columns between line pairs (n, n + gap) and
// (n + 1, n + 1 + gap) for n = 0, 2, ..., 12.
uint32_t VerticalVariance(const uint8_t* s, int ss, int gap) {
  uint32_t sum = 0;
  for (int n = 0; n <= kLastVarianceLine; n += 2) {
    for (int c = 0; c < 16; ++c) {
      sum += XX_LUT[s[n * ss + c] - s[(n + gap) * ss + c]];
      sum += XX_LUT[s[(n + 1) * ss + c] - s[(n + 1 + gap) * ss + c]];
    }
  }
  return sum;
}

}  // namespace

uint32_t GetMBFrameVerticalVariance(const uint8_t* s, int ss) { return VerticalVariance(s, ss, 1); }

uint32_t GetMBFieldVerticalVariance(const uint8_t* s, int ss) { return VerticalVariance(s, ss, 2); }

uint32_t GetMBIntraErrorC(const CompressorInstance* cpi) {
  uint32_t total = 0;
  for (int b = 0; b < 4; ++b) {
    const uint8_t* s = cpi->internal.y + cpi->blocks[b].srcOffset;
    const int ss = cpi->blocks[b].srcStride;
    uint32_t sum = 0, squares = 0;
    for (int row = 0; row < 8; ++row) {
      for (int c = 0; c < 8; ++c) {
        const uint32_t p = s[row * ss + c];
        sum += p;
        squares += p * p;
      }
    }
    total += 64 * squares - sum * sum;
  }
  return total;
}

void GetReconReferencePoints(const CompressorInstance* cpi, int b, const YV12_BUFFER_CONFIG* reference,
                             MotionVector v, const uint8_t** p1, const uint8_t** p2) {
  const int L = cpi->blocks[b].refStride;
  const uint8_t* p = BlockPlane(reference, b) + cpi->blocks[b].refOffset + (v.y / 4) * L + v.x / 4;
  *p1 = p;
  if (v.x & 3) p += v.x > 0 ? 1 : -1;
  if (v.y & 3) p += v.y > 0 ? L : -L;
  *p2 = p;
}

namespace {

// What the error of a block under one vector needs beyond the block itself; the same for the
// four luma blocks of a macroblock.
struct VectorPrediction {
  MotionVector v;
  int xi;
  int yi;
  bool filteredCopy;  // from the loop-filtered copy around the integer vector
  int q;
};

VectorPrediction MakeVectorPrediction(const CompressorInstance* cpi, MotionVector v, bool filtered) {
  const int xi = VectorInteger(v.x, 3, 2), yi = VectorInteger(v.y, 3, 2);
  // Without a block edge inside the area the filtered copy equals the reference itself.
  return VectorPrediction{v, xi, yi, filtered && ((xi & 7) || (yi & 7)), cpi->quantizer->q};
}

// `position` is the block's place in the reference plane of stride L.
inline uint32_t BlockInterError(const VectorPrediction& vp, const uint8_t* s, int ss, const uint8_t* position, int L) {
  const MotionVector v = vp.v;
  uint8_t temp[12 * 16];
  const uint8_t* p1;
  if (vp.filteredCopy) {
    p1 = VP6_PredictFiltered(position, L, vp.xi, vp.yi, vp.q, temp);
    L = 16;
  } else {
    p1 = position + vp.yi * L + vp.xi;
  }
  const uint8_t* p2 = p1 + ((v.x & 3) ? (v.x > 0 ? 1 : -1) : 0) + ((v.y & 3) ? (v.y > 0 ? L : -L) : 0);
  if (p1 == p2) {
    return GetInterError(s, ss, p1, L);
  }
  uint8_t prediction[64];
  FilterBlockBil_8(p1, p2, prediction, L, 2 * (v.x & 3), 2 * (v.y & 3));
  return GetInterError(s, ss, prediction, 8);
}

}  // namespace

namespace {

uint32_t BlockError(const CompressorInstance* cpi, int b, const YV12_BUFFER_CONFIG* reference, MotionVector v,
                    bool filtered) {
  const BlockInfo& block = cpi->blocks[b];
  return BlockInterError(MakeVectorPrediction(cpi, v, filtered), SourcePlane(cpi, b) + block.srcOffset,
                         block.srcStride, BlockPlane(reference, b) + block.refOffset, block.refStride);
}

}  // namespace

uint32_t GetInterError2(const CompressorInstance* cpi, int b, const YV12_BUFFER_CONFIG* reference, MotionVector v) {
  return BlockError(cpi, b, reference, v, false);
}

uint32_t GetInterError2_slow(const CompressorInstance* cpi, int b, const YV12_BUFFER_CONFIG* reference,
                             MotionVector v) {
  return BlockError(cpi, b, reference, v, true);
}

namespace {

// The four luma blocks' errors under one vector, prepared once for them; `stop`(sum so far) is
// asked after each block but the last. Returns whether all four were measured.
template <typename Stop>
inline bool MeasureMacroblock(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference, MotionVector v,
                              bool filtered, uint32_t* perBlock, uint32_t* total, Stop stop) {
  const VectorPrediction vp = MakeVectorPrediction(cpi, v, filtered);
  const uint8_t* source = SourcePlane(cpi, 0);
  const uint8_t* plane = BlockPlane(reference, 0);
  uint32_t sum = 0;
  for (int b = 0; b < 4; ++b) {
    const BlockInfo& block = cpi->blocks[b];
    const uint32_t e =
        BlockInterError(vp, source + block.srcOffset, block.srcStride, plane + block.refOffset, block.refStride);
    if (perBlock) perBlock[b] = e;
    sum += e;
    if (b < 3 && stop(sum)) return false;
  }
  *total = sum;
  return true;
}

bool Filtered(const CompressorInstance* cpi) { return cpi->mbInterError == GetMBInterErrorWithFiltering_C; }

}  // namespace

uint32_t GetMBInterErrorNoFiltering_C(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference,
                                      MotionVector v, uint32_t* perBlock) {
  uint32_t total = 0;
  MeasureMacroblock(cpi, reference, v, false, perBlock, &total, [](uint32_t) { return false; });
  return total;
}

uint32_t GetMBInterErrorWithFiltering_C(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference,
                                        MotionVector v, uint32_t* perBlock) {
  uint32_t total = 0;
  MeasureMacroblock(cpi, reference, v, true, perBlock, &total, [](uint32_t) { return false; });
  return total;
}

void setMBInterErrorFunc(CompressorInstance* cpi) {
  cpi->mbInterError = cpi->loopFilterMode != 0 && cpi->speedLevel < 9 ? GetMBInterErrorWithFiltering_C
                                                                      : GetMBInterErrorNoFiltering_C;
}

uint32_t GetMBInterError(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference, MotionVector v,
                         uint32_t* perBlock) {
  return cpi->mbInterError(cpi, reference, v, perBlock);
}

bool GetMBInterErrorBelow(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference, MotionVector v,
                          uint32_t cost, uint32_t best, uint32_t* perBlock, uint32_t* error) {
  return MeasureMacroblock(cpi, reference, v, Filtered(cpi), perBlock, error,
                           [&](uint32_t sum) { return cost + sum >= best; });
}

uint32_t GetMBMVInterError(CompressorInstance* cpi, int mode, const YV12_BUFFER_CONFIG* reference, MotionVector* v,
                           uint32_t* perBlock) {
  SearchAndRefine(cpi, cpi->fullPelSearch, mode, 0, reference, 16, v);
  return GetMBInterError(cpi, reference, *v, perBlock);
}

uint32_t GetMBMVExhaustiveSearch(CompressorInstance* cpi, int mode, const YV12_BUFFER_CONFIG* reference,
                                 MotionVector* v, uint32_t* perBlock) {
  SearchAndRefine(cpi, FindMvViaExhaustSearch, mode, 0, reference, 16, v);
  return GetMBInterError(cpi, reference, *v, perBlock);
}

uint32_t GetBMVSearch(CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference, MotionVector* v, int block) {
  SearchAndRefine(cpi, cpi->fullPelSearch, ModeInterNewLast, block, reference, 8, v);
  return GetInterError2(cpi, block, reference, *v);
}

uint32_t GetBMVExhaustiveSearch(CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference, MotionVector* v,
                                int block) {
  SearchAndRefine(cpi, FindMvViaExhaustSearch, ModeInterNewLast, block, reference, 8, v);
  return GetInterError2(cpi, block, reference, *v);
}

uint32_t SearchMacroblockVector(CompressorInstance* cpi, int mode, const YV12_BUFFER_CONFIG* reference,
                                bool allowExhaustive, uint32_t bestSoFar, MotionVector* v) {
  *v = MotionVector{0, 0};
  uint32_t error = GetMBMVInterError(cpi, mode, reference, v, nullptr);
  if (allowExhaustive && cpi->exhaustiveThreshold < error && cpi->exhaustiveThreshold < bestSoFar) {
    MotionVector ev{0, 0};
    const uint32_t exhaustive = GetMBMVExhaustiveSearch(cpi, mode, reference, &ev, nullptr);
    if (exhaustive < error) {
      error = exhaustive;
      *v = ev;
    }
  }
  return error;
}

uint32_t VectorBits(const CompressorInstance* cpi, MotionVector v, int kind) {
  const MotionVector p = PredictionVector(cpi->nearVectors, kind);
  return VectorCost(cpi, 0, v.x - p.x) + VectorCost(cpi, 1, v.y - p.y);
}

}  // namespace vp6enc

#include "vp6enc/tokens.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vp6enc/boolcoder.h"
#include "vp6enc/huffman.h"
#include "vp6enc/modecoding.h"
#include "vp6enc/packwalk.h"
#include "vp6enc/vp6tables.h"
#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)
#include <emmintrin.h>
#endif

namespace vp6enc {

namespace {

ValueToken DctValueTokens[4095];  // values -2048..2046

inline int RunGroup(int position) { return position >= 6 ? 1 : 0; }

void AppendToken(CompressorInstance* cpi, int type, int extra, int dcContext) {
  if (cpi->tokenCount >= cpi->tokenCapacity) {
    return;  // cannot happen: the list holds 65 tokens per block
  }
  cpi->tokens[cpi->tokenCount++] =
      Token{static_cast<uint8_t>(type), static_cast<uint8_t>(dcContext), static_cast<uint16_t>(extra)};
}

void CloseRun(CompressorInstance* cpi, int32_t* start, int32_t* length) {
  if (*start >= 0 && *length > 0) {
    cpi->tokens[*start].extra = static_cast<uint16_t>(*length);
  }
  *start = -1;
  *length = 0;
}

// Opens or extends a run of blocks (Huffman mode): the first token of the run carries its length.
void ExtendRun(CompressorInstance* cpi, int32_t* start, int32_t* length, uint32_t* huffCount) {
  if (*start < 0) {
    *start = cpi->tokenCount - 1;
    *length = 0;
    ++*huffCount;
  } else {
    cpi->tokens[cpi->tokenCount - 1].extra = 0;
  }
  if (++*length == 74) {
    CloseRun(cpi, start, length);
  }
}

void SendProbability(BoolCoder* bc, int updateProb, int p) {
  EncodeBoolOrCost(bc, 1, updateProb);
  AddBitsToBuffer(bc, static_cast<uint32_t>(p >> 1), 7);
}

uint8_t StoredProbability(int p) {
  const int v = p & ~1;
  return static_cast<uint8_t>(v ? v : 1);
}

uint32_t Rounded(uint64_t a, uint64_t b, bool* computed) {
  *computed = b > 0;
  return b ? static_cast<uint32_t>((a * 255 + b / 2) / b) : 128;
}

// One row of eleven nodes with the savings rule; key frames start from the carried values.
void UpdateRow(BoolCoder* bc, uint8_t* row, const uint32_t* counts, const uint8_t* updateProbs, uint8_t* carried,
               bool keyFrame) {
  if (keyFrame) {
    std::memcpy(row, carried, 11);
  }
  uint8_t fresh[11];
  uint32_t nodeCounts[11][2];
  ConvertDistribution(counts, fresh, nodeCounts);
  for (int node = 0; node < 11; ++node) {
    const int32_t savings = UpdateSavings(nodeCounts[node][0], nodeCounts[node][1], row[node], fresh[node]);
    if (savings > static_cast<int32_t>(VP6_ProbCost[255 - updateProbs[node]] >> 8) + 6) {
      SendProbability(bc, updateProbs[node], fresh[node]);
      row[node] = fresh[node];
      carried[node] = fresh[node];
    } else {
      EncodeBoolOrCost(bc, 0, updateProbs[node]);
    }
  }
}

void SendScanBands(CompressorInstance* cpi, bool enabled) {
  BoolCoder* bc = &cpi->bc;
  EncodeBoolOrCost(bc, enabled, 128);
  if (!enabled) {
    return;
  }
  for (int pos = 1; pos < 64; ++pos) {
    if (cpi->probs.predictedBands[pos] == cpi->probs.scanBands[pos]) {
      EncodeBoolOrCost(bc, 0, ScanBandUpdateProbs[pos]);
    } else {
      EncodeBoolOrCost(bc, 1, ScanBandUpdateProbs[pos]);
      AddBitsToBuffer(bc, cpi->probs.predictedBands[pos], 4);
      cpi->probs.scanBands[pos] = cpi->probs.predictedBands[pos];
    }
  }
}

// Sends every node of a restored row that differs from the carried value (error-resilient key frames).
void ResendRow(BoolCoder* bc, uint8_t* row, const uint8_t* updateProbs, uint8_t* carried) {
  for (int node = 0; node < 11; ++node) {
    if (row[node] != carried[node]) {
      SendProbability(bc, updateProbs[node], row[node]);
      carried[node] = row[node];
    } else {
      EncodeBoolOrCost(bc, 0, updateProbs[node]);
    }
  }
}

void SendNoZeroRunUpdates(BoolCoder* bc) {
  for (int g = 0; g < 2; ++g) {
    for (int node = 0; node < 14; ++node) EncodeBoolOrCost(bc, 0, ZrlUpdateProbs[g][node]);
  }
}

template <typename Coder>
__attribute__((always_inline)) inline void CodeZeroRun(Coder& coder, int run, const uint8_t* q) {
  if (run <= 4) {
    coder.Put(0, q[0]);
    if (run <= 2) {
      coder.Put(0, q[1]);
      coder.Put(run == 2, q[2]);
    } else {
      coder.Put(1, q[1]);
      coder.Put(run == 4, q[3]);
    }
  } else if (run <= 8) {
    coder.Put(1, q[0]);
    coder.Put(0, q[4]);
    if (run <= 6) {
      coder.Put(0, q[5]);
      coder.Put(run == 6, q[6]);
    } else {
      coder.Put(1, q[5]);
      coder.Put(run == 8, q[7]);
    }
  } else {
    coder.Put(1, q[0]);
    coder.Put(1, q[4]);
    const int v = run - 9;
    for (int k = 0; k < 6; ++k) coder.Put((v >> k) & 1, q[8 + k]);
  }
}

// The nodes and branches of each token's path below the first node (zero or not); nodes 0..4
// come from the context's probabilities, the rest from the row's.
struct TokenPath {
  uint8_t length;
  uint8_t node[5];
  uint8_t bit[5];
};
constexpr int kContextNodes = 5;
constexpr TokenPath kTokenPaths[DCT_EOB_TOKEN] = {
    {0, {}, {}},
    {1, {2}, {0}},
    {3, {2, 3, 4}, {1, 0, 0}},
    {4, {2, 3, 4, 5}, {1, 0, 1, 0}},
    {4, {2, 3, 4, 5}, {1, 0, 1, 1}},
    {4, {2, 3, 6, 7}, {1, 1, 0, 0}},
    {4, {2, 3, 6, 7}, {1, 1, 0, 1}},
    {5, {2, 3, 6, 8, 9}, {1, 1, 1, 0, 0}},
    {5, {2, 3, 6, 8, 9}, {1, 1, 1, 0, 1}},
    {5, {2, 3, 6, 8, 10}, {1, 1, 1, 1, 0}},
    {5, {2, 3, 6, 8, 10}, {1, 1, 1, 1, 1}},
};
constexpr int kHalfProbability = 128;

// Inline into the packer's loop, so that the coder's state stays in registers across tokens.
template <typename Coder>
__attribute__((always_inline)) inline void WriteToken(Coder& coder, const Token& token, const uint8_t* p,
                                                     const uint8_t* upper, const uint8_t* run, int position,
                                                     int skipFirstNode) {
  const int type = token.type;
  if (type == ZERO_TOKEN) {
    coder.Put(0, p[0]);
    if (position > 0) {
      coder.Put(1, p[1]);
      CodeZeroRun(coder, token.extra + 1, run);
    }
    return;
  }
  if (type == DCT_EOB_TOKEN) {
    coder.Put(0, p[0]);
    coder.Put(0, p[1]);
    return;
  }
  if (!skipFirstNode) {
    coder.Put(1, p[0]);
  }
  const TokenPath& path = kTokenPaths[type];
  for (int i = 0; i < path.length; ++i) {
    const int node = path.node[i];
    coder.Put(path.bit[i], node < kContextNodes ? p[node] : upper[node]);
  }
  const int offsetBits = ExtraBitLengths_VP6[type] - 1;
  const int offset = token.extra >> 1;
  const uint8_t* extraProbs = VP6_CoeffExtraProbs[type];
  for (int i = 0; i < offsetBits; ++i) {
    coder.Put((offset >> (offsetBits - 1 - i)) & 1, extraProbs[i]);
  }
  coder.Put(token.extra & 1, kHalfProbability);
}

// The coder or its cost mode, as every writer outside the packers' token loops uses it.
struct CoderOrCost {
  BoolCoder* bc;
  void Put(int bit, int probability) { EncodeBoolOrCost(bc, bit, probability); }
};

}  // namespace

void FillValueTokens() {
  for (int v = -2048; v <= 2046; ++v) {
    ValueToken& t = DctValueTokens[v + 2048];
    const int m = v < 0 ? -v : v;
    const int sign = v < 0 ? 1 : 0;
    if (m == 0) {
      t = {ZERO_TOKEN, 0};
    } else if (m <= 4) {
      t = {static_cast<uint8_t>(m), static_cast<uint16_t>(sign)};
    } else {
      int type = 10;
      while (type > 5 && m < VP6_DctRangeMinVals[type]) --type;
      t = {static_cast<uint8_t>(type), static_cast<uint16_t>(((m - VP6_DctRangeMinVals[type]) << 1) | sign)};
    }
  }
}

const ValueToken& DctValueToken(int value) {
  value = std::clamp(value, -2048, 2046);
  return DctValueTokens[value + 2048];
}

void ClearTokenStats(CompressorInstance* cpi) {
  std::memset(&cpi->stats, 0, sizeof(cpi->stats));
  cpi->tokenCount = 0;
  cpi->dcRunStart[0] = cpi->dcRunStart[1] = -1;
  cpi->eobRunStart[0] = cpi->eobRunStart[1] = -1;
  cpi->dcRunLength[0] = cpi->dcRunLength[1] = 0;
  cpi->eobRunLength[0] = cpi->eobRunLength[1] = 0;
}

void CloseTokenRuns(CompressorInstance* cpi) {
  for (int p = 0; p < 2; ++p) {
    CloseRun(cpi, &cpi->dcRunStart[p], &cpi->dcRunLength[p]);
    CloseRun(cpi, &cpi->eobRunStart[p], &cpi->eobRunLength[p]);
  }
}

uint64_t NonzeroMask(const int16_t* coefficients) {
#if defined(VP6ENC_X86)
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * k + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(zeros))) << (16 * k);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(coefficients[i] != 0) << i;
  return mask;
#endif
}

namespace {

// The same with bit t for scan position t.
uint64_t ScanOrderMask(const CompressorInstance* cpi, uint64_t zigzag) {
  uint64_t mask = 0;
  for (; zigzag; zigzag &= zigzag - 1) mask |= uint64_t{1} << cpi->scanPosition[std::countr_zero(zigzag)];
  return mask;
}

}  // namespace

int TokenizeFrag(CompressorInstance* cpi, const int16_t* coefficients, int plane, int aboveDc, int leftDc) {
  return TokenizeFragMasked(cpi, coefficients, NonzeroMask(coefficients), plane, aboveDc, leftDc);
}

int TokenizeFragMasked(CompressorInstance* cpi, const int16_t* coefficients, uint64_t nonzeroMask, int plane,
                       int aboveDc, int leftDc) {
  TokenStats& st = cpi->stats;
  const uint8_t* scan = cpi->scanOrder;
  const int dc = coefficients[0];
  int context;
  if (dc != 0) {
    CloseRun(cpi, &cpi->dcRunStart[plane], &cpi->dcRunLength[plane]);
    const ValueToken& t = DctValueToken(dc);
    AppendToken(cpi, t.type, t.extra, aboveDc + leftDc);
    ++st.dc[plane][t.type];
    ++st.huffDc[plane][t.type];
    context = VP6_PrevTokenIndex[t.type];
  } else {
    AppendToken(cpi, ZERO_TOKEN, 0, aboveDc + leftDc);
    ++st.dc[plane][ZERO_TOKEN];
    ExtendRun(cpi, &cpi->dcRunStart[plane], &cpi->dcRunLength[plane], &st.huffDc[plane][ZERO_TOKEN]);
    context = 0;
  }
  const uint64_t zigzagAc = nonzeroMask & ~uint64_t{1};
  if (zigzagAc == 0) {
    AppendToken(cpi, DCT_EOB_TOKEN, 0, 0);
    ++st.ac[plane][context][VP6_CoeffToBand[1]][DCT_EOB_TOKEN];
    ExtendRun(cpi, &cpi->eobRunStart[plane], &cpi->eobRunLength[plane],
              &st.huffAc[plane][context][VP6_CoeffToBand[1]][DCT_EOB_TOKEN]);
    return cpi->scanEndLimit[1];
  }
  CloseRun(cpi, &cpi->eobRunStart[plane], &cpi->eobRunLength[plane]);
  uint64_t nonzero = ScanOrderMask(cpi, zigzagAc);
  const int last = 63 - std::countl_zero(nonzero);
  for (int t = 1; nonzero; nonzero &= nonzero - 1) {
    const int next = std::countr_zero(nonzero);
    if (next > t) {
      const int run = next - t;
      const int band = VP6_CoeffToBand[t];
      AppendToken(cpi, ZERO_TOKEN, run - 1, 0);
      ++st.ac[plane][context][band][ZERO_TOKEN];
      ++st.huffAc[plane][context][band][ZERO_TOKEN];
      ++st.runHistogram[RunGroup(t)][run];
      ++st.runTotals[RunGroup(t)];
      context = 0;
      t = next;
    }
    const int band = VP6_CoeffToBand[t];
    const ValueToken& v = DctValueToken(coefficients[scan[t]]);
    AppendToken(cpi, v.type, v.extra, 0);
    ++st.ac[plane][context][band][v.type];
    ++st.huffAc[plane][context][band][v.type];
    context = VP6_PrevTokenIndex[v.type];
    ++t;
  }
  if (last < 63) {
    AppendToken(cpi, DCT_EOB_TOKEN, 0, 0);
    ++st.ac[plane][context][VP6_CoeffToBand[last + 1]][DCT_EOB_TOKEN];
    ++st.huffAc[plane][context][VP6_CoeffToBand[last + 1]][DCT_EOB_TOKEN];
  }
  return cpi->scanEndLimit[std::min(last + 1, 63)];
}

void VP6AddToken(BoolCoder* bc, const Token& token, const uint8_t* p, const uint8_t* upper, const uint8_t* run,
                 int position, int skipFirstNode) {
  CoderOrCost coder{bc};
  WriteToken(coder, token, p, upper, run, position, skipFirstNode);
}

int32_t UpdateSavings(uint32_t z, uint32_t w, int o, int p) {
  const uint32_t* C = VP6_ProbCost;
  const uint32_t before = ((z * C[o]) >> 8) + ((w * C[255 - o]) >> 8);
  const uint32_t after = ((z * C[p]) >> 8) + ((w * C[255 - p]) >> 8);
  return static_cast<int32_t>(before - after);
}

void ConvertDistribution(const uint32_t* c, uint8_t* probs, uint32_t nodeCounts[11][2]) {
  uint64_t S = 0;
  for (int t = 0; t < 12; ++t) S += c[t];
  uint32_t p[11];
  bool computed[11] = {};
  for (int n = 0; n < 11; ++n) {
    p[n] = 128;
    nodeCounts[n][0] = nodeCounts[n][1] = 0;
  }
  if (S > 0) {
    const uint64_t G = S - c[0] - c[11];
    auto node = [&](int n, uint64_t zeros, uint64_t ones) {
      nodeCounts[n][0] = static_cast<uint32_t>(zeros);
      nodeCounts[n][1] = static_cast<uint32_t>(ones);
      if (n == 0) {
        p[0] = static_cast<uint32_t>((zeros * 255) / S);
        computed[0] = true;
      } else {
        p[n] = Rounded(zeros, zeros + ones, &computed[n]);
      }
    };
    node(0, c[0] + c[11], S - c[0] - c[11]);
    node(1, c[11], c[0]);
    node(2, c[1], G - c[1]);
    node(3, c[2] + c[3] + c[4], G - c[1] - (c[2] + c[3] + c[4]));
    node(4, c[2], c[3] + c[4]);
    node(5, c[3], c[4]);
    node(6, c[5] + c[6], c[7] + c[8] + c[9] + c[10]);
    node(7, c[5], c[6]);
    node(8, c[7] + c[8], c[9] + c[10]);
    node(9, c[7], c[8]);
    node(10, c[9], c[10]);
  }
  for (int n = 0; n < 11; ++n) {
    uint32_t v = p[n];
    if (computed[n]) {
      if (v == 0) v = 1;
      if (v >= 255) v = 254;
    }
    probs[n] = static_cast<uint8_t>(v < 2 ? 1 : (v & ~1u));
  }
}

void GetOptimalFrameZrlProbs(CompressorInstance* cpi, uint8_t candidates[2][14], uint32_t nodeCounts[2][14][2]) {
  for (int g = 0; g < 2; ++g) {
    const uint32_t* r = cpi->stats.runHistogram[g];
    const uint64_t T = cpi->stats.runTotals[g];
    const uint64_t r14 = uint64_t{r[1]} + r[2] + r[3] + r[4];
    const uint64_t r58 = uint64_t{r[5]} + r[6] + r[7] + r[8];
    uint64_t z[14], w[14];
    z[0] = r14;
    w[0] = T - r14;
    z[1] = uint64_t{r[1]} + r[2];
    w[1] = uint64_t{r[3]} + r[4];
    z[2] = r[1];
    w[2] = r[2];
    z[3] = r[3];
    w[3] = r[4];
    z[4] = r58;
    w[4] = T - r14 - r58;
    z[5] = uint64_t{r[5]} + r[6];
    w[5] = uint64_t{r[7]} + r[8];
    z[6] = r[5];
    w[6] = r[6];
    z[7] = r[7];
    w[7] = r[8];
    for (int k = 0; k < 6; ++k) {
      z[8 + k] = w[8 + k] = 0;
      for (int run = 9; run < 64; ++run) {
        (((run - 9) >> k) & 1 ? w : z)[8 + k] += r[run];
      }
    }
    for (int n = 0; n < 14; ++n) {
      nodeCounts[g][n][0] = static_cast<uint32_t>(z[n]);
      nodeCounts[g][n][1] = static_cast<uint32_t>(w[n]);
      if (z[n] + w[n] > 0) {
        candidates[g][n] = static_cast<uint8_t>(std::min<uint64_t>(255, z[n] * 255 / (z[n] + w[n])));
      }
    }
  }
}

void UpdateContextProbs(CompressorInstance* cpi) {
  BoolCoder* bc = &cpi->bc;
  CoeffProbs& pr = cpi->probs;
  const bool key = cpi->frameType == 0;
  uint8_t carried[11];
  std::memset(carried, 128, sizeof(carried));
  for (int plane = 0; plane < 2; ++plane) {
    UpdateRow(bc, pr.dc[plane], cpi->stats.dc[plane], VP6_DcUpdateProbs[plane], carried, key);
  }
  const bool firstOfStream = cpi->framesCoded == 1;
  if (cpi->errorResilient && firstOfStream) {
    std::memcpy(pr.savedDc, pr.dc, sizeof(pr.dc));
  }
  SendScanBands(cpi, cpi->widePicture && !cpi->errorResilient);
  if (key) {
    std::memcpy(pr.zeroRun, ZeroRunProbDefaults, sizeof(pr.zeroRun));
  }
  uint8_t candidates[2][14];
  uint32_t nodeCounts[2][14][2] = {};
  std::memcpy(candidates, pr.zeroRun, sizeof(candidates));
  if (!cpi->errorResilient) {
    GetOptimalFrameZrlProbs(cpi, candidates, nodeCounts);
  }
  for (int g = 0; g < 2; ++g) {
    for (int node = 0; node < 14; ++node) {
      const int u = ZrlUpdateProbs[g][node];
      const int32_t savings = UpdateSavings(nodeCounts[g][node][0], nodeCounts[g][node][1], pr.zeroRun[g][node],
                                            candidates[g][node]);
      if (savings > static_cast<int32_t>(VP6_ProbCost[255 - u] >> 8) + 7) {
        SendProbability(bc, u, candidates[g][node]);
        pr.zeroRun[g][node] = StoredProbability(candidates[g][node]);
      } else {
        EncodeBoolOrCost(bc, 0, u);
      }
    }
  }
  for (int ctx = 0; ctx < 3; ++ctx) {
    for (int plane = 0; plane < 2; ++plane) {
      for (int band = 0; band < 6; ++band) {
        UpdateRow(bc, pr.ac[plane][ctx][band], cpi->stats.ac[plane][ctx][band], VP6_AcUpdateProbs[ctx][plane][band],
                  carried, key);
      }
    }
  }
  if (cpi->errorResilient && firstOfStream) {
    std::memcpy(pr.savedAc, pr.ac, sizeof(pr.ac));
  }
}

void UpdateContextProbs2(CompressorInstance* cpi) {
  BoolCoder* bc = &cpi->bc;
  CoeffProbs& pr = cpi->probs;
  for (int plane = 0; plane < 2; ++plane) {
    uint8_t fresh[11];
    uint32_t nodeCounts[11][2];
    ConvertDistribution(cpi->stats.dc[plane], fresh, nodeCounts);
    const int sent = plane == 0 ? 3 : 2;
    for (int node = 0; node < 11; ++node) {
      if (node < sent) {
        SendProbability(bc, VP6_DcUpdateProbs[plane][node], fresh[node]);
        pr.dc[plane][node] = fresh[node];
      } else {
        EncodeBoolOrCost(bc, 0, VP6_DcUpdateProbs[plane][node]);
      }
    }
  }
  EncodeBoolOrCost(bc, 0, 128);
  SendNoZeroRunUpdates(bc);
  static const int kBands[3][2] = {{1, 1}, {1, 0}, {1, 0}};
  static const int kNodes[3][2] = {{1, 1}, {2, 0}, {1, 0}};
  for (int ctx = 0; ctx < 3; ++ctx) {
    for (int plane = 0; plane < 2; ++plane) {
      for (int band = 0; band < 6; ++band) {
        uint8_t fresh[11];
        uint32_t nodeCounts[11][2];
        ConvertDistribution(cpi->stats.ac[plane][ctx][band], fresh, nodeCounts);
        for (int node = 0; node < 11; ++node) {
          const int u = VP6_AcUpdateProbs[ctx][plane][band][node];
          if (band < kBands[ctx][plane] && node < kNodes[ctx][plane]) {
            SendProbability(bc, u, fresh[node]);
            pr.ac[plane][ctx][band][node] = fresh[node];
          } else {
            EncodeBoolOrCost(bc, 0, u);
          }
        }
      }
    }
  }
}

void UpdateContextProbs3(CompressorInstance* cpi) {
  BoolCoder* bc = &cpi->bc;
  CoeffProbs& pr = cpi->probs;
  uint8_t carried[11];
  std::memset(carried, 128, sizeof(carried));
  std::memcpy(pr.dc, pr.savedDc, sizeof(pr.dc));
  for (int plane = 0; plane < 2; ++plane) ResendRow(bc, pr.dc[plane], VP6_DcUpdateProbs[plane], carried);
  std::memcpy(pr.zeroRun, ZeroRunProbDefaults, sizeof(pr.zeroRun));
  EncodeBoolOrCost(bc, 0, 128);
  SendNoZeroRunUpdates(bc);
  std::memcpy(pr.ac, pr.savedAc, sizeof(pr.ac));
  for (int ctx = 0; ctx < 3; ++ctx) {
    for (int plane = 0; plane < 2; ++plane) {
      for (int band = 0; band < 6; ++band) {
        ResendRow(bc, pr.ac[plane][ctx][band], VP6_AcUpdateProbs[ctx][plane][band], carried);
      }
    }
  }
}

void SendCoefficientProbabilityUpdates(CompressorInstance* cpi) {
  if (!cpi->errorResilient) {
    UpdateContextProbs(cpi);
  } else if (cpi->frameType == 1) {
    UpdateContextProbs2(cpi);
  } else if (cpi->framesCoded == 1) {
    UpdateContextProbs(cpi);
  } else {
    UpdateContextProbs3(cpi);
  }
}

void VP6_ConfigureContexts(CompressorInstance* cpi) {
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 3; ++c) {
      for (int n = 0; n < 5; ++n) {
        const int v = ((cpi->probs.dc[p][n] * VP6_DcNodeEqs[n][c][0] + 128) >> 8) + VP6_DcNodeEqs[n][c][1];
        cpi->probs.dcContext[p][c][n] = static_cast<uint8_t>(std::clamp(v, 1, 255));
      }
    }
  }
}

void PackArithmeticCoeffs(CompressorInstance* cpi) {
  SendCoefficientProbabilityUpdates(cpi);
  VP6_ConfigureContexts(cpi);
  BoolCoder* tokenCoder = cpi->twoPartitions ? &cpi->bc2 : &cpi->bc;
  const CoeffProbs& pr = cpi->probs;
  // The packing never runs in cost mode.
  PackMacroblocks(
      cpi, [&](auto use) {
        BoolWriter writer(tokenCoder);
        use(writer);
      },
      [&](BoolWriter& writer, const Token& t, int position, int plane, int context, bool previousZero) {
        if (position == 0) {
          WriteToken(writer, t, pr.dcContext[plane][t.dcContext], pr.dc[plane], nullptr, 0, 0);
        } else {
          const uint8_t* rowProbs = pr.ac[plane][context][VP6_CoeffToBand[position]];
          WriteToken(writer, t, rowProbs, rowProbs, pr.zeroRun[RunGroup(position)], position,
                     previousZero && position >= 2);
        }
      });
}

void PredictScanOrder(CompressorInstance* cpi) {
  const uint32_t B = static_cast<uint32_t>(cpi->totalBlocks);
  uint32_t f[64] = {};
  int order[63];
  for (int i = 1; i < 64; ++i) {
    f[i] = B ? (B - std::min<uint32_t>(B, cpi->stats.zeroCounts[dequant_index[i]])) * 255 / B : 0;
    order[i - 1] = i;
  }
  std::stable_sort(order, order + 63, [&](int a, int b) { return f[a] > f[b]; });
  int band = 0;
  for (int rank = 1; rank <= 63; ++rank) {
    while (band < 15 && rank > EndpointLookup[band]) ++band;
    cpi->probs.predictedBands[order[rank - 1]] = static_cast<uint8_t>(band);
  }
  cpi->probs.predictedBands[0] = 0;
}

uint32_t VP6_ShannonCost(CompressorInstance* cpi) {
  const uint32_t* C = VP6_ProbCost;
  uint32_t estimate = 0;
  auto costSet = [&](const uint32_t* counts, uint32_t* table) {
    uint32_t S = 0;
    for (int t = 0; t < 12; ++t) S += counts[t];
    if (S == 0) {
      for (int t = 0; t < 12; ++t) table[t] = 256;
      return;
    }
    for (int t = 0; t < 12; ++t) {
      const uint32_t c = counts[t];
      uint32_t q = static_cast<uint32_t>(uint64_t{c} * 255 / S);
      q = std::clamp<uint32_t>(q, 1, 254);
      table[t] = std::max<uint32_t>(C[q] >> 2, 1);
      estimate += ((c * C[q]) >> 8) + c * ExtraBitLengths_VP6[t];
    }
  };
  for (int plane = 0; plane < 2; ++plane) costSet(cpi->stats.dc[plane], cpi->dcCost[plane]);
  for (int plane = 0; plane < 2; ++plane) {
    for (int band = 0; band < 6; ++band) {
      for (int ctx = 0; ctx < 3; ++ctx) costSet(cpi->stats.ac[plane][ctx][band], cpi->acCost[ctx][plane][band]);
    }
  }
  for (int g = 0; g < 2; ++g) {
    uint32_t S = 0;
    for (int k = 0; k < 64; ++k) S += cpi->stats.runHistogram[g][k];
    for (int k = 0; k < 64; ++k) {
      if (S == 0) {
        cpi->runCost[g][k] = 192;
        continue;
      }
      const uint32_t c = cpi->stats.runHistogram[g][k];
      uint32_t q = static_cast<uint32_t>(uint64_t{c} * 255 / S);
      q = std::clamp<uint32_t>(q, 1, 255);
      cpi->runCost[g][k] = C[q] >> 2;
      estimate += (c * C[q]) >> 8;
    }
  }
  return estimate;
}

}  // namespace vp6enc

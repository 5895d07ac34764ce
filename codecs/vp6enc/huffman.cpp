#include "vp6enc/huffman.h"

#include "vp6enc/modecoding.h"
#include "vp6enc/packwalk.h"
#include "vp6enc/tokens.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

inline uint32_t Mul(uint32_t x, uint32_t y) { return (x * y) >> 8; }

struct HuffNode {
  uint32_t weight;
  int zero;  // child node ids, or -1 for a leaf
  int one;
  int symbol;
};

void InsertSorted(int* list, int* length, int id, const HuffNode* nodes) {
  int at = 0;
  while (at < *length && nodes[list[at]].weight < nodes[id].weight) ++at;
  for (int i = *length; i > at; --i) list[i] = list[i - 1];
  list[at] = id;
  ++*length;
}

void VP6_CreateCodeArray(const HuffNode* nodes, int node, uint32_t* codes, uint8_t* lengths, uint32_t prefix,
                         int depth) {
  if (nodes[node].zero < 0) {
    codes[nodes[node].symbol] = prefix;
    lengths[nodes[node].symbol] = static_cast<uint8_t>(depth);
    return;
  }
  VP6_CreateCodeArray(nodes, nodes[node].zero, codes, lengths, prefix * 2, depth + 1);
  VP6_CreateCodeArray(nodes, nodes[node].one, codes, lengths, prefix * 2 + 1, depth + 1);
}

void BuildTable(const uint32_t* weights, int count, HuffTable* table) {
  VP6_BuildHuffTree(weights, count, table->code, table->length);
}

}  // namespace

void BoolTreeToHuffCodes(const uint8_t* p, uint32_t w[12]) {
  uint32_t q[11];
  for (int i = 0; i < 11; ++i) q[i] = 255 - p[i];
  w[DCT_EOB_TOKEN] = Mul(p[0], p[1]);
  w[ZERO_TOKEN] = Mul(p[0], q[1]);
  w[ONE_TOKEN] = Mul(q[0], p[2]);
  const uint32_t A = Mul(q[0], q[2]);
  const uint32_t B = Mul(A, p[3]);
  w[2] = Mul(B, p[4]);
  const uint32_t C = Mul(B, q[4]);
  w[3] = Mul(C, p[5]);
  w[4] = Mul(C, q[5]);
  const uint32_t D = Mul(A, q[3]);
  const uint32_t E = Mul(D, p[6]);
  w[5] = Mul(E, p[7]);
  w[6] = Mul(E, q[7]);
  const uint32_t F = Mul(D, q[6]);
  const uint32_t G = Mul(F, p[8]);
  w[7] = Mul(G, p[9]);
  w[8] = Mul(G, q[9]);
  const uint32_t H = Mul(F, q[8]);
  w[9] = Mul(H, p[10]);
  w[10] = Mul(H, q[10]);
}

void ZerosBoolTreeToHuffCodes(const uint8_t* q, uint32_t w[9]) {
  uint32_t r[14];
  for (int i = 0; i < 14; ++i) r[i] = 255 - q[i];
  const uint32_t a = Mul(q[1], q[0]);
  w[0] = Mul(q[2], a);
  w[1] = Mul(r[2], a);
  const uint32_t b = Mul(r[1], q[0]);
  w[2] = Mul(q[3], b);
  w[3] = Mul(r[3], b);
  const uint32_t c = Mul(q[5], Mul(q[4], r[0]));
  w[4] = Mul(q[6], c);
  w[5] = Mul(r[6], c);
  const uint32_t e = Mul(r[5], Mul(q[4], r[0]));
  w[6] = Mul(q[7], e);
  w[7] = Mul(r[7], e);
  w[8] = Mul(r[4], r[0]);
}

void VP6_BuildHuffTree(const uint32_t* weights, int count, uint32_t* codes, uint8_t* lengths) {
  HuffNode nodes[2 * 12];
  int list[2 * 12];
  int length = 0;
  for (int s = 0; s < count; ++s) {
    nodes[s] = HuffNode{weights[s] ? weights[s] : 1, -1, -1, s};
    InsertSorted(list, &length, s, nodes);
  }
  int next = count;
  while (length > 1) {
    const int zero = list[0];
    const int one = list[1];
    for (int i = 2; i < length; ++i) list[i - 2] = list[i];
    length -= 2;
    nodes[next] = HuffNode{nodes[zero].weight + nodes[one].weight, zero, one, -1};
    InsertSorted(list, &length, next, nodes);
    ++next;
  }
  VP6_CreateCodeArray(nodes, list[0], codes, lengths, 0, 0);
}

void VP6_ConvertEncodeBoolTrees(CompressorInstance* cpi) {
  HuffmanTables* h = cpi->huffman;
  uint32_t w[12];
  for (int plane = 0; plane < 2; ++plane) {
    BoolTreeToHuffCodes(cpi->probs.dc[plane], w);
    BuildTable(w, 12, &h->dc[plane]);
  }
  for (int g = 0; g < 2; ++g) {
    ZerosBoolTreeToHuffCodes(cpi->probs.zeroRun[g], w);
    BuildTable(w, 9, &h->zeroRun[g]);
  }
  for (int ctx = 0; ctx < 3; ++ctx) {
    for (int plane = 0; plane < 2; ++plane) {
      for (int band = 0; band < 4; ++band) {
        BoolTreeToHuffCodes(cpi->probs.ac[plane][ctx][band], w);
        BuildTable(w, 12, &h->ac[ctx][plane][band]);
      }
    }
  }
}

void VP6AddHuffmanToken(CompressorInstance* cpi, const Token& t, const HuffTable& table, const HuffTable& runTable,
                        int position) {
  RawBitWriter* w = &cpi->huffWriter;
  const bool blockRun = (t.type == ZERO_TOKEN && position == 0) || (t.type == DCT_EOB_TOKEN && position == 1);
  if (blockRun) {
    if (t.extra == 0) {
      return;  // inside a run of blocks
    }
    AddRawBitsToBuffer(w, table.code[t.type], table.length[t.type]);
    const int run = t.extra > 74 ? 74 : t.extra;
    const int cls = DcZrlHuffBand[run];
    AddRawBitsToBuffer(w, DcZrlHuffCode[cls], DcZrlHuffLength[cls]);
    if (DcZrlExtraLength[cls]) {
      AddRawBitsToBuffer(w, static_cast<uint32_t>(run - DcZrlExtraOffset[cls]), DcZrlExtraLength[cls]);
    }
    return;
  }
  AddRawBitsToBuffer(w, table.code[t.type], table.length[t.type]);
  if (t.type == ZERO_TOKEN) {
    const int run = t.extra + 1;
    if (run <= 8) {
      AddRawBitsToBuffer(w, runTable.code[run - 1], runTable.length[run - 1]);
    } else {
      AddRawBitsToBuffer(w, runTable.code[8], runTable.length[8]);
      AddRawBitsToBuffer(w, static_cast<uint32_t>(run - 9), 6);
    }
  } else if (t.type != DCT_EOB_TOKEN) {
    AddRawBitsToBuffer(w, static_cast<uint32_t>(t.extra), ExtraBitLengths_VP6[t.type]);
  }
}

void PackHuffmanCoeffs(CompressorInstance* cpi) {
  SendCoefficientProbabilityUpdates(cpi);
  VP6_ConfigureContexts(cpi);
  VP6_ConvertEncodeBoolTrees(cpi);
  const HuffmanTables& h = *cpi->huffman;
  // The Huffman writer is the instance's own; nothing is held per macroblock.
  PackMacroblocks(
      cpi, [&](auto use) {
        int unused = 0;
        use(unused);
      },
      [&](int, const Token& t, int position, int plane, int context, bool) {
        if (position == 0) {
          VP6AddHuffmanToken(cpi, t, h.dc[plane], h.zeroRun[0], 0);
        } else {
          const int band = VP6_CoeffToBand[position];
          VP6AddHuffmanToken(cpi, t, h.ac[context][plane][band < 3 ? band : 3], h.zeroRun[position >= 6 ? 1 : 0],
                             position);
        }
      });
}

}  // namespace vp6enc

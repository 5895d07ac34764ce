#include "vp6enc/mbloop.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "vp6enc/dct.h"
#include "vp6enc/machinespecific.h"
#include "vp6enc/modecoding.h"
#include "vp6enc/on2mem.h"
#include "vp6enc/predict.h"
#include "vp6enc/tokens.h"
#include "vp6enc/vp6tables.h"
#include "vp6enc/x86variants.h"

#if defined(VP6ENC_X86)
#include <emmintrin.h>
#endif

namespace vp6enc {

namespace {

int16_t ChromaVector(int sum) { return static_cast<int16_t>(sum < 0 ? (sum - 2) / 4 : (sum + 2) / 4); }

int16_t Saturate16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The largest IDCT size class of the ten-coefficient transform: it covers zig-zag positions 0..9.
constexpr int kTenCoefficientClass = 10;

// The non-zero mask of a block once its DC residual is replaced by the reconstructed DC.
uint64_t WithReconstructedDc(uint64_t nonzero, int16_t dc) { return (nonzero & ~uint64_t{1}) | (dc != 0 ? 1 : 0); }

// Store by store: a 128-byte memset of unknown alignment becomes a string store, which costs
// more than these eight.
void ClearResidual(int16_t* residual) {
#if defined(VP6ENC_X86)
  const __m128i zero = _mm_setzero_si128();
  __m128i* slots = reinterpret_cast<__m128i*>(residual);
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(slots + i, zero);
#else
  std::memset(residual, 0, 64 * sizeof(int16_t));
#endif
}

// The inverse transform of a block of the given size class (`nonzero`: its NonzeroMask). A block without values has an
// all-zero residual whichever transform its class names (each maps 0 to 0). The class follows
// the scan order, so a block sized for the full transform may hold values in the first ten
// zig-zag positions only; the ten-coefficient transform gives the same result for it.
void InverseTransform(int idctClass, const int16_t* coefficients, uint64_t nonzero, const int16_t* dequant,
                      int16_t* residual) {
  if (nonzero == 0) {
    ClearResidual(residual);
    return;
  }
  if (idctClass > kTenCoefficientClass && (nonzero >> kTenCoefficientClass) == 0) {
    idctClass = kTenCoefficientClass;
  }
  idctc[idctClass](coefficients, dequant, residual);
}

}  // namespace

const uint8_t* SourcePlane(const CompressorInstance* cpi, int b) {
  return b < 4 ? cpi->internal.y : (b == 4 ? cpi->internal.u : cpi->internal.v);
}

void SetBlockOffsets(CompressorInstance* cpi, int row, int col) {
  const int r = row - 3, c = col - 3;
  const int refY = cpi->frames[0].y_stride, refUV = cpi->frames[0].uv_stride;
  const int srcY = cpi->internal.lumaStride, srcUV = cpi->internal.chromaStride;
  for (int b = 0; b < 4; ++b) {
    const int dy = (b >> 1) * 8, dx = (b & 1) * 8;
    cpi->blocks[b].refOffset = (16 * r + dy) * refY + 16 * c + dx;
    cpi->blocks[b].refStride = refY;
    cpi->blocks[b].srcOffset = (16 * r + dy) * srcY + 16 * c + dx;
    cpi->blocks[b].srcStride = srcY;
  }
  for (int b = 4; b < 6; ++b) {
    cpi->blocks[b].refOffset = 8 * r * refUV + 8 * c;
    cpi->blocks[b].refStride = refUV;
    cpi->blocks[b].srcOffset = 8 * r * srcUV + 8 * c;
    cpi->blocks[b].srcStride = srcUV;
  }
}

void UnpackBlockVectors(CompressorInstance* cpi, const MacroBlockInfo& info, int mode) {
  if (mode == ModeInterFourMv) {
    int sx = 0, sy = 0;
    for (int b = 0; b < 4; ++b) {
      cpi->blocks[b].mv = MbBlockVector(info, b);
      sx += cpi->blocks[b].mv.x;
      sy += cpi->blocks[b].mv.y;
    }
    const MotionVector chroma{ChromaVector(sx), ChromaVector(sy)};
    cpi->blocks[4].mv = chroma;
    cpi->blocks[5].mv = chroma;
  } else {
    const MotionVector v = MbVector(info);
    for (auto& block : cpi->blocks) block.mv = v;
  }
}

void Sub8_128_C(const uint8_t* src, int ss, int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) residual[r * 8 + c] = static_cast<int16_t>(src[r * ss + c] - 128);
  }
}

void Sub8_C(const uint8_t* src, int ss, const uint8_t* ref, int rs, int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) residual[r * 8 + c] = static_cast<int16_t>(src[r * ss + c] - ref[r * rs + c]);
  }
}

void SubtractBlock_C(const uint8_t* src, int ss, const int16_t* prediction, int16_t* residual) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) residual[r * 8 + c] = static_cast<int16_t>(src[r * ss + c] - prediction[r * 8 + c]);
  }
}

void PredictBlock(CompressorInstance* cpi, int b, int mode) {
  BlockInfo* block = &cpi->blocks[b];
  const uint8_t* src = SourcePlane(cpi, b) + block->srcOffset;
  const int ss = block->srcStride;
  int16_t* residual = block->residual;
  if (mode == ModeIntra) {
    Sub8_128(src, ss, residual);
    return;
  }
  const YV12_BUFFER_CONFIG* reference = VP6_Mode2Frame[mode] == 2 ? cpi->goldenFrame : cpi->lastFrame;
  if (mode == ModeInterZeroLast || mode == ModeInterZeroGolden) {
    Sub8(src, ss, BlockPlane(reference, b) + block->refOffset, block->refStride, residual);
    return;
  }
  int16_t* prediction = cpi->prediction[b];
  VP6_PredictFilteredBlock(cpi, block, b, reference, prediction);
  cpi->predictionValid |= 1 << b;
  SubtractBlock(src, ss, prediction, residual);
}

void ePredictIntra(CompressorInstance* cpi) {
  for (int b = 0; b < 6; ++b) PredictBlock(cpi, b, ModeIntra);
}

void ePredictInter(CompressorInstance* cpi) {
  for (int b = 0; b < 6; ++b) PredictBlock(cpi, b, cpi->macroBlockMode);
}

void ePredictFiltered(CompressorInstance* cpi) {
  for (int b = 0; b < 6; ++b) PredictBlock(cpi, b, cpi->macroBlockMode);
}

const PredictMBFunction ePredictMBFunc[10] = {ePredictInter,    ePredictIntra,    ePredictFiltered, ePredictFiltered,
                                              ePredictFiltered, ePredictInter,    ePredictFiltered, ePredictFiltered,
                                              ePredictFiltered, ePredictFiltered};

namespace {

// The residual of block `b` for `mode`, its motion-compensated prediction (if any) kept in `slot`.
void PredictBlockIntoSlot(CompressorInstance* cpi, KeptMacroBlock* slot, int b, int mode) {
  cpi->predictionValid = 0;
  PredictBlock(cpi, b, mode);
  const uint8_t bit = static_cast<uint8_t>(1 << b);
  slot->predictionMask = static_cast<uint8_t>(slot->predictionMask & ~bit);
  if (cpi->predictionValid & bit) {
    std::memcpy(slot->prediction[b], cpi->prediction[b], sizeof(slot->prediction[b]));
    slot->predictionMask |= bit;
  }
  cpi->predictionValid = 0;
}

void PredictMacroBlockIntoSlot(CompressorInstance* band, KeptMacroBlock* slot, int mode) {
  for (int b = 0; b < 6; ++b) PredictBlockIntoSlot(band, slot, b, mode);
}

}  // namespace

void ePredictIntra_P(CompressorInstance* band, KeptMacroBlock* slot) { PredictMacroBlockIntoSlot(band, slot, ModeIntra); }

void ePredictInter_P(CompressorInstance* band, KeptMacroBlock* slot) {
  PredictMacroBlockIntoSlot(band, slot, band->macroBlockMode);
}

void ePredictFiltered_P(CompressorInstance* band, KeptMacroBlock* slot) {
  PredictMacroBlockIntoSlot(band, slot, band->macroBlockMode);
}

const PredictMBBandFunction ePredictMBFunc_P[10] = {ePredictInter_P,    ePredictIntra_P,    ePredictFiltered_P,
                                                    ePredictFiltered_P, ePredictFiltered_P, ePredictInter_P,
                                                    ePredictFiltered_P, ePredictFiltered_P, ePredictFiltered_P,
                                                    ePredictFiltered_P};

uint32_t VP6_readTSC() { return 1; }

BlockContext* AboveContext(CompressorInstance* cpi, int b, int col) {
  const int c = col - 3;
  if (b < 4) return &cpi->aboveY[2 * c + (b & 1)];
  return b == 4 ? &cpi->aboveU[c] : &cpi->aboveV[c];
}

BlockContext* LeftContext(CompressorInstance* cpi, int b) {
  if (b < 4) return &cpi->left[b >> 1];
  return &cpi->left[b - 2];
}

int PredictDCE(CompressorInstance* cpi, int b, int kind, int16_t* dct) {
  const int predictor = PredictDc(cpi, b, kind);
  dct[0] = Saturate16(dct[0] - predictor * cpi->quantizer->dequant[0]);
  return predictor;
}

int PredictDc(const CompressorInstance* cpi, int b, int kind) {
  auto* self = const_cast<CompressorInstance*>(cpi);
  const BlockInfo* block = &cpi->blocks[b];
  const BlockContext* above = block->above;
  const BlockContext* left = LeftContext(self, b);
  if (above->kind == kind) {
    if (left->kind == kind) {
      const int16_t sum = static_cast<int16_t>(above->dc + left->dc);
      return (sum + (sum < 0 ? 1 : 0)) >> 1;
    }
    return above->dc;
  }
  if (left->kind == kind) return left->dc;
  return block->lastDc[kind];
}

namespace {

struct CodedBlock {
  int16_t dc;  // reconstructed
  int idctClass;
  uint64_t nonzero;  // NonzeroMask, with the DC residual
};

// The band pass of the banded layout: all 64 coefficients of block `b` quantised from the
// unpredicted DC; the AC values are final.
void QuantiseBandAc(CompressorInstance* cpi, int b, int16_t* dct, int16_t rawDc, int16_t* quantized) {
  dct[0] = rawDc;
  VP6_quantize(cpi->quantizer, dct, quantized, b, cpi->stats.zeroCounts);
}

// The DC of a block whose AC values QuantiseBandAc quantised: predicted, then quantised alone;
// returns the predictor.
int QuantiseBandDc(CompressorInstance* cpi, int b, int kind, int16_t* dct, int16_t rawDc, int16_t* quantized) {
  dct[0] = rawDc;
  const int predictor = PredictDCE(cpi, b, kind, dct);
  quantized[0] = VP6_quantize_dc(cpi->quantizer, dct[0]);
  return predictor;
}

// Records the DC token contexts block `b` is coded with and updates the DC contexts with its
// DC residual; returns the reconstructed DC.
int16_t UpdateDcContexts(CompressorInstance* cpi, int b, int kind, int predictor, int16_t dcResidual,
                         uint8_t* aboveNonzero, uint8_t* leftNonzero);
// Tokens of the quantised block `b` with the DC token contexts UpdateDcContexts recorded.
CodedBlock TokeniseBlock(CompressorInstance* cpi, int b, const int16_t* quantized, uint8_t aboveNonzero,
                         uint8_t leftNonzero, int16_t dc);

// DC prediction, quantisation and tokens of block `b`, whose transform `dct` had `rawDc` as its DC
// before prediction; updates the DC contexts and records the token contexts the block was coded with.
CodedBlock CodeBlock(CompressorInstance* cpi, int b, int kind, int16_t* dct, int16_t rawDc, int16_t* quantized,
                     uint8_t* aboveNonzero, uint8_t* leftNonzero) {
  const Quantizer* qz = cpi->quantizer;
  int predictor;
  if (cpi->decisionBands > 1) {
    // The banded layout quantises the AC coefficients before the DC is predicted (its zero
    // runs start from the unpredicted DC) and the predicted DC alone afterwards.
    QuantiseBandAc(cpi, b, dct, rawDc, quantized);
    predictor = QuantiseBandDc(cpi, b, kind, dct, rawDc, quantized);
  } else {
    dct[0] = rawDc;
    predictor = PredictDCE(cpi, b, kind, dct);
    VP6_quantize(qz, dct, quantized, b, cpi->stats.zeroCounts);
  }
  const int16_t dc = UpdateDcContexts(cpi, b, kind, predictor, quantized[0], aboveNonzero, leftNonzero);
  return TokeniseBlock(cpi, b, quantized, *aboveNonzero, *leftNonzero, dc);
}

int16_t UpdateDcContexts(CompressorInstance* cpi, int b, int kind, int predictor, int16_t dcResidual,
                         uint8_t* aboveNonzero, uint8_t* leftNonzero) {
  BlockContext* above = cpi->blocks[b].above;
  BlockContext* left = LeftContext(cpi, b);
  *aboveNonzero = above->nonzero;
  *leftNonzero = left->nonzero;
  const int16_t dc = static_cast<int16_t>(dcResidual + predictor);
  above->nonzero = left->nonzero = dcResidual != 0;
  above->kind = left->kind = static_cast<uint8_t>(kind);
  above->dc = left->dc = dc;
  cpi->blocks[b].lastDc[kind] = dc;
  return dc;
}

CodedBlock TokeniseBlock(CompressorInstance* cpi, int b, const int16_t* quantized, uint8_t aboveNonzero,
                         uint8_t leftNonzero, int16_t dc) {
  const uint64_t mask = NonzeroMask(quantized);
  const int idctClass = TokenizeFragMasked(cpi, quantized, mask, b < 4 ? 0 : 1, aboveNonzero, leftNonzero);
  return {dc, idctClass, mask};
}

// Offsets, vectors and contexts of the six blocks of macroblock (row, col); returns its mode.
int PrepareMacroBlock(CompressorInstance* cpi, int row, int col) {
  const MacroBlockInfo& info = cpi->mbInfo[row * cpi->gridCols + col];
  const int mode = MbMode(info);
  SetBlockOffsets(cpi, row, col);
  UnpackBlockVectors(cpi, info, mode);
  for (int b = 0; b < 6; ++b) {
    cpi->blocks[b].dequant = cpi->quantizer->dequant;
    cpi->blocks[b].above = AboveContext(cpi, b, col);
  }
  return mode;
}

KeptMacroBlock* KeptAt(PassStore* store, const CompressorInstance* cpi, int row, int col) {
  return &store->macroBlocks[(row - 3) * cpi->mbCols + (col - 3)];
}

KeptMacroBlock* KeptAt(CompressorInstance* cpi, int row, int col) { return KeptAt(&cpi->passStore, cpi, row, col); }

// Whether block `b` is predicted from the loop-filtered copy of its reference (the test of
// VP6_PredictFilteredBlock), whose filter limit depends on the quantiser index.
bool LoopFilteredPrediction(const CompressorInstance* cpi, int b, int mode) {
  if (cpi->loopFilterMode == 0 || mode == ModeIntra || mode == ModeInterZeroLast || mode == ModeInterZeroGolden) {
    return false;
  }
  const BlockInfo& block = cpi->blocks[b];
  return (VectorInteger(block.mv.x, block.fractionMask, block.shift) & 7) ||
         (VectorInteger(block.mv.y, block.fractionMask, block.shift) & 7);
}

void TransformResidual(CompressorInstance* cpi, KeptMacroBlock* kept, int b) {
  fdct_short(cpi->blocks[b].residual, kept->dct[b]);
  kept->rawDc[b] = kept->dct[b][0];
}

void TransformBlockIntoStore(CompressorInstance* cpi, KeptMacroBlock* kept, int b, int mode) {
  PredictBlockIntoSlot(cpi, kept, b, mode);
  TransformResidual(cpi, kept, b);
}

// Residuals by the mode's band entry, then their transforms.
void TransformIntoStore(CompressorInstance* cpi, KeptMacroBlock* kept, int mode) {
  kept->predictionMask = 0;
  kept->loopFilteredMask = 0;
  cpi->macroBlockMode = mode;
  ePredictMBFunc_P[mode](cpi, kept);
  for (int b = 0; b < 6; ++b) {
    TransformResidual(cpi, kept, b);
    if (LoopFilteredPrediction(cpi, b, mode)) kept->loopFilteredMask |= static_cast<uint8_t>(1 << b);
  }
}

// Blocks whose prediction followed another loop-filter limit are predicted and transformed again.
void RefreshLoopFilteredBlocks(CompressorInstance* cpi, KeptMacroBlock* kept, int mode) {
  for (int b = 0; b < 6; ++b) {
    if (kept->loopFilteredMask & (1 << b)) TransformBlockIntoStore(cpi, kept, b, mode);
  }
}

void QuantiseIntoStore(CompressorInstance* cpi, KeptMacroBlock* kept, int kind) {
  for (int b = 0; b < 6; ++b) {
    std::memset(kept->coefficients[b], 0, sizeof(kept->coefficients[b]));
    const CodedBlock coded = CodeBlock(cpi, b, kind, kept->dct[b], kept->rawDc[b], kept->coefficients[b],
                                       &kept->aboveNonzero[b], &kept->leftNonzero[b]);
    kept->reconDc[b] = coded.dc;
    kept->idctClass[b] = static_cast<uint8_t>(coded.idctClass);
    kept->nonzero[b] = coded.nonzero;
  }
}

void RetokeniseFromStore(CompressorInstance* cpi, KeptMacroBlock* kept) {
  for (int b = 0; b < 6; ++b) {
    kept->idctClass[b] = static_cast<uint8_t>(TokenizeFragMasked(cpi, kept->coefficients[b], kept->nonzero[b],
                                                                 b < 4 ? 0 : 1, kept->aboveNonzero[b],
                                                                 kept->leftNonzero[b]));
  }
}

void ReconstructFromStore(CompressorInstance* cpi, KeptMacroBlock* kept, int mode) {
  const Quantizer* qz = cpi->quantizer;
  // The predictions come from the slot, none from the instance.
  cpi->predictionValid = 0;
  for (int b = 0; b < 6; ++b) {
    kept->coefficients[b][0] = kept->reconDc[b];
    InverseTransform(kept->idctClass[b], kept->coefficients[b], WithReconstructedDc(kept->nonzero[b], kept->reconDc[b]),
                     qz->dequant, cpi->blocks[b].reconResidual);
    VP6_eReconstructBlock_P(cpi, kept, b, mode);
  }
}

void StartFrame(CompressorInstance* cpi) {
  if (cpi->frameType == 0) {
    ResetModeModels(cpi);
  } else {
    cpi->lastCodedMode = 0;
  }
  VP6_ResetAboveContext(cpi);
}

// Grid rows first..end (exclusive) of band `band` of `bands`: the frame's rows shared evenly,
// the remainder to the last band.
struct BandRows {
  int first;
  int end;
};

BandRows RowsOfBand(const CompressorInstance* cpi, int band, int bands) {
  const int rowEnd = cpi->mbRows + 3;
  const int E = std::max(1, cpi->mbRows / bands);
  const int first = std::min(3 + band * E, rowEnd);
  const int end = band == bands - 1 ? rowEnd : std::min(3 + (band + 1) * E, rowEnd);
  return {first, end};
}

// The band steps of a macroblock. _P_1: residuals and transforms into the stream's store;
// returns the mode.
int EncodeMacroBlock_P_1(CompressorInstance* band, KeptMacroBlock* kept, int row, int col) {
  const int mode = PrepareMacroBlock(band, row, col);
  TransformIntoStore(band, kept, mode);
  return mode;
}

// _P_3_1_p: all 64 coefficients quantised from the unpredicted DC (kept as rawDc); the AC
// values are final.
void EncodeMacroBlock_P_3_1_p(CompressorInstance* band, KeptMacroBlock* kept) {
  for (int b = 0; b < 6; ++b) {
    std::memset(kept->coefficients[b], 0, sizeof(kept->coefficients[b]));
    QuantiseBandAc(band, b, kept->dct[b], kept->rawDc[b], kept->coefficients[b]);
  }
}

// _P_2, on the stream's instance in raster order: DC prediction, the DC quantised alone and the
// DC contexts.
void EncodeMacroBlock_P_2(CompressorInstance* cpi, KeptMacroBlock* kept, int row, int col) {
  const int kind = VP6_Mode2Frame[PrepareMacroBlock(cpi, row, col)];
  for (int b = 0; b < 6; ++b) {
    const int predictor = QuantiseBandDc(cpi, b, kind, kept->dct[b], kept->rawDc[b], kept->coefficients[b]);
    kept->reconDc[b] = UpdateDcContexts(cpi, b, kind, predictor, kept->coefficients[b][0], &kept->aboveNonzero[b],
                                        &kept->leftNonzero[b]);
  }
}

// _P_3_2: the macroblock's tokens with the DC contexts _P_2 recorded.
void EncodeMacroBlock_P_3_2(CompressorInstance* cpi, KeptMacroBlock* kept) {
  for (int b = 0; b < 6; ++b) {
    const CodedBlock coded =
        TokeniseBlock(cpi, b, kept->coefficients[b], kept->aboveNonzero[b], kept->leftNonzero[b], kept->reconDc[b]);
    kept->idctClass[b] = static_cast<uint8_t>(coded.idctClass);
    kept->nonzero[b] = coded.nonzero;
  }
}

// _P_4: the band's reconstruction of the macroblock.
void EncodeMacroBlock_P_4(CompressorInstance* band, KeptMacroBlock* kept, int row, int col) {
  ReconstructFromStore(band, kept, PrepareMacroBlock(band, row, col));
}

void EncodeBandRows(CompressorInstance* band, PassStore* store, BandRows rows) {
  for (int row = rows.first; row < rows.end; ++row) {
    for (int col = 3; col < band->mbCols + 3; ++col) {
      KeptMacroBlock* kept = KeptAt(store, band, row, col);
      EncodeMacroBlock_P_1(band, kept, row, col);
      EncodeMacroBlock_P_3_1_p(band, kept);
    }
  }
}

// DC prediction and tokens cross band edges, so they run over the whole frame in raster order.
void CodeFrameDcs(CompressorInstance* cpi, PassStore* store) {
  for (int row = 3; row < cpi->mbRows + 3; ++row) {
    VP6_ResetLeftContext(cpi);
    for (int col = 3; col < cpi->mbCols + 3; ++col) {
      KeptMacroBlock* kept = KeptAt(store, cpi, row, col);
      EncodeMacroBlock_P_2(cpi, kept, row, col);
      EncodeMacroBlock_P_3_2(cpi, kept);
    }
  }
}

void ReconstructBandRows(CompressorInstance* band, PassStore* store, BandRows rows) {
  for (int row = rows.first; row < rows.end; ++row) {
    for (int col = 3; col < band->mbCols + 3; ++col) EncodeMacroBlock_P_4(band, KeptAt(store, band, row, col), row, col);
  }
}

// A band's instance: the stream's, with its own block records, predictions and zero counts.
// It shares the stream's frames, decisions and quantiser, so its rows of the reconstruction
// land in the stream's new frame and nothing is copied back. It keeps the stream's index, being
// no member of the instance array.
static_assert(std::is_trivially_copyable_v<CompressorInstance>);

void StartBandInstance(CompressorInstance* band, const CompressorInstance* stream) {
  std::memcpy(static_cast<void*>(band), stream, sizeof(CompressorInstance));
  std::memset(band->stats.zeroCounts, 0, sizeof(band->stats.zeroCounts));
  band->predictionValid = 0;
}

// The banded passes of one stream; false (nothing coded) when its memory is short. The
// frame-wide coefficients go to the stream's pass store, which stays for later frames; nothing
// of them is kept for another pass.
bool EncodeStreamBands(CompressorInstance* cpi) {
  const int B = std::max(1, cpi->decisionBands);
  PassStore* store = &cpi->passStore;
  if (!ReservePassStore(store, cpi->macroBlocks)) return false;
  const int count = std::min(B, kMaxBandInstances);
  auto* bands = static_cast<CompressorInstance*>(
      on2_memalign(alignof(CompressorInstance), sizeof(CompressorInstance) * std::max(1, count - 1)));
  if (!bands) return false;
  const uint32_t start = VP6_readTSC();
  StartFrame(cpi);
  // Band 0 is the stream's own instance; the others start from it once the frame is set up.
  CompressorInstance* instances[kMaxBandInstances];
  instances[0] = cpi;
  for (int b = 1; b < count; ++b) {
    StartBandInstance(&bands[b - 1], cpi);
    instances[b] = &bands[b - 1];
  }
  for (int b = 0; b < count; ++b) EncodeBandRows(instances[b], store, RowsOfBand(cpi, b, count));
  for (int b = 1; b < count; ++b) {
    for (int i = 0; i < 64; ++i) {
      cpi->stats.zeroCounts[i] = static_cast<uint16_t>(cpi->stats.zeroCounts[i] + instances[b]->stats.zeroCounts[i]);
    }
  }
  CodeFrameDcs(cpi, store);
  for (int b = 0; b < count; ++b) ReconstructBandRows(instances[b], store, RowsOfBand(cpi, b, count));
  CloseTokenRuns(cpi);
  ClearSysState();
  const uint32_t elapsed = (VP6_readTSC() - start) / static_cast<uint32_t>(std::max(1, cpi->clockFactor));
  cpi->smoothedLoopTime = cpi->smoothedLoopTime == 0 ? elapsed : (elapsed + 7 * cpi->smoothedLoopTime) >> 3;
  on2_free(bands);
  store->transformKept = 0;
  store->coefficientsQ = -1;
  return true;
}

}  // namespace

void EncodeMacroBlock(CompressorInstance* cpi, int row, int col) {
  const int mode = PrepareMacroBlock(cpi, row, col);
  const int kind = VP6_Mode2Frame[mode];
  const Quantizer* qz = cpi->quantizer;
  cpi->predictionValid = 0;
  cpi->macroBlockMode = mode;
  ePredictMBFunc[mode](cpi);
  for (int b = 0; b < 6; ++b) fdct_short(cpi->blocks[b].residual, cpi->blocks[b].dct);
  uint64_t nonzero[6];
  for (int b = 0; b < 6; ++b) {
    BlockInfo* block = &cpi->blocks[b];
    uint8_t aboveNonzero, leftNonzero;
    const CodedBlock coded =
        CodeBlock(cpi, b, kind, block->dct, block->dct[0], block->quantized, &aboveNonzero, &leftNonzero);
    cpi->idctClass[b] = coded.idctClass;
    nonzero[b] = WithReconstructedDc(coded.nonzero, coded.dc);
    block->quantized[0] = coded.dc;
  }
  for (int b = 0; b < 6; ++b) {
    BlockInfo* block = &cpi->blocks[b];
    // The quantisers write all 64 values, so the block is not cleared for the next macroblock.
    InverseTransform(cpi->idctClass[b], block->quantized, nonzero[b], qz->dequant, block->reconResidual);
  }
  for (int b = 0; b < 6; ++b) {
    VP6_eReconstructBlock(cpi, b, mode);
  }
  cpi->predictionValid = 0;
}

uint32_t EncodeFrameMbsS(CompressorInstance* cpi) {
  const uint32_t start = VP6_readTSC();
  StartFrame(cpi);
  for (int row = 3; row < cpi->mbRows + 3; ++row) {
    VP6_ResetLeftContext(cpi);
    for (int col = 3; col < cpi->mbCols + 3; ++col) {
      EncodeMacroBlock(cpi, row, col);
    }
  }
  CloseTokenRuns(cpi);
  ClearSysState();
  const uint32_t elapsed = (VP6_readTSC() - start) / static_cast<uint32_t>(std::max(1, cpi->clockFactor));
  cpi->smoothedLoopTime = cpi->smoothedLoopTime == 0 ? elapsed : (elapsed + 7 * cpi->smoothedLoopTime) >> 3;
  return cpi->smoothedLoopTime;
}

void EncodeFramePass(CompressorInstance* cpi, PassKind kind) {
  ++cpi->passStore.passesByKind[static_cast<int>(kind)];
  if (kind == PassKind::kComplete) {
    EncodeFrameMbsS(cpi);
    return;
  }
  PassStore* store = &cpi->passStore;
  const int limit = VP6_LoopFilterLimitValues[cpi->quantizer->q];
  const bool limitChanged = kind == PassKind::kRequantise && store->transformLimit != limit;
  StartFrame(cpi);
  for (int row = 3; row < cpi->mbRows + 3; ++row) {
    VP6_ResetLeftContext(cpi);
    for (int col = 3; col < cpi->mbCols + 3; ++col) {
      KeptMacroBlock* kept = KeptAt(cpi, row, col);
      if (kind == PassKind::kRetokenise) {
        RetokeniseFromStore(cpi, kept);
        continue;
      }
      const int mode = PrepareMacroBlock(cpi, row, col);
      if (kind == PassKind::kTransform) {
        TransformIntoStore(cpi, kept, mode);
      } else if (limitChanged) {
        RefreshLoopFilteredBlocks(cpi, kept, mode);
      }
      QuantiseIntoStore(cpi, kept, VP6_Mode2Frame[mode]);
    }
  }
  CloseTokenRuns(cpi);
  store->transformKept = 1;
  store->transformLimit = limit;
  store->coefficientsQ = cpi->quantizer->q;
}

void ReconstructFrame(CompressorInstance* cpi) {
  for (int row = 3; row < cpi->mbRows + 3; ++row) {
    for (int col = 3; col < cpi->mbCols + 3; ++col) {
      const int mode = PrepareMacroBlock(cpi, row, col);
      ReconstructFromStore(cpi, KeptAt(cpi, row, col), mode);
    }
  }
  // The kept coefficients now carry reconstructed DCs.
  cpi->passStore.coefficientsQ = -1;
}

void EncodeFrameMbsM(CompressorInstance* first, const bool selected[]) {
  for (int j = 0; j < first->instanceCount; ++j) {
    if (!selected[j]) continue;
    // Short of scratch memory the stream's instance codes its bands alone, to the same frame.
    if (!EncodeStreamBands(&first[j])) EncodeFrameMbsS(&first[j]);
  }
}

}  // namespace vp6enc

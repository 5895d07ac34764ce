// The macroblock encoding loop: residuals, transform, DC prediction, quantisation, tokens and
// the reconstruction the decoder will see.
#pragma once

#include "vp6enc/compressorinstance.h"
#include "vp6enc/passstore.h"

namespace vp6enc {

// Offsets of the six blocks of grid macroblock (row, col) in the reference and source layouts.
void SetBlockOffsets(CompressorInstance* cpi, int row, int col);
// Vectors of the six blocks from the macroblock's decision (four-vector chroma rounding included).
void UnpackBlockVectors(CompressorInstance* cpi, const MacroBlockInfo& info, int mode);
// Residuals of an 8x8 source block: against 128 (intra), a reference block and a prediction.
void Sub8_128_C(const uint8_t* src, int ss, int16_t* residual);
void Sub8_C(const uint8_t* src, int ss, const uint8_t* ref, int rs, int16_t* residual);
void SubtractBlock_C(const uint8_t* src, int ss, const int16_t* prediction, int16_t* residual);
// Residual of block `b` for `mode` into the block's residual buffer.
void PredictBlock(CompressorInstance* cpi, int b, int mode);
// The six residuals of the macroblock for its mode (the instance's macroBlockMode): against 128,
// the co-located reference block, or the motion-compensated prediction; by mode in ePredictMBFunc.
void ePredictIntra(CompressorInstance* cpi);
void ePredictInter(CompressorInstance* cpi);
void ePredictFiltered(CompressorInstance* cpi);
using PredictMBFunction = void (*)(CompressorInstance* cpi);
extern const PredictMBFunction ePredictMBFunc[10];
// Their band twins, for macroblocks coded into the frame-wide store: the same residuals, each
// motion-compensated prediction kept in the macroblock's slot for its reconstruction.
void ePredictIntra_P(CompressorInstance* band, KeptMacroBlock* slot);
void ePredictInter_P(CompressorInstance* band, KeptMacroBlock* slot);
void ePredictFiltered_P(CompressorInstance* band, KeptMacroBlock* slot);
using PredictMBBandFunction = void (*)(CompressorInstance* band, KeptMacroBlock* slot);
extern const PredictMBBandFunction ePredictMBFunc_P[10];
// DC prediction on the unquantised DC of `dct` (block `b`, reference kind `kind`): subtracts the
// predictor times the DC dequantisation factor; returns the predictor.
int PredictDCE(CompressorInstance* cpi, int b, int kind, int16_t* dct);
// The encoder's time stamp; constant, so every measured time is 0.
uint32_t VP6_readTSC();
// DC predictor of block `b` for reference kind `kind`.
int PredictDc(const CompressorInstance* cpi, int b, int kind);
BlockContext* AboveContext(CompressorInstance* cpi, int b, int col);
BlockContext* LeftContext(CompressorInstance* cpi, int b);
const uint8_t* SourcePlane(const CompressorInstance* cpi, int b);

void EncodeMacroBlock(CompressorInstance* cpi, int row, int col);
// One pass doing all the work of every macroblock, the reconstruction included.
uint32_t EncodeFrameMbsS(CompressorInstance* cpi);
// The same for the banded streams of the instance array (`selected`, by instance): one instance
// per band codes its rows (residuals, transforms, AC values), the stream's instance then
// predicts and codes the DCs and tokens of the whole frame in raster order, and each band
// reconstructs its rows. The frames are those of EncodeFrameMbsS.
void EncodeFrameMbsM(CompressorInstance* first, const bool selected[]);
// Upper bound of the band instances of one stream.
inline constexpr int kMaxBandInstances = 1000;

// How much of the macroblock work a pass of a frame redoes, given what the instance's pass store
// kept from the frame's earlier passes. Only kComplete reconstructs; after the others the
// reconstruction comes from ReconstructFrame.
enum class PassKind {
  kComplete,
  kTransform,   // residuals and transforms into the store, then as kRequantise
  kRequantise,  // quantisation and tokens from the kept transforms
  kRetokenise,  // tokens of the kept coefficients (same quantiser index, another scan order)
};
void EncodeFramePass(CompressorInstance* cpi, PassKind kind);
// The new reconstruction from the coefficients of the last pass into the store.
void ReconstructFrame(CompressorInstance* cpi);

}  // namespace vp6enc

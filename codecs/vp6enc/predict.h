// Motion-compensated block prediction exactly as the decoder builds it, and reconstruction.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/passstore.h"

namespace vp6enc {

// Reference plane and stride of a block (plane 0 luma, 1 U, 2 V) in the given frame.
uint8_t* BlockPlane(const YV12_BUFFER_CONFIG* frame, int blockIndex);

// The 8x8 prediction of block `b` from `reference`: with the loop filter and the four-tap choice
// (_c), or bilinear only (_60_c, frames without the loop filter).
void VP6_PredictFilteredBlock_c(const CompressorInstance* cpi, const BlockInfo* block, int blockIndex,
                                const YV12_BUFFER_CONFIG* reference, int16_t* out);
void VP6_PredictFilteredBlock_60_c(const CompressorInstance* cpi, const BlockInfo* block, int blockIndex,
                                   const YV12_BUFFER_CONFIG* reference, int16_t* out);
// Chooses the frame's prediction by its loop-filter mode.
void setPredictFilteredBlockFunc(CompressorInstance* cpi);
// Builds the 8x8 prediction of block `b` through the frame's chosen function.
void VP6_PredictFilteredBlock(const CompressorInstance* cpi, const BlockInfo* block, int blockIndex,
                              const YV12_BUFFER_CONFIG* reference, int16_t* out);

void FiltPredictedBlock_C(const uint8_t* p1, const uint8_t* p2, int16_t* out, int lineLength, int fx, int fy,
                          int fourTap, int selection);
// Bilinear 8-bit predictions of the motion search: along one direction (`step` 1 or the line
// length) or both.
void FilterBlock1dBil_8(const uint8_t* p, uint8_t* out, int lineLength, int step, int f);
void FilterBlock2dBil_8(const uint8_t* p, uint8_t* out, int lineLength, int fx, int fy);
void FilterBlockBil_8_C(const uint8_t* p1, const uint8_t* p2, uint8_t* out, int lineLength, int fx, int fy);
// Loop-filtered 12x12 copy (16-byte lines) of the area around an integer vector; returns p1.
uint8_t* VP6_PredictFiltered_C(const uint8_t* position, int lineLength, int xi, int yi, int q, uint8_t* temp);
void VP6_FilteringHoriz_12_C(int limit, uint8_t* position, int lineLength);
void VP6_FilteringVert_12_C(int limit, uint8_t* position, int lineLength);
uint32_t Var16Point(const uint8_t* pixels, int lineLength);

void eReconIntra(uint8_t* dest, int stride, const int16_t* residual);
void eReconInter(uint8_t* dest, int stride, const uint8_t* reference, const int16_t* residual);
void ReconPredictedBlock_C(uint8_t* dest, int stride, const int16_t* prediction, const int16_t* residual);
// Reconstruction of block `b` by the mode's entry: prediction + residual into `dest`.
using ReconFunction = void (*)(CompressorInstance* cpi, uint8_t* dest, const uint8_t* reference,
                               const int16_t* residual, int stride, int b);
void eReconPredicted(CompressorInstance* cpi, uint8_t* dest, const uint8_t* reference, const int16_t* residual,
                     int stride, int b);
extern const ReconFunction eReconFunc[10];
// Writes block `b` of the current macroblock into the new frame.
void VP6_eReconstructBlock(CompressorInstance* cpi, int blockIndex, int mode);

// The band twins, for macroblocks coded from the frame-wide store: a motion-compensated block
// takes the prediction its residual pass kept in the macroblock's slot, and is predicted again
// only when the slot has none for it.
using ReconBandFunction = void (*)(CompressorInstance* band, const KeptMacroBlock* slot, uint8_t* dest,
                                   const uint8_t* reference, const int16_t* residual, int stride, int b);
void eReconIntra_P(CompressorInstance* band, const KeptMacroBlock* slot, uint8_t* dest, const uint8_t* reference,
                   const int16_t* residual, int stride, int b);
void eReconInter_P(CompressorInstance* band, const KeptMacroBlock* slot, uint8_t* dest, const uint8_t* reference,
                   const int16_t* residual, int stride, int b);
void eReconPredicted_P(CompressorInstance* band, const KeptMacroBlock* slot, uint8_t* dest, const uint8_t* reference,
                       const int16_t* residual, int stride, int b);
extern const ReconBandFunction eReconFunc_P[10];
void VP6_eReconstructBlock_P(CompressorInstance* band, const KeptMacroBlock* slot, int blockIndex, int mode);

// Integer part (towards zero) and fraction of a vector component.
inline int VectorInteger(int v, int mask, int shift) { return v < 0 ? (v + mask) >> shift : v >> shift; }

}  // namespace vp6enc

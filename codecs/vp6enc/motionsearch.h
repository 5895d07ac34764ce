// Prediction error measures and motion-vector searches for macroblocks and 8x8 luma blocks.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

uint32_t GetSumAbsDiffs(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t limit);
uint32_t GetSumAbsDiffs16(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t limit);
// The full SADs of the source block against the reference at r, r + 1, ..., r + kSadRun - 1.
constexpr int kSadRun = 8;
void GetSumAbsDiffsRun_C(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t* sads);
void GetSumAbsDiffsRun16_C(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t* sads);
uint32_t GetInterErr_c(const uint8_t* s, int ss, const uint8_t* r, int rs);
uint32_t GetMBIntraErrorC(const CompressorInstance* cpi);
// Sums of squared vertical differences of a 16x16 source area: between neighbouring lines
// (frame) or lines two apart (field), the measures of an interlaced picture.
uint32_t GetMBFrameVerticalVariance(const uint8_t* s, int ss);
uint32_t GetMBFieldVerticalVariance(const uint8_t* s, int ss);
// SAD of the source block against the bilinear prediction from p1, p2 (fractions in eighths).
uint32_t FiltBlockBilGetSad_C(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx, int fy,
                              uint32_t limit);
// The whole SAD of a 16x16 area against the bilinear prediction from p1, p2: the sum of its four
// 8x8 blocks' SADs by `blockSad`.
using BlockBilSad = uint32_t (*)(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx, int fy,
                                 uint32_t limit);
uint32_t SumOfBlockBilSads(BlockBilSad blockSad, const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L,
                           int fx, int fy);
uint32_t FiltMbBilGetSad_C(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx, int fy);
// Error of luma block `b` predicted from `reference` with vector `v`; the _slow form predicts
// from the loop-filtered copy of the reference area.
uint32_t GetInterError2(const CompressorInstance* cpi, int b, const YV12_BUFFER_CONFIG* reference, MotionVector v);
uint32_t GetInterError2_slow(const CompressorInstance* cpi, int b, const YV12_BUFFER_CONFIG* reference,
                             MotionVector v);
// Sums over the four luma blocks; each block's error goes to `perBlock` when given.
uint32_t GetMBInterErrorNoFiltering_C(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference,
                                      MotionVector v, uint32_t* perBlock);
uint32_t GetMBInterErrorWithFiltering_C(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference,
                                        MotionVector v, uint32_t* perBlock);
// Chooses the frame's macroblock error: filtered with the loop filter on below speed level 9.
void setMBInterErrorFunc(CompressorInstance* cpi);
// The frame's chosen macroblock error.
uint32_t GetMBInterError(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference, MotionVector v,
                         uint32_t* perBlock);
// The same, giving up once `cost` plus the blocks measured so far reaches `best` with a block
// still to come (`perBlock` then holds the blocks measured); returns whether `error` was set.
bool GetMBInterErrorBelow(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference, MotionVector v,
                          uint32_t cost, uint32_t best, uint32_t* perBlock, uint32_t* error);
void GetReconReferencePoints(const CompressorInstance* cpi, int b, const YV12_BUFFER_CONFIG* reference,
                             MotionVector v, const uint8_t** p1, const uint8_t** p2);
// Full-pel searches around the zero vector for the new-vector mode `mode` (its prediction is the
// previous frame's, or the golden frame's for mode 6) of the `size` x `size` area at luma block
// `block`; the vector out is in quarter pels; results are the best cost.
uint32_t FindMvVia3StepSearch(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                              MotionVector* v, int size);
uint32_t FindMvViaDiamondSearch(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                                MotionVector* v, int size);
uint32_t FindMvViaExhaustSearch(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                                MotionVector* v, int size);
// Fractional refinement by 1 << shift quarter pels around `v` when a candidate beats `cost`.
uint32_t FindBestFractionalPixelStep(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                                     MotionVector* v, int size, uint32_t cost, int shift);
uint32_t SkipFractionalPixelStep(CompressorInstance* cpi, int mode, int block, const YV12_BUFFER_CONFIG* reference,
                                 MotionVector* v, int size, uint32_t cost, int shift);
// The search tables for the frame size and the default searches (three-step, both steps).
void InitMotionCompensation(CompressorInstance* cpi);
void InitDSMotionCompensation(CompressorInstance* cpi);
// Searches (vector out in quarter pels); results are the best cost.
uint32_t GetMBMVInterError(CompressorInstance* cpi, int mode, const YV12_BUFFER_CONFIG* reference, MotionVector* v,
                           uint32_t* perBlock);
uint32_t GetMBMVExhaustiveSearch(CompressorInstance* cpi, int mode, const YV12_BUFFER_CONFIG* reference,
                                 MotionVector* v, uint32_t* perBlock);
uint32_t GetBMVSearch(CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference, MotionVector* v, int block);
uint32_t GetBMVExhaustiveSearch(CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference, MotionVector* v,
                                int block);
// The new-vector search of mode 2 or 6: the step search, and the exhaustive one when allowed and
// both the found error and `bestSoFar` exceed the exhaustive threshold. Returns the error.
uint32_t SearchMacroblockVector(CompressorInstance* cpi, int mode, const YV12_BUFFER_CONFIG* reference,
                                bool allowExhaustive, uint32_t bestSoFar, MotionVector* v);
// Vector bits (1/64) of `v` against the prediction of `kind`.
uint32_t VectorBits(const CompressorInstance* cpi, MotionVector v, int kind);

}  // namespace vp6enc

// x86-64 variants of the hot steps; each gives exactly the result of its plain twin. They are
// only defined when building for x86-64 and only installed when the processor runs them.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

#if defined(__x86_64__)
#define VP6ENC_X86 1

uint32_t GetSumAbsDiffs_SSE2(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t limit);
uint32_t GetSumAbsDiffs16_SSE2(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t limit);
uint32_t GetInterErr_SSE2(const uint8_t* s, int ss, const uint8_t* r, int rs);
uint32_t GetMBIntraError_SSE2(const CompressorInstance* cpi);
// For residuals of 8-bit pixels (-255..255), as every caller passes.
void fdct_short_SSE2(int16_t* residual, int16_t* coefficients);
void FiltPredictedBlock_SSE2(const uint8_t* p1, const uint8_t* p2, int16_t* out, int L, int fx, int fy,
                             int fourTap, int selection);
void FilterBlockBil_8_SSE2(const uint8_t* p1, const uint8_t* p2, uint8_t* out, int L, int fx, int fy);
uint32_t FiltBlockBilGetSad_SSE2(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx,
                                 int fy, uint32_t limit);
uint32_t FiltMbBilGetSad_SSE2(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx, int fy);
void VP6_quantize_SSE2(const Quantizer* quantizer, const int16_t* coefficients, int16_t* quantized, int blockIndex,
                       uint16_t* zeroCounts);
void VP6_quantize_RD_SSE2(const Quantizer* quantizer, const int16_t* coefficients, int16_t* quantized,
                          int blockIndex);
void ReconPredictedBlock_SSE2(uint8_t* dest, int stride, const int16_t* prediction, const int16_t* residual);
void eReconInter_SSE2(uint8_t* dest, int stride, const uint8_t* reference, const int16_t* residual);
void eReconIntra_SSE2(uint8_t* dest, int stride, const int16_t* residual);
void UnpackBlockEnc_SSE2(const uint8_t* pixels, int stride, int16_t* out);
void Sub8_128_SSE2(const uint8_t* src, int ss, int16_t* residual);
void Sub8_SSE2(const uint8_t* src, int ss, const uint8_t* ref, int rs, int16_t* residual);
void SubtractBlock_SSE2(const uint8_t* src, int ss, const int16_t* prediction, int16_t* residual);
void VP6_FilteringHoriz_12_SSE2(int limit, uint8_t* position, int lineLength);
void VP6_FilteringVert_12_SSE2(int limit, uint8_t* position, int lineLength);
uint8_t* VP6_PredictFiltered_SSE2(const uint8_t* position, int lineLength, int xi, int yi, int q, uint8_t* temp);

// Need AVX2.
void IDctSlow_AVX2(const int16_t* quantized, const int16_t* dequantTable, int16_t* out);
void VP6_quantize_AVX2(const Quantizer* quantizer, const int16_t* coefficients, int16_t* quantized, int blockIndex,
                       uint16_t* zeroCounts);
void VP6_quantize_RD_AVX2(const Quantizer* quantizer, const int16_t* coefficients, int16_t* quantized,
                          int blockIndex);
void GetSumAbsDiffsRun_AVX2(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t* sads);
void GetSumAbsDiffsRun16_AVX2(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t* sads);
uint32_t FiltBlockBilGetSad_AVX2(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx,
                                 int fy, uint32_t limit);
uint32_t FiltMbBilGetSad_AVX2(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L, int fx, int fy);
uint32_t GetInterErr_AVX2(const uint8_t* s, int ss, const uint8_t* r, int rs);
void fdct_short_AVX2(int16_t* residual, int16_t* coefficients);
void IDct10_AVX2(const int16_t* quantized, const int16_t* dequantTable, int16_t* out);
uint8_t* VP6_PredictFiltered_AVX2(const uint8_t* position, int lineLength, int xi, int yi, int q, uint8_t* temp);

#endif

}  // namespace vp6enc

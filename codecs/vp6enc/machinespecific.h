// Process-wide pointers to the hot steps of the encoder, chosen once at library start. The plain
// functions define the results; every processor-specific variant gives exactly the same output.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

enum CpuFeature : uint32_t {
  kCpuSse2 = 1u << 0,
  kCpuSsse3 = 1u << 1,
  kCpuAvx2 = 1u << 2,
};

// What this processor runs, capped by the environment variable VP6ENC_CPU ("plain", "sse2",
// "ssse3" or "avx2"), so that every path can be run on a machine that has the fastest one.
uint32_t DetectCpuFeatures();
// The decoder-side steps shared with the encoder: the prediction filters, edge filters and the
// reset of the processor state after vector code (nothing to reset on this processor).
void VP6C_MachineSpecificConfig();
void ClearSysState_C();
// Installs the variants for `features` (0: the plain versions only).
void CMachineSpecificConfig(uint32_t features);
// The features the installed pointers were chosen for.
uint32_t InstalledCpuFeatures();

using SadFunction = uint32_t (*)(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t limit);
using SadRunFunction = void (*)(const uint8_t* s, int ss, const uint8_t* r, int rs, uint32_t* sads);
using InterErrorFunction = uint32_t (*)(const uint8_t* s, int ss, const uint8_t* r, int rs);
using MbIntraErrorFunction = uint32_t (*)(const CompressorInstance* cpi);
using FiltBilSadFunction = uint32_t (*)(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L,
                                        int fx, int fy, uint32_t limit);
using FiltMbBilSadFunction = uint32_t (*)(const uint8_t* s, int ss, const uint8_t* p1, const uint8_t* p2, int L,
                                          int fx, int fy);
using FdctFunction = void (*)(int16_t* residual, int16_t* coefficients);
using QuantizeFunction = void (*)(const Quantizer* quantizer, const int16_t* coefficients, int16_t* quantized,
                                  int blockIndex, uint16_t* zeroCounts);
using QuantizeRdFunction = void (*)(const Quantizer* quantizer, const int16_t* coefficients, int16_t* quantized,
                                    int blockIndex);
using UnpackFunction = void (*)(const uint8_t* pixels, int stride, int16_t* out);
using FiltPredictedFunction = void (*)(const uint8_t* p1, const uint8_t* p2, int16_t* out, int L, int fx, int fy,
                                       int fourTap, int selection);
using FilterBil8Function = void (*)(const uint8_t* p1, const uint8_t* p2, uint8_t* out, int L, int fx, int fy);
using EdgeFilterFunction = void (*)(int limit, uint8_t* position, int lineLength);
using PredictFilteredFunction = uint8_t* (*)(const uint8_t* position, int lineLength, int xi, int yi, int q,
                                             uint8_t* temp);
using ReconPredictedFunction = void (*)(uint8_t* dest, int stride, const int16_t* prediction,
                                        const int16_t* residual);
using ReconInterFunction = void (*)(uint8_t* dest, int stride, const uint8_t* reference, const int16_t* residual);
using ReconIntraFunction = void (*)(uint8_t* dest, int stride, const int16_t* residual);
using Sub128Function = void (*)(const uint8_t* src, int ss, int16_t* residual);
using SubFunction = void (*)(const uint8_t* src, int ss, const uint8_t* ref, int rs, int16_t* residual);
using SubtractFunction = void (*)(const uint8_t* src, int ss, const int16_t* prediction, int16_t* residual);

extern SadFunction GetSAD;
extern SadFunction GetSAD16;
extern SadRunFunction GetSADRun;
extern SadRunFunction GetSADRun16;
extern InterErrorFunction GetInterError;
extern MbIntraErrorFunction GetMBIntraError;
extern FiltBilSadFunction FiltBlockBilGetSad;
extern FiltMbBilSadFunction FiltMbBilGetSad;
extern FdctFunction fdct_short;
extern QuantizeFunction VP6_quantize;
extern QuantizeRdFunction VP6_quantize_RD;
extern UnpackFunction UnpackBlockEnc;
extern FiltPredictedFunction FiltPredictedBlock;
extern FilterBil8Function FilterBlockBil_8;
extern EdgeFilterFunction VP6_FilteringHoriz_12;
extern EdgeFilterFunction VP6_FilteringVert_12;
extern PredictFilteredFunction VP6_PredictFiltered;
extern ReconPredictedFunction ReconPredictedBlock;
extern ReconInterFunction ReconInterBlock;
extern ReconIntraFunction ReconIntraBlock;
extern Sub128Function Sub8_128;
extern SubFunction Sub8;
extern SubtractFunction SubtractBlock;
using VerticalVarianceFunction = uint32_t (*)(const uint8_t* s, int ss);
extern VerticalVarianceFunction GetMBFrameVertVar;
extern VerticalVarianceFunction GetMBFieldVertVar;
using QuantizedMseFunction = uint64_t (*)(const int16_t* q, const int16_t* dct, const int16_t* dequant);
extern QuantizedMseFunction GetQuantizedCoeffsMSE_RD;
using ClearSysStateFunction = void (*)();
extern ClearSysStateFunction ClearSysState;

}  // namespace vp6enc

#include "vp6enc/machinespecific.h"

#include <cstdlib>
#include <cstring>

#include "vp6enc/dct.h"
#include "vp6enc/mbloop.h"
#include "vp6enc/motionsearch.h"
#include "vp6enc/predict.h"
#include "vp6enc/ratedistortion.h"
#include "vp6enc/x86variants.h"

namespace vp6enc {

SadFunction GetSAD = GetSumAbsDiffs;
SadFunction GetSAD16 = GetSumAbsDiffs16;
SadRunFunction GetSADRun = GetSumAbsDiffsRun_C;
SadRunFunction GetSADRun16 = GetSumAbsDiffsRun16_C;
InterErrorFunction GetInterError = GetInterErr_c;
MbIntraErrorFunction GetMBIntraError = GetMBIntraErrorC;
FiltBilSadFunction FiltBlockBilGetSad = FiltBlockBilGetSad_C;
FiltMbBilSadFunction FiltMbBilGetSad = FiltMbBilGetSad_C;
FdctFunction fdct_short = fdct_short_C;
QuantizeFunction VP6_quantize = VP6_quantize_c;
QuantizeRdFunction VP6_quantize_RD = VP6_quantize_RD_c;
UnpackFunction UnpackBlockEnc = UnpackBlockEnc_C;
FiltPredictedFunction FiltPredictedBlock = FiltPredictedBlock_C;
FilterBil8Function FilterBlockBil_8 = FilterBlockBil_8_C;
EdgeFilterFunction VP6_FilteringHoriz_12 = VP6_FilteringHoriz_12_C;
EdgeFilterFunction VP6_FilteringVert_12 = VP6_FilteringVert_12_C;
PredictFilteredFunction VP6_PredictFiltered = VP6_PredictFiltered_C;
ReconPredictedFunction ReconPredictedBlock = ReconPredictedBlock_C;
ReconInterFunction ReconInterBlock = eReconInter;
ReconIntraFunction ReconIntraBlock = eReconIntra;
Sub128Function Sub8_128 = Sub8_128_C;
SubFunction Sub8 = Sub8_C;
ClearSysStateFunction ClearSysState = ClearSysState_C;
QuantizedMseFunction GetQuantizedCoeffsMSE_RD = GetQuantizedCoeffsMSE_RD_c;
VerticalVarianceFunction GetMBFrameVertVar = GetMBFrameVerticalVariance;
VerticalVarianceFunction GetMBFieldVertVar = GetMBFieldVerticalVariance;
SubtractFunction SubtractBlock = SubtractBlock_C;

namespace {

uint32_t gInstalled = 0;

uint32_t ProcessorFeatures() {
  uint32_t features = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) features |= kCpuSse2;
  if (__builtin_cpu_supports("ssse3")) features |= kCpuSsse3;
  if (__builtin_cpu_supports("avx2")) features |= kCpuAvx2;
#endif
  return features;
}

// Each level includes the ones below it.
uint32_t CapFromEnvironment() {
  const char* value = std::getenv("VP6ENC_CPU");
  if (value == nullptr || *value == '\0') return ~0u;
  if (std::strcmp(value, "plain") == 0) return 0;
  if (std::strcmp(value, "sse2") == 0) return kCpuSse2;
  if (std::strcmp(value, "ssse3") == 0) return kCpuSse2 | kCpuSsse3;
  return ~0u;
}

}  // namespace

uint32_t DetectCpuFeatures() { return ProcessorFeatures() & CapFromEnvironment(); }

uint32_t InstalledCpuFeatures() { return gInstalled; }

void ClearSysState_C() {}

void VP6C_MachineSpecificConfig() {
  VP6_FilteringHoriz_12 = VP6_FilteringHoriz_12_C;
  VP6_FilteringVert_12 = VP6_FilteringVert_12_C;
  FiltPredictedBlock = FiltPredictedBlock_C;
  ClearSysState = ClearSysState_C;
}

void CMachineSpecificConfig(uint32_t features) {
  for (int i = 0; i <= 64; ++i) {
    idctc[i] = i <= 1 ? IDct1 : (i <= 10 ? IDct10 : IDctSlow);
  }
  GetSAD = GetSumAbsDiffs;
  GetSAD16 = GetSumAbsDiffs16;
  GetSADRun = GetSumAbsDiffsRun_C;
  GetSADRun16 = GetSumAbsDiffsRun16_C;
  GetInterError = GetInterErr_c;
  GetMBIntraError = GetMBIntraErrorC;
  FiltBlockBilGetSad = FiltBlockBilGetSad_C;
  FiltMbBilGetSad = FiltMbBilGetSad_C;
  fdct_short = fdct_short_C;
  VP6_quantize = VP6_quantize_c;
  VP6_quantize_RD = VP6_quantize_RD_c;
  GetQuantizedCoeffsMSE_RD = GetQuantizedCoeffsMSE_RD_c;
  GetMBFrameVertVar = GetMBFrameVerticalVariance;
  GetMBFieldVertVar = GetMBFieldVerticalVariance;
  UnpackBlockEnc = UnpackBlockEnc_C;
  VP6C_MachineSpecificConfig();
  FilterBlockBil_8 = FilterBlockBil_8_C;
  VP6_PredictFiltered = VP6_PredictFiltered_C;
  ReconPredictedBlock = ReconPredictedBlock_C;
  ReconInterBlock = eReconInter;
  ReconIntraBlock = eReconIntra;
  Sub8_128 = Sub8_128_C;
  Sub8 = Sub8_C;
  SubtractBlock = SubtractBlock_C;
#if defined(VP6ENC_X86)
  if (features & kCpuSse2) {
    GetSAD = GetSumAbsDiffs_SSE2;
    GetSAD16 = GetSumAbsDiffs16_SSE2;
    GetInterError = GetInterErr_SSE2;
    GetMBIntraError = GetMBIntraError_SSE2;
    fdct_short = fdct_short_SSE2;
    FiltPredictedBlock = FiltPredictedBlock_SSE2;
    FilterBlockBil_8 = FilterBlockBil_8_SSE2;
    FiltBlockBilGetSad = FiltBlockBilGetSad_SSE2;
    FiltMbBilGetSad = FiltMbBilGetSad_SSE2;
    VP6_quantize = VP6_quantize_SSE2;
    VP6_quantize_RD = VP6_quantize_RD_SSE2;
    ReconPredictedBlock = ReconPredictedBlock_SSE2;
    ReconInterBlock = eReconInter_SSE2;
    ReconIntraBlock = eReconIntra_SSE2;
    UnpackBlockEnc = UnpackBlockEnc_SSE2;
    Sub8_128 = Sub8_128_SSE2;
    Sub8 = Sub8_SSE2;
    SubtractBlock = SubtractBlock_SSE2;
    VP6_FilteringHoriz_12 = VP6_FilteringHoriz_12_SSE2;
    VP6_FilteringVert_12 = VP6_FilteringVert_12_SSE2;
    VP6_PredictFiltered = VP6_PredictFiltered_SSE2;
  }
  if (features & kCpuAvx2) {
    for (int i = 2; i <= 64; ++i) idctc[i] = i <= 10 ? IDct10_AVX2 : IDctSlow_AVX2;
    fdct_short = fdct_short_AVX2;
    GetInterError = GetInterErr_AVX2;
    GetSADRun = GetSumAbsDiffsRun_AVX2;
    GetSADRun16 = GetSumAbsDiffsRun16_AVX2;
    FiltBlockBilGetSad = FiltBlockBilGetSad_AVX2;
    FiltMbBilGetSad = FiltMbBilGetSad_AVX2;
    VP6_quantize = VP6_quantize_AVX2;
    VP6_quantize_RD = VP6_quantize_RD_AVX2;
    VP6_PredictFiltered = VP6_PredictFiltered_AVX2;
  }
#endif
  gInstalled = features;
}

}  // namespace vp6enc

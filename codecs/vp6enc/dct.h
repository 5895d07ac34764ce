// Forward transform, quantiser, dequantisation and the inverse transforms that match the decoder.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

// Cosine constants of the transforms, 16.16 fixed point: xCiSj = cos(i pi / 16) = sin(j pi / 16).
constexpr int32_t xC1S7 = 64277;
constexpr int32_t xC2S6 = 60547;
constexpr int32_t xC3S5 = 54491;
constexpr int32_t xC4S4 = 46341;
constexpr int32_t xC5S3 = 36410;
constexpr int32_t xC6S2 = 25080;
constexpr int32_t xC7S1 = 12785;

void VP6_UpdateQC(Quantizer* quantizer);
void VP6_init_quantizer(Quantizer* quantizer, int q);
void VP6_init_dequantizer(Quantizer* quantizer, int q);

// 8x8 forward DCT, raster order in and out; doubles `residual` in place and halves the core
// transform's results.
void fdct_short_C(int16_t* residual, int16_t* coefficients);
// The core transform: rows, then columns of the row results.
void fdct_short_C_orig(const int16_t* input, int16_t* output);
// Quantises raster-order coefficients into zig-zag order, counting zeros per raster position.
void VP6_quantize_c(const Quantizer* quantizer, const int16_t* coefficients, int16_t* quantized, int blockIndex,
                    uint16_t* zeroCounts);
// The DC alone, with the DC zero bin and rounding.
int16_t VP6_quantize_dc(const Quantizer* quantizer, int32_t dc);
// The same with raster-order output and no zero counters (trial encodes).
void VP6_quantize_RD_c(const Quantizer* quantizer, const int16_t* coefficients, int16_t* quantized, int blockIndex);

void dequant_slow(const int16_t* dequantTable, const int16_t* quantized, int32_t* out);
void dequant_slow10(const int16_t* dequantTable, const int16_t* quantized, int32_t* out);

using IdctFunction = void (*)(const int16_t* quantized, const int16_t* dequantTable, int16_t* out);
void IDct1(const int16_t* quantized, const int16_t* dequantTable, int16_t* out);
void IDct10(const int16_t* quantized, const int16_t* dequantTable, int16_t* out);
void IDctSlow(const int16_t* quantized, const int16_t* dequantTable, int16_t* out);
extern IdctFunction idctc[65];

void UnpackBlockEnc_C(const uint8_t* pixels, int stride, int16_t* out);

}  // namespace vp6enc

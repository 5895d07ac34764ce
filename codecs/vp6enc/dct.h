// Forward transform, quantiser, dequantisation and the inverse transforms that match the decoder.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

void VP6_UpdateQC(Quantizer* quantizer);
void VP6_init_quantizer(Quantizer* quantizer, int q);
void VP6_init_dequantizer(Quantizer* quantizer, int q);

// 8x8 forward DCT, raster order in and out; doubles `residual` in place.
void fdct_short_C(int16_t* residual, int16_t* coefficients);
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

// Hand-off of the source picture into each instance: copy or scale to the coded size, and the
// temporal noise filter.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

void CopyOrResize(CompressorInstance* instances, bool resetNoiseFilter);
void ResizeFrame(CompressorInstance* instances);
int32_t ResizeFrameTo(CompressorInstance* cpi, int hScale, int hRatio, int vScale, int vRatio);

void Scale1D_c(const uint8_t* source, int sourceStep, int sourceScale, int sourceLength, uint8_t* dest, int destStep,
               int destRatio, int destLength);
void Scale1D_2t1_ps(const uint8_t* source, int sourceStep, int sourceScale, int sourceLength, uint8_t* dest,
                    int destStep, int destRatio, int destLength);
void Scale1D_2t1_i(const uint8_t* source, int sourceStep, int sourceScale, int sourceLength, uint8_t* dest,
                   int destStep, int destRatio, int destLength);
// `bandLines` - 1 source (or, enlarging, destination) lines make one band of the generic path.
void Scale2D(const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight, uint8_t* dest, int destStride,
             int destWidth, int destHeight, int bandLines, int hScale, int hRatio, int vScale, int vRatio,
             int interlaced);
void On2ScaleFrame(const SourceImage* source, SourceImage* dest, int bandLines, int hScale, int hRatio, int vScale,
                   int vRatio, int interlaced);

int InitPreProc(PreProcState* state, int bytes);
void DeletePreProc(PreProcState* state);
void tempFilter_c(PreProcState* state, const uint8_t* source, uint8_t* dest, int length, int strength);

// The noise filter the frames go through; tempFilter_c once PreProc_MachineSpecificConfig ran
// (at library start).
using TempFilterFunction = void (*)(PreProcState* state, const uint8_t* source, uint8_t* dest, int length,
                                    int strength);
extern TempFilterFunction tempFilter;
void PreProc_MachineSpecificConfig();

}  // namespace vp6enc

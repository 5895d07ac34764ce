// Frame compression control: skipped, dropped, key and inter frames one after another, and the
// bookkeeping later frames and rate control need.
#pragma once

#include <cstdint>

#include "vp6enc/compressorinstance.h"

namespace vp6enc {

// Results: the first instance's frame length in bytes (0 for a skipped or dropped frame), or -1
// when the encoder has no usable instances (an allocation failed).
int EncodeFrameYuv(CompressorInstance* instances, const SourceImage* source, uint8_t* output, int* keyFrame);
int EncodeFrameYuv2(CompressorInstance* instances, const SourceImage* source, uint8_t* output, int* keyFrame,
                    uint64_t timeStamp);
int EncodeFrameYuvM(CompressorInstance* instances, const SourceImage* source, uint8_t* output, int* keyFrame);

// Instance j writes its frame at outputs[j], holding at most `capacity` bytes.
void setOutPutOffset(CompressorInstance* instances, uint8_t* const* outputs, int64_t capacity);
int getFrameLen(const CompressorInstance* instances, int j);
// True when a frame of the last encode was coded but did not fit its output.
bool FrameUndelivered(const CompressorInstance* instances);
int VPGetSimilarity(const CompressorInstance* instances);
int VPGetState(const CompressorInstance* instances, void* state);
int StopEncoder(CompressorInstance** slot);

void CompressFirstFrame(CompressorInstance* instances);
void CompressKeyFrame(CompressorInstance* instances);
void CompressFrame(CompressorInstance* instances);
void UpdateFrame(CompressorInstance* instances);

}  // namespace vp6enc

#pragma once

#include <cstdint>

// The device format of the mixer: 44100 Hz, 16-bit, stereo.
constexpr uint32_t kDeviceFormat = 0x0F;

// Converts, in place, a channel's frames of `format` (bufferFrames >> rate shift of them) to
// bufferFrames device frames: rate doubled by interpolation from `edge` (the frame before the
// buffer, in `format`, at least 4 bytes), 8-bit samples widened, mono duplicated. The buffer holds
// bufferFrames x 4 bytes; bufferFrames is a multiple of 8.
void ConvertToDeviceFormat(uint8_t* buffer, int bufferFrames, uint32_t format, const uint8_t* edge);

// device[i] = the saturated sum of the channels' samples i.
void MixSaturated(int16_t* device, const int16_t* const* channels, int channelCount, int samples);

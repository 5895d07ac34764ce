#pragma once

#include <cstdint>

// The usual device format of the mixer: 44100 Hz, 16-bit, stereo.
constexpr uint32_t kDeviceFormat = 0x0F;

// Converts, in place, a channel's frames of `format` (bufferFrames >> rate shift of them) to the
// frames of `deviceFormat` (bufferFrames >> its rate shift): a lower rate is doubled by
// interpolation from `edge` (the frame before the buffer, in `format`, at least 4 bytes), a higher
// one halved by averaging pairs; stereo becomes mono by averaging, 8-bit samples are widened or
// 16-bit ones narrowed to their high byte, mono is duplicated. The buffer holds bufferFrames x 4
// bytes; bufferFrames is a multiple of 8.
void ConvertToDeviceFormat(uint8_t* buffer, int bufferFrames, uint32_t format, const uint8_t* edge,
                           uint32_t deviceFormat = kDeviceFormat);

// device[i] = the saturated sum of the channels' samples i.
void MixSaturated(int16_t* device, const int16_t* const* channels, int channelCount, int samples);
// The same for unsigned 8-bit samples around 128.
void MixSaturated8(uint8_t* device, const uint8_t* const* channels, int channelCount, int samples);

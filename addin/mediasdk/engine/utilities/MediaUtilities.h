#pragma once

#include <cstdint>

#include "mediasdk/engine/decoding/DecoderTypes.h"
#include "mediasdk/engine/video/VideoFrameBase.h"

namespace mediasdk {

// Bytes of an AC-3 frame for a frame size code (0-37) at 32, 44.1 or 48 kHz; 0 for anything else.
int32_t ac3FrameBytes(int32_t frameSizeCode, int32_t sampleRate);

// The low four bits of a ZLV audio tag header: rate code << 2, 16-bit, stereo.
int32_t zlvAudioFlags(int32_t sampleRate, int32_t bytesPerSample, int32_t channels);

// Samples in one frame of an engine audio codec; for PCM, of streamBytes bytes. -1 when unknown.
int32_t samplesPerFrame(int32_t codec, int32_t streamBytes, const AudioFormat& audio);

// Stretches the first sourceCount samples over targetCount by linear interpolation, in place;
// the buffer holds targetCount samples. Nothing happens unless 0 < sourceCount <= targetCount.
void stretchSamples(int16_t* samples, int32_t sourceCount, int32_t targetCount);

// Whether the pair's first value is in the first list and its second value in the second.
bool containsPair(const int32_t* first, int32_t firstCount, const int32_t* second, int32_t secondCount,
                  const int32_t pair[2]);

// Matrix ids of yuvToRgbMatrix; any other id is BT.601.
enum ColourMatrixId : int32_t {
    kMatrixBT601 = 0,
    kMatrixBT709 = 1,
    kMatrixSMPTE240M = 2,
    kMatrixFCC = 3,
    kMatrixBT2020 = 4,
};

// Rows giving blue, green and red from (Y, Cb, Cr), row by row.
void yuvToRgbMatrix(int32_t matrixId, bool fullRange, float out[9]);

// A decoder's picture in a frame of the factory (4:2:0, 32-byte aligned): the planes' rows
// become height and the frame copies them, or refers to them when alternative is set. Null when
// the factory has no frame.
VideoFrameBase* makeVideoFrame(FramePlanes* planes, VideoFrameFactory* factory, int32_t width, int32_t height,
                               bool alternative);

// SHA-1 of the bytes into out; outLength must be at least 20 and becomes 20.
bool sha1Digest(const uint8_t* data, uint32_t length, uint8_t* out, int32_t* outLength);

// The kernel's wall clock in milliseconds, cut to 32 bits: only differences mean anything.
int32_t getWallClockMs();

}  // namespace mediasdk

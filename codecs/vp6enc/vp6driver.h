// The encoder's only entry: a message-style driver procedure shaped like an installable
// video compressor, with the records its messages carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vp6enc/encoderconfig.h"
#include "vp6enc/yv12source.h"

namespace vp6enc {
struct CompressorInstance;
}

namespace vp6drv {

enum DriverMessage : uint32_t {
  kDrvLoad = 1,
  kDrvEnable = 2,
  kDrvOpen = 3,
  kDrvClose = 4,
  kDrvDisable = 5,
  kDrvFree = 6,
  kCompressGetFormat = 0x4004,
  kCompressGetSize = 0x4005,
  kCompressQuery = 0x4006,
  kCompressBegin = 0x4007,
  kCompress = 0x4008,
  kCompressEnd = 0x4009,
  kCompressFramesInfo = 0x4046,
  kSetInternalSize = 0x4082,
  kSetRecoveryFrame = 0x4083,
  kSetEncodeAlpha = 0x4094,
  kGetEncodeAlpha = 0x4095,
  kReserved = 0x4096,
  kTimeStamp = 0x4097,
  kSimilarity = 0x4098,
  kGetState = 0x5000,
  kSetState = 0x5001,
  kGetInfo = 0x5002,
  kAbout = 0x500B,
};

enum DriverError : int64_t {
  kErrUnsupported = -1,
  kErrBadFormat = -2,
  kErrBadParameter = -6,
  kErrBadSize = -7,
  kErrGeneric = -100,
};

constexpr uint64_t kCompressorMagic = 0x160058EE;
constexpr uint32_t kTypeVideoCompressor = 0x63646976;  // "vidc"
constexpr int kStateRecordSize = 1768;
constexpr int kStateBufferSizeNeeded = 8 + 1760 + 104;

struct BitmapFormat {
  uint32_t size;
  int64_t width;
  int64_t height;  // negative: top-down rows
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t imageSize;
  int64_t xPelsPerMeter;
  int64_t yPelsPerMeter;
  uint32_t colorsUsed;
  uint32_t colorsImportant;
};

struct OpenRequest {
  uint32_t size;
  uint32_t type;
  uint32_t handler;
  uint32_t version;
  uint32_t flags;  // 1 compression, 2 decompression
};

struct CompressRequest {
  uint32_t flags;  // bit 0: key frame
  uint64_t outputsUsed;
  BitmapFormat* outputFormats[10];
  uint8_t* outputBuffers[10];
  const BitmapFormat* inputFormat;
  const uint8_t* inputPixels;
  uint32_t* chunkId;
  uint32_t* frameFlags;  // in: 0x10 requests a key frame; out: 0x10 for a key frame
  int64_t frameNumber;
  uint32_t frameSize;
  uint32_t quality;
  const BitmapFormat* previousFormat;
  const uint8_t* previousPixels;
};

struct CodecInfo {
  uint32_t size;
  uint32_t type;
  uint32_t handler;
  uint32_t flags;
  uint32_t version;
  uint32_t interfaceVersion;
  char32_t name[16];
  char32_t description[128];
  char32_t driver[128];
};

struct FramesInfo {
  uint32_t StreamCount;
  uint32_t InstanceLimit;
  uint64_t DataRates[10];
  uint32_t KeyFrameFrequency;
  uint32_t RateNumerator;
  uint32_t RateDenominator;
};

struct Vp6DriverInstance {
  uint64_t magic;
  vp6enc::SourceImage source;
  vp6enc::EncoderConfig mainConfig;
  vp6enc::CompressorInstance* mainEncoder;
  vp6enc::YV12SourceState* converter;
  uint64_t timeStamp;
  uint64_t previousTimeStamp;
  uint32_t variant;
  uint32_t stateKind;
  int32_t stateHeaderSize;
  int32_t statePayloadSize;
  int32_t settingRecordSize;
  int32_t encodeAlpha;
  vp6enc::EncoderConfig alphaConfig;
  vp6enc::CompressorInstance* alphaEncoder;
  // The format begun by compress-begin; compress refuses other inputs.
  uint32_t begunCompression;
  int32_t begunBitCount;
  int64_t begunWidth;
  int64_t begunHeight;
  int64_t outputCapacity;
};

// Parses the text form of the settings: up to `maxValues` decimal numbers separated by white
// space within `length` bytes; returns how many were read, or -1 for anything else in the text.
int ParseStateText(const char* text, size_t length, int32_t* values, int maxValues);

}  // namespace vp6drv

// The whole encoder is reached through this procedure.
int64_t DriverProcVP6(uint64_t instance, uint64_t driverHandle, uint32_t message, int64_t argument1,
                      int64_t argument2);

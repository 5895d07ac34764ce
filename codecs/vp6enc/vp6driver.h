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

// The result of load, close and free.
constexpr int64_t kDrvDone = 1;
// Argument 1 of the about message that asks whether the driver has a dialog.
constexpr int64_t kAboutQuery = -1;

enum DriverError : int64_t {
  kErrUnsupported = -1,
  kErrBadFormat = -2,
  kErrBadParameter = -6,
  kErrBadSize = -7,
  kErrGeneric = -100,
};

constexpr uint64_t kCompressorMagic = 0x160058EE;
constexpr uint32_t kTypeVideoCompressor = 0x63646976;  // "vidc"

// The binary form of the settings. Every state record starts with the variant it was made for
// and its kind.
struct StateRecordHeader {
  uint32_t variant;
  uint32_t kind;
};

enum StateKind : uint32_t {
  kStateKind_Setting = 0,        // one numbered setting: SettingStateRecord
  kStateKind_Configuration = 1,  // the whole configuration: EncoderStateRecord
};

struct SettingStateRecord {
  StateRecordHeader header;
  int32_t setting;  // the number ChangeCompressorSetting takes
  int32_t value;
};

// The alpha encoder's own settings, in this order in the binary and the text form.
constexpr int kAlphaFieldCount = 7;

// Fields named as in EncoderConfig carry that setting (slot 0 of the per-stream ones).
struct EncoderStateRecord {
  StateRecordHeader header;
  int32_t payloadSize;  // what follows the header
  int32_t width;
  int32_t height;
  int32_t TargetBitRate;
  int32_t Quality;
  int32_t frameRateNumerator;
  int32_t frameRateDenominator;
  int32_t KeyFrameFrequency;
  int32_t KeyFrameDataTarget;
  int32_t AutoKeyFrameEnabled;
  int32_t AutoKeyFrameThreshold;
  int32_t MinimumDistanceToKeyFrame;
  int32_t ForceKeyFrameEvery;
  int32_t NoiseSensitivity;
  int32_t AllowDF;
  int32_t AllowSpatialResampling;
  int32_t HScale;
  int32_t HRatio;
  int32_t VScale;
  int32_t VRatio;
  int32_t ScalingMode;
  int32_t QuickCompress;
  int32_t Speed;
  int32_t reserved1;
  int32_t FixedQ;
  int32_t StartingBufferLevel;
  int32_t OptimalBufferLevel;
  int32_t DropFramesWaterMark;
  int32_t ResampleDownWaterMark;
  int32_t ResampleUpWaterMark;
  int32_t OutputFrameRate;
  int32_t ErrorResilientMode;
  int32_t reserved2[3];
  int32_t BestAllowedQ;
  int32_t UnderShootPct;
  int32_t MaxAllowedDatarate;
  int32_t MaximumBufferSize;
  int32_t TwoPassVBREnabled;
  int32_t TwoPassVBRBias;
  int32_t TwoPassVBRMaxSection;
  int32_t TwoPassVBRMinSection;
  int32_t reserved3;
  int32_t Mode;
  int32_t EndUsage;
  int32_t Sharpness;
  char FirstPassFile[vp6enc::kFileNameSize];
  char SecondFile[vp6enc::kFileNameSize];
  char ThirdFile[vp6enc::kFileNameSize];
  int32_t RemoveFirstPassFiles;
  // TargetBitRate, Quality, AllowDF, NoiseSensitivity, AllowSpatialResampling, Sharpness and
  // BestAllowedQ of the alpha encoder.
  int32_t alpha[kAlphaFieldCount];
  int32_t BufferUnitsPerSecond;
};

constexpr int kStateHeaderSize = sizeof(StateRecordHeader);
constexpr int kStateRecordSize = sizeof(EncoderStateRecord);
constexpr int kStatePayloadSize = kStateRecordSize - kStateHeaderSize;
constexpr int kSettingRecordSize = sizeof(SettingStateRecord);
// The least size of a kind-0 record that the instance reports; set-state reads all of
// SettingStateRecord.
constexpr int kSettingRecordMinSize = 6;
// Get-state asks callers for this much room beyond the record.
constexpr int kStateBufferSlack = 104;
constexpr int kStateBufferSizeNeeded = kStateRecordSize + kStateBufferSlack;

// The layout is fixed by the callers' records.
static_assert(kStateHeaderSize == 8 && kStateRecordSize == 1768 && kSettingRecordSize == 16);
static_assert(offsetof(EncoderStateRecord, KeyFrameFrequency) == 36);
static_assert(offsetof(EncoderStateRecord, FixedQ) == 104);
static_assert(offsetof(EncoderStateRecord, BestAllowedQ) == 148);
static_assert(offsetof(EncoderStateRecord, Mode) == 184);
static_assert(offsetof(EncoderStateRecord, FirstPassFile) == 196);
static_assert(offsetof(EncoderStateRecord, RemoveFirstPassFiles) == 1732);
static_assert(offsetof(EncoderStateRecord, alpha) == 1736);
static_assert(offsetof(EncoderStateRecord, BufferUnitsPerSecond) == 1764);

// The numbers of the text form of the settings, in their order. The alpha fields follow only
// when kText_AlphaPresent is not 0.
enum StateTextField : int {
  kText_Variant,
  kText_TargetBitRate,
  kText_Quality,
  kText_KeyFrameDataTarget,
  kText_AllowDF,
  kText_QuickCompress,
  kText_AutoKeyFrameEnabled,
  kText_AutoKeyFrameThreshold,
  kText_MinimumDistanceToKeyFrame,
  kText_ForceKeyFrameEvery,
  kText_NoiseSensitivity,
  kText_AllowSpatialResampling,
  kText_FixedQ,
  kText_StartingBufferLevel,
  kText_OptimalBufferLevel,
  kText_DropFramesWaterMark,
  kText_ResampleDownWaterMark,
  kText_ResampleUpWaterMark,
  kText_Speed,
  kText_Ignored,
  kText_FrameRate,
  kText_ErrorResilientMode,
  kText_Sharpness,
  kText_BestAllowedQ,
  kText_EndUsage,
  kText_UnderShootPct,
  kText_MaximumBufferSize,
  kText_MaxAllowedDatarate,
  kText_Mode,
  kText_TwoPassVBREnabled,
  kText_TwoPassVBRBias,
  kText_TwoPassVBRMaxSection,
  kText_TwoPassVBRMinSection,
  kText_RemoveFirstPassFiles,
  kText_AlphaPresent,
  kText_Alpha,  // the first of kAlphaFieldCount
  kText_CountWithoutAlpha = kText_Alpha,
  kText_CountWithAlpha = kText_Alpha + kAlphaFieldCount,
};
static_assert(kText_CountWithoutAlpha == 35 && kText_CountWithAlpha == 42);
// The least buffer size of a text record.
constexpr int64_t kStateTextMinSize = 256;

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

enum OpenFlags : uint32_t {
  kOpenForCompression = 1,
  kOpenForDecompression = 2,
};

struct OpenRequest {
  uint32_t size;
  uint32_t type;
  uint32_t handler;
  uint32_t version;
  uint32_t flags;  // OpenFlags
};

// CompressRequest::flags
constexpr uint32_t kCompressFlag_KeyFrame = 0x01;
// *CompressRequest::frameFlags
constexpr uint32_t kFrameFlag_KeyFrame = 0x10;
// What compress writes through CompressRequest::chunkId.
constexpr uint32_t kCompressedChunkId = 0x0043004B;

// The request's frame size is the size of each output buffer: compress writes no byte past it,
// and a frame that does not fit is the general error. The request carries no other sign of a
// buffer's size, so a request without one (0) is refused before anything is written.
struct CompressRequest {
  uint32_t flags;  // kCompressFlag_KeyFrame
  uint64_t outputsUsed;
  BitmapFormat* outputFormats[vp6enc::kMaxStreams];
  uint8_t* outputBuffers[vp6enc::kMaxStreams];  // each of frameSize bytes
  const BitmapFormat* inputFormat;
  const uint8_t* inputPixels;
  uint32_t* chunkId;
  uint32_t* frameFlags;  // in: kFrameFlag_KeyFrame requests a key frame; out: set for a key frame
  int64_t frameNumber;
  uint32_t frameSize;  // the bytes each output buffer holds; 0 is refused
  uint32_t quality;
  const BitmapFormat* previousFormat;
  const uint8_t* previousPixels;
};

// The numbers of CodecInfo that get-info fills.
constexpr uint32_t kCodecInfoFlags = 0x2E;
constexpr uint32_t kCodecInfoVersion = 0x10000;
constexpr uint32_t kCodecInterfaceVersion = 0x104;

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
  uint64_t DataRates[vp6enc::kMaxStreams];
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

// The settings of one encoder, by name, and the operations that turn them into the working
// values of the compressor instances.
#pragma once

#include <cstdint>

namespace vp6enc {

struct CompressorInstance;

constexpr int kMaxStreams = 10;
constexpr int kDerivedFromMode = -999;
// Room of each file name in the configuration, terminating zero included.
constexpr int kFileNameSize = 512;
// Quality and quantiser indices run 0..kMaxQuality; a quality q stands for the index
// kMaxQuality - q.
constexpr int kMaxQuality = 63;

// Pictures are coded in whole macroblocks of this many pixels a side.
constexpr int kMacroblockSize = 16;

// FrameSize: the coded width in the high 16 bits, the height in the low 16.
constexpr int kFrameSizeWidthShift = 16;
constexpr uint32_t kFrameSizeHeightMask = 0xFFFF;
constexpr uint32_t PackFrameSize(uint32_t width, uint32_t height) { return (width << kFrameSizeWidthShift) + height; }
constexpr int FrameSizeWidth(uint32_t frameSize) { return static_cast<int>(frameSize >> kFrameSizeWidthShift); }
constexpr int FrameSizeHeight(uint32_t frameSize) { return static_cast<int>(frameSize & kFrameSizeHeightMask); }

// Mode: the speed class and the pass it implies.
enum EncodingMode : int {
  kMode_Realtime = 0,
  kMode_Good = 1,
  kMode_Best = 2,
  kMode_FirstPass = 3,
  kMode_SecondPassGood = 4,
  kMode_SecondPassBest = 5,
};
constexpr int kModeCount = 6;

// PassSelect, and the pass state of a compressor instance.
enum PassSelect : int {
  kPass_One = 0,
  kPass_First = 1,
  kPass_Second = 2,
};

// EndUsage: streaming replaces the configured buffer settings with its own.
enum EndUsage : int {
  kEndUsage_Default = 0,
  kEndUsage_Streaming = 1,
};

// ProfileSelect: set from the variant at compress-begin; 5 asks for version 6 simple as well.
enum ProfileSelect : int {
  kProfileSelect_VP60 = 0,
  kProfileSelect_VP61 = 3,
  kProfileSelect_VP62 = 4,
  kProfileSelect_Version6Simple = 5,
};
// Bitstream versions and profiles of the coded frames.
constexpr int kBitstreamVersion6 = 6;
constexpr int kBitstreamVersion8 = 8;
constexpr int kProfileSimple = 0;
constexpr int kProfileAdvanced = 3;

// The single settings of ChangeCompressorSetting (also the kind-0 state record's numbers).
enum CompressorSetting : int {
  kSetting_KeyFrameRequest = 0,
  kSetting_FixedQuality = 1,
  kSetting_NoAutoGolden = 3,
  kSetting_BestAllowedQ = 5,
  kSetting_UnderShootPct = 6,
  kSetting_MaxAllowedDatarate = 7,
  kSetting_MaximumBufferSize = 8,
  kSetting_SectionVbr = 253,
  kSetting_TwoPassVBRBias = 254,
  kSetting_TwoPassVBRMaxSection = 255,
  kSetting_TwoPassVBRMinSection = 256,
  kSetting_PassState = 258,
  kSetting_InternalSize = 261,  // the value points to the text "%d %d %d %d"
  kSetting_RecoveryFrame = 262,
  kSetting_ReferenceFrame = 263,  // the value points to a frame
  kSetting_GoldenRefresh = 264,
};

struct EncoderConfig {
  uint32_t FrameSize;
  int32_t StreamCount;
  int32_t InstanceLimit;
  int32_t TargetBitRate[kMaxStreams];
  int32_t FrameRate;
  int32_t KeyFrameFrequency;
  int32_t KeyFrameDataTarget;
  int32_t Quality[kMaxStreams];
  int32_t AllowDF;
  int32_t QuickCompress;
  int32_t AutoKeyFrameEnabled;
  int32_t AutoKeyFrameThreshold;
  int32_t MinimumDistanceToKeyFrame;
  int32_t ForceKeyFrameEvery;
  int32_t NoiseSensitivity;
  int32_t AllowSpatialResampling;
  int32_t HScale;
  int32_t HRatio;
  int32_t VScale;
  int32_t VRatio;
  int32_t ScalingMode;
  int32_t Reserved1;
  int32_t FixedQ;
  int32_t StartingBufferLevel;
  int32_t OptimalBufferLevel;
  int32_t DropFramesWaterMark;
  int32_t ResampleDownWaterMark;
  int32_t ResampleUpWaterMark;
  int32_t OutputFrameRate;
  int32_t Speed;
  int32_t ErrorResilientMode;
  int32_t ProfileSelect;
  int32_t NoAutoGolden;
  int32_t Reserved2;
  int32_t BestAllowedQ;
  int32_t UnderShootPct;
  int32_t MaxAllowedDatarate;
  int32_t MaximumBufferSize;
  int32_t TwoPassVBREnabled;
  int32_t TwoPassVBRBias;
  int32_t TwoPassVBRMaxSection;
  int32_t TwoPassVBRMinSection;
  int32_t PassSelect;
  int32_t Mode;
  int32_t EndUsage;
  char FirstPassFile[kFileNameSize];
  char SecondFile[kFileNameSize];
  char ThirdFile[kFileNameSize];
  int32_t Reserved3;
  int32_t RemoveFirstPassFiles;
  int32_t Sharpness;
  int32_t BufferUnitsPerSecond;
};

// Fills the defaults an opened driver instance starts with; `alpha` selects the alpha encoder's
// first-pass file name. Returns false when the temporary folder name is too long.
bool SetDefaultEncoderConfig(EncoderConfig* config, bool alpha);

int StartEncoder(CompressorInstance** slot, EncoderConfig* config, int inputHeight);
int ChangeEncoderConfigMBR(CompressorInstance* instances, EncoderConfig* config);
int ChangeEncoderConfig(CompressorInstance* instance, EncoderConfig* config);
void ChangeCompressorSetting(CompressorInstance* instances, int setting, int64_t value);
void ConfigureQuality(CompressorInstance* instance, int quality);
void getStreamVals(const CompressorInstance* instances, int* streams, int* bandsPerStream);
int ChangeEncoderSize(CompressorInstance* instance, int width, int height);
void pickSizeStep(CompressorInstance* instance, EncoderConfig* config);

}  // namespace vp6enc

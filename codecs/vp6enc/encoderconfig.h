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

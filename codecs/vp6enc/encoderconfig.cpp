#include "vp6enc/encoderconfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/dct.h"
#include "vp6enc/motionsearch.h"
#include "vp6enc/predict.h"
#include "vp6enc/twopass.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

constexpr int64_t kBitsPerKbit = 1000;
// BufferUnitsPerSecond in this range makes buffer levels fractions of a second.
constexpr int kMinBufferUnitsPerSecond = 2;
constexpr int kMaxBufferUnitsPerSecond = 99999;
// The longest run of dropped frames.
constexpr int kLongestDropRun = 4;
constexpr int kMaxFrameRate = 1000;
// The frame rate and picture size pickSizeStep assumes for a configuration without them.
constexpr int kAssumedFrameRate = 30;
constexpr int kAssumedWidth = 320;
constexpr int kAssumedHeight = 240;
// Internal scaling ratios and scales run 1..kMaxScalingRatio; others mean no scaling.
constexpr int kMaxScalingRatio = 16;
constexpr uint32_t kScalingModeMask = 3;
constexpr int kMaxSharpness = 10;
constexpr int kMaxNoiseSensitivity = 31;
// The speed level of mode decision in realtime mode.
constexpr int kRealtimeSpeedLevel = 4;
// A first pass codes with a fixed quantiser and no scene-cut key frames to speak of.
constexpr int kFirstPassFixedQ = 32;
constexpr int kFirstPassForceKeyFrameEvery = 99999;
constexpr int kFirstPassKeyFrameThreshold = 50;
// Streaming: the second buffer's rate and the buffer levels, in milliseconds of the target rate.
constexpr int kStreamingMaxDatarate = 200;
constexpr int kStreamingBufferLevelMs = 4000;
constexpr int kStreamingMaximumLevelMs = 5000;
constexpr int kStreamingTwoPassMaxDatarate = 400;
constexpr int kStreamingTwoPassLevelMs = 10000;
// Instances per stream are capped by the macroblock rows of the picture plus a few.
constexpr int kExtraBands = 5;

int64_t BitsPerBufferUnit(int64_t bitsPerSecond, int unitsPerSecond) {
  return (unitsPerSecond >= kMinBufferUnitsPerSecond && unitsPerSecond <= kMaxBufferUnitsPerSecond)
             ? bitsPerSecond / unitsPerSecond
             : bitsPerSecond;
}

int StreamOf(const CompressorInstance* cpi) {
  return std::clamp(cpi->bandsPerStream > 0 ? cpi->index / cpi->bandsPerStream : 0, 0, kMaxStreams - 1);
}

}  // namespace

bool SetDefaultEncoderConfig(EncoderConfig* c, bool alpha) {
  std::memset(c, 0, sizeof(*c));
  c->StreamCount = 1;
  c->InstanceLimit = 0;
  for (int s = 0; s < kMaxStreams; ++s) {
    c->TargetBitRate[s] = 300;
    c->Quality[s] = 56;
  }
  c->FrameRate = 0;
  c->KeyFrameFrequency = 360;
  c->KeyFrameDataTarget = 0;
  c->AllowDF = 0;
  c->QuickCompress = kDerivedFromMode;
  c->AutoKeyFrameEnabled = 1;
  c->AutoKeyFrameThreshold = 80;
  c->MinimumDistanceToKeyFrame = 4;
  c->ForceKeyFrameEvery = 360;
  c->NoiseSensitivity = 0;
  c->AllowSpatialResampling = 0;
  c->HScale = c->HRatio = c->VScale = c->VRatio = 1;
  c->ScalingMode = 0;
  c->FixedQ = 0;
  c->StartingBufferLevel = 4;
  c->OptimalBufferLevel = 5;
  c->DropFramesWaterMark = 20;
  c->ResampleDownWaterMark = 35;
  c->ResampleUpWaterMark = 45;
  c->OutputFrameRate = 30;
  c->Speed = 4;
  c->ErrorResilientMode = 0;
  c->ProfileSelect = 0;
  c->Reserved2 = kDerivedFromMode;
  c->BestAllowedQ = 4;
  c->UnderShootPct = 90;
  c->MaxAllowedDatarate = 100;
  c->MaximumBufferSize = 6;
  c->TwoPassVBREnabled = kDerivedFromMode;
  c->TwoPassVBRBias = 70;
  c->TwoPassVBRMaxSection = 400;
  c->TwoPassVBRMinSection = 40;
  c->PassSelect = kDerivedFromMode;
  c->Mode = 1;
  c->EndUsage = 0;
  c->Sharpness = 7;
  c->BufferUnitsPerSecond = 1;
  c->RemoveFirstPassFiles = 0;
  c->FrameSize = 0;
  char folder[kFileNameSize];
  const int length = On2GetTempPath(sizeof(folder), folder);
  if (length <= 0 || length >= static_cast<int>(sizeof(folder))) {
    return false;
  }
  std::string name(folder, length);
  if (name.back() != '/') name += '/';
  name += alpha ? "alpha-firstpass.fpf" : "firstpass.fpf";
  if (name.size() >= sizeof(c->FirstPassFile)) return false;
  std::memcpy(c->FirstPassFile, name.c_str(), name.size() + 1);
  return true;
}

void ConfigureQuality(CompressorInstance* cpi, int quality) {
  quality = std::clamp(quality, 0, kMaxQuality);
  cpi->baseQ = kMaxQuality - quality;
  cpi->lowestQ = kMaxQuality - quality;
}

void getStreamVals(const CompressorInstance* instances, int* streams, int* bands) {
  if (!instances) {
    *streams = 0;
    *bands = 0;
    return;
  }
  *streams = instances->streamCount;
  *bands = instances->bandsPerStream;
}

int ChangeEncoderSize(CompressorInstance* cpi, int width, int height) {
  cpi->internalWidth = width;
  cpi->internalHeight = height;
  // A frame size whose buffers could not all be made is refused as a whole (its frames too).
  if (VP6_InitFrameDetails(cpi, width, height) != 0 || EAllocateFragmentInfo(cpi) == 0 ||
      EAllocateFrameInfo(cpi) == 0) {
    ReleaseFrameBuffers(cpi);
    cpi->lastFrameSize = 0;
    return -1;
  }
  InitMotionCompensation(cpi);
  setMBInterErrorFunc(cpi);
  setPredictFilteredBlockFunc(cpi);
  cpi->valid = 1;
  return 0;
}

void pickSizeStep(CompressorInstance* cpi, EncoderConfig* config) {
  if (cpi->index != cpi->instanceCount - 1) {
    return;
  }
  CompressorInstance* first = cpi - cpi->index;
  const int count = cpi->instanceCount;
  const int width = FrameSizeWidth(config->FrameSize), height = FrameSizeHeight(config->FrameSize);
  int64_t P = static_cast<int64_t>(width ? width : kAssumedWidth) * (height ? height : kAssumedHeight);
  int R = config->FrameRate;
  if (R == 0) {
    config->FrameRate = kAssumedFrameRate;
    R = kAssumedFrameRate;
  }
  int skips[1000], steps[1000];
  for (int j = 0; j < count; ++j) {
    CompressorInstance* instance = &first[j];
    const double bitrate = std::max(0, config->TargetBitRate[StreamOf(instance)]) * static_cast<double>(kBitsPerKbit);
    double b = bitrate / static_cast<double>(P * R);
    if (b < 0.03) {
      const int64_t reduced = ((4 * 4 * P * R / 5) / 4 * 4) / 5;
      b = bitrate / static_cast<double>(std::max<int64_t>(1, reduced));
    }
    int skip = 0;
    if (instance->allowDrop) skip = b > 0.025 ? 0 : (b > 0.015 ? 1 : 2);
    instance->roundedFrameRate = R;
    instance->skipCountdown = 0;
    const int reducedRate = std::max(1, R / (skip + 1));
    instance->frameRate = reducedRate;
    const double b2 = bitrate / static_cast<double>(P * reducedRate);
    const int step = b2 > 0.09 ? 0 : b2 > 0.06 ? 1 : b2 > 0.04 ? 2 : b2 > 0.03 ? 3 : b2 > 0.015 ? 4 : 5;
    skips[j] = skip;
    steps[j] = step;
  }
  std::sort(skips, skips + count);
  std::sort(steps, steps + count);
  for (int j = 0; j < count; ++j) {
    CompressorInstance* instance = &first[j];
    instance->skipLevel = skips[count / 2];
    instance->resampleStep = steps[count / 2];
    instance->frameRate = std::max(1, config->FrameRate / (instance->skipLevel + 1));
  }
}

namespace {

// Settings arrive from callers' records; values beyond these bounds have no meaning for the
// encoder and would overflow its budget arithmetic. A single setting is held to the same bounds.
struct SettingBounds {
  int32_t lowest;
  int32_t highest;
  int32_t operator()(int32_t value) const { return std::clamp(value, lowest, highest); }
};
constexpr SettingBounds kBestAllowedQBounds{1, 64};
constexpr SettingBounds kPercentBounds{0, 100};
constexpr SettingBounds kBufferBounds{0, 1000};
constexpr SettingBounds kSectionBounds{0, 10000};

EncoderConfig Bounded(const EncoderConfig& in) {
  EncoderConfig c = in;
  for (int s = 0; s < kMaxStreams; ++s) c.TargetBitRate[s] = std::clamp(c.TargetBitRate[s], 1, 100000);
  c.KeyFrameDataTarget = std::clamp(c.KeyFrameDataTarget, 0, 100000);
  c.StartingBufferLevel = std::clamp(c.StartingBufferLevel, 0, 1000);
  c.OptimalBufferLevel = std::clamp(c.OptimalBufferLevel, -1, 1000);
  c.MaximumBufferSize = kBufferBounds(c.MaximumBufferSize);
  c.DropFramesWaterMark = std::clamp(c.DropFramesWaterMark, 0, 1000);
  c.ResampleDownWaterMark = std::clamp(c.ResampleDownWaterMark, 0, 1000);
  c.ResampleUpWaterMark = std::clamp(c.ResampleUpWaterMark, 0, 1000);
  c.MaxAllowedDatarate = kBufferBounds(c.MaxAllowedDatarate);
  c.TwoPassVBRBias = kPercentBounds(c.TwoPassVBRBias);
  if (c.TwoPassVBRMaxSection != kDerivedFromMode) c.TwoPassVBRMaxSection = kSectionBounds(c.TwoPassVBRMaxSection);
  c.TwoPassVBRMinSection = kSectionBounds(c.TwoPassVBRMinSection);
  c.BestAllowedQ = kBestAllowedQBounds(c.BestAllowedQ);
  c.Speed = std::clamp(c.Speed, 0, 16);
  c.AutoKeyFrameThreshold = std::clamp(c.AutoKeyFrameThreshold, 0, 1000);
  c.MinimumDistanceToKeyFrame = std::clamp(c.MinimumDistanceToKeyFrame, 0, 1000000);
  c.ForceKeyFrameEvery = std::clamp(c.ForceKeyFrameEvery, 0, 1000000);
  c.KeyFrameFrequency = std::clamp(c.KeyFrameFrequency, 0, 1000000);
  c.OutputFrameRate = std::clamp(c.OutputFrameRate, 0, 1000);
  return c;
}

}  // namespace

int ChangeEncoderConfig(CompressorInstance* cpi, EncoderConfig* config) {
  const EncoderConfig bounded = Bounded(*config);
  const EncoderConfig* c = &bounded;
  const int s = StreamOf(cpi);
  cpi->bufferModel = c->OptimalBufferLevel > 0;
  cpi->autoKeyFrameEnabled = c->AutoKeyFrameEnabled;
  cpi->minimumDistanceToKeyFrame = c->MinimumDistanceToKeyFrame;
  cpi->forceKeyFrameEvery = c->ForceKeyFrameEvery;
  cpi->noiseSensitivity = std::clamp(c->NoiseSensitivity, 0, kMaxNoiseSensitivity);
  cpi->autoKeyFrameThreshold = c->AutoKeyFrameThreshold;
  cpi->speed = c->Speed;
  cpi->quickCompress = c->QuickCompress;
  cpi->allowResampling = cpi->bufferModel && c->AllowSpatialResampling;
  cpi->allowDrop = cpi->bufferModel && c->AllowDF;
  cpi->longestDropRun = kLongestDropRun;

  const int64_t T = static_cast<int64_t>(std::max(0, c->TargetBitRate[s])) * kBitsPerKbit;
  cpi->targetBitsPerSecond = static_cast<int32_t>(std::min<int64_t>(T, INT32_MAX));
  cpi->configuredTarget = cpi->targetBitsPerSecond;
  const int64_t B = BitsPerBufferUnit(T, c->BufferUnitsPerSecond);
  cpi->startingLevel = c->StartingBufferLevel * B;
  cpi->optimalLevel = c->OptimalBufferLevel * B;
  cpi->maximumLevel = c->MaximumBufferSize * B;
  cpi->dropMark = cpi->optimalLevel * c->DropFramesWaterMark / 100;
  cpi->resampleDownMark = cpi->optimalLevel * c->ResampleDownWaterMark / 100;
  cpi->resampleUpMark = cpi->optimalLevel * c->ResampleUpWaterMark / 100;

  cpi->bestAllowedQ = c->BestAllowedQ;
  cpi->underShootPct = c->UnderShootPct;
  cpi->maxAllowedDatarate = c->MaxAllowedDatarate;
  cpi->maximumBufferSize = c->MaximumBufferSize;
  cpi->twoPassBias = c->TwoPassVBRBias;
  cpi->twoPassMaxSection = c->TwoPassVBRMaxSection == kDerivedFromMode ? c->MaxAllowedDatarate : c->TwoPassVBRMaxSection;
  cpi->twoPassMinSection = c->TwoPassVBRMinSection;
  cpi->passSelect = c->PassSelect;
  cpi->errorResilient = c->ErrorResilientMode;
  cpi->noAutoGolden = c->NoAutoGolden || c->ErrorResilientMode;

  const int sharpness = std::clamp(c->Sharpness, 0, kMaxSharpness);
  cpi->sharpnessAlpha = BicAlphaTable[sharpness];
  cpi->sharpnessThreshold = BicThreshTable[sharpness];
  const int quality = std::clamp(c->Quality[s], 0, kMaxQuality);
  cpi->fixedQ = c->FixedQ ? kMaxQuality - quality : -1;
  cpi->mode = c->Mode;

  int quick = c->QuickCompress;
  int pass = c->PassSelect;
  if (c->Mode >= 0 && c->Mode < kModeCount) {
    static const int kQuick[kModeCount] = {2, 1, 0, 1, 1, 0};
    static const int kPass[kModeCount] = {kPass_One, kPass_One, kPass_One, kPass_First, kPass_Second, kPass_Second};
    if (quick == kDerivedFromMode) quick = kQuick[c->Mode];
    if (pass == kDerivedFromMode) pass = kPass[c->Mode];
    if (c->Mode == kMode_Realtime) cpi->speedLevel = kRealtimeSpeedLevel;
    if (c->Mode == kMode_FirstPass) {
      cpi->noiseSensitivity = 0;
      cpi->fixedQ = kFirstPassFixedQ;
      cpi->forceKeyFrameEvery = kFirstPassForceKeyFrameEvery;
      cpi->autoKeyFrameThreshold = kFirstPassKeyFrameThreshold;
      cpi->minimumDistanceToKeyFrame = 0;
      cpi->allowResampling = 0;
      cpi->allowDrop = 0;
    }
    cpi->varyLowestQ = c->Mode <= kMode_FirstPass ? quick != 2 : 0;
  } else {
    cpi->varyLowestQ = 0;
  }
  // A speed class still left to the mode (a mode outside 0..5) behaves as the default class.
  cpi->quickCompress = (quick >= 0 && quick <= 3) ? quick : 1;
  cpi->passSelect = (pass >= kPass_One && pass <= kPass_Second) ? pass : kPass_One;

  cpi->sectionVbr = 0;
  if (c->EndUsage == kEndUsage_Streaming) {
    // kbit/s times milliseconds are bits.
    const int64_t rate = std::max(0, c->TargetBitRate[s]);
    if (c->Mode >= 0 && c->Mode <= kMode_FirstPass) {
      cpi->maxAllowedDatarate = kStreamingMaxDatarate;
      cpi->startingLevel = cpi->optimalLevel = rate * kStreamingBufferLevelMs;
      cpi->maximumLevel = rate * kStreamingMaximumLevelMs;
    } else {
      cpi->maxAllowedDatarate = kStreamingTwoPassMaxDatarate;
      cpi->startingLevel = cpi->optimalLevel = cpi->maximumLevel = rate * kStreamingTwoPassLevelMs;
      cpi->sectionVbr = 1;
    }
  }
  cpi->endUsage = c->EndUsage;

  int F = c->FrameRate;
  if (F == 0) F = c->OutputFrameRate ? c->OutputFrameRate : 1;
  F = std::clamp(F, 1, kMaxFrameRate);
  cpi->frameRate = F;
  cpi->keyFrameTargetBase =
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{c->KeyFrameDataTarget} * kBitsPerKbit, 0, INT32_MAX));
  cpi->keyFrameTarget = static_cast<int32_t>(std::min<int64_t>(cpi->keyFrameTargetBase, T / 2));
  cpi->keyFrameFrequency = c->KeyFrameFrequency > 0 ? c->KeyFrameFrequency : F;

  cpi->bufferLevel = cpi->secondBufferLevel = cpi->keyFrameBufferLevel = cpi->startingLevel;
  // Ratios outside 1..16 would divide by zero or overflow the scaler; they mean no scaling.
  auto ratio = [](int v) { return v >= 1 && v <= kMaxScalingRatio ? v : 1; };
  cpi->hScale = ratio(c->HScale);
  cpi->hRatio = ratio(c->HRatio);
  cpi->vScale = ratio(c->VScale);
  cpi->vRatio = ratio(c->VRatio);
  cpi->scalingMode = c->ScalingMode & kScalingModeMask;
  ConfigureQuality(cpi, quality);

  if (c->FrameSize != cpi->lastFrameSize || !cpi->valid) {
    const int width = FrameSizeWidth(c->FrameSize), height = FrameSizeHeight(c->FrameSize);
    if (ChangeEncoderSize(cpi, width, height) == 0) {
      cpi->lastFrameSize = c->FrameSize;
    }
    // New frame buffers hold no reference picture: decoders need a key frame at the new size.
    cpi->keyFrameRequest = 1;
    cpi->resampleStep = 0;
  }
  if (cpi->bufferModel) {
    pickSizeStep(cpi, config);
  }
  const int64_t rate = std::max(1, cpi->frameRate);
  cpi->averageFrameBits = cpi->interFrameBits = static_cast<int32_t>(T / rate);
  const uint64_t Kps = static_cast<uint64_t>(cpi->keyFrameTarget) * rate / std::max(1, cpi->keyFrameFrequency);
  cpi->interFrameBits = static_cast<uint64_t>(T) > Kps ? static_cast<int32_t>((T - static_cast<int64_t>(Kps)) / rate) : 1;
  cpi->passState = cpi->passSelect;
  if (cpi->passState != kPass_One) {
    Pass2Initialize(cpi, config);
  }
  return 0;
}

int ChangeEncoderConfigMBR(CompressorInstance* instances, EncoderConfig* config) {
  if (!instances) return 0;
  for (int j = 0; j < instances->instanceCount; ++j) ChangeEncoderConfig(&instances[j], config);
  return 0;
}

int StartEncoder(CompressorInstance** slot, EncoderConfig* c, int inputHeight) {
  const int S = std::clamp(c->StreamCount, 1, kMaxStreams);
  int bands = std::max(1, c->InstanceLimit / S);
  bands = std::min(bands, std::abs(inputHeight) / kMacroblockSize + kExtraBands);
  // One instance per stream in the array; the band instances of its complete passes live for
  // the pass only, borrowing the stream's frames and decisions.
  const int B = 1;
  CompressorInstance* array = CreateCPInstance(S, B);
  *slot = array;
  if (!array) return 1;
  for (int j = 0; j < S * B; ++j) {
    CompressorInstance* cpi = &array[j];
    cpi->streamCount = S;
    cpi->instanceLimit = c->InstanceLimit;
    cpi->bandsPerStream = B;
    cpi->decisionBands = bands;
    cpi->multiInstance = S != 1 || c->InstanceLimit > 2 || bands != 1;
    cpi->quantizer = VP6_CreateQuantizer();
    if (!cpi->quantizer) {
      DeleteCPInstance(slot);
      return 1;
    }
    if (c->ProfileSelect == kProfileSelect_VP62) {
      cpi->version = kBitstreamVersion8;
      cpi->profile = kProfileAdvanced;
    } else if (c->ProfileSelect == kProfileSelect_Version6Simple) {
      cpi->version = kBitstreamVersion6;
      cpi->profile = kProfileSimple;
    } else {
      cpi->version = kBitstreamVersion6;
      cpi->profile = static_cast<uint8_t>(c->ProfileSelect == kProfileSelect_VP61 ? kProfileAdvanced : kProfileSimple);
    }
  }
  for (int j = 0; j < S * B; ++j) {
    CompressorInstance* cpi = &array[j];
    ChangeEncoderConfig(cpi, c);
    cpi->framesCoded = 1;
    cpi->interCorrection = 1.0;
    cpi->keyCorrection = 0.4;
    cpi->goldenCorrection = 2.0;
    cpi->totalBytes = 0;
    cpi->averageQSum = 0;
    cpi->averagedFrames = 0;
    cpi->averageQ = cpi->baseQ;
    cpi->firstFrame = 1;
    cpi->dropFlag = 0;
    cpi->longestDropRun = kLongestDropRun;
  }
  return 1;
}

void ChangeCompressorSetting(CompressorInstance* instances, int setting, int64_t value) {
  if (!instances) return;
  const int v = static_cast<int>(value);
  for (int j = 0; j < instances->instanceCount; ++j) {
    CompressorInstance* cpi = &instances[j];
    switch (setting) {
      case kSetting_KeyFrameRequest:
        cpi->keyFrameRequest = 1;
        break;
      case kSetting_FixedQuality:
        if (v >= 0 && v <= kMaxQuality) cpi->fixedQ = kMaxQuality - v;
        break;
      case kSetting_NoAutoGolden:
        cpi->noAutoGolden = v;
        break;
      case kSetting_BestAllowedQ:
        cpi->bestAllowedQ = kBestAllowedQBounds(v);
        break;
      case kSetting_UnderShootPct:
        cpi->underShootPct = v;
        break;
      case kSetting_MaxAllowedDatarate:
        cpi->maxAllowedDatarate = kBufferBounds(v);
        break;
      case kSetting_MaximumBufferSize:
        cpi->maximumBufferSize = kBufferBounds(v);
        cpi->maximumLevel = cpi->optimalLevel + int64_t{cpi->targetBitsPerSecond} * cpi->maximumBufferSize / 100;
        break;
      case kSetting_SectionVbr:
        cpi->sectionVbr = v;
        break;
      case kSetting_TwoPassVBRBias:
        cpi->twoPassBias = kPercentBounds(v);
        break;
      case kSetting_TwoPassVBRMaxSection:
        cpi->twoPassMaxSection = kSectionBounds(v);
        break;
      case kSetting_TwoPassVBRMinSection:
        cpi->twoPassMinSection = kSectionBounds(v);
        break;
      case kSetting_PassState:
        SetPassFromSetting(cpi, v);
        break;
      case kSetting_InternalSize: {
        const char* text = reinterpret_cast<const char*>(static_cast<intptr_t>(value));
        int hr = 1, hs = 1, vr = 1, vs = 1;
        auto usable = [](int ratio) { return ratio > 0 && ratio <= kMaxScalingRatio; };
        if (text && std::sscanf(text, "%d %d %d %d", &hr, &hs, &vr, &vs) == 4 && usable(hr) && usable(hs) &&
            usable(vr) && usable(vs)) {
          cpi->forcedHRatio = hr;
          cpi->forcedHScale = hs;
          cpi->forcedVRatio = vr;
          cpi->forcedVScale = vs;
          cpi->forcedInternalSize = 1;
          cpi->keyFrameRequest = 1;
        }
        break;
      }
      case kSetting_RecoveryFrame:
        cpi->RecoveryFrame = 1;
        break;
      case kSetting_ReferenceFrame: {
        const auto* frame = reinterpret_cast<const YV12_BUFFER_CONFIG*>(static_cast<intptr_t>(value));
        if (frame && cpi->valid && frame->y_width == cpi->width && frame->y_height == cpi->height) {
          On2YV12_CopyFrame(frame, cpi->lastFrame);
          On2YV12_CopyFrame(frame, cpi->goldenFrame);
        }
        break;
      }
      case kSetting_GoldenRefresh:
        cpi->goldenRefresh = 1;
        break;
      default:
        break;
    }
  }
}

}  // namespace vp6enc

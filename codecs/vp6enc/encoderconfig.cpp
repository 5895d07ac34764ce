#include "vp6enc/encoderconfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/dct.h"
#include "vp6enc/twopass.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

int64_t BitsPerBufferUnit(int64_t bitsPerSecond, int unitsPerSecond) {
  return (unitsPerSecond >= 2 && unitsPerSecond <= 99999) ? bitsPerSecond / unitsPerSecond : bitsPerSecond;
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
  quality = std::clamp(quality, 0, 63);
  cpi->baseQ = 63 - quality;
  cpi->lowestQ = 63 - quality;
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
  if (VP6_InitFrameDetails(cpi, width, height) != 0) {
    cpi->lastFrameSize = 0;
    return -1;
  }
  return 0;
}

void pickSizeStep(CompressorInstance* cpi, EncoderConfig* config) {
  if (cpi->index != cpi->instanceCount - 1) {
    return;
  }
  CompressorInstance* first = cpi - cpi->index;
  const int count = cpi->instanceCount;
  int64_t P = static_cast<int64_t>(config->FrameSize >> 16 ? config->FrameSize >> 16 : 320) *
              ((config->FrameSize & 0xffff) ? (config->FrameSize & 0xffff) : 240);
  int R = config->FrameRate;
  if (R == 0) {
    config->FrameRate = 30;
    R = 30;
  }
  int skips[1000], steps[1000];
  for (int j = 0; j < count; ++j) {
    CompressorInstance* instance = &first[j];
    const double bitrate = std::max(0, config->TargetBitRate[StreamOf(instance)]) * 1000.0;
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
// encoder and would overflow its budget arithmetic.
EncoderConfig Bounded(const EncoderConfig& in) {
  EncoderConfig c = in;
  for (int s = 0; s < kMaxStreams; ++s) c.TargetBitRate[s] = std::clamp(c.TargetBitRate[s], 1, 100000);
  c.KeyFrameDataTarget = std::clamp(c.KeyFrameDataTarget, 0, 100000);
  c.StartingBufferLevel = std::clamp(c.StartingBufferLevel, 0, 1000);
  c.OptimalBufferLevel = std::clamp(c.OptimalBufferLevel, -1, 1000);
  c.MaximumBufferSize = std::clamp(c.MaximumBufferSize, 0, 1000);
  c.DropFramesWaterMark = std::clamp(c.DropFramesWaterMark, 0, 1000);
  c.ResampleDownWaterMark = std::clamp(c.ResampleDownWaterMark, 0, 1000);
  c.ResampleUpWaterMark = std::clamp(c.ResampleUpWaterMark, 0, 1000);
  c.MaxAllowedDatarate = std::clamp(c.MaxAllowedDatarate, 0, 1000);
  c.TwoPassVBRBias = std::clamp(c.TwoPassVBRBias, 0, 100);
  if (c.TwoPassVBRMaxSection != kDerivedFromMode) c.TwoPassVBRMaxSection = std::clamp(c.TwoPassVBRMaxSection, 0, 10000);
  c.TwoPassVBRMinSection = std::clamp(c.TwoPassVBRMinSection, 0, 10000);
  c.BestAllowedQ = std::clamp(c.BestAllowedQ, 1, 64);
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
  cpi->noiseSensitivity = std::clamp(c->NoiseSensitivity, 0, 31);
  cpi->autoKeyFrameThreshold = c->AutoKeyFrameThreshold;
  cpi->speed = c->Speed;
  cpi->quickCompress = c->QuickCompress;
  cpi->allowResampling = cpi->bufferModel && c->AllowSpatialResampling;
  cpi->allowDrop = cpi->bufferModel && c->AllowDF;
  cpi->longestDropRun = 4;

  const int64_t T = static_cast<int64_t>(std::max(0, c->TargetBitRate[s])) * 1000;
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

  const int sharpness = std::clamp(c->Sharpness, 0, 10);
  cpi->sharpnessAlpha = BicAlphaTable[sharpness];
  cpi->sharpnessThreshold = BicThreshTable[sharpness];
  const int quality = std::clamp(c->Quality[s], 0, 63);
  cpi->fixedQ = c->FixedQ ? 63 - quality : -1;
  cpi->mode = c->Mode;

  int quick = c->QuickCompress;
  int pass = c->PassSelect;
  if (c->Mode >= 0 && c->Mode <= 5) {
    static const int kQuick[6] = {2, 1, 0, 1, 1, 0};
    static const int kPass[6] = {0, 0, 0, 1, 2, 2};
    if (quick == kDerivedFromMode) quick = kQuick[c->Mode];
    if (pass == kDerivedFromMode) pass = kPass[c->Mode];
    if (c->Mode == 0) cpi->speedLevel = 4;
    if (c->Mode == 3) {
      cpi->noiseSensitivity = 0;
      cpi->fixedQ = 32;
      cpi->forceKeyFrameEvery = 99999;
      cpi->autoKeyFrameThreshold = 50;
      cpi->minimumDistanceToKeyFrame = 0;
      cpi->allowResampling = 0;
      cpi->allowDrop = 0;
    }
    cpi->varyLowestQ = c->Mode <= 3 ? quick != 2 : 0;
  } else {
    cpi->varyLowestQ = 0;
  }
  // A speed class still left to the mode (a mode outside 0..5) behaves as the default class.
  cpi->quickCompress = (quick >= 0 && quick <= 3) ? quick : 1;
  cpi->passSelect = (pass >= 0 && pass <= 2) ? pass : 0;

  cpi->sectionVbr = 0;
  if (c->EndUsage == 1) {
    const int64_t rate = std::max(0, c->TargetBitRate[s]);
    if (c->Mode >= 0 && c->Mode <= 3) {
      cpi->maxAllowedDatarate = 200;
      cpi->startingLevel = cpi->optimalLevel = rate * 4000;
      cpi->maximumLevel = rate * 5000;
    } else {
      cpi->maxAllowedDatarate = 400;
      cpi->startingLevel = cpi->optimalLevel = cpi->maximumLevel = rate * 10000;
      cpi->sectionVbr = 1;
    }
  }
  cpi->endUsage = c->EndUsage;

  int F = c->FrameRate;
  if (F == 0) F = c->OutputFrameRate ? c->OutputFrameRate : 1;
  F = std::clamp(F, 1, 1000);
  cpi->frameRate = F;
  cpi->keyFrameTargetBase = static_cast<int32_t>(std::clamp<int64_t>(int64_t{c->KeyFrameDataTarget} * 1000, 0, INT32_MAX));
  cpi->keyFrameTarget = static_cast<int32_t>(std::min<int64_t>(cpi->keyFrameTargetBase, T / 2));
  cpi->keyFrameFrequency = c->KeyFrameFrequency > 0 ? c->KeyFrameFrequency : F;

  cpi->bufferLevel = cpi->secondBufferLevel = cpi->keyFrameBufferLevel = cpi->startingLevel;
  // Ratios outside 1..16 would divide by zero or overflow the scaler; they mean no scaling.
  auto ratio = [](int v) { return v >= 1 && v <= 16 ? v : 1; };
  cpi->hScale = ratio(c->HScale);
  cpi->hRatio = ratio(c->HRatio);
  cpi->vScale = ratio(c->VScale);
  cpi->vRatio = ratio(c->VRatio);
  cpi->scalingMode = c->ScalingMode & 3;
  ConfigureQuality(cpi, quality);

  if (c->FrameSize != cpi->lastFrameSize || !cpi->valid) {
    const int width = static_cast<int>(c->FrameSize >> 16), height = static_cast<int>(c->FrameSize & 0xffff);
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
  if (cpi->passState != 0) {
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
  bands = std::min(bands, std::abs(inputHeight) / 16 + 5);
  // Each stream is coded by one instance; its mode decision follows the band layout.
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
    if (c->ProfileSelect == 4) {
      cpi->version = 8;
      cpi->profile = 3;
    } else if (c->ProfileSelect == 5) {
      cpi->version = 6;
      cpi->profile = 0;
    } else {
      cpi->version = 6;
      cpi->profile = static_cast<uint8_t>(c->ProfileSelect == 3 ? 3 : 0);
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
    cpi->longestDropRun = 4;
  }
  return 1;
}

void ChangeCompressorSetting(CompressorInstance* instances, int setting, int64_t value) {
  if (!instances) return;
  const int v = static_cast<int>(value);
  for (int j = 0; j < instances->instanceCount; ++j) {
    CompressorInstance* cpi = &instances[j];
    switch (setting) {
      case 0:
        cpi->keyFrameRequest = 1;
        break;
      case 1:
        if (v >= 0 && v <= 63) cpi->fixedQ = 63 - v;
        break;
      case 3:
        cpi->noAutoGolden = v;
        break;
      case 5:
        cpi->bestAllowedQ = v;
        break;
      case 6:
        cpi->underShootPct = v;
        break;
      case 7:
        cpi->maxAllowedDatarate = v;
        break;
      case 8:
        cpi->maximumBufferSize = v;
        cpi->maximumLevel = cpi->optimalLevel + int64_t{cpi->targetBitsPerSecond} * v / 100;
        break;
      case 253:
        cpi->sectionVbr = v;
        break;
      case 254:
        cpi->twoPassBias = v;
        break;
      case 255:
        cpi->twoPassMaxSection = v;
        break;
      case 256:
        cpi->twoPassMinSection = v;
        break;
      case 258:
        SetPassFromSetting(cpi, v);
        break;
      case 261: {
        const char* text = reinterpret_cast<const char*>(static_cast<intptr_t>(value));
        int hr = 1, hs = 1, vr = 1, vs = 1;
        if (text && std::sscanf(text, "%d %d %d %d", &hr, &hs, &vr, &vs) == 4 && hr > 0 && hs > 0 && vr > 0 &&
            vs > 0 && hr <= 16 && hs <= 16 && vr <= 16 && vs <= 16) {
          cpi->forcedHRatio = hr;
          cpi->forcedHScale = hs;
          cpi->forcedVRatio = vr;
          cpi->forcedVScale = vs;
          cpi->forcedInternalSize = 1;
          cpi->keyFrameRequest = 1;
        }
        break;
      }
      case 262:
        cpi->recoveryFrame = 1;
        break;
      case 263: {
        const auto* frame = reinterpret_cast<const YV12_BUFFER_CONFIG*>(static_cast<intptr_t>(value));
        if (frame && cpi->valid && frame->y_width == cpi->width && frame->y_height == cpi->height) {
          On2YV12_CopyFrame(frame, cpi->lastFrame);
          On2YV12_CopyFrame(frame, cpi->goldenFrame);
        }
        break;
      }
      case 264:
        cpi->goldenRefresh = 1;
        break;
      default:
        break;
    }
  }
}

}  // namespace vp6enc

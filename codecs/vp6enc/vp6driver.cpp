#include "vp6enc/vp6driver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/framecontrol.h"
#include "vp6enc/on2mem.h"
#include "vp6enc/twopass.h"

using namespace vp6enc;

namespace vp6drv {

namespace {

std::mutex gLibraryMutex;
int gLibraryReferences = 0;

constexpr uint32_t kVP60 = MakeFourcc('V', 'P', '6', '0');
constexpr uint32_t kVP61 = MakeFourcc('V', 'P', '6', '1');
constexpr uint32_t kVP62 = MakeFourcc('V', 'P', '6', '2');
constexpr int kMaxDimension = 255 * kMacroblockSize;
constexpr int kMinDimension = 2;
// YVU9 has one chroma row for four luma rows.
constexpr int kMinYvu9Height = 4;
// Instances are allocated with this alignment.
constexpr size_t kInstanceAlignment = 8;
// Why an instance could not be made.
enum InitError : int64_t {
  kInitErr_NoMemory = -1,
  kInitErr_TempPathTooLong = -2,
};
// The output room a frame is given: two bytes a pixel and a fixed allowance for headers.
constexpr int64_t kWorstCaseBytesPerPixel = 2;
constexpr int64_t kWorstCaseHeaderRoom = 4096;
// With encode alpha, the colour frame's size goes first, in this many bytes, big-endian.
constexpr int kAlphaSizePrefixBytes = 3;
// One output pointer for each compressor instance (streams times instances per stream).
constexpr int kOutputTableSize = 100;
// KeyFrameDataTarget at compress-begin: a kbit for every this many pixels of width and height.
constexpr int64_t kKeyFrameTargetDivisor = 5;
// Frames info gives data rates in bytes a second; TargetBitRate is in kbit/s.
constexpr uint64_t kBytesPerSecondPerKbit = 125;
constexpr uint32_t kMaxInstanceLimit = 1000;

void vp6vfwsDrvLoad() {
  std::lock_guard<std::mutex> lock(gLibraryMutex);
  if (gLibraryReferences == 0) {
    VPEInitLibrary();
  }
  ++gLibraryReferences;
}

void vp6vfwsDrvFree() {
  std::lock_guard<std::mutex> lock(gLibraryMutex);
  if (gLibraryReferences > 0 && --gLibraryReferences == 0) {
    DeInitCCLib();
    VPEDeInitLibrary();
  }
}

template <typename Record>
Record ReadRecord(const uint8_t* bytes) {
  Record record;
  std::memcpy(&record, bytes, sizeof(record));
  return record;
}

void CopyName(char* dest, const char* source) {
  std::memcpy(dest, source, kFileNameSize);
  dest[kFileNameSize - 1] = 0;  // the record need not terminate its text
}

// Settings that the state record carries one to one; `flag` ones read back as 0 or 1.
struct StateField {
  int32_t EncoderStateRecord::*record;
  int32_t EncoderConfig::*field;
  bool flag;
};

const StateField kStateFields[] = {
    {&EncoderStateRecord::KeyFrameFrequency, &EncoderConfig::KeyFrameFrequency, false},
    {&EncoderStateRecord::KeyFrameDataTarget, &EncoderConfig::KeyFrameDataTarget, false},
    {&EncoderStateRecord::AutoKeyFrameEnabled, &EncoderConfig::AutoKeyFrameEnabled, true},
    {&EncoderStateRecord::AutoKeyFrameThreshold, &EncoderConfig::AutoKeyFrameThreshold, false},
    {&EncoderStateRecord::MinimumDistanceToKeyFrame, &EncoderConfig::MinimumDistanceToKeyFrame, false},
    {&EncoderStateRecord::ForceKeyFrameEvery, &EncoderConfig::ForceKeyFrameEvery, false},
    {&EncoderStateRecord::NoiseSensitivity, &EncoderConfig::NoiseSensitivity, false},
    {&EncoderStateRecord::AllowDF, &EncoderConfig::AllowDF, true},
    {&EncoderStateRecord::AllowSpatialResampling, &EncoderConfig::AllowSpatialResampling, true},
    {&EncoderStateRecord::HScale, &EncoderConfig::HScale, false},
    {&EncoderStateRecord::HRatio, &EncoderConfig::HRatio, false},
    {&EncoderStateRecord::VScale, &EncoderConfig::VScale, false},
    {&EncoderStateRecord::VRatio, &EncoderConfig::VRatio, false},
    {&EncoderStateRecord::ScalingMode, &EncoderConfig::ScalingMode, false},
    {&EncoderStateRecord::QuickCompress, &EncoderConfig::QuickCompress, false},
    {&EncoderStateRecord::Speed, &EncoderConfig::Speed, false},
    {&EncoderStateRecord::FixedQ, &EncoderConfig::FixedQ, true},
    {&EncoderStateRecord::StartingBufferLevel, &EncoderConfig::StartingBufferLevel, false},
    {&EncoderStateRecord::OptimalBufferLevel, &EncoderConfig::OptimalBufferLevel, false},
    {&EncoderStateRecord::DropFramesWaterMark, &EncoderConfig::DropFramesWaterMark, false},
    {&EncoderStateRecord::ResampleDownWaterMark, &EncoderConfig::ResampleDownWaterMark, false},
    {&EncoderStateRecord::ResampleUpWaterMark, &EncoderConfig::ResampleUpWaterMark, false},
    {&EncoderStateRecord::OutputFrameRate, &EncoderConfig::OutputFrameRate, false},
    {&EncoderStateRecord::ErrorResilientMode, &EncoderConfig::ErrorResilientMode, true},
    {&EncoderStateRecord::BestAllowedQ, &EncoderConfig::BestAllowedQ, false},
    {&EncoderStateRecord::UnderShootPct, &EncoderConfig::UnderShootPct, false},
    {&EncoderStateRecord::MaxAllowedDatarate, &EncoderConfig::MaxAllowedDatarate, false},
    {&EncoderStateRecord::MaximumBufferSize, &EncoderConfig::MaximumBufferSize, false},
    {&EncoderStateRecord::TwoPassVBREnabled, &EncoderConfig::TwoPassVBREnabled, false},
    {&EncoderStateRecord::TwoPassVBRBias, &EncoderConfig::TwoPassVBRBias, false},
    {&EncoderStateRecord::TwoPassVBRMaxSection, &EncoderConfig::TwoPassVBRMaxSection, false},
    {&EncoderStateRecord::TwoPassVBRMinSection, &EncoderConfig::TwoPassVBRMinSection, false},
    {&EncoderStateRecord::Mode, &EncoderConfig::Mode, false},
    {&EncoderStateRecord::EndUsage, &EncoderConfig::EndUsage, false},
    {&EncoderStateRecord::Sharpness, &EncoderConfig::Sharpness, false},
    {&EncoderStateRecord::RemoveFirstPassFiles, &EncoderConfig::RemoveFirstPassFiles, false},
};

uint32_t RoundUpToMacroblocks(uint32_t size) { return (size + kMacroblockSize - 1) & ~uint32_t{kMacroblockSize - 1}; }

// The encoder codes whole macroblocks: the worst case of a picture is that of its blocks, which
// for a picture a few pixels thin is many times that of its pixels.
int64_t WorstCaseSize(int64_t width, int64_t height) {
  return int64_t{RoundUpToMacroblocks(static_cast<uint32_t>(width))} *
             RoundUpToMacroblocks(static_cast<uint32_t>(std::llabs(height))) * kWorstCaseBytesPerPixel +
         kWorstCaseHeaderRoom;
}

bool UsableSize(int64_t width, int64_t height) {
  const int64_t h = std::llabs(height);
  return width >= kMinDimension && h >= kMinDimension && width <= kMaxDimension && h <= kMaxDimension;
}

Vp6DriverInstance* AsInstance(uint64_t handle) {
  auto* instance = reinterpret_cast<Vp6DriverInstance*>(static_cast<uintptr_t>(handle));
  if (!instance || instance->magic != kCompressorMagic) return nullptr;
  return instance;
}

Vp6DriverInstance* vp6vfwsInit(int64_t* error) {
  auto* instance = static_cast<Vp6DriverInstance*>(on2_memalign(kInstanceAlignment, sizeof(Vp6DriverInstance)));
  if (!instance) {
    *error = kInitErr_NoMemory;
    return nullptr;
  }
  // The first-pass file names start with the temporary folder.
  char folder[kFileNameSize];
  if (On2GetTempPath(sizeof(folder), folder) >= kFileNameSize) {
    on2_free(instance);
    *error = kInitErr_TempPathTooLong;
    return nullptr;
  }
  if (YV12SourceInit(&instance->converter) != 0) {
    on2_free(instance);
    *error = kInitErr_NoMemory;
    return nullptr;
  }
  instance->magic = kCompressorMagic;
  instance->stateHeaderSize = kStateHeaderSize;
  instance->statePayloadSize = kStatePayloadSize;
  instance->settingRecordSize = kSettingRecordMinSize;
  SetDefaultEncoderConfig(&instance->mainConfig, false);
  SetDefaultEncoderConfig(&instance->alphaConfig, true);
  return instance;
}

void StopEncoders(Vp6DriverInstance* instance) {
  StopEncoder(&instance->mainEncoder);
  StopEncoder(&instance->alphaEncoder);
}

void vp6vfwsDelete(Vp6DriverInstance* instance) {
  // A running encoder is stopped too, so that nothing it holds outlives the instance.
  StopEncoders(instance);
  YV12SourceDelete(instance->converter);
  removeFirstPassFiles(&instance->mainConfig);
  removeFirstPassFiles(&instance->alphaConfig);
  instance->magic = 0;
  on2_free(instance);
}

// Whether compress-begin can take the input: a format the converter reads, at a size the
// encoder codes.
bool InputUsable(const BitmapFormat* in) {
  if (!in || !YV12Source_CanConvert(in->compression, in->bitCount) || !UsableSize(in->width, in->height)) return false;
  return in->compression != MakeFourcc('Y', 'V', 'U', '9') || std::llabs(in->height) >= kMinYvu9Height;
}

int64_t cxGetSize(const BitmapFormat* in) {
  if (!in) return kErrBadParameter;
  // Only a usable input has a size, and its bounds keep the product in range.
  if (!InputUsable(in)) return kErrBadFormat;
  return WorstCaseSize(in->width, in->height);
}

int64_t cxQuery(Vp6DriverInstance* instance, const BitmapFormat* in, const BitmapFormat* out) {
  if (!instance) return kErrGeneric;
  if (!InputUsable(in)) return kErrBadFormat;
  if (out && (out->compression != instance->variant || out->width != in->width || out->height != in->height)) {
    return kErrBadFormat;
  }
  return 0;
}

int64_t cxGetFormat(Vp6DriverInstance* instance, const BitmapFormat* in, BitmapFormat* out) {
  if (!instance) return kErrGeneric;
  if (!InputUsable(in)) return kErrBadFormat;
  if (!out) return sizeof(BitmapFormat);
  *out = *in;
  out->compression = instance->variant;
  out->imageSize = static_cast<uint32_t>(WorstCaseSize(in->width, in->height));
  return 0;
}

int64_t cxBegin(Vp6DriverInstance* instance, const BitmapFormat* in, const BitmapFormat* out) {
  const int64_t query = cxQuery(instance, in, out);
  if (query != 0) return query;
  if (instance->magic != kCompressorMagic) return kErrGeneric;
  StopEncoders(instance);
  if (YV12Source_Resize(static_cast<int>(in->width), static_cast<int>(in->height), &instance->source,
                        instance->converter) != 0) {
    return kErrGeneric;
  }
  instance->begunCompression = in->compression;
  instance->begunBitCount = in->bitCount;
  instance->begunWidth = in->width;
  instance->begunHeight = in->height;
  instance->outputCapacity = WorstCaseSize(in->width, in->height);
  EncoderConfig& c = instance->mainConfig;
  c.FrameSize = PackFrameSize(static_cast<uint32_t>(instance->source.lumaWidth),
                              static_cast<uint32_t>(std::abs(instance->source.lumaHeight)));
  c.KeyFrameDataTarget = static_cast<int32_t>((in->width + std::llabs(in->height)) / kKeyFrameTargetDivisor);
  if (c.KeyFrameFrequency == 0) c.KeyFrameFrequency = c.ForceKeyFrameEvery;
  c.ProfileSelect = instance->variant == kVP60   ? kProfileSelect_VP60
                    : instance->variant == kVP61 ? kProfileSelect_VP61
                                                 : kProfileSelect_VP62;
  StartEncoder(&instance->mainEncoder, &c, static_cast<int>(in->height));
  if (instance->encodeAlpha) {
    EncoderConfig& a = instance->alphaConfig;
    a.ProfileSelect = c.ProfileSelect;
    a.FrameSize = c.FrameSize;
    a.KeyFrameDataTarget = c.KeyFrameDataTarget;
    if (a.KeyFrameFrequency == 0) a.KeyFrameFrequency = a.ForceKeyFrameEvery;
    StartEncoder(&instance->alphaEncoder, &a, static_cast<int>(in->height));
  }
  return 0;
}

int64_t cxEnd(Vp6DriverInstance* instance) {
  if (!instance) return kErrGeneric;
  StopEncoders(instance);
  return 0;
}

int EncodeWith(CompressorInstance* encoder, Vp6DriverInstance* instance, const SourceImage* source, int* key) {
  return instance->timeStamp != instance->previousTimeStamp
             ? EncodeFrameYuv2(encoder, source, nullptr, key, instance->timeStamp)
             : EncodeFrameYuv(encoder, source, nullptr, key);
}

int64_t cx(Vp6DriverInstance* instance, CompressRequest* request) {
  if (!instance || !request) return kErrGeneric;
  const uint32_t flagsIn = request->frameFlags ? *request->frameFlags : 0;
  const bool forced = (flagsIn & kFrameFlag_KeyFrame) || (request->flags & kCompressFlag_KeyFrame);
  const BitmapFormat* in = request->inputFormat;
  if (!instance->mainEncoder || !in || !request->inputPixels || request->outputsUsed < 1 ||
      !request->outputBuffers[0] || !request->outputFormats[0]) {
    return kErrGeneric;
  }
  // The converter reads as many bytes as the begun format holds; any other input is refused.
  if (in->compression != instance->begunCompression || in->bitCount != instance->begunBitCount ||
      in->width != instance->begunWidth || in->height != instance->begunHeight) {
    return kErrGeneric;
  }
  if (instance->encodeAlpha && !instance->alphaEncoder) return kErrGeneric;
  int streams = 0, bands = 0;
  getStreamVals(instance->mainEncoder, &streams, &bands);
  if (forced) ChangeCompressorSetting(instance->mainEncoder, kSetting_KeyFrameRequest, 0);
  const int offset = instance->encodeAlpha ? kAlphaSizePrefixBytes : 0;
  // A set-state record may have resized the converter; it must read exactly the caller's layout.
  const YV12SourceState* converter = instance->converter;
  if (converter->width != in->width || converter->height != std::llabs(in->height) ||
      converter->flipped != (in->height < 0 ? 1 : 0) || !converter->picture) {
    if (YV12Source_Resize(static_cast<int>(in->width), static_cast<int>(in->height), &instance->source,
                          instance->converter) != 0) {
      return kErrGeneric;
    }
  }
  if (YV12Source_Convert(in->compression, in->bitCount, request->inputPixels, &instance->source,
                         instance->converter) != 0) {
    return kErrGeneric;
  }
  // The frame size is the only size of the output buffers the driver is told: without one
  // (room 0) nothing is written.
  const int64_t room = std::min<int64_t>(request->frameSize, instance->outputCapacity);
  if (room <= offset) {
    request->outputFormats[0]->imageSize = 0;
    if (request->frameFlags) *request->frameFlags = 0;
    return kErrGeneric;
  }
  const uint64_t usable = std::min<uint64_t>(request->outputsUsed, kMaxStreams);
  uint8_t* outputs[kOutputTableSize] = {};
  for (int k = 0; k < streams && k < kMaxStreams; ++k) {
    if (static_cast<uint64_t>(k) < usable && request->outputBuffers[k]) {
      outputs[k * bands] = request->outputBuffers[k] + offset;
    }
  }
  setOutPutOffset(instance->mainEncoder, outputs, room - offset);
  int key = 0;
  const int size = EncodeWith(instance->mainEncoder, instance, &instance->source, &key);
  if (size < 0) return kErrGeneric;
  // A frame that was coded but did not fit is a failure, not an empty (dropped) frame.
  if (FrameUndelivered(instance->mainEncoder)) {
    request->outputFormats[0]->imageSize = 0;
    if (request->frameFlags) *request->frameFlags = 0;
    return kErrGeneric;
  }
  request->outputFormats[0]->imageSize = static_cast<uint32_t>(size);
  for (int k = 0; k < streams && static_cast<uint64_t>(k) < usable; ++k) {
    if (request->outputFormats[k]) {
      request->outputFormats[k]->imageSize = static_cast<uint32_t>(getFrameLen(instance->mainEncoder, k * bands));
    }
  }
  const bool keyCoded = size != 0 ? key != 0 : forced;
  if (request->frameFlags) *request->frameFlags = keyCoded ? kFrameFlag_KeyFrame : 0;
  if (instance->encodeAlpha) {
    if (size != 0) {
      uint8_t* out = request->outputBuffers[0];
      out[0] = static_cast<uint8_t>(size >> 16);
      out[1] = static_cast<uint8_t>(size >> 8);
      out[2] = static_cast<uint8_t>(size);
      if (key) ChangeCompressorSetting(instance->alphaEncoder, kSetting_KeyFrameRequest, 0);
      SourceImage alpha;
      YV12Source_MakeAlphaPicture(&instance->source, &alpha, instance->converter);
      uint8_t* alphaOutputs[kOutputTableSize] = {};
      alphaOutputs[0] = out + kAlphaSizePrefixBytes + size;
      setOutPutOffset(instance->alphaEncoder, alphaOutputs, room - kAlphaSizePrefixBytes - size);
      int alphaKey = 0;
      const int alphaSize = EncodeWith(instance->alphaEncoder, instance, &alpha, &alphaKey);
      const bool alphaLost = alphaSize < 0 || FrameUndelivered(instance->alphaEncoder);
      if (alphaSize <= 0) {
        // A colour frame without its alpha frame cannot be decoded as one picture: deliver
        // nothing and start both streams again with key frames.
        request->outputFormats[0]->imageSize = 0;
        ChangeCompressorSetting(instance->mainEncoder, kSetting_KeyFrameRequest, 0);
        ChangeCompressorSetting(instance->alphaEncoder, kSetting_KeyFrameRequest, 0);
        if (request->frameFlags) *request->frameFlags = forced ? kFrameFlag_KeyFrame : 0;
        if (alphaLost) return kErrGeneric;
      } else {
        request->outputFormats[0]->imageSize = static_cast<uint32_t>(kAlphaSizePrefixBytes + size + alphaSize);
      }
    }
    instance->previousTimeStamp = instance->timeStamp;
  }
  if (request->chunkId) *request->chunkId = kCompressedChunkId;
  return 0;
}

int64_t cxInfo(Vp6DriverInstance* instance, const FramesInfo* info) {
  if (!instance || !info) return kErrGeneric;
  EncoderConfig& c = instance->mainConfig;
  c.KeyFrameFrequency = static_cast<int32_t>(info->KeyFrameFrequency);
  int streams = c.StreamCount, bands = 1;
  if (instance->mainEncoder) getStreamVals(instance->mainEncoder, &streams, &bands);
  // Streams the record adds get their rates too, not the defaults.
  streams = std::max(streams, static_cast<int>(std::min<uint32_t>(info->StreamCount, kMaxStreams)));
  for (int i = 0; i < std::min(streams, kMaxStreams); ++i) {
    const uint64_t kbitPerSecond = info->DataRates[i] / kBytesPerSecondPerKbit;
    c.TargetBitRate[i] = static_cast<int32_t>(std::min<uint64_t>(kbitPerSecond, INT32_MAX));
  }
  c.StreamCount = std::clamp(static_cast<int32_t>(info->StreamCount), 1, kMaxStreams);
  c.InstanceLimit = static_cast<int32_t>(std::min<uint32_t>(info->InstanceLimit, kMaxInstanceLimit));
  if (info->RateDenominator != 0) {
    // A numerator beyond the 32-bit range of the setting is held to it.
    const double rate = static_cast<double>(info->RateNumerator) / info->RateDenominator + 0.5;
    c.FrameRate = static_cast<int32_t>(std::min(rate, static_cast<double>(INT32_MAX)));
  }
  return 0;
}

int64_t getInfo(Vp6DriverInstance* instance, CodecInfo* info, int64_t size) {
  if (!instance) return kErrGeneric;
  if (!info) return sizeof(CodecInfo);
  if (size < static_cast<int64_t>(sizeof(CodecInfo))) return 0;
  info->size = sizeof(CodecInfo);
  info->type = kTypeVideoCompressor;
  info->handler = instance->variant;
  info->flags = kCodecInfoFlags;
  info->version = kCodecInfoVersion;
  info->interfaceVersion = kCodecInterfaceVersion;
  return sizeof(CodecInfo);
}

int64_t getState(Vp6DriverInstance* instance, uint8_t* record, int64_t size) {
  if (!instance) return kErrGeneric;
  if (!record) return kStateBufferSizeNeeded;
  if (size < kStateRecordSize) return kErrBadSize;
  instance->stateKind = kStateKind_Configuration;
  const EncoderConfig& c = instance->mainConfig;
  const int last = std::clamp(c.StreamCount, 1, kMaxStreams) - 1;
  // Everything the record does not carry (the reserved fields, the alpha part) reads as 0.
  EncoderStateRecord out{};
  out.header = {instance->variant, kStateKind_Configuration};
  out.payloadSize = kStatePayloadSize;
  out.width = FrameSizeWidth(c.FrameSize);
  out.height = FrameSizeHeight(c.FrameSize);
  out.TargetBitRate = c.TargetBitRate[last];
  out.Quality = c.Quality[last];
  out.frameRateNumerator = c.FrameRate;
  out.frameRateDenominator = 1;
  for (const StateField& f : kStateFields) {
    out.*f.record = f.flag ? (c.*f.field != 0) : c.*f.field;
  }
  if (c.FirstPassFile[0]) std::memcpy(out.FirstPassFile, c.FirstPassFile, kFileNameSize);
  if (c.SecondFile[0]) std::memcpy(out.SecondFile, c.SecondFile, kFileNameSize);
  if (c.ThirdFile[0]) std::memcpy(out.ThirdFile, c.ThirdFile, kFileNameSize);
  std::memcpy(record, &out, sizeof(out));
  return 0;
}

void CopyMainIntoAlpha(Vp6DriverInstance* instance) {
  char ownFile[kFileNameSize];
  std::memcpy(ownFile, instance->alphaConfig.FirstPassFile, sizeof(ownFile));
  instance->alphaConfig = instance->mainConfig;
  std::memcpy(instance->alphaConfig.FirstPassFile, ownFile, sizeof(ownFile));
}

// `v` holds kAlphaFieldCount values in the order of EncoderStateRecord::alpha.
void ApplyAlphaFields(Vp6DriverInstance* instance, const int32_t* v) {
  EncoderConfig& a = instance->alphaConfig;
  int32_t* const fields[kAlphaFieldCount] = {
      &a.TargetBitRate[0], &a.Quality[0], &a.AllowDF, &a.NoiseSensitivity, &a.AllowSpatialResampling,
      &a.Sharpness, &a.BestAllowedQ};
  for (int i = 0; i < kAlphaFieldCount; ++i) *fields[i] = v[i];
}

int64_t setStateBinary(Vp6DriverInstance* instance, const uint8_t* bytes, int64_t size) {
  const uint32_t kind = ReadRecord<StateRecordHeader>(bytes).kind;
  instance->stateKind = kind;
  if (kind == kStateKind_Configuration) {
    if (size < kStateRecordSize) return 0;
    const auto r = ReadRecord<EncoderStateRecord>(bytes);
    EncoderConfig& c = instance->mainConfig;
    const int32_t width = r.width, height = r.height;
    if (!UsableSize(width, height)) return 0;
    // A negative height is a top-down picture of that many rows, as at compress-begin: the
    // frame size takes the magnitude, the converter the row order.
    const auto rows = static_cast<uint32_t>(std::llabs(height));
    // A running encoder writes into the room the begun input was given: a larger frame could
    // never be delivered.
    if (instance->mainEncoder &&
        (RoundUpToMacroblocks(static_cast<uint32_t>(width)) >
             RoundUpToMacroblocks(static_cast<uint32_t>(instance->begunWidth)) ||
         RoundUpToMacroblocks(rows) > RoundUpToMacroblocks(static_cast<uint32_t>(std::llabs(instance->begunHeight))))) {
      return 0;
    }
    c.FrameSize = RoundUpToMacroblocks(rows) | (RoundUpToMacroblocks(static_cast<uint32_t>(width)) << kFrameSizeWidthShift);
    c.StreamCount = 1;
    c.InstanceLimit = 1;
    c.TargetBitRate[0] = r.TargetBitRate;
    c.Quality[0] = r.Quality;
    const int32_t numerator = r.frameRateNumerator, denominator = r.frameRateDenominator;
    if (denominator > 0) c.FrameRate = static_cast<int32_t>((int64_t{numerator} + denominator / 2) / denominator);
    for (const StateField& f : kStateFields) c.*f.field = r.*f.record;
    if (r.FirstPassFile[0]) CopyName(c.FirstPassFile, r.FirstPassFile);
    CopyName(c.SecondFile, r.SecondFile);
    CopyName(c.ThirdFile, r.ThirdFile);
    c.BufferUnitsPerSecond = r.BufferUnitsPerSecond;
    SourceImage description;
    if (YV12Source_Resize(width, height, &description, instance->converter) == 0) {
      instance->source = description;
    }
    if (instance->mainEncoder) ChangeEncoderConfigMBR(instance->mainEncoder, &c);
    if (instance->encodeAlpha) {
      CopyMainIntoAlpha(instance);
      ApplyAlphaFields(instance, r.alpha);
      if (instance->alphaEncoder) ChangeEncoderConfigMBR(instance->alphaEncoder, &instance->alphaConfig);
    }
    return kStateRecordSize;
  }
  if (kind == kStateKind_Setting) {
    // The whole record is read, setting number and value, not only kSettingRecordMinSize bytes.
    if (size < kSettingRecordSize) return 0;
    const auto r = ReadRecord<SettingStateRecord>(bytes);
    // A 32-bit value cannot stand for the text or frame these two settings point to.
    if (instance->mainEncoder && r.setting != kSetting_InternalSize && r.setting != kSetting_ReferenceFrame) {
      ChangeCompressorSetting(instance->mainEncoder, r.setting, r.value);
    }
    return kSettingRecordSize;
  }
  return 0;
}

int64_t setStateText(Vp6DriverInstance* instance, const char* text, int64_t size) {
  if (size < kStateTextMinSize) return 0;
  const size_t length = strnlen(text, static_cast<size_t>(size));
  int32_t v[kText_CountWithAlpha];
  const int count = ParseStateText(text, length, v, kText_CountWithAlpha);
  if (count < kText_CountWithoutAlpha || v[kText_Variant] != static_cast<int32_t>(instance->variant)) return 0;
  const bool alphaPresent = v[kText_AlphaPresent] != 0;
  if (count != (alphaPresent ? kText_CountWithAlpha : kText_CountWithoutAlpha)) return 0;
  EncoderConfig& c = instance->mainConfig;
  c.TargetBitRate[0] = v[kText_TargetBitRate];
  c.Quality[0] = v[kText_Quality];
  c.KeyFrameDataTarget = v[kText_KeyFrameDataTarget];
  c.AllowDF = v[kText_AllowDF];
  c.QuickCompress = v[kText_QuickCompress];
  c.AutoKeyFrameEnabled = v[kText_AutoKeyFrameEnabled];
  c.AutoKeyFrameThreshold = v[kText_AutoKeyFrameThreshold];
  c.MinimumDistanceToKeyFrame = v[kText_MinimumDistanceToKeyFrame];
  c.ForceKeyFrameEvery = v[kText_ForceKeyFrameEvery];
  c.NoiseSensitivity = v[kText_NoiseSensitivity];
  c.AllowSpatialResampling = v[kText_AllowSpatialResampling];
  c.FixedQ = v[kText_FixedQ];
  c.StartingBufferLevel = v[kText_StartingBufferLevel];
  c.OptimalBufferLevel = v[kText_OptimalBufferLevel];
  c.DropFramesWaterMark = v[kText_DropFramesWaterMark];
  c.ResampleDownWaterMark = v[kText_ResampleDownWaterMark];
  c.ResampleUpWaterMark = v[kText_ResampleUpWaterMark];
  c.Speed = v[kText_Speed];
  c.FrameRate = v[kText_FrameRate];
  c.ErrorResilientMode = v[kText_ErrorResilientMode];
  c.Sharpness = v[kText_Sharpness];
  c.BestAllowedQ = v[kText_BestAllowedQ];
  c.EndUsage = v[kText_EndUsage];
  c.UnderShootPct = v[kText_UnderShootPct];
  c.MaximumBufferSize = v[kText_MaximumBufferSize];
  c.MaxAllowedDatarate = v[kText_MaxAllowedDatarate];
  c.Mode = v[kText_Mode];
  c.TwoPassVBREnabled = v[kText_TwoPassVBREnabled];
  c.TwoPassVBRBias = v[kText_TwoPassVBRBias];
  c.TwoPassVBRMaxSection = v[kText_TwoPassVBRMaxSection];
  c.TwoPassVBRMinSection = v[kText_TwoPassVBRMinSection];
  c.RemoveFirstPassFiles = v[kText_RemoveFirstPassFiles];
  if (instance->mainEncoder) ChangeEncoderConfigMBR(instance->mainEncoder, &c);
  if (instance->encodeAlpha) {
    CopyMainIntoAlpha(instance);
    if (alphaPresent) ApplyAlphaFields(instance, v + kText_Alpha);
    if (instance->alphaEncoder) ChangeEncoderConfigMBR(instance->alphaEncoder, &instance->alphaConfig);
  }
  return static_cast<int64_t>(length);
}

int64_t setState(Vp6DriverInstance* instance, const uint8_t* record, int64_t size) {
  if (!instance) return kErrGeneric;
  if (!record || size < kStateHeaderSize) return 0;
  if (ReadRecord<StateRecordHeader>(record).variant == instance->variant) {
    return setStateBinary(instance, record, size);
  }
  return setStateText(instance, reinterpret_cast<const char*>(record), size);
}

// The variant from the handler FOURCC of the open request.
void vp6vfwsOpen(Vp6DriverInstance* instance, const OpenRequest* request) {
  const uint32_t h = request->handler;
  instance->variant = (h == kVP60 || h == MakeFourcc('v', 'p', '6', '0'))   ? kVP60
                      : (h == kVP61 || h == MakeFourcc('v', 'p', '6', '1')) ? kVP61
                                                                            : kVP62;
}

// The next frame predicts only from the golden frame or intra.
int64_t SetRecoveryFrame(Vp6DriverInstance* instance) {
  if (!instance) return kErrGeneric;
  if (instance->mainEncoder) ChangeCompressorSetting(instance->mainEncoder, kSetting_RecoveryFrame, 0);
  return 0;
}

// The alpha switch can change only while no encoder runs.
int64_t cxSetEncodeAlpha(Vp6DriverInstance* instance, const int32_t* value) {
  if (!value || !instance) return kErrBadParameter;
  if (instance->mainEncoder || instance->alphaEncoder) return kErrUnsupported;
  instance->encodeAlpha = *value;
  return 0;
}

int64_t cxGetEncodeAlpha(Vp6DriverInstance* instance, int32_t* value) {
  if (!value || !instance) return kErrBadParameter;
  *value = instance->encodeAlpha;
  return 0;
}

int64_t SetInternalSize(Vp6DriverInstance* instance, const char* text) {
  if (!instance) return kErrGeneric;
  if (instance->mainEncoder && text) {
    int hr, hs, vr, vs;
    if (std::sscanf(text, "%d %d %d %d", &hr, &hs, &vr, &vs) == 4) {
      EncoderConfig& c = instance->mainConfig;
      c.HRatio = hr;
      c.HScale = hs;
      c.VRatio = vr;
      c.VScale = vs;
      ChangeCompressorSetting(instance->mainEncoder, kSetting_InternalSize,
                              static_cast<int64_t>(reinterpret_cast<intptr_t>(text)));
    }
  }
  return 0;
}

}  // namespace

int ParseStateText(const char* text, size_t length, int32_t* values, int maxValues) {
  int count = 0;
  size_t i = 0;
  for (;;) {
    while (i < length && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= length || text[i] == 0) break;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
      negative = text[i] == '-';
      ++i;
    }
    if (i >= length || !std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    int64_t v = 0;
    while (i < length && std::isdigit(static_cast<unsigned char>(text[i]))) {
      v = v * 10 + (text[i] - '0');
      if (v > int64_t{UINT32_MAX}) return -1;
      ++i;
    }
    if (count >= maxValues) return -1;
    // The variant is a FOURCC read as a number, so values up to 2^32 - 1 are taken as unsigned.
    values[count++] = static_cast<int32_t>(static_cast<uint32_t>(negative ? -v : v));
  }
  return count;
}

}  // namespace vp6drv

using namespace vp6drv;

int64_t DriverProcVP6(uint64_t handle, uint64_t, uint32_t message, int64_t argument1, int64_t argument2) {
  Vp6DriverInstance* instance = AsInstance(handle);
  auto pointer = [](int64_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); };
  switch (message) {
    case kDrvLoad:
      vp6vfwsDrvLoad();
      return kDrvDone;
    case kDrvOpen: {
      const auto* request = static_cast<const OpenRequest*>(pointer(argument2));
      const uint32_t flags = request ? request->flags : 0;
      vp6vfwsDrvLoad();
      if (flags != kOpenForCompression) return 0;
      int64_t error = 0;
      Vp6DriverInstance* created = vp6vfwsInit(&error);
      if (!created) return 0;
      vp6vfwsOpen(created, request);
      return static_cast<int64_t>(reinterpret_cast<intptr_t>(created));
    }
    case kDrvClose:
      if (instance) vp6vfwsDelete(instance);
      vp6vfwsDrvFree();
      return kDrvDone;
    case kDrvFree:
      vp6vfwsDrvFree();
      return kDrvDone;
    case kCompressGetFormat:
      return cxGetFormat(instance, static_cast<const BitmapFormat*>(pointer(argument1)),
                         static_cast<BitmapFormat*>(pointer(argument2)));
    case kCompressGetSize:
      return cxGetSize(static_cast<const BitmapFormat*>(pointer(argument1)));
    case kCompressQuery:
      return cxQuery(instance, static_cast<const BitmapFormat*>(pointer(argument1)),
                     static_cast<const BitmapFormat*>(pointer(argument2)));
    case kCompressBegin:
      if (!instance) return kErrGeneric;
      return cxBegin(instance, static_cast<const BitmapFormat*>(pointer(argument1)),
                     static_cast<const BitmapFormat*>(pointer(argument2)));
    case kCompress:
      return cx(instance, static_cast<CompressRequest*>(pointer(argument1)));
    case kCompressEnd:
      return cxEnd(instance);
    case kCompressFramesInfo:
      return cxInfo(instance, static_cast<const FramesInfo*>(pointer(argument1)));
    case kSetInternalSize:
      return SetInternalSize(instance, static_cast<const char*>(pointer(argument1)));
    case kSetRecoveryFrame:
      return SetRecoveryFrame(instance);
    case kSetEncodeAlpha:
      return cxSetEncodeAlpha(instance, static_cast<const int32_t*>(pointer(argument1)));
    case kGetEncodeAlpha:
      return cxGetEncodeAlpha(instance, static_cast<int32_t*>(pointer(argument1)));
    case kTimeStamp: {
      const auto* value = static_cast<const uint64_t*>(pointer(argument1));
      if (!instance || !value) return kErrGeneric;
      instance->timeStamp = *value;
      return 0;
    }
    case kSimilarity: {
      auto* value = static_cast<int32_t*>(pointer(argument1));
      if (!instance || !value) return kErrGeneric;
      *value = VPGetSimilarity(instance->mainEncoder);
      return 0;
    }
    case kGetState:
      return getState(instance, static_cast<uint8_t*>(pointer(argument1)), argument2);
    case kSetState:
      return setState(instance, static_cast<const uint8_t*>(pointer(argument1)), argument2);
    case kGetInfo:
      return getInfo(instance, static_cast<CodecInfo*>(pointer(argument1)), argument2);
    case kAbout:
      return argument1 == kAboutQuery ? int64_t{0} : int64_t{kErrUnsupported};
    default:
      return kErrUnsupported;
  }
}

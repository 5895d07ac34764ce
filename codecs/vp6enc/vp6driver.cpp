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
constexpr int kMaxDimension = 4080;  // 255 macroblocks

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

int32_t Read32(const uint8_t* record, int offset) {
  int32_t v;
  std::memcpy(&v, record + offset, 4);
  return v;
}

void Write32(uint8_t* record, int offset, int32_t v) { std::memcpy(record + offset, &v, 4); }

void CopyName(char* dest, const uint8_t* source) {
  std::memcpy(dest, source, 512);
  dest[511] = 0;  // the record need not terminate its text
}

// Settings that the state record carries one to one; `flag` ones read back as 0 or 1.
struct StateField {
  int offset;
  int32_t EncoderConfig::*field;
  bool flag;
};

const StateField kStateFields[] = {
    {36, &EncoderConfig::KeyFrameFrequency, false},
    {40, &EncoderConfig::KeyFrameDataTarget, false},
    {44, &EncoderConfig::AutoKeyFrameEnabled, true},
    {48, &EncoderConfig::AutoKeyFrameThreshold, false},
    {52, &EncoderConfig::MinimumDistanceToKeyFrame, false},
    {56, &EncoderConfig::ForceKeyFrameEvery, false},
    {60, &EncoderConfig::NoiseSensitivity, false},
    {64, &EncoderConfig::AllowDF, true},
    {68, &EncoderConfig::AllowSpatialResampling, true},
    {72, &EncoderConfig::HScale, false},
    {76, &EncoderConfig::HRatio, false},
    {80, &EncoderConfig::VScale, false},
    {84, &EncoderConfig::VRatio, false},
    {88, &EncoderConfig::ScalingMode, false},
    {92, &EncoderConfig::QuickCompress, false},
    {96, &EncoderConfig::Speed, false},
    {104, &EncoderConfig::FixedQ, true},
    {108, &EncoderConfig::StartingBufferLevel, false},
    {112, &EncoderConfig::OptimalBufferLevel, false},
    {116, &EncoderConfig::DropFramesWaterMark, false},
    {120, &EncoderConfig::ResampleDownWaterMark, false},
    {124, &EncoderConfig::ResampleUpWaterMark, false},
    {128, &EncoderConfig::OutputFrameRate, false},
    {132, &EncoderConfig::ErrorResilientMode, true},
    {148, &EncoderConfig::BestAllowedQ, false},
    {152, &EncoderConfig::UnderShootPct, false},
    {156, &EncoderConfig::MaxAllowedDatarate, false},
    {160, &EncoderConfig::MaximumBufferSize, false},
    {164, &EncoderConfig::TwoPassVBREnabled, false},
    {168, &EncoderConfig::TwoPassVBRBias, false},
    {172, &EncoderConfig::TwoPassVBRMaxSection, false},
    {176, &EncoderConfig::TwoPassVBRMinSection, false},
    {184, &EncoderConfig::Mode, false},
    {188, &EncoderConfig::EndUsage, false},
    {192, &EncoderConfig::Sharpness, false},
    {1732, &EncoderConfig::RemoveFirstPassFiles, false},
};

int64_t WorstCaseSize(int64_t width, int64_t height) { return std::llabs(height) * width * 2 + 4096; }

bool UsableSize(int64_t width, int64_t height) {
  const int64_t h = std::llabs(height);
  return width >= 2 && h >= 2 && width <= kMaxDimension && h <= kMaxDimension;
}

Vp6DriverInstance* AsInstance(uint64_t handle) {
  auto* instance = reinterpret_cast<Vp6DriverInstance*>(static_cast<uintptr_t>(handle));
  if (!instance || instance->magic != kCompressorMagic) return nullptr;
  return instance;
}

Vp6DriverInstance* vp6vfwsInit(int64_t* error) {
  auto* instance = static_cast<Vp6DriverInstance*>(on2_memalign(8, sizeof(Vp6DriverInstance)));
  if (!instance) {
    *error = -1;
    return nullptr;
  }
  char folder[512];
  if (On2GetTempPath(sizeof(folder), folder) >= 512) {
    on2_free(instance);
    *error = -2;
    return nullptr;
  }
  if (YV12SourceInit(&instance->converter) != 0) {
    on2_free(instance);
    *error = -1;
    return nullptr;
  }
  instance->magic = kCompressorMagic;
  instance->stateHeaderSize = 8;
  instance->statePayloadSize = 1760;
  instance->settingRecordSize = 6;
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

int64_t cxQuery(Vp6DriverInstance* instance, const BitmapFormat* in, const BitmapFormat* out) {
  if (!instance) return kErrGeneric;
  if (!in || !YV12Source_CanConvert(in->compression, in->bitCount) || !UsableSize(in->width, in->height)) {
    return kErrBadFormat;
  }
  if (in->compression == MakeFourcc('Y', 'V', 'U', '9') && std::llabs(in->height) < 4) return kErrBadFormat;
  if (out && (out->compression != instance->variant || out->width != in->width || out->height != in->height)) {
    return kErrBadFormat;
  }
  return 0;
}

int64_t cxGetFormat(Vp6DriverInstance* instance, const BitmapFormat* in, BitmapFormat* out) {
  if (!instance) return kErrGeneric;
  if (!in || !YV12Source_CanConvert(in->compression, in->bitCount) || !UsableSize(in->width, in->height)) {
    return kErrBadFormat;
  }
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
  c.FrameSize = (static_cast<uint32_t>(instance->source.lumaWidth) << 16) +
                static_cast<uint32_t>(std::abs(instance->source.lumaHeight));
  c.KeyFrameDataTarget = static_cast<int32_t>((in->width + std::llabs(in->height)) / 5);
  if (c.KeyFrameFrequency == 0) c.KeyFrameFrequency = c.ForceKeyFrameEvery;
  c.ProfileSelect = instance->variant == kVP60 ? 0 : (instance->variant == kVP61 ? 3 : 4);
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
  const bool forced = (flagsIn & 0x10) || (request->flags & 1);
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
  if (forced) ChangeCompressorSetting(instance->mainEncoder, 0, 0);
  const int offset = instance->encodeAlpha ? 3 : 0;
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
  const uint64_t usable = std::min<uint64_t>(request->outputsUsed, 10);
  uint8_t* outputs[100] = {};
  for (int k = 0; k < streams && k < 10; ++k) {
    if (static_cast<uint64_t>(k) < usable && request->outputBuffers[k]) {
      outputs[k * bands] = request->outputBuffers[k] + offset;
    }
  }
  setOutPutOffset(instance->mainEncoder, outputs, instance->outputCapacity - offset);
  int key = 0;
  const int size = EncodeWith(instance->mainEncoder, instance, &instance->source, &key);
  if (size < 0) return kErrGeneric;
  request->outputFormats[0]->imageSize = static_cast<uint32_t>(size);
  for (int k = 0; k < streams && static_cast<uint64_t>(k) < usable; ++k) {
    if (request->outputFormats[k]) {
      request->outputFormats[k]->imageSize = static_cast<uint32_t>(getFrameLen(instance->mainEncoder, k * bands));
    }
  }
  const bool keyCoded = size != 0 ? key != 0 : forced;
  if (request->frameFlags) *request->frameFlags = keyCoded ? 0x10 : 0;
  if (instance->encodeAlpha) {
    if (size != 0) {
      uint8_t* out = request->outputBuffers[0];
      out[0] = static_cast<uint8_t>(size >> 16);
      out[1] = static_cast<uint8_t>(size >> 8);
      out[2] = static_cast<uint8_t>(size);
      if (key) ChangeCompressorSetting(instance->alphaEncoder, 0, 0);
      SourceImage alpha;
      YV12Source_MakeAlphaPicture(&instance->source, &alpha, instance->converter);
      uint8_t* alphaOutputs[100] = {};
      alphaOutputs[0] = out + 3 + size;
      setOutPutOffset(instance->alphaEncoder, alphaOutputs, instance->outputCapacity - 3 - size);
      int alphaKey = 0;
      const int alphaSize = EncodeWith(instance->alphaEncoder, instance, &alpha, &alphaKey);
      if (alphaSize <= 0) {
        // A colour frame without its alpha frame cannot be decoded as one picture: deliver
        // nothing and start both streams again with key frames.
        request->outputFormats[0]->imageSize = 0;
        ChangeCompressorSetting(instance->mainEncoder, 0, 0);
        ChangeCompressorSetting(instance->alphaEncoder, 0, 0);
        if (request->frameFlags) *request->frameFlags = forced ? 0x10 : 0;
        if (alphaSize < 0) return kErrGeneric;
      } else {
        request->outputFormats[0]->imageSize = static_cast<uint32_t>(3 + size + alphaSize);
      }
    }
    instance->previousTimeStamp = instance->timeStamp;
  }
  if (request->chunkId) *request->chunkId = 0x0043004B;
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
    c.TargetBitRate[i] = static_cast<int32_t>(std::min<uint64_t>(info->DataRates[i] / 125, INT32_MAX));
  }
  c.StreamCount = std::clamp(static_cast<int32_t>(info->StreamCount), 1, kMaxStreams);
  c.InstanceLimit = static_cast<int32_t>(std::min<uint32_t>(info->InstanceLimit, 1000));
  if (info->RateDenominator != 0) {
    c.FrameRate = static_cast<int32_t>(static_cast<double>(info->RateNumerator) / info->RateDenominator + 0.5);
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
  info->flags = 0x2E;
  info->version = 0x10000;
  info->interfaceVersion = 0x104;
  return sizeof(CodecInfo);
}

int64_t getState(Vp6DriverInstance* instance, uint8_t* record, int64_t size) {
  if (!instance) return kErrGeneric;
  if (!record) return kStateBufferSizeNeeded;
  if (size < kStateRecordSize) return kErrBadSize;
  instance->stateKind = 1;
  std::memset(record + 8, 0, kStateRecordSize - 8);
  const EncoderConfig& c = instance->mainConfig;
  const int last = std::clamp(c.StreamCount, 1, kMaxStreams) - 1;
  Write32(record, 0, static_cast<int32_t>(instance->variant));
  Write32(record, 4, 1);
  Write32(record, 8, 1760);
  Write32(record, 12, static_cast<int32_t>(c.FrameSize >> 16));
  Write32(record, 16, static_cast<int32_t>(c.FrameSize & 0xffff));
  Write32(record, 20, c.TargetBitRate[last]);
  Write32(record, 24, c.Quality[last]);
  Write32(record, 28, c.FrameRate);
  Write32(record, 32, 1);
  for (const StateField& f : kStateFields) {
    Write32(record, f.offset, f.flag ? (c.*f.field != 0) : c.*f.field);
  }
  if (c.FirstPassFile[0]) std::memcpy(record + 196, c.FirstPassFile, 512);
  if (c.SecondFile[0]) std::memcpy(record + 708, c.SecondFile, 512);
  if (c.ThirdFile[0]) std::memcpy(record + 1220, c.ThirdFile, 512);
  return 0;
}

void CopyMainIntoAlpha(Vp6DriverInstance* instance) {
  char ownFile[512];
  std::memcpy(ownFile, instance->alphaConfig.FirstPassFile, sizeof(ownFile));
  instance->alphaConfig = instance->mainConfig;
  std::memcpy(instance->alphaConfig.FirstPassFile, ownFile, sizeof(ownFile));
}

void ApplyAlphaFields(Vp6DriverInstance* instance, const int32_t* v) {
  EncoderConfig& a = instance->alphaConfig;
  a.TargetBitRate[0] = v[0];
  a.Quality[0] = v[1];
  a.AllowDF = v[2];
  a.NoiseSensitivity = v[3];
  a.AllowSpatialResampling = v[4];
  a.Sharpness = v[5];
  a.BestAllowedQ = v[6];
}

int64_t setStateBinary(Vp6DriverInstance* instance, const uint8_t* r, int64_t size) {
  const uint32_t kind = static_cast<uint32_t>(Read32(r, 4));
  instance->stateKind = kind;
  if (kind == 1) {
    if (size < kStateRecordSize) return 0;
    EncoderConfig& c = instance->mainConfig;
    const int32_t width = Read32(r, 12), height = Read32(r, 16);
    if (!UsableSize(width, height)) return 0;
    c.FrameSize = ((static_cast<uint32_t>(height) + 15) & ~15u) |
                  (((static_cast<uint32_t>(width) << 16) + 0xF0000) & 0xFFF00000u);
    c.StreamCount = 1;
    c.InstanceLimit = 1;
    c.TargetBitRate[0] = Read32(r, 20);
    c.Quality[0] = Read32(r, 24);
    const int32_t numerator = Read32(r, 28), denominator = Read32(r, 32);
    if (denominator > 0) c.FrameRate = static_cast<int32_t>((int64_t{numerator} + denominator / 2) / denominator);
    for (const StateField& f : kStateFields) c.*f.field = Read32(r, f.offset);
    if (r[196]) CopyName(c.FirstPassFile, r + 196);
    CopyName(c.SecondFile, r + 708);
    CopyName(c.ThirdFile, r + 1220);
    c.BufferUnitsPerSecond = Read32(r, 1764);
    SourceImage description;
    if (YV12Source_Resize(width, height, &description, instance->converter) == 0) {
      instance->source = description;
    }
    if (instance->mainEncoder) ChangeEncoderConfigMBR(instance->mainEncoder, &c);
    if (instance->encodeAlpha) {
      CopyMainIntoAlpha(instance);
      int32_t alpha[7];
      for (int i = 0; i < 7; ++i) alpha[i] = Read32(r, 1736 + 4 * i);
      ApplyAlphaFields(instance, alpha);
      if (instance->alphaEncoder) ChangeEncoderConfigMBR(instance->alphaEncoder, &instance->alphaConfig);
    }
    return kStateRecordSize;
  }
  if (kind == 0) {
    // The setting number and value lie at offsets 8 and 12, so 16 bytes are read.
    if (size < 16) return 0;
    const int setting = Read32(r, 8);
    // A 32-bit value cannot stand for the text or frame these two settings point to.
    if (instance->mainEncoder && setting != 261 && setting != 263) {
      ChangeCompressorSetting(instance->mainEncoder, setting, Read32(r, 12));
    }
    return 16;
  }
  return 0;
}

int64_t setStateText(Vp6DriverInstance* instance, const char* text, int64_t size) {
  if (size < 256) return 0;
  const size_t length = strnlen(text, static_cast<size_t>(size));
  int32_t v[42];
  const int count = ParseStateText(text, length, v, 42);
  if (count < 35 || v[0] != static_cast<int32_t>(instance->variant)) return 0;
  if (v[34] && count < 42) return 0;
  if (!v[34] && count != 35) return 0;
  EncoderConfig& c = instance->mainConfig;
  c.TargetBitRate[0] = v[1];
  c.Quality[0] = v[2];
  c.KeyFrameDataTarget = v[3];
  c.AllowDF = v[4];
  c.QuickCompress = v[5];
  c.AutoKeyFrameEnabled = v[6];
  c.AutoKeyFrameThreshold = v[7];
  c.MinimumDistanceToKeyFrame = v[8];
  c.ForceKeyFrameEvery = v[9];
  c.NoiseSensitivity = v[10];
  c.AllowSpatialResampling = v[11];
  c.FixedQ = v[12];
  c.StartingBufferLevel = v[13];
  c.OptimalBufferLevel = v[14];
  c.DropFramesWaterMark = v[15];
  c.ResampleDownWaterMark = v[16];
  c.ResampleUpWaterMark = v[17];
  c.Speed = v[18];
  c.FrameRate = v[20];
  c.ErrorResilientMode = v[21];
  c.Sharpness = v[22];
  c.BestAllowedQ = v[23];
  c.EndUsage = v[24];
  c.UnderShootPct = v[25];
  c.MaximumBufferSize = v[26];
  c.MaxAllowedDatarate = v[27];
  c.Mode = v[28];
  c.TwoPassVBREnabled = v[29];
  c.TwoPassVBRBias = v[30];
  c.TwoPassVBRMaxSection = v[31];
  c.TwoPassVBRMinSection = v[32];
  c.RemoveFirstPassFiles = v[33];
  if (instance->mainEncoder) ChangeEncoderConfigMBR(instance->mainEncoder, &c);
  if (instance->encodeAlpha) {
    CopyMainIntoAlpha(instance);
    if (v[34]) ApplyAlphaFields(instance, v + 35);
    if (instance->alphaEncoder) ChangeEncoderConfigMBR(instance->alphaEncoder, &instance->alphaConfig);
  }
  return static_cast<int64_t>(length);
}

int64_t setState(Vp6DriverInstance* instance, const uint8_t* record, int64_t size) {
  if (!instance) return kErrGeneric;
  if (!record || size < 8) return 0;
  if (static_cast<uint32_t>(Read32(record, 0)) == instance->variant) {
    return setStateBinary(instance, record, size);
  }
  return setStateText(instance, reinterpret_cast<const char*>(record), size);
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
      ChangeCompressorSetting(instance->mainEncoder, 261, static_cast<int64_t>(reinterpret_cast<intptr_t>(text)));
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
      if (v > 0xffffffffLL) return -1;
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
      return 1;
    case kDrvOpen: {
      const auto* request = static_cast<const OpenRequest*>(pointer(argument2));
      const uint32_t flags = request ? request->flags : 0;
      vp6vfwsDrvLoad();
      if (flags != 1) return 0;
      int64_t error = 0;
      Vp6DriverInstance* created = vp6vfwsInit(&error);
      if (!created) return 0;
      const uint32_t h = request->handler;
      created->variant = (h == kVP60 || h == MakeFourcc('v', 'p', '6', '0'))   ? kVP60
                         : (h == kVP61 || h == MakeFourcc('v', 'p', '6', '1')) ? kVP61
                                                                               : kVP62;
      return static_cast<int64_t>(reinterpret_cast<intptr_t>(created));
    }
    case kDrvClose:
      if (instance) vp6vfwsDelete(instance);
      vp6vfwsDrvFree();
      return 1;
    case kDrvFree:
      vp6vfwsDrvFree();
      return 1;
    case kCompressGetFormat:
      return cxGetFormat(instance, static_cast<const BitmapFormat*>(pointer(argument1)),
                         static_cast<BitmapFormat*>(pointer(argument2)));
    case kCompressGetSize: {
      const auto* in = static_cast<const BitmapFormat*>(pointer(argument1));
      return in ? WorstCaseSize(in->width, in->height) : kErrBadParameter;
    }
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
      if (!instance) return kErrGeneric;
      if (instance->mainEncoder) ChangeCompressorSetting(instance->mainEncoder, 262, 0);
      return 0;
    case kSetEncodeAlpha: {
      const auto* value = static_cast<const int32_t*>(pointer(argument1));
      if (!value || !instance) return kErrBadParameter;
      if (instance->mainEncoder || instance->alphaEncoder) return kErrUnsupported;
      instance->encodeAlpha = *value;
      return 0;
    }
    case kGetEncodeAlpha: {
      auto* value = static_cast<int32_t*>(pointer(argument1));
      if (!value || !instance) return kErrBadParameter;
      *value = instance->encodeAlpha;
      return 0;
    }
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
      return argument1 == -1 ? int64_t{0} : int64_t{kErrUnsupported};
    default:
      return kErrUnsupported;
  }
}

#include "bridge_videocodecs/VP6VideoCompressor.h"

#include <gsl/narrow>

#include <cstdlib>
#include <cstring>

namespace details {
namespace {

constexpr uint32_t kVP62 = 0x32365056;  // "VP62"
constexpr uint32_t kCompressionRgb = 0;
constexpr uint16_t kPlanes = 1;
constexpr uint16_t kInputBits = 24;
constexpr uint16_t kOutputBits = 12;
constexpr int kBytesPerInputPixel = 3;
constexpr uint64_t kDriverId = 0;
// The message that sets the reference the next frame is coded against.
constexpr uint32_t kReferenceSelector = vp6drv::kTimeStamp;
constexpr uint32_t kOpenRecordSize = 56;
constexpr int64_t kReferenceSelectorSize = 8;
constexpr int64_t kCompressRecordSize = 240;
constexpr int kMaxPercent = 100;
constexpr int kMaxModeSelector = 2;
constexpr int kBitsPerKilobit = 1024;
constexpr int kKeyFrameDistanceDivisor = 5;
constexpr int kHighQualityFrom = 81;
constexpr int kFastFrom = 76;
constexpr int32_t kQuickCompressOn = 2;
constexpr int kSpeedSteps = 16;

enum TVP6Mode : int32_t { kModeRealtime = 0, kModeGood = 1, kModeBest = 2 };

struct TOpenRecord {
  vp6drv::OpenRequest request;
  std::byte rest[kOpenRecordSize - sizeof(vp6drv::OpenRequest)];
};
static_assert(sizeof(TOpenRecord) == kOpenRecordSize && offsetof(vp6drv::OpenRequest, flags) == 16);
static_assert(sizeof(vp6drv::CompressRequest) == kCompressRecordSize);
static_assert(offsetof(vp6drv::CompressRequest, outputBuffers) == 96 &&
              offsetof(vp6drv::CompressRequest, inputFormat) == 176 &&
              offsetof(vp6drv::CompressRequest, frameNumber) == 208);
static_assert(offsetof(vp6drv::BitmapFormat, compression) == 28 && offsetof(vp6drv::BitmapFormat, imageSize) == 32);

int64_t asArgument(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)); }

void fillFormat(vp6drv::BitmapFormat& format, CSize size, uint16_t bits, uint32_t compression) {
  format = vp6drv::BitmapFormat{};
  format.size = sizeof(vp6drv::BitmapFormat);
  format.width = size.cx;
  format.height = size.cy;
  format.planes = kPlanes;
  format.bitCount = bits;
  format.compression = compression;
}

}  // namespace

VP6VideoCompressor::VP6VideoCompressor() : config_(makeVP6ConfigRecord(0, 0)) {}

VP6VideoCompressor::~VP6VideoCompressor() { closeInstance(); }

int64_t VP6VideoCompressor::send(uint32_t message, const void* first, int64_t second) {
  return DriverProcVP6(instance_, kDriverId, message, asArgument(first), second);
}

void VP6VideoCompressor::closeInstance() {
  if (instance_ == 0) return;
  send(vp6drv::kCompressEnd, nullptr, 0);
  send(vp6drv::kDrvClose, nullptr, 0);
  instance_ = 0;
  started_ = false;
}

int VP6VideoCompressor::InitVideoCompressor(const TVideoCompressInit& init) {
  closeInstance();
  fillFormat(input_, init.inputSize, kInputBits, kCompressionRgb);
  input_.imageSize = static_cast<uint32_t>(std::labs(init.inputSize.cx * init.inputSize.cy) * kBytesPerInputPixel);
  fillFormat(output_, init.outputSize, kOutputBits, kVP62);

  TOpenRecord open{};
  open.request.size = kOpenRecordSize;
  open.request.type = vp6drv::kTypeVideoCompressor;
  open.request.handler = kVP62;
  open.request.flags = vp6drv::kOpenForCompression;
  instance_ = static_cast<uint64_t>(DriverProcVP6(0, kDriverId, vp6drv::kDrvOpen, 0, asArgument(&open)));
  if (instance_ == 0) return kVP6Failed;

  config_.fields.width = static_cast<int32_t>(init.outputSize.cx);
  config_.fields.height = static_cast<int32_t>(init.outputSize.cy);
  config_.fields.Mode = vp6ModeForInitMode(init.mode);
  // The encoder may write more than a frame of 12-bit pixels; the buffer takes what it says it
  // can need at worst.
  size_t bytes = static_cast<size_t>(std::labs(init.outputSize.cx * init.outputSize.cy)) * kBytesPerInputPixel / 2;
  const int64_t worstCase = send(vp6drv::kCompressGetSize, &input_, asArgument(&output_));
  if (worstCase > 0 && static_cast<size_t>(worstCase) > bytes) bytes = static_cast<size_t>(worstCase);
  compressedBytes_ = bytes != 0 ? bytes : 1;
  compressed_.reset(new std::byte[compressedBytes_]());
  return kVP6Ok;
}

bool VP6VideoCompressor::checkTVideoStateChange(const TVP6VideoState& state) {
  vp6drv::EncoderStateRecord& c = config_.fields;
  bool changed = false;
  if (state.keyFrameInterval != last_.keyFrameInterval) {
    c.KeyFrameFrequency = c.ForceKeyFrameEvery = state.keyFrameInterval;
    c.MinimumDistanceToKeyFrame = state.keyFrameInterval / kKeyFrameDistanceDivisor;
    last_.keyFrameInterval = state.keyFrameInterval;
    changed = true;
  }
  if (state.maxBitRate != last_.maxBitRate) {
    c.TargetBitRate = state.maxBitRate / kBitsPerKilobit;
    last_.maxBitRate = state.maxBitRate;
    changed = true;
  }
  // The target is applied after the maximum, so it wins.
  if (state.targetBitRate != last_.targetBitRate) {
    c.TargetBitRate = state.targetBitRate / kBitsPerKilobit;
    last_.targetBitRate = state.targetBitRate;
    changed = true;
  }
  if (state.quality != last_.quality) {
    c.Mode = state.quality < kHighQualityFrom ? kModeRealtime : state.speed < kFastFrom ? kModeGood : kModeBest;
    last_.quality = state.quality;
    changed = true;
  }
  if (state.speed != last_.speed) {
    c.QuickCompress = kQuickCompressOn;
    c.Speed = kSpeedSteps - (kSpeedSteps * state.speed) / kMaxPercent;
    last_.speed = state.speed;
    changed = true;
  }
  return changed;
}

int VP6VideoCompressor::CompressVideo(TVP6VideoState& state) {
  state.compressedLength = 0;
  if (state.maxBitRate == 0 || state.targetBitRate == 0 || state.targetBitRate > state.maxBitRate ||
      state.quality > kMaxPercent || state.speed > kMaxPercent || state.modeSelector > kMaxModeSelector) {
    return kVP6Refused;
  }
  state_ = kCompressing;
  input_.planes = kPlanes;
  input_.bitCount = kInputBits;
  input_.compression = kCompressionRgb;
  if (state.pixels == nullptr || instance_ == 0) return kVP6Failed;

  const bool first = !started_;
  if (first) {
    // The rows are handed over top first, which the encoder reads from a positive height; it
    // takes only frames of the format it was begun with, so the height stays as it is.
    if (send(vp6drv::kCompressBegin, &input_, asArgument(&output_)) != 0) return kVP6Failed;
    send(vp6drv::kSetState, &config_, kVP6ConfigRecordSize);
    started_ = true;
  }
  if (checkTVideoStateChange(state) || first) send(vp6drv::kSetState, &config_, kVP6ConfigRecordSize);

  int64_t reference = state.frameNumber;
  send(kReferenceSelector, &reference, kReferenceSelectorSize);
  uint32_t outputFlags = 0;
  vp6drv::CompressRequest request{};
  request.flags = state.forceKeyFrame;
  request.outputsUsed = 1;
  request.outputFormats[0] = &output_;
  request.outputBuffers[0] = reinterpret_cast<uint8_t*>(compressed_.get());
  request.inputFormat = &input_;
  request.inputPixels = reinterpret_cast<const uint8_t*>(state.pixels);
  request.chunkId = nullptr;
  request.frameFlags = &outputFlags;
  request.frameNumber = 0;
  // The driver writes no byte past the buffer's size.
  request.frameSize = gsl::narrow<uint32_t>(compressedBytes_);
  if (send(vp6drv::kCompress, &request, kCompressRecordSize) != 0) return kVP6Failed;

  state.compressedLength = static_cast<int>(output_.imageSize);
  state.compressedData = compressed_.get();
  state.frameKind = outputFlags == vp6drv::kFrameFlag_KeyFrame ? kVP6KeyFrame : kVP6DeltaFrame;
  state_ = kCompressed;
  return kVP6Ok;
}

}  // namespace details

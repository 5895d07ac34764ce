#include "bridge_videocodecs/VP6Encoder.h"

#include <cstring>

namespace {
// The first byte of a VP6 message: frame type (1 key, 2 delta) over codec id 4.
constexpr uint8_t kKeyFrameHeader = 0x14;
constexpr uint8_t kDeltaFrameHeader = 0x24;
// The encoder codes whole macroblocks; the adjustment byte crops the padding off again (right in
// the high four bits, bottom in the low four).
constexpr long kMacroblockSize = 16;
constexpr int kCropWidthShift = 4;

uint8_t sizeAdjustment(CSize size) {
  const long right = (kMacroblockSize - size.cx % kMacroblockSize) % kMacroblockSize;
  const long bottom = (kMacroblockSize - size.cy % kMacroblockSize) % kMacroblockSize;
  return static_cast<uint8_t>((right << kCropWidthShift) | bottom);
}
constexpr size_t kHeaderBytes = 2;
constexpr double kMaxBitRateHeadroom = 0.15;
constexpr int kEncoderSpeed = 40;
constexpr int kCompressMode = 1;
}  // namespace

CVP6Encoder::CVP6Encoder() = default;

CVP6Encoder::~CVP6Encoder() = default;

bool CVP6Encoder::init(const NsQuenth::TVideoEncoderSettings* settings, NsQuenth::ICompressorConsumer* consumer) {
  if (settings == nullptr) return false;
  settings_ = *settings;
  init_.inputSize = settings_.frameSize;
  init_.outputSize = settings_.frameSize;
  init_.mode = kCompressMode;
  consumer_ = consumer;
  initialized_ = true;
  return true;
}

bool CVP6Encoder::compressFrame(std::pair<std::byte*, size_t> pixels, CSize, int, std::chrono::milliseconds timestamp) {
  if (!initialized_ || consumer_ == nullptr) return false;
  if (!compressor_) {
    compressor_ = std::make_unique<details::VP6VideoCompressor>();
    // A failed start is not repeated: every later frame is refused.
    compressor_->InitVideoCompressor(init_);
    state_ = details::TVP6VideoState{};
    state_.keyFrameInterval = settings_.keyFrameInterval;
    state_.maxBitRate = settings_.bandwidth + static_cast<int>(settings_.bandwidth * kMaxBitRateHeadroom);
    state_.targetBitRate = settings_.bandwidth;
    state_.quality = settings_.quality;
    state_.speed = kEncoderSpeed;
  }
  // The encoder reads a whole frame of the settings' size; a shorter buffer would be overrun.
  const size_t rowBytes = (static_cast<size_t>(settings_.frameSize.cx) * 3 + 3) & ~size_t{3};
  if (pixels.first == nullptr || pixels.second < rowBytes * static_cast<size_t>(settings_.frameSize.cy)) return true;
  state_.pixels = pixels.first;
  if (compressor_->CompressVideo(state_) != details::kVP6Ok || state_.compressedLength <= 0) return true;

  const bool keyFrame = state_.frameKind == details::kVP6KeyFrame;
  const auto length = static_cast<size_t>(state_.compressedLength);
  output_.setSize(kHeaderBytes + length);
  std::byte* out = output_.data();
  out[0] = static_cast<std::byte>(keyFrame ? kKeyFrameHeader : kDeltaFrameHeader);
  out[1] = static_cast<std::byte>(sizeAdjustment(settings_.frameSize));
  std::memcpy(out + kHeaderBytes, state_.compressedData, length);
  consumer_->handleCompressedData(keyFrame, output_, timestamp);
  return true;
}

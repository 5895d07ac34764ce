#include "bridge_videocodecs/On2VP6Decompressor.h"

#include "bridge_videocodecs/AvVideoDecoder.h"
#include "bridge_videocodecs/PictureLimits.h"
#include "bridge_videocodecs/VP6FrameHeader.h"

#include <gsl/narrow>

#include <cstdint>
#include <limits>

namespace {
// The adjustment byte: pixels to crop on the right (high nibble) and at the bottom (low nibble).
constexpr int kCropWidthShift = 4;
constexpr int kCropHeightMask = 0x0F;
constexpr size_t kAdjustmentBytes = 1;
// VP6 with alpha: the colour frame's length leads the frame.
constexpr size_t kAlphaOffsetBytes = 3;

// A key frame whose coded or shown size is larger than the client shows is refused; inter
// frames keep the size of their key frame.
bool keyFrameWithinLimits(const uint8_t* frame, size_t length) {
  for (const auto& size : {vp6KeyFrameCodedSize(frame, length), vp6KeyFrameDisplaySize(frame, length)}) {
    if (size && !pictureWithinLimits(size->width, size->height)) return false;
  }
  return true;
}

// VP6 with alpha: the colour frame after its length, and the alpha frame after the colour frame.
bool alphaFramesWithinLimits(const uint8_t* frame, size_t length) {
  if (length < kAlphaOffsetBytes) return true;
  const size_t colourLength = (size_t{frame[0]} << 16) | (size_t{frame[1]} << 8) | frame[2];
  const size_t rest = length - kAlphaOffsetBytes;
  const uint8_t* colour = frame + kAlphaOffsetBytes;
  if (!keyFrameWithinLimits(colour, rest)) return false;
  return colourLength >= rest || keyFrameWithinLimits(colour + colourLength, rest - colourLength);
}
}  // namespace

COn2VP6Decompressor::COn2VP6Decompressor(TVideoCodec codec) : codec_(codec) {}

COn2VP6Decompressor::~COn2VP6Decompressor() = default;

bool COn2VP6Decompressor::Init() {
  plain_.reset();
  alpha_.reset();
  shownWidth_ = shownHeight_ = 0;
  if (codec_ == kVideoVp6Alpha) {
    alpha_ = CAvVideoDecoder::open("vp6a");
    return alpha_ != nullptr;
  }
  plain_ = CAvVideoDecoder::open("vp6f");
  return plain_ != nullptr;
}

CAvVideoDecoder* COn2VP6Decompressor::decoderFor(TVideoCodec codec) {
  std::unique_ptr<CAvVideoDecoder>& slot = codec == kVideoVp6Alpha ? alpha_ : plain_;
  if (!slot) slot = CAvVideoDecoder::open(codec == kVideoVp6Alpha ? "vp6a" : "vp6f");
  return slot.get();
}

bool COn2VP6Decompressor::decompressVideo(CVideoMessage&& message) {
  gotImage_ = false;
  const TVideoCodec codec = message.codec();
  if (!supportsCodec(codec)) return false;
  const auto* payload = reinterpret_cast<const uint8_t*>(message.videoData());
  const size_t length = message.videoDataLen();
  if (payload == nullptr || length <= kAdjustmentBytes) return false;
  // The frame's length is carried in 32 bits.
  (void)gsl::narrow<uint32_t>(length - kAdjustmentBytes);
  CAvVideoDecoder* decoder = decoderFor(codec);
  if (decoder == nullptr) return false;
  // The alpha decoder reads the offset of its alpha frame from the frame's first bytes.
  const uint8_t* frame = payload + kAdjustmentBytes;
  size_t frameLength = length - kAdjustmentBytes;
  const bool withinLimits = codec == kVideoVp6Alpha ? alphaFramesWithinLimits(frame, frameLength)
                                                    : keyFrameWithinLimits(frame, frameLength);
  if (!withinLimits || !decoder->decode(frame, frameLength)) return false;
  if (codec == kVideoVp6Alpha) {
    frame += kAlphaOffsetBytes;
    frameLength = frameLength > kAlphaOffsetBytes ? frameLength - kAlphaOffsetBytes : 0;
  }
  if (const auto shown = vp6KeyFrameDisplaySize(frame, frameLength)) {
    shownWidth_ = shown->width;
    shownHeight_ = shown->height;
  }
  const int fullWidth = shownWidth_ > 0 ? shownWidth_ : decoder->width();
  const int fullHeight = shownHeight_ > 0 ? shownHeight_ : decoder->height();
  const int adjustment = payload[0];
  const int width = fullWidth - (adjustment >> kCropWidthShift);
  const int height = fullHeight - (adjustment & kCropHeightMask);
  if (width <= 0 || height <= 0) return false;
  bitmap_.resizeBitmap(width, height, 0);
  if (!decoder->scaleTo(fullWidth, fullHeight, width, height, bitmap_.rawBuffer().first, bitmap_.stride())) return false;
  gotImage_ = true;
  return true;
}

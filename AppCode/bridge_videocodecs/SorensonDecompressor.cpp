#include "bridge_videocodecs/SorensonDecompressor.h"

#include "bridge_videocodecs/AvVideoDecoder.h"
#include "bridge_videocodecs/PictureLimits.h"
#include "bridge_videocodecs/SorensonFrameHeader.h"

CSorensonDecompressor::CSorensonDecompressor() = default;

CSorensonDecompressor::~CSorensonDecompressor() = default;

bool CSorensonDecompressor::Init() {
  decoder_.reset();
  decoder_ = CAvVideoDecoder::open("flv");
  return decoder_ != nullptr;
}

bool CSorensonDecompressor::decompressVideo(CVideoMessage&& message) {
  gotImage_ = false;
  if (!decoder_) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(message.videoData());
  // Every picture carries its size: one larger than the client shows is never decoded.
  const auto announced = sorensonPictureSize(data, message.videoDataLen());
  if (!announced || !pictureWithinLimits(announced->width, announced->height)) return false;
  if (!decoder_->decode(data, message.videoDataLen())) return false;
  const int width = decoder_->width();
  const int height = decoder_->height();
  // A new frame size takes a new bitmap; the decoder follows the size by itself.
  bitmap_.resizeBitmap(width, height, kBitsPerPixel);
  if (!decoder_->convertTo(width, height, bitmap_.rawBuffer().first, bitmap_.stride())) return false;
  gotImage_ = true;
  return true;
}

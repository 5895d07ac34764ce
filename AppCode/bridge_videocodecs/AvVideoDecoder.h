// One FFmpeg video decoder with the colour converter that turns its pictures into 32-bit
// blue-green-red-alpha rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class CAvVideoDecoder {
 public:
  // The FFmpeg decoder of that name ("flv", "vp6f", "vp6a"); empty when it cannot be opened.
  static std::unique_ptr<CAvVideoDecoder> open(const char* name);
  ~CAvVideoDecoder();
  CAvVideoDecoder(const CAvVideoDecoder&) = delete;
  CAvVideoDecoder& operator=(const CAvVideoDecoder&) = delete;

  // Decodes one frame; false when the data is refused or gives no picture.
  bool decode(const uint8_t* data, size_t size);
  int width() const;
  int height() const;
  // Converts the top-left `width` x `height` of the last picture into `pixels` (rows `stride`
  // bytes apart). Both must lie within the picture.
  bool convertTo(int width, int height, std::byte* pixels, size_t stride);
  // Scales the whole last picture to `width` x `height` into `pixels`.
  bool scaleTo(int width, int height, std::byte* pixels, size_t stride);

 private:
  CAvVideoDecoder() = default;
  bool openContext();
  const struct AVCodec* codec_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool convert(int sourceWidth, int sourceHeight, int width, int height, std::byte* pixels, size_t stride);
  SwsContext* converter_ = nullptr;
  bool havePicture_ = false;
};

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
  // bytes apart). Both must lie within the picture. Only the `width` x 4 bytes of each of the
  // `height` rows are written.
  bool convertTo(int width, int height, std::byte* pixels, size_t stride);
  // Scales the whole last picture to `scaledWidth` x `scaledHeight` and copies its top-left
  // `width` x `height` into `pixels`, as `convertTo` does.
  bool scaleTo(int scaledWidth, int scaledHeight, int width, int height, std::byte* pixels, size_t stride);

 private:
  CAvVideoDecoder() = default;
  bool openContext();
  const struct AVCodec* codec_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool convert(int sourceWidth, int sourceHeight, int scaledWidth, int scaledHeight, int width, int height,
               std::byte* pixels, size_t stride);
  bool reservePicture(int width, int height);
  SwsContext* converter_ = nullptr;
  // What the converter writes into: rows aligned for its vector stores, and a tail, for it
  // writes whole groups of pixels past a short row's end and past the last row.
  struct TAvFree {
    void operator()(uint8_t* block) const;
  };
  std::unique_ptr<uint8_t, TAvFree> picture_;
  size_t pictureCapacity_ = 0;
  size_t pictureStride_ = 0;
  bool havePicture_ = false;
};

// Frames of MJPEG cameras: each JPEG decoded by libavcodec and converted into the packed 4:2:2
// layout (Cb Y0 Cr Y1) that sessions hand over, at the size the device was set to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace avcapture {

class CMjpegDecoder {
 public:
  CMjpegDecoder();
  ~CMjpegDecoder();
  CMjpegDecoder(const CMjpegDecoder&) = delete;
  CMjpegDecoder& operator=(const CMjpegDecoder&) = delete;

  // False (and why) for bytes that are no whole JPEG of `width` x `height`: a camera's broken or
  // cut-off frame is dropped, never read past.
  bool decode(const uint8_t* jpeg, size_t size, uint8_t* target, size_t targetBytesPerRow, int width, int height,
              std::string& error);

 private:
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* converter_ = nullptr;
  // What the converter writes into: it writes whole pixel pairs and vector stores, past a
  // short row's end and past the last row, so rows are aligned and the picture has a tail.
  struct TAvFree {
    void operator()(uint8_t* block) const;
  };
  std::unique_ptr<uint8_t, TAvFree> picture_;
  size_t pictureCapacity_ = 0;
};

}  // namespace avcapture

#include "avcapture/MjpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>

namespace avcapture {
namespace {
// FFmpeg's own default filter, so that frames come out as FFmpeg converts them.
constexpr int kConverterFlags = SWS_BICUBIC;
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEndOfImage = 0xD9;
}  // namespace

CMjpegDecoder::CMjpegDecoder() {
  if (const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG)) {
    context_ = avcodec_alloc_context3(codec);
    if (context_ != nullptr && avcodec_open2(context_, codec, nullptr) < 0) avcodec_free_context(&context_);
  }
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
}

CMjpegDecoder::~CMjpegDecoder() {
  sws_freeContext(converter_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

bool CMjpegDecoder::decode(const uint8_t* jpeg, size_t size, uint8_t* target, size_t targetBytesPerRow, int width,
                           int height, std::string& error) {
  if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
    error = "no MJPEG decoder";
    return false;
  }
  if (jpeg == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
    error = "empty or oversized MJPEG frame";
    return false;
  }
  if (width <= 0 || height <= 0 || targetBytesPerRow < static_cast<size_t>(width) * 2) {
    error = "bad target size";
    return false;
  }
  // A frame cut off by the driver would decode as a partly grey picture: only whole JPEGs, which
  // end with their end-of-image marker (some drivers pad after it with zeros), are decoded.
  size_t end = size;
  while (end > 0 && jpeg[end - 1] == 0) --end;
  if (end < 2 || jpeg[end - 2] != kMarker || jpeg[end - 1] != kEndOfImage) {
    error = "MJPEG frame cut off";
    return false;
  }
  // libavcodec reads a little past the end of what it is given: the frame is copied into a
  // padded packet rather than handed over from the device's buffer.
  if (av_new_packet(packet_, static_cast<int>(size)) < 0) {
    error = "out of memory";
    return false;
  }
  std::copy(jpeg, jpeg + size, packet_->data);
  int result = avcodec_send_packet(context_, packet_);
  av_packet_unref(packet_);
  if (result >= 0) result = avcodec_receive_frame(context_, frame_);
  if (result < 0) {
    // A frame that failed leaves the decoder ready for the next.
    avcodec_flush_buffers(context_);
    error = "undecodable MJPEG frame";
    return false;
  }
  const bool fits = frame_->width == width && frame_->height == height;
  if (fits) {
    // The decoder's own full-range format goes to the converter as it is, as FFmpeg hands it on.
    converter_ = sws_getCachedContext(converter_, frame_->width, frame_->height,
                                      static_cast<AVPixelFormat>(frame_->format), width, height, AV_PIX_FMT_UYVY422,
                                      kConverterFlags, nullptr, nullptr, nullptr);
  }
  bool converted = false;
  if (fits && converter_ != nullptr) {
    uint8_t* planes[1] = {target};
    const int strides[1] = {static_cast<int>(targetBytesPerRow)};
    converted = sws_scale(converter_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides) == height;
  }
  av_frame_unref(frame_);
  if (!fits) {
    error = "MJPEG frame of another size than the device's";
    return false;
  }
  if (!converted) error = "MJPEG frame not converted";
  return converted;
}

}  // namespace avcapture

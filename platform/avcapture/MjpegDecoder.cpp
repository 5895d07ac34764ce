#include "avcapture/MjpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace avcapture {
namespace {
// FFmpeg's own default filter, so that frames come out as FFmpeg converts them.
constexpr int kConverterFlags = SWS_BICUBIC;
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr size_t kConverterAlignment = 64;
constexpr size_t kConverterTailBytes = 64;
constexpr size_t kPackedBytesPerPixel = 2;
constexpr int64_t kDecoderAlignment = 64;

struct TJpegSize {
  int width;
  int height;
};

// The size in the first frame header (SOF0 to SOF15) of a JPEG, walking its segments from the
// start; nothing when the walk finds none. Markers without a length: SOI, TEM and RST0-7.
std::optional<TJpegSize> frameHeaderSize(const uint8_t* jpeg, size_t size) {
  constexpr uint8_t kStartOfImage = 0xD8, kTem = 0x01, kFirstRestart = 0xD0, kLastRestart = 0xD7;
  constexpr uint8_t kFirstFrameHeader = 0xC0, kLastFrameHeader = 0xCF;
  // Among 0xC0-0xCF, DHT, JPG and DAC are no frame headers.
  constexpr uint8_t kHuffmanTables = 0xC4, kJpgExtension = 0xC8, kArithmeticConditioning = 0xCC;
  constexpr size_t kHeightAt = 5, kWidthAt = 7, kFrameHeaderBytes = 9;
  size_t at = 0;
  while (at + 1 < size) {
    if (jpeg[at] != kMarker) return std::nullopt;
    // Fill bytes may precede a marker.
    while (at + 1 < size && jpeg[at + 1] == kMarker) ++at;
    if (at + 1 >= size) return std::nullopt;
    const uint8_t marker = jpeg[at + 1];
    if (marker == kStartOfImage || marker == kTem || (marker >= kFirstRestart && marker <= kLastRestart)) {
      at += 2;
      continue;
    }
    if (at + 4 > size) return std::nullopt;
    const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    if (marker >= kFirstFrameHeader && marker <= kLastFrameHeader && marker != kHuffmanTables &&
        marker != kJpgExtension && marker != kArithmeticConditioning) {
      if (at + kFrameHeaderBytes > size) return std::nullopt;
      return TJpegSize{(jpeg[at + kWidthAt] << 8) | jpeg[at + kWidthAt + 1],
                       (jpeg[at + kHeightAt] << 8) | jpeg[at + kHeightAt + 1]};
    }
    // Entropy-coded data follows a scan header: no frame header was found before it.
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}
}  // namespace

void CMjpegDecoder::TAvFree::operator()(uint8_t* block) const { av_free(block); }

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
  // A frame is never decoded at another size than the device's: a header may claim any size,
  // and the decoder would allocate for it.
  if (const auto claimed = frameHeaderSize(jpeg, end); claimed && (claimed->width != width || claimed->height != height)) {
    error = "MJPEG frame of another size than the device's";
    return false;
  }
  // What gets past the walk is refused by the decoder beyond the device's size, which it counts
  // in whole aligned rows and columns.
  const auto aligned = [](int side) { return (int64_t{side} + kDecoderAlignment - 1) / kDecoderAlignment * kDecoderAlignment; };
  context_->max_pixels = aligned(width) * aligned(height);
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
  const size_t rowBytes = static_cast<size_t>(width) * kPackedBytesPerPixel;
  const size_t pictureStride = (rowBytes + kConverterAlignment - 1) / kConverterAlignment * kConverterAlignment;
  const size_t pictureBytes = pictureStride * static_cast<size_t>(height) + kConverterTailBytes;
  if (fits && pictureCapacity_ < pictureBytes) {
    picture_.reset(static_cast<uint8_t*>(av_malloc(pictureBytes)));
    pictureCapacity_ = picture_ ? pictureBytes : 0;
  }
  if (fits && converter_ != nullptr && picture_) {
    uint8_t* planes[1] = {picture_.get()};
    const int strides[1] = {static_cast<int>(pictureStride)};
    converted = sws_scale(converter_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides) == height;
    for (int y = 0; converted && y < height; ++y) {
      std::memcpy(target + static_cast<size_t>(y) * targetBytesPerRow, picture_.get() + static_cast<size_t>(y) * pictureStride,
                  rowBytes);
    }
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

#include "bridge_videocodecs/AvVideoDecoder.h"

#include "bridge_videocodecs/PictureLimits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <gsl/narrow>

#include <cstring>

namespace {
// Received frames are decoded one by one: a threaded decoder would hold pictures back.
constexpr int kDecoderThreads = 1;
constexpr int kConverterFlags = SWS_BILINEAR | SWS_ACCURATE_RND;
constexpr size_t kBgraBytes = 4;
// The converter's widest stores: rows start on this boundary and the picture ends with as many
// spare bytes.
constexpr size_t kConverterAlignment = 64;
constexpr size_t kConverterTailBytes = 64;
}  // namespace

void CAvVideoDecoder::TAvFree::operator()(uint8_t* block) const { av_free(block); }

std::unique_ptr<CAvVideoDecoder> CAvVideoDecoder::open(const char* name) {
  std::unique_ptr<CAvVideoDecoder> decoder(new CAvVideoDecoder);
  decoder->codec_ = avcodec_find_decoder_by_name(name);
  decoder->packet_ = av_packet_alloc();
  decoder->frame_ = av_frame_alloc();
  if (decoder->codec_ == nullptr || decoder->packet_ == nullptr || decoder->frame_ == nullptr ||
      !decoder->openContext()) {
    return nullptr;
  }
  return decoder;
}

bool CAvVideoDecoder::openContext() {
  avcodec_free_context(&context_);
  context_ = avcodec_alloc_context3(codec_);
  if (context_ == nullptr) return false;
  context_->thread_count = kDecoderThreads;
  // The callers refuse larger pictures by their headers; the decoder refuses what gets past.
  context_->max_pixels = kMaxPicturePixels;
  return avcodec_open2(context_, codec_, nullptr) == 0;
}

CAvVideoDecoder::~CAvVideoDecoder() {
  sws_freeContext(converter_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

bool CAvVideoDecoder::decode(const uint8_t* data, size_t size) {
  havePicture_ = false;
  if (data == nullptr || size == 0 || (context_ == nullptr && !openContext())) return false;
  av_packet_unref(packet_);
  // The decoders read ahead of a packet's end; the packet's own buffer carries the padding.
  if (av_new_packet(packet_, gsl::narrow<int>(size)) < 0) return false;
  std::memcpy(packet_->data, data, size);
  av_frame_unref(frame_);
  if (avcodec_send_packet(context_, packet_) < 0 || avcodec_receive_frame(context_, frame_) < 0) {
    // A refused frame can leave the decoder unable to take the next key frame: it starts anew.
    openContext();
    return false;
  }
  havePicture_ = frame_->width > 0 && frame_->height > 0;
  return havePicture_;
}

int CAvVideoDecoder::width() const { return havePicture_ ? frame_->width : 0; }

int CAvVideoDecoder::height() const { return havePicture_ ? frame_->height : 0; }

bool CAvVideoDecoder::convertTo(int width, int height, std::byte* pixels, size_t stride) {
  if (!havePicture_ || width > frame_->width || height > frame_->height) return false;
  return convert(width, height, width, height, width, height, pixels, stride);
}

bool CAvVideoDecoder::scaleTo(int scaledWidth, int scaledHeight, int width, int height, std::byte* pixels,
                              size_t stride) {
  if (!havePicture_) return false;
  return convert(frame_->width, frame_->height, scaledWidth, scaledHeight, width, height, pixels, stride);
}

bool CAvVideoDecoder::reservePicture(int width, int height) {
  const size_t rowBytes = static_cast<size_t>(width) * kBgraBytes;
  pictureStride_ = (rowBytes + kConverterAlignment - 1) / kConverterAlignment * kConverterAlignment;
  const size_t bytes = pictureStride_ * static_cast<size_t>(height) + kConverterTailBytes;
  if (bytes <= pictureCapacity_) return true;
  picture_.reset(static_cast<uint8_t*>(av_malloc(bytes)));
  pictureCapacity_ = picture_ ? bytes : 0;
  return picture_ != nullptr;
}

bool CAvVideoDecoder::convert(int sourceWidth, int sourceHeight, int scaledWidth, int scaledHeight, int width,
                              int height, std::byte* pixels, size_t stride) {
  if (!havePicture_ || pixels == nullptr || width <= 0 || height <= 0 || width > scaledWidth ||
      height > scaledHeight || sourceWidth <= 0 || sourceHeight <= 0 ||
      stride < static_cast<size_t>(width) * kBgraBytes) {
    return false;
  }
  converter_ = sws_getCachedContext(converter_, sourceWidth, sourceHeight, static_cast<AVPixelFormat>(frame_->format),
                                    scaledWidth, scaledHeight, AV_PIX_FMT_BGRA, kConverterFlags, nullptr, nullptr,
                                    nullptr);
  if (converter_ == nullptr || !reservePicture(scaledWidth, scaledHeight)) return false;
  uint8_t* planes[] = {picture_.get(), nullptr, nullptr, nullptr};
  const int strides[] = {gsl::narrow<int>(pictureStride_), 0, 0, 0};
  if (sws_scale(converter_, frame_->data, frame_->linesize, 0, sourceHeight, planes, strides) != scaledHeight) {
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(width) * kBgraBytes;
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels + static_cast<size_t>(y) * stride, picture_.get() + static_cast<size_t>(y) * pictureStride_,
                rowBytes);
  }
  return true;
}

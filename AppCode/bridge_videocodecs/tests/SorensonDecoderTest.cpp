// Sorenson Spark frames from FFmpeg's own encoder, decoded by our wrapper.
#include "PictureSupport.h"

#include "bridge_videocodecs/VideoDecompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr int kFineQuantiser = 2;

// FFmpeg encodes a bar picture of each size into one Sorenson Spark message body each.
class CSparkEncoder {
 public:
  CSparkEncoder(int width, int height) : width_(width), height_(height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
    context_ = avcodec_alloc_context3(codec);
    context_->width = width;
    context_->height = height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->time_base = AVRational{1, 15};
    context_->bit_rate = 4000000;
    context_->gop_size = 1;
    context_->flags |= AV_CODEC_FLAG_QSCALE;
    ok_ = avcodec_open2(context_, codec, nullptr) == 0;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~CSparkEncoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }
  bool ok() const { return ok_; }

  // Bars in studio-range luma and chroma, made from the RGB bars the test compares against.
  std::vector<std::byte> encode(const std::vector<std::byte>& rgb, int64_t pts) {
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width_;
    frame_->height = height_;
    av_frame_get_buffer(frame_, 0);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + static_cast<size_t>(y) * picture::rgbStride(width_) + x * 3;
        const double r = p[0], g = p[1], b = p[2];
        frame_->data[0][y * frame_->linesize[0] + x] = static_cast<uint8_t>(0.257 * r + 0.504 * g + 0.098 * b + 16.5);
        if (y % 2 == 0 && x % 2 == 0) {
          frame_->data[1][y / 2 * frame_->linesize[1] + x / 2] = static_cast<uint8_t>(-0.148 * r - 0.291 * g + 0.439 * b + 128.5);
          frame_->data[2][y / 2 * frame_->linesize[2] + x / 2] = static_cast<uint8_t>(0.439 * r - 0.368 * g - 0.071 * b + 128.5);
        }
      }
    }
    frame_->pts = pts;
    frame_->quality = kFineQuantiser * FF_QP2LAMBDA;
    std::vector<std::byte> body{std::byte{0x12}};
    if (avcodec_send_frame(context_, frame_) == 0 && avcodec_receive_packet(context_, packet_) == 0) {
      const auto* data = reinterpret_cast<const std::byte*>(packet_->data);
      body.insert(body.end(), data, data + packet_->size);
      av_packet_unref(packet_);
    }
    av_frame_unref(frame_);
    return body;
  }

 private:
  int width_, height_;
  bool ok_ = false;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

CVideoMessage messageOf(const std::vector<std::byte>& bytes) {
  auto* copy = new std::byte[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), copy);
  return CVideoMessage(0ms, {copy, bytes.size()}, true);
}

// A frame of another size than the last one takes the bitmap to its size.
TEST(SorensonDecompressor, FollowsTheFrameSize) {
  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoSorenson);
  ASSERT_TRUE(decoder);
  int64_t pts = 0;
  for (const auto& [width, height] : {std::pair{320, 240}, std::pair{176, 144}, std::pair{352, 288}}) {
    CSparkEncoder encoder(width, height);
    ASSERT_TRUE(encoder.ok());
    const auto source = picture::colourBars(width, height);
    const auto body = encoder.encode(source, pts++);
    ASSERT_GT(body.size(), 1u);
    ASSERT_TRUE(decoder->decompressVideo(messageOf(body))) << width;
    EXPECT_TRUE(decoder->gotImage());
    EXPECT_EQ(decoder->imageSize(), CSize(width, height));
    // Small pictures of sharp colour edges lose more to 4:2:0 chroma.
    EXPECT_GT(picture::psnr(*decoder->getBitmap(), source, width), 28.0) << width;
  }
}

}  // namespace

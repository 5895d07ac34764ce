// Sorenson Spark frames from FFmpeg's own encoder, decoded by our wrapper.
#include "PictureSupport.h"
#include "RecordedMessages.h"

#include "bridge_videocodecs/AvVideoDecoder.h"
#include "bridge_videocodecs/SorensonFrameHeader.h"
#include "bridge_videocodecs/VideoDecompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <optional>
#include <utility>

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

// Key frames 2 and 3 pixels wide: the recorded ones of a hostile peer and FFmpeg's own.
std::vector<std::vector<std::byte>> narrowKeyFrames() {
  auto frames = recordedMessages("sorenson-2x10-overflow.bin", kVideoSorenson);
  int64_t pts = 0;
  for (const auto& [width, height] : {std::pair{2, 6}, std::pair{2, 17}, std::pair{3, 4}, std::pair{3, 8},
                                      std::pair{3, 9}, std::pair{5, 7}}) {
    CSparkEncoder encoder(width, height);
    if (!encoder.ok()) continue;
    frames.push_back(encoder.encode(picture::colourBars(width, height), pts++));
  }
  return frames;
}

// The colour converter writes whole groups of pixels: pictures 2 or 3 pixels wide once took it
// past the end of the rows it was given. Every row gets its pixels and nothing else is written,
// neither between the rows nor after the last.
TEST(AvVideoDecoder, WritesOnlyThePixelsOfTheRowsItIsGiven) {
  constexpr std::byte kUntouched{0xA5};
  constexpr size_t kGuardBytes = 256;
  const auto frames = narrowKeyFrames();
  ASSERT_GE(frames.size(), 3u);
  for (const auto& body : frames) {
    auto decoder = CAvVideoDecoder::open("flv");
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->decode(reinterpret_cast<const uint8_t*>(body.data()) + 1, body.size() - 1));
    const int width = decoder->width(), height = decoder->height();
    ASSERT_LE(width, 5);
    struct TCase {
      int scaledWidth, scaledHeight, width, height;
      size_t stride;
    };
    const size_t tight = static_cast<size_t>(width) * 4;
    const TCase cases[] = {{0, 0, width, height, tight}, {0, 0, width, height, tight + 4},
                           {width + 1, height - 1, width, height - 1, tight}, {width, height, 1, height, 4}};
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " into " + std::to_string(c.width) + "x" +
                   std::to_string(c.height) + " stride " + std::to_string(c.stride));
      std::vector<std::byte> buffer(c.stride * static_cast<size_t>(c.height) + kGuardBytes, kUntouched);
      const bool done = c.scaledWidth == 0 ? decoder->convertTo(c.width, c.height, buffer.data(), c.stride)
                                           : decoder->scaleTo(c.scaledWidth, c.scaledHeight, c.width, c.height,
                                                              buffer.data(), c.stride);
      ASSERT_TRUE(done);
      for (size_t at = 0; at < buffer.size(); ++at) {
        const bool pixel = at / c.stride < static_cast<size_t>(c.height) && at % c.stride < static_cast<size_t>(c.width) * 4;
        if (!pixel) ASSERT_EQ(buffer[at], kUntouched) << "byte " << at << " of " << c.stride * c.height;
      }
    }
  }
}

// The narrow pictures of a hostile peer decode to their own size.
TEST(SorensonDecompressor, DecodesNarrowPictures) {
  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoSorenson);
  ASSERT_TRUE(decoder);
  for (const auto& body : recordedMessages("sorenson-2x10-overflow.bin", kVideoSorenson)) {
    ASSERT_TRUE(decoder->decompressVideo(messageOf(body)));
    EXPECT_EQ(decoder->imageSize(), CSize(2, 10));
  }
  for (const auto& body : recordedMessages("sorenson-heap-corruption.bin", kVideoSorenson)) {
    if (decoder->decompressVideo(messageOf(body))) EXPECT_GT(decoder->imageSize().cx, 0);
  }
}

// A picture header: start code, version, temporal reference, size format and, for formats 0
// and 1, the size in fields of 8 or 16 bits.
std::vector<uint8_t> pictureHeader(uint32_t format, uint32_t width = 0, uint32_t height = 0) {
  std::vector<bool> bits;
  const auto put = [&](uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
  };
  put(1, 17);
  put(1, 5);
  put(0, 8);
  put(format, 3);
  if (format <= 1) {
    put(width, format == 0 ? 8 : 16);
    put(height, format == 0 ? 8 : 16);
  }
  std::vector<uint8_t> bytes((bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); ++i) bytes[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
  return bytes;
}

TEST(SorensonFrameHeader, ReadsTheAnnouncedSize) {
  struct TCase {
    std::vector<uint8_t> header;
    std::optional<std::pair<int, int>> size;
  };
  auto cut = pictureHeader(1, 23050, 9019);
  cut.pop_back();
  auto noStartCode = pictureHeader(0, 2, 10);
  noStartCode[2] = 0;
  const TCase cases[] = {{pictureHeader(0, 2, 10), std::pair{2, 10}},       {pictureHeader(1, 23050, 9019), std::pair{23050, 9019}},
                         {pictureHeader(2), std::pair{352, 288}},           {pictureHeader(6), std::pair{160, 120}},
                         {pictureHeader(7), std::nullopt},                  {cut, std::nullopt},
                         {noStartCode, std::nullopt},                       {{}, std::nullopt}};
  for (const TCase& c : cases) {
    const auto got = sorensonPictureSize(c.header.data(), c.header.size());
    ASSERT_EQ(got.has_value(), c.size.has_value()) << c.header.size();
    if (got) EXPECT_EQ(std::pair(got->width, got->height), *c.size);
  }
  const auto recorded = recordedMessages("sorenson-huge-picture-timeout.bin", kVideoSorenson);
  ASSERT_EQ(recorded.size(), 1u);
  const auto huge = sorensonPictureSize(reinterpret_cast<const uint8_t*>(recorded[0].data()) + 1, recorded[0].size() - 1);
  ASSERT_TRUE(huge);
  EXPECT_EQ(std::pair(huge->width, huge->height), std::pair(23050, 9019));
}

// A hostile peer's 1.4 KB message claims a picture of 23050 x 9019 pixels, which the decoder
// once concealed block by block for seconds. It and other pictures larger than the client
// shows are refused by their headers before decoding, and good frames decode after them.
TEST(SorensonDecompressor, RefusesPicturesLargerThanTheClientShows) {
  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoSorenson);
  ASSERT_TRUE(decoder);
  auto hostile = recordedMessages("sorenson-huge-picture-timeout.bin", kVideoSorenson);
  ASSERT_FALSE(hostile.empty());
  for (const auto& [width, height] : {std::pair{4097, 16}, std::pair{16, 4097}, std::pair{4096, 2305}, std::pair{65535, 65535}}) {
    std::vector<std::byte> body{std::byte{0x12}};
    for (uint8_t b : pictureHeader(1, static_cast<uint32_t>(width), static_cast<uint32_t>(height))) body.push_back(std::byte{b});
    body.resize(body.size() + 64, std::byte{0x55});
    hostile.push_back(body);
  }
  for (const auto& body : hostile) {
    EXPECT_FALSE(decoder->decompressVideo(messageOf(body))) << body.size();
    EXPECT_FALSE(decoder->gotImage());
  }
  CSparkEncoder encoder(320, 240);
  ASSERT_TRUE(encoder.ok());
  const auto source = picture::colourBars(320, 240);
  ASSERT_TRUE(decoder->decompressVideo(messageOf(encoder.encode(source, 0))));
  EXPECT_EQ(decoder->imageSize(), CSize(320, 240));
  EXPECT_GT(picture::psnr(*decoder->getBitmap(), source, 320), 28.0);
}

}  // namespace

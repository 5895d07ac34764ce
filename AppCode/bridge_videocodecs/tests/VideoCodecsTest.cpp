#include "PictureSupport.h"
#include "RecordingConsumer.h"

#include "bridge_videocodecs/VP6Encoder.h"
#include "bridge_videocodecs/VideoDecompressor.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

CVideoMessage messageOf(const std::vector<std::byte>& bytes) {
  auto* copy = new std::byte[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), copy);
  return CVideoMessage(0ms, {copy, bytes.size()}, true);
}

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(std::byte{static_cast<uint8_t>(v)});
  return out;
}

// VP6 key frames of our encoder: whole message bodies (header, adjustment, frame).
std::vector<std::vector<std::byte>> vp6Frames(int width, int height, int count, int shift = 0) {
  CRecordingConsumer consumer;
  CVP6Encoder encoder;
  NsQuenth::TVideoEncoderSettings settings;
  settings.frameSize = CSize(width, height);
  encoder.init(&settings, &consumer);
  for (int i = 0; i < count; ++i) {
    auto frame = picture::colourBars(width, height, shift + i * 2);
    encoder.compressFrame({frame.data(), frame.size()}, settings.frameSize, 24, std::chrono::milliseconds(i));
  }
  std::vector<std::vector<std::byte>> out;
  for (auto& d : consumer.delivered) out.push_back(d.payload);
  return out;
}

TEST(VideoDecompressorFactory, GivesADecoderForSorensonAndVP6Only) {
  struct {
    TVideoCodec codec;
    bool made;
  } const cases[] = {{kVideoNone, false}, {kVideoCodecId1, false}, {kVideoSorenson, true}, {kVideoCodecId3, false},
                     {kVideoVp6, true},   {kVideoVp6Alpha, true},  {kVideoAvc, false},     {kVideoVp8, false},
                     {kVideoVp8AsVp6, false}};
  for (const auto& c : cases) {
    auto decoder = IVideoDecompressor::createVideoDeCompressor(c.codec);
    ASSERT_EQ(decoder != nullptr, c.made) << c.codec;
    if (!decoder) continue;
    EXPECT_TRUE(decoder->supportsCodec(c.codec));
    EXPECT_FALSE(decoder->gotImage());
    EXPECT_EQ(decoder->imageSize(), CSize(640, 480));
    EXPECT_EQ(decoder->getBitmap()->bitsPerPixel(), 32);
  }
}

// The adjustment byte crops pixels off the right (high four bits) and the bottom (low four).
TEST(VP6Decompressor, CropsByTheAdjustmentByte) {
  auto frames = vp6Frames(640, 480, 1);
  ASSERT_EQ(frames.size(), 1u);
  const std::pair<int, CSize> cases[] = {{0x00, CSize(640, 480)}, {0x21, CSize(638, 479)}, {0xFF, CSize(625, 465)}};
  for (const auto& [adjustment, size] : cases) {
    auto message = frames[0];
    message[1] = std::byte{static_cast<uint8_t>(adjustment)};
    auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
    ASSERT_TRUE(decoder->decompressVideo(messageOf(message)));
    EXPECT_EQ(decoder->imageSize(), size) << adjustment;
    const auto source = picture::colourBars(640, 480);
    EXPECT_GT(picture::psnr(*decoder->getBitmap(), source, 640), 30.0);
  }
}

// VP6 with alpha: after the adjustment byte, the 24-bit length of the colour frame, the colour
// frame and the alpha frame. The colour comes from the first, the alpha from the second.
TEST(VP6Decompressor, DecodesTheAlphaCodecThroughItsOffset) {
  auto colour = vp6Frames(64, 48, 1);
  // A grey picture makes an even alpha plane.
  CRecordingConsumer consumer;
  CVP6Encoder encoder;
  NsQuenth::TVideoEncoderSettings settings;
  settings.frameSize = CSize(64, 48);
  encoder.init(&settings, &consumer);
  std::vector<std::byte> grey(picture::rgbStride(64) * 48, std::byte{128});
  encoder.compressFrame({grey.data(), grey.size()}, settings.frameSize, 24, 0ms);
  ASSERT_EQ(colour.size(), 1u);
  ASSERT_EQ(consumer.delivered.size(), 1u);
  const std::vector<std::byte>& colourFrame = colour[0];
  const std::vector<std::byte>& alphaFrame = consumer.delivered[0].payload;
  const size_t colourLength = colourFrame.size() - 2;
  std::vector<std::byte> message = bytesOf({0x15, 0x00, static_cast<int>(colourLength >> 16),
                                            static_cast<int>((colourLength >> 8) & 0xFF),
                                            static_cast<int>(colourLength & 0xFF)});
  message.insert(message.end(), colourFrame.begin() + 2, colourFrame.end());
  message.insert(message.end(), alphaFrame.begin() + 2, alphaFrame.end());

  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6Alpha);
  ASSERT_TRUE(decoder->decompressVideo(messageOf(message)));
  EXPECT_EQ(decoder->imageSize(), CSize(64, 48));
  EXPECT_GT(picture::psnr(*decoder->getBitmap(), picture::colourBars(64, 48), 64), 22.0) << "a small picture of sharp colour edges";
  const std::byte* p = decoder->getBitmap()->rawBuffer().first;
  EXPECT_NEAR(std::to_integer<int>(p[3]), 128, 16) << "alpha of the first pixel";

  // The same body read as plain VP6 is not a picture of the alpha stream.
  message[0] = std::byte{0x14};
  auto plain = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
  plain->decompressVideo(messageOf(message));
  EXPECT_FALSE(plain->gotImage() && picture::psnr(*plain->getBitmap(), picture::colourBars(64, 48), 64) > 28.0);
}

// Broken or hostile bodies give false and no picture, and the decoder goes on with good ones.
TEST(VideoDecompressors, RefuseBrokenMessagesAndRecover) {
  auto good = vp6Frames(160, 120, 1);
  std::vector<std::byte> truncated(good[0].begin(), good[0].begin() + 12);
  std::vector<std::byte> cropTooLarge = good[0];
  cropTooLarge[1] = std::byte{0xFF};
  const std::vector<std::byte> vp6Cases[] = {
      bytesOf({0x14}), bytesOf({0x14, 0x00}), bytesOf({0x14, 0x00, 0x00}), bytesOf({0x14, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
      truncated, bytesOf({0x24, 0x00, 0x12, 0x34}), bytesOf({0x12, 0x00, 0x00})};
  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
  for (const auto& body : vp6Cases) {
    EXPECT_FALSE(decoder->decompressVideo(messageOf(body))) << body.size();
    EXPECT_FALSE(decoder->gotImage());
  }
  EXPECT_TRUE(decoder->decompressVideo(messageOf(good[0])));
  EXPECT_TRUE(decoder->gotImage());

  auto alpha = IVideoDecompressor::createVideoDeCompressor(kVideoVp6Alpha);
  for (const auto& body : {bytesOf({0x15, 0x00}), bytesOf({0x15, 0x00, 0x00, 0x00, 0x10, 0x01}),
                           bytesOf({0x15, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00})}) {
    EXPECT_FALSE(alpha->decompressVideo(messageOf(body)));
  }
  auto sorenson = IVideoDecompressor::createVideoDeCompressor(kVideoSorenson);
  for (const auto& body : {bytesOf({0x12}), bytesOf({0x12, 0x00, 0x00, 0x84}), bytesOf({0x12, 0xFF, 0xFF, 0xFF, 0xFF})}) {
    EXPECT_FALSE(sorenson->decompressVideo(messageOf(body)));
    EXPECT_FALSE(sorenson->gotImage());
  }
}

// Writes a claimed size in macroblocks into both the coded and the shown size of the key frame
// that starts at `frame` of `body`.
void claimMacroblocks(std::vector<std::byte>& body, size_t frame, int rows, int columns) {
  const auto first = std::to_integer<uint8_t>(body[frame]);
  const auto second = std::to_integer<uint8_t>(body[frame + 1]);
  const size_t at = frame + ((first & 0x01) != 0 || (second & 0x06) == 0 ? 2 : 0);
  body[at + 2] = body[at + 4] = std::byte{static_cast<uint8_t>(rows)};
  body[at + 3] = body[at + 5] = std::byte{static_cast<uint8_t>(columns)};
}

// Key frames that claim a picture larger than the client shows (4096 pixels a side, 4096 x 2304
// in all) are refused before decoding, in either codec and in either frame of the alpha codec;
// the thinnest and longest pictures the encoder makes still decode.
TEST(VP6Decompressor, RefusesKeyFramesLargerThanTheClientShows) {
  const auto good = vp6Frames(64, 48, 1);
  ASSERT_EQ(good.size(), 1u);
  for (const auto& [rows, columns] : {std::pair{255, 255}, std::pair{145, 256 - 1}, std::pair{255, 145}}) {
    auto body = good[0];
    claimMacroblocks(body, 2, rows, columns);
    auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
    EXPECT_FALSE(decoder->decompressVideo(messageOf(body))) << rows << "x" << columns;
    EXPECT_FALSE(decoder->gotImage());
  }
  // VP6 with alpha: a colour frame, then an alpha frame, each of which may claim the size.
  const size_t colourLength = good[0].size() - 2;
  std::vector<std::byte> alpha = bytesOf({0x15, 0x00, static_cast<int>(colourLength >> 16),
                                          static_cast<int>((colourLength >> 8) & 0xFF), static_cast<int>(colourLength & 0xFF)});
  alpha.insert(alpha.end(), good[0].begin() + 2, good[0].end());
  alpha.insert(alpha.end(), good[0].begin() + 2, good[0].end());
  for (const size_t frame : {size_t{5}, 5 + colourLength}) {
    auto body = alpha;
    claimMacroblocks(body, frame, 255, 255);
    auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6Alpha);
    EXPECT_FALSE(decoder->decompressVideo(messageOf(body))) << frame;
  }
  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6Alpha);
  EXPECT_TRUE(decoder->decompressVideo(messageOf(alpha)));
  // A real key frame just above the limit, which the decoder would take.
  const auto large = vp6Frames(4080, 2320, 1);
  ASSERT_EQ(large.size(), 1u);
  auto refusing = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
  EXPECT_FALSE(refusing->decompressVideo(messageOf(large[0])));
  for (const auto& [width, height] : {std::pair{4080, 2}, std::pair{2, 2300}}) {
    const auto thin = vp6Frames(width, height, 1);
    ASSERT_EQ(thin.size(), 1u) << width;
    auto plain = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
    EXPECT_TRUE(plain->decompressVideo(messageOf(thin[0]))) << width;
  }
}

}  // namespace

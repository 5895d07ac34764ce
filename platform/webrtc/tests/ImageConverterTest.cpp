#include "webrtc/ImageConverter.h"

#include "avcapture/TestPattern.h"
#include "avcapture/testing/PatternReader.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

std::vector<std::uint8_t> patternBgra(std::uint32_t frame) {
  std::vector<std::uint8_t> packed422(static_cast<std::size_t>(kWidth) * 2 * kHeight);
  avcapture::TTestPattern::draw(packed422.data(), kWidth * 2, kWidth, kHeight, frame);
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kWidth) * 4 * kHeight);
  libyuv::UYVYToARGB(packed422.data(), kWidth * 2, bgra.data(), kWidth * 4, kWidth, kHeight);
  return bgra;
}

std::optional<std::uint32_t> counterOf(const webrtc::VideoBuffer& i420) {
  const int cw = (i420.width + 1) / 2;
  const std::uint8_t* y = i420.data->data();
  const std::uint8_t* u = y + i420.width * i420.height;
  const std::uint8_t* v = u + cw * ((i420.height + 1) / 2);
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(i420.width) * 4 * i420.height);
  libyuv::I420ToARGB(y, i420.width, u, cw, v, cw, bgra.data(), i420.width * 4, i420.width, i420.height);
  return avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(bgra.data()), i420.width * 4, i420.width);
}

TEST(ImageConverterTest, CameraAndScreenFramesAreEachReadInTheirOwnLayout) {
  auto bgra = patternBgra(1234);
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(kWidth) * 3 * kHeight);
  libyuv::ARGBToRGB24(bgra.data(), kWidth * 4, bgr.data(), kWidth * 3, kWidth, kHeight);
  std::vector<std::uint8_t> rgba(bgra.size());
  libyuv::ARGBToABGR(bgra.data(), kWidth * 4, rgba.data(), kWidth * 4, kWidth, kHeight);
  const webrtc::VideoBuffer camera{kWidth, kHeight, kWidth * 3, webrtc::PixelFormat::kBgr24,
                                   std::make_shared<const std::vector<std::uint8_t>>(bgr)};
  const webrtc::VideoBuffer screen{kWidth, kHeight, kWidth * 4, webrtc::PixelFormat::kRgba,
                                   std::make_shared<const std::vector<std::uint8_t>>(rgba)};
  for (const auto& packed : {camera, screen}) {
    auto i420 = webrtc::ImageConverter::toI420(packed);
    ASSERT_TRUE(i420.data);
    EXPECT_EQ(counterOf(i420), 1234u);
  }
}

}  // namespace

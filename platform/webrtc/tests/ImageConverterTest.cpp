#include "webrtc/ImageConverter.h"

#include "avcapture/testing/PatternReader.h"
#include "webrtc/testing/TestPictures.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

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
  const auto bgr = webrtc::testing::patternPicture(kWidth, kHeight, 1234, webrtc::PixelFormat::kBgr24);
  const auto rgba = webrtc::testing::patternPicture(kWidth, kHeight, 1234, webrtc::PixelFormat::kRgba);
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

#include "webrtc/testing/TestPictures.h"

#include "avcapture/TestPattern.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

namespace webrtc::testing {

std::vector<std::uint8_t> patternPicture(int width, int height, std::uint32_t frame, PixelFormat format) {
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> packed(pixels * 2);  // the pattern's 4:2:2 (Cb, Y, Cr, Y)
  avcapture::TTestPattern::draw(packed.data(), static_cast<std::size_t>(width) * 2, width, height, frame);
  std::vector<std::uint8_t> bgra(pixels * 4);
  libyuv::UYVYToARGB(packed.data(), width * 2, bgra.data(), width * 4, width, height);
  if (format == PixelFormat::kBgr24) {
    std::vector<std::uint8_t> bgr(pixels * 3);
    libyuv::ARGBToRGB24(bgra.data(), width * 4, bgr.data(), width * 3, width, height);
    return bgr;
  }
  std::vector<std::uint8_t> rgba(pixels * 4);
  libyuv::ARGBToABGR(bgra.data(), width * 4, rgba.data(), width * 4, width, height);
  return rgba;
}

}  // namespace webrtc::testing

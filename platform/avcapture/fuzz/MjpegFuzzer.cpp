// Any bytes as a camera's MJPEG frame of 64 x 32: decoded or refused, never read past.
#include "avcapture/MjpegDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static avcapture::CMjpegDecoder decoder;
  constexpr int kWidth = 64;
  constexpr int kHeight = 32;
  std::vector<uint8_t> target(static_cast<size_t>(kWidth) * 2 * kHeight);
  std::string error;
  decoder.decode(data, size, target.data(), static_cast<size_t>(kWidth) * 2, kWidth, kHeight, error);
  return 0;
}

#include "avcapture/PackedFormats.h"

namespace avcapture {

void yuyvToUyvy(const uint8_t* source, size_t sourceBytesPerRow, uint8_t* target, size_t targetBytesPerRow, int width,
                int height) {
  constexpr int kBytesPerMacropixel = 4;
  const int macropixels = width / 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = source + static_cast<size_t>(y) * sourceBytesPerRow;
    uint8_t* out = target + static_cast<size_t>(y) * targetBytesPerRow;
    for (int m = 0; m < macropixels; ++m, in += kBytesPerMacropixel, out += kBytesPerMacropixel) {
      out[0] = in[1];
      out[1] = in[0];
      out[2] = in[3];
      out[3] = in[2];
    }
  }
}

}  // namespace avcapture

// Server images of any layout and window-manager texts of any bytes.
#include "desktop/XPixels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
constexpr size_t kHeader = 12;
constexpr int kMaxSide = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)desktop::sanitizeUtf8(text);
  (void)desktop::latin1ToUtf8(text);
  if (size < kHeader) return 0;
  desktop::TXImageLayout layout;
  layout.width = data[0] % kMaxSide;
  layout.height = data[1] % kMaxSide;
  layout.stride = static_cast<size_t>(data[2]) * 4 + data[3] % 4;
  layout.bitsPerPixel = data[4] % 2 ? 24 : 32;
  std::memcpy(&layout.redMask, data + 5, 2);
  layout.greenMask = static_cast<uint32_t>(data[7]) << 8;
  layout.blueMask = data[8];
  layout.lsbFirst = data[9] & 1;
  layout.hasAlpha = data[9] & 2;
  desktop::RgbaImage out(data[10] % kMaxSide, data[11] % kMaxSide);
  desktop::convertXImage(data + kHeader, size - kHeader, layout, out, static_cast<int8_t>(data[10]),
                         static_cast<int8_t>(data[11]));
  return 0;
}

// Conversions of what an X server hands over: image rows in the server's pixel format to R, G,
// B, A, and window-manager texts to UTF-8. Every input is bounds-checked against its stated size.
#pragma once

#include "desktop/DesktopTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The layout of one server image: `stride` bytes per row, `bitsPerPixel` 32 (or 24) with the
// colour masks of its visual, least significant byte first when `lsbFirst`.
struct TXImageLayout {
  int width = 0;
  int height = 0;
  size_t stride = 0;
  int bitsPerPixel = 32;
  uint32_t redMask = 0xFF0000;
  uint32_t greenMask = 0xFF00;
  uint32_t blueMask = 0xFF;
  bool lsbFirst = true;
  // Visuals of depth 32 carry alpha in the remaining bits; others are opaque.
  bool hasAlpha = false;
};

// Copies the image into `out` at (x, y), clipped to `out`; false (nothing copied) when the layout
// is not one this converts or the data is shorter than height x stride.
bool convertXImage(const uint8_t* data, size_t size, const TXImageLayout& layout, RgbaImage& out, int x, int y);

// Appends one character as UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t c);
// Latin-1 text (WM_NAME, WM_CLASS) as UTF-8.
std::string latin1ToUtf8(std::string_view text);
// UTF-8 text as it is when valid; otherwise every invalid sequence becomes U+FFFD.
std::string sanitizeUtf8(std::string_view text);

}  // namespace desktop

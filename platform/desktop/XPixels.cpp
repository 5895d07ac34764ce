#include "desktop/XPixels.h"

#include <algorithm>
#include <bit>

namespace desktop {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int shiftOf(uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const uint32_t value = (pixel & mask) >> shiftOf(mask);
  const int bits = std::popcount(mask);
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  // Widen a narrow channel to the full range.
  return static_cast<uint8_t>(value * 255u / ((1u << bits) - 1u));
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool convertXImage(const uint8_t* data, size_t size, const TXImageLayout& layout, RgbaImage& out, int x, int y) {
  const size_t bytesPerPixel = static_cast<size_t>(layout.bitsPerPixel) / 8;
  if ((layout.bitsPerPixel != 32 && layout.bitsPerPixel != 24) || layout.width < 0 || layout.height < 0 || !data) {
    return false;
  }
  if (layout.stride < static_cast<size_t>(layout.width) * bytesPerPixel) return false;
  if (layout.width == 0 || layout.height == 0) return true;
  if (size / layout.stride < static_cast<size_t>(layout.height)) return false;
  const uint32_t colourMask = layout.redMask | layout.greenMask | layout.blueMask;
  const uint32_t alphaMask = layout.bitsPerPixel == 32 && layout.hasAlpha ? ~colourMask : 0;
  const bool fastPath = layout.bitsPerPixel == 32 && layout.lsbFirst && layout.redMask == 0xFF0000 &&
                        layout.greenMask == 0xFF00 && layout.blueMask == 0xFF && !layout.hasAlpha;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(out.width, x + layout.width), y1 = std::min(out.height, y + layout.height);
  // Nothing of the image lies on `out` (which may hold no pixels at all): no row is addressed.
  if (x0 >= x1 || y0 >= y1) return true;
  for (int oy = y0; oy < y1; ++oy) {
    const uint8_t* src = data + static_cast<size_t>(oy - y) * layout.stride;
    uint8_t* dst = out.row(oy) + static_cast<size_t>(x0) * 4;
    if (fastPath) {
      for (int ox = x0; ox < x1; ++ox, dst += 4) {
        const uint8_t* p = src + static_cast<size_t>(ox - x) * 4;
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
        dst[3] = 0xFF;
      }
      continue;
    }
    for (int ox = x0; ox < x1; ++ox, dst += 4) {
      const uint8_t* p = src + static_cast<size_t>(ox - x) * bytesPerPixel;
      uint32_t pixel = 0;
      for (size_t b = 0; b < bytesPerPixel; ++b) {
        const size_t shift = layout.lsbFirst ? b : bytesPerPixel - 1 - b;
        pixel |= static_cast<uint32_t>(p[b]) << (8 * shift);
      }
      dst[0] = channel(pixel, layout.redMask);
      dst[1] = channel(pixel, layout.greenMask);
      dst[2] = channel(pixel, layout.blueMask);
      dst[3] = alphaMask ? channel(pixel, alphaMask) : 0xFF;
    }
  }
  return true;
}

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t c = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07, least = 0x10000;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        c = (c << 6) | (next & 0x3F);
      }
    }
    if (valid && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (!valid) {
      out += kReplacement;
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace desktop

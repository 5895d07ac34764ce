#include "src/script_string.h"

#include <cstdint>

namespace cef_internal {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;

struct Sequence {
  int extra;
  char32_t bits;
  char32_t min;
};

// The lead byte's length and payload; extra < 0 for a byte that cannot start a sequence.
Sequence Lead(unsigned char b) {
  if (b < 0x80) return {0, b, 0};
  if ((b & 0xE0) == 0xC0) return {1, static_cast<char32_t>(b & 0x1F), 0x80};
  if ((b & 0xF0) == 0xE0) return {2, static_cast<char32_t>(b & 0x0F), 0x800};
  if ((b & 0xF8) == 0xF0) return {3, static_cast<char32_t>(b & 0x07), kFirstSupplementary};
  return {-1, 0, 0};
}

}  // namespace

std::string Utf16ToScript(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string ScriptToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Sequence lead = Lead(static_cast<unsigned char>(bytes[i++]));
    if (lead.extra < 0) {
      out.push_back(kReplacement);
      continue;
    }
    char32_t cp = lead.bits;
    bool ok = true;
    for (int k = 0; k < lead.extra; ++k) {
      if (i >= bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(bytes[i++]) & 0x3F);
    }
    if (!ok || cp < lead.min || cp > kLastCodePoint) {
      out.push_back(kReplacement);
    } else if (cp < kFirstSupplementary) {
      out.push_back(static_cast<char16_t>(cp));  // surrogates stay the code units they are
    } else {
      cp -= kFirstSupplementary;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return out;
}

}  // namespace cef_internal

#include "include/internal/cef_string.h"

#include <cstdint>

namespace cef_internal {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Reads one code point of UTF-8 at s[i], moving i past it. Each ill-formed sequence (overlong,
// surrogate, past U+10FFFF, truncated) gives one replacement and skips its maximal bad prefix.
char32_t NextUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return kReplacement;
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  if (cp < min || cp > 0x10FFFF || IsSurrogate(cp)) return kReplacement;
  return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp > 0x10FFFF || IsSurrogate(cp)) cp = kReplacement;
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Reads one code point of UTF-16; a lone surrogate gives a replacement.
char32_t NextUtf16(std::u16string_view s, std::size_t& i) {
  const char16_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      const char16_t low = s[i++];
      return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacement;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) return kReplacement;
  return c;
}


}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || IsSurrogate(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) AppendUtf16(out, NextUtf8(utf8, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size();) AppendUtf8(out, NextUtf16(utf16, i));
  return out;
}

std::u16string WideToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    if constexpr (sizeof(wchar_t) == 2) {
      out.push_back(static_cast<char16_t>(w));
    } else {
      AppendUtf16(out, static_cast<char32_t>(static_cast<uint32_t>(w)));
    }
  }
  return out;
}

std::wstring Utf16ToWide(std::u16string_view utf16) {
  std::wstring out;
  out.reserve(utf16.size());
  if constexpr (sizeof(wchar_t) == 2) {
    for (char16_t c : utf16) out.push_back(static_cast<wchar_t>(c));
  } else {
    for (std::size_t i = 0; i < utf16.size();) out.push_back(static_cast<wchar_t>(NextUtf16(utf16, i)));
  }
  return out;
}

}  // namespace cef_internal

CefString::CefString(const char* utf8) : str_(utf8 ? cef_internal::Utf8ToUtf16(utf8) : std::u16string()) {}
CefString::CefString(const std::string& utf8) : str_(cef_internal::Utf8ToUtf16(utf8)) {}
CefString::CefString(const wchar_t* wide) : str_(wide ? cef_internal::WideToUtf16(wide) : std::u16string()) {}
CefString::CefString(const std::wstring& wide) : str_(cef_internal::WideToUtf16(wide)) {}
CefString::CefString(const char16_t* utf16) : str_(utf16 ? std::u16string(utf16) : std::u16string()) {}
CefString::CefString(const std::u16string& utf16) : str_(utf16) {}
CefString::CefString(std::u16string&& utf16) noexcept : str_(std::move(utf16)) {}

std::string CefString::ToString() const { return cef_internal::Utf16ToUtf8(str_); }
std::wstring CefString::ToWString() const { return cef_internal::Utf16ToWide(str_); }

bool CefString::FromString(const std::string& utf8) {
  str_ = cef_internal::Utf8ToUtf16(utf8);
  return true;
}
bool CefString::FromWString(const std::wstring& wide) {
  str_ = cef_internal::WideToUtf16(wide);
  return true;
}
bool CefString::FromString16(const std::u16string& utf16) {
  str_ = utf16;
  return true;
}

// The engine's string: UTF-16 text, converted at the boundary from and to UTF-8 (std::string)
// and wide text (std::wstring). Ill-formed input is converted with U+FFFD in place of each bad
// sequence, never read past its end.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

class CefString {
 public:
  CefString() = default;
  CefString(const char* utf8);
  CefString(const std::string& utf8);
  CefString(const wchar_t* wide);
  CefString(const std::wstring& wide);
  CefString(const char16_t* utf16);
  CefString(const std::u16string& utf16);
  CefString(std::u16string&& utf16) noexcept;

  std::string ToString() const;
  std::wstring ToWString() const;
  const std::u16string& ToString16() const { return str_; }

  operator std::string() const { return ToString(); }
  operator std::wstring() const { return ToWString(); }
  operator std::u16string() const { return str_; }

  bool FromString(const std::string& utf8);
  bool FromWString(const std::wstring& wide);
  bool FromString16(const std::u16string& utf16);

  bool empty() const noexcept { return str_.empty(); }
  std::size_t length() const noexcept { return str_.size(); }
  std::size_t size() const noexcept { return str_.size(); }
  const char16_t* c_str() const noexcept { return str_.c_str(); }
  void clear() noexcept { str_.clear(); }
  int compare(const CefString& other) const noexcept { return str_.compare(other.str_); }

  friend bool operator==(const CefString& a, const CefString& b) noexcept { return a.str_ == b.str_; }
  friend std::strong_ordering operator<=>(const CefString& a, const CefString& b) noexcept {
    return a.str_ <=> b.str_;
  }

 private:
  std::u16string str_;
};

namespace cef_internal {
// Conversions shared by the layer. They replace ill-formed sequences with U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);
// Appends one code point; a surrogate or a value past U+10FFFF gives U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);
}  // namespace cef_internal

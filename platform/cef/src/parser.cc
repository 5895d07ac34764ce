#include "include/cef_parser.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the rules allow the byte to be unescaped. Control characters stay escaped always, as
// unescaping them could change what a URL means.
bool MayUnescape(unsigned char b, int rules) {
  if (rules == UU_NONE) return false;
  if (b < 0x20 || b == 0x7F) return false;
  if (b == ' ') return (rules & UU_SPACES) != 0;
  if (b == '/' || b == '\\') return (rules & UU_PATH_SEPARATORS) != 0;
  static constexpr std::string_view kSpecial = "#$%&+,:;=?@[]^`{|}";
  if (kSpecial.find(static_cast<char>(b)) != std::string_view::npos) {
    return (rules & UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS) != 0;
  }
  return true;
}

bool IsValidUtf8(const std::string& bytes) {
  const std::u16string round = cef_internal::Utf8ToUtf16(bytes);
  return cef_internal::Utf16ToUtf8(round) == bytes;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char16_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

CefString CefURIDecode(const CefString& text, bool convert_to_utf8, cef_uri_unescape_rule_t unescape_rule) {
  const std::u16string& in = text.ToString16();
  const int rules = static_cast<int>(unescape_rule);
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const char16_t c = in[i];
    if (c == '+' && (rules & UU_REPLACE_PLUS_WITH_SPACE)) {
      out.push_back(u' ');
      ++i;
      continue;
    }
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // A run of escapes: take the bytes that may be unescaped, keep the others escaped.
    std::string run_bytes;
    std::u16string run_text;
    std::size_t j = i;
    while (j + 2 < in.size() && in[j] == '%' && HexValue(in[j + 1]) >= 0 && HexValue(in[j + 2]) >= 0) {
      const auto b = static_cast<unsigned char>(HexValue(in[j + 1]) * 16 + HexValue(in[j + 2]));
      if (!MayUnescape(b, rules)) break;
      run_bytes.push_back(static_cast<char>(b));
      run_text.append(in, j, 3);
      j += 3;
    }
    if (run_bytes.empty()) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (convert_to_utf8) {
      if (IsValidUtf8(run_bytes)) {
        out += cef_internal::Utf8ToUtf16(run_bytes);
      } else {
        out += run_text;
      }
    } else {
      for (char b : run_bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(b)));
    }
    i = j;
  }
  return CefString(std::move(out));
}

CefString CefBase64Encode(const void* data, std::size_t data_size) {
  if (!data || data_size == 0) return CefString();
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((data_size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data_size; i += 3) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = data_size - i; rest != 0) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data) {
  const std::u16string& in = data.ToString16();
  if (in.empty() || in.size() % 4 != 0) return nullptr;
  std::vector<unsigned char> out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    std::array<int, 4> v{};
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char16_t c = in[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad != 0) return nullptr;  // data after padding
      v[k] = Base64Value(c);
      if (v[k] < 0) return nullptr;
    }
    const uint32_t bits = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out.push_back(static_cast<unsigned char>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(bits >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(bits));
  }
  return CefBinaryValue::Create(out.data(), out.size());
}

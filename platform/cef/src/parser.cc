#include "include/cef_parser.h"

#include <openssl/evp.h>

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

// OpenSSL counts in int: larger texts are refused.
constexpr std::size_t kMaxBase64Input = 0x3FFFFFFF;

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
  if (!data || data_size == 0 || data_size > kMaxBase64Input) return CefString();
  std::string out((data_size + 2) / 3 * 4 + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      static_cast<const unsigned char*>(data), static_cast<int>(data_size));
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data) {
  // Checked here, decoded by OpenSSL: whole groups of the alphabet, "=" only as the last one or
  // two characters.
  const std::u16string& in = data.ToString16();
  if (in.empty() || in.size() % 4 != 0 || in.size() > kMaxBase64Input) return nullptr;
  std::string text;
  text.reserve(in.size());
  std::size_t pad = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    if (c == '=' && i + 2 >= in.size()) {
      ++pad;
    } else if (pad != 0 || Base64Value(c) < 0) {
      return nullptr;  // outside the alphabet, or data after padding
    }
    text.push_back(static_cast<char>(c));
  }
  std::vector<unsigned char> out(in.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0 || static_cast<std::size_t>(decoded) < pad) return nullptr;
  out.resize(static_cast<std::size_t>(decoded) - pad);
  return CefBinaryValue::Create(out.data(), out.size());
}

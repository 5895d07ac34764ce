#include "app_base/StringUtils.h"

#include "include/cef_parser.h"

#include <algorithm>
#include <cctype>
#include <cwctype>

namespace {
bool isSecretName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"session", "token", "ticket", "password", "auth", "cookie", "secret"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

// Parameters whose values never carry a secret and help to read a log: the recovery marks and
// the cache buster the client adds itself, and the page's language. Every other value is
// masked, since meeting links carry passwords under names of their own (pwd, passcode, sig...).
bool isHarmlessName(std::string_view name) {
  for (std::string_view harmless : {"reconnect", "crashReload", "noCache", "lang"}) {
    if (name == harmless) return true;
  }
  return false;
}
}  // namespace

// The engine's conversion: ill-formed input becomes U+FFFD, never read past its end.
std::string CStringUtils::StringFromWide(std::wstring_view text) {
  if (text.empty()) return {};
  return CefString(std::wstring(text)).ToString();
}

std::wstring CStringUtils::WideFromString(std::string_view text) {
  if (text.empty()) return {};
  return CefString(std::string(text)).ToWString();
}

std::wstring CStringUtils::UrlDecode(const std::wstring& text) {
  CefString decoded = CefURIDecode(CefString(text), false,
                                   static_cast<cef_uri_unescape_rule_t>(
                                       UU_SPACES | UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS));
  if (decoded.empty()) return {};
  return decoded.ToWString();
}

std::wstring& CStringUtils::trim(std::wstring& text) {
  auto isSpace = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && isSpace(text[first])) ++first;
  text.erase(0, first);
  return text;
}

std::string& CStringUtils::trim(std::string& text) {
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && isSpace(text[first])) ++first;
  text.erase(0, first);
  return text;
}

std::string CStringUtils::MaskUrlSecrets(std::string_view url) { return MaskUrl(url, EUrlMask::kSecretParameters); }

std::string CStringUtils::MaskUrl(std::string_view url, EUrlMask which) {
  const bool every = which == EUrlMask::kEveryParameter;
  std::string out;
  out.reserve(url.size());
  size_t pos = 0;
  // User information: everything before the authority's last '@' (a password may hold one).
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos && url.find('/') > scheme) {
    size_t authority = scheme + 3;
    size_t authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
    size_t at = url.substr(authority, authorityEnd - authority).rfind('@');
    if (at != std::string_view::npos) {
      out.append(url.substr(0, authority));
      out += "****";
      pos = authority + at;
    }
  }
  while (pos < url.size()) {
    // A parameter starts after '?', '&', ';' or '#'; its name runs to '='.
    size_t start = url.find_first_of("?&;#", pos);
    if (start == std::string_view::npos) break;
    out.append(url.substr(pos, start + 1 - pos));
    size_t nameEnd = url.find_first_of("=&;#", start + 1);
    if (nameEnd == std::string_view::npos || url[nameEnd] != '=') {
      // A parameter without a value may be the secret itself.
      size_t end = nameEnd == std::string_view::npos ? url.size() : nameEnd;
      if (every && end > start + 1) {
        out += "****";
        pos = end;
      } else {
        pos = start + 1;
      }
      continue;
    }
    size_t valueEnd = url.find_first_of("&;#", nameEnd + 1);
    if (valueEnd == std::string_view::npos) valueEnd = url.size();
    std::string_view name = url.substr(start + 1, nameEnd - start - 1);
    std::string_view value = url.substr(nameEnd + 1, valueEnd - nameEnd - 1);
    out.append(name);
    out += '=';
    if (!value.empty() && (every || !isHarmlessName(name))) {
      out += "****";
      // A long session or token value keeps a tail, so that log lines of one session match.
      if (!every && value.size() > 8 && isSecretName(std::string(name))) out.append(value.substr(value.size() - 4));
    } else {
      out.append(value);
    }
    pos = valueEnd;
  }
  if (pos < url.size()) out.append(url.substr(pos));
  return out;
}

std::wstring CStringUtils::MaskUrlSecrets(std::wstring_view url) {
  return WideFromString(MaskUrlSecrets(StringFromWide(url)));
}

std::string CStringUtils::SecretTail(std::string_view secret, size_t keep) {
  if (secret.size() <= keep) return {};
  return std::string(secret.substr(secret.size() - keep));
}

namespace {
// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when it is not one (cut,
// overlong, a surrogate or beyond U+10FFFF).
size_t utf8SequenceLength(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

void appendHexByte(std::string& out, const char* prefix, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}
}  // namespace

namespace {

constexpr unsigned char kFirstC1 = 0x80;
constexpr unsigned char kLastC1 = 0x9F;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool holdsControl(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto u = static_cast<unsigned char>(text[i]);
    const size_t length = utf8SequenceLength(text.substr(i));
    if (length == 0) {
      if (u >= kFirstC1 && u <= kLastC1) return true;
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    i += length;
    if (u < 0x20 || u == 0x7F || (u == 0xC2 && static_cast<unsigned char>(sequence[1]) <= kLastC1) ||
        sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") {
      return true;
    }
  }
  return false;
}

// Every "%" with two hex digits after it decoded; anything else kept as it is.
std::string decodeEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

bool CStringUtils::HoldsControlAtAnyDepth(std::string_view text) {
  std::string level(text);
  // Each decoding that changes the text makes it shorter, so the walk ends.
  for (;;) {
    if (holdsControl(level)) return true;
    std::string next = decodeEscapes(level);
    if (next.size() == level.size()) return false;
    level = std::move(next);
  }
}

std::string CStringUtils::OneLogLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto u = static_cast<unsigned char>(text[i]);
    const size_t length = utf8SequenceLength(text.substr(i));
    if (length == 0) {
      appendHexByte(out, "\\x", u);
      ++i;
      continue;
    }
    std::string_view sequence = text.substr(i, length);
    i += length;
    if (u == '\n') {
      out += "\\n";
    } else if (u == '\r') {
      out += "\\r";
    } else if (u == '\t') {
      out += ' ';
    } else if (u < 0x20 || u == 0x7F) {
      appendHexByte(out, "\\x", u);
    } else if (u == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0) {
      // C1 control characters, NEL among them.
      appendHexByte(out, "\\u00", static_cast<unsigned char>(sequence[1]));
    } else if (sequence == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (sequence == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out.append(sequence);
    }
  }
  return out;
}

std::string CStringUtils::XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

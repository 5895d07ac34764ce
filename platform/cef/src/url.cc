#include "src/url.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace cef_internal {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<ParsedUrl> ParseUrl(const std::string& url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  }
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  ParsedUrl out;
  out.scheme = Lower(url.substr(0, colon));
  for (char c : out.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string rest = url.substr(colon + 1);
  if (const auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  if (rest.compare(0, 2, "//") == 0) {
    rest.erase(0, 2);
    const auto end = rest.find_first_of("/?");
    std::string authority = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string port_text;
    if (!authority.empty() && authority[0] == '[') {
      const auto close = authority.find(']');
      if (close == std::string::npos) return std::nullopt;
      out.host = authority.substr(1, close - 1);
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return std::nullopt;
        port_text = authority.substr(close + 2);
      }
    } else if (const auto pc = authority.rfind(':'); pc != std::string::npos) {
      out.host = authority.substr(0, pc);
      port_text = authority.substr(pc + 1);
    } else {
      out.host = authority;
    }
    out.host = Lower(out.host);
    if (!port_text.empty()) {
      if (port_text.size() > 5) return std::nullopt;
      unsigned long v = 0;
      for (char c : port_text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 10 + static_cast<unsigned long>(c - '0');
      }
      if (v == 0 || v > 65535) return std::nullopt;
      out.port = static_cast<uint16_t>(v);
    }
  }
  if (out.port == 0) {
    if (out.scheme == "http") out.port = 80;
    if (out.scheme == "https") out.port = 443;
  }
  if ((out.scheme == "http" || out.scheme == "https") && out.host.empty()) return std::nullopt;
  const auto q = rest.find('?');
  out.path = rest.substr(0, q);
  if (q != std::string::npos) out.query = rest.substr(q + 1);
  if (out.path.empty()) out.path.push_back('/');
  return out;
}

bool IsBlockedPort(const std::string& url) {
  static constexpr uint16_t kBadPorts[] = {
      1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,   69,
      77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,  135,  137,
      139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,
      556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045, 5060, 5061, 6000,
      6566, 6665, 6666, 6667, 6668, 6669, 6697, 10080};
  const auto parsed = ParseUrl(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https" && parsed->scheme != "ws" && parsed->scheme != "wss")) {
    return false;
  }
  return std::find(std::begin(kBadPorts), std::end(kBadPorts), parsed->port) != std::end(kBadPorts);
}

std::string WebOrigin(const std::string& url) {
  const std::optional<ParsedUrl> parsed = ParseUrl(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return "null";
  const bool ipv6 = parsed->host.find(':') != std::string::npos;
  std::string origin = parsed->scheme + "://" + (ipv6 ? "[" + parsed->host + "]" : parsed->host);
  const uint16_t default_port = parsed->scheme == "http" ? 80 : 443;
  if (parsed->port != default_port) origin += ":" + std::to_string(parsed->port);
  return origin;
}

std::string ResolveUrl(const std::string& base, const std::string& location) {
  // An absolute reference starts with its scheme: a letter, then letters, digits, "+-.", ":".
  const auto colon = location.find(':');
  if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(location[0])) &&
      std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    return location;
  }
  const auto scheme_end = base.find("://");
  if (scheme_end == std::string::npos) return location;
  const auto path_start = base.find('/', scheme_end + 3);
  const std::string origin = base.substr(0, path_start);
  if (location.compare(0, 2, "//") == 0) return base.substr(0, scheme_end + 1) + location;
  if (!location.empty() && location[0] == '/') return origin + location;
  std::string dir = path_start == std::string::npos ? "/" : base.substr(path_start);
  if (const auto q = dir.find_first_of("?#"); q != std::string::npos) dir.resize(q);
  dir.resize(dir.rfind('/') + 1);
  return origin + dir + location;
}

}  // namespace cef_internal

#include "zmpnetworkio/proxyanswer.h"

namespace zmp {

namespace NsProxy {

namespace {
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// "HTTP/1.x " and the three digits of the status code.
constexpr std::size_t kStatusCodeOffset = 9;
constexpr std::size_t kStatusCodeLength = 3;
}  // namespace

std::string ConnectRequest(std::string_view host, int port) {
  if (host.empty()) return {};
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return {};
  }
  std::string request = "CONNECT ";
  const bool literalV6 = host.find(':') != std::string_view::npos && host.front() != '[';
  if (literalV6) request += '[';
  request += host;
  if (literalV6) request += ']';
  request += ':';
  request += std::to_string(port);
  request += " HTTP/1.1\r\n\r\n";
  return request;
}

std::size_t HeaderEnd(std::string_view answer) {
  const auto at = answer.find(kHeaderEnd);
  return at == std::string_view::npos ? std::string_view::npos : at + kHeaderEnd.size();
}

std::string StatusCode(std::string_view answer) {
  if (answer.size() < kStatusCodeOffset + kStatusCodeLength) return {};
  return std::string(answer.substr(kStatusCodeOffset, kStatusCodeLength));
}

}  // namespace NsProxy

}  // namespace zmp

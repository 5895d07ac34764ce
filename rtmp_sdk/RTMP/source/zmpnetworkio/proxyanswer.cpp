#include "zmpnetworkio/proxyanswer.h"

namespace NsProxy {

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
  const auto at = answer.find("\r\n\r\n");
  return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

std::string StatusCode(std::string_view answer) {
  if (answer.size() < 12) return {};
  return std::string(answer.substr(9, 3));
}

}  // namespace NsProxy

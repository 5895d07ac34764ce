#pragma once

// The HTTP CONNECT exchange with a proxy: the request line we send and the reading of the
// proxy's answer.

#include <cstddef>
#include <string>
#include <string_view>

namespace zmp {

namespace NsProxy {

// The longest answer header block we read before giving up on the proxy.
inline constexpr std::size_t kMaxAnswerLength = 8192;
// The status code of an answer that opened the tunnel.
inline constexpr std::string_view kStatusOk = "200";

// "CONNECT host:port HTTP/1.1" and the empty line; an IPv6 literal is bracketed. Empty when
// the host holds characters that would change the request (white space, controls).
std::string ConnectRequest(std::string_view host, int port);

// The position just after the empty line that ends the header block, npos when it has not
// arrived.
std::size_t HeaderEnd(std::string_view answer);

// The three characters at positions 9 to 11 (the status code of "HTTP/1.1 200 ..."); empty
// when the answer is shorter than 12 bytes.
std::string StatusCode(std::string_view answer);

}  // namespace NsProxy

}  // namespace zmp

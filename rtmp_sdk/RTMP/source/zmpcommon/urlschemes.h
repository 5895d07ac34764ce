#pragma once

// The schemes of the library's transports and their default ports: the one table that the
// protocol identifiers, the URL value, the application's proxy lookup and its meeting-URL check
// read.

#include <string_view>

namespace zmp {

struct UrlScheme {
  std::string_view name;  // lower case, without "://"
  int defaultPort;
};

inline constexpr UrlScheme kRtmpScheme{"rtmp", 1935};
inline constexpr UrlScheme kRtmpsScheme{"rtmps", 443};
inline constexpr UrlScheme kRtmptScheme{"rtmpt", 80};
inline constexpr const UrlScheme* kUrlSchemes[] = {&kRtmpScheme, &kRtmpsScheme, &kRtmptScheme};

// The row of a scheme written in any case, or null.
const UrlScheme* FindUrlScheme(std::string_view scheme);

}  // namespace zmp

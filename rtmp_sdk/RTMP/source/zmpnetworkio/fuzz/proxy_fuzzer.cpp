// The reading of a proxy's CONNECT answer, and the request built from a host name.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zmpnetworkio/proxyanswer.h"

using namespace zmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto end = NsProxy::HeaderEnd(text);
  if (end != std::string_view::npos && end > text.size()) __builtin_trap();
  const auto code = NsProxy::StatusCode(text.substr(0, end == std::string_view::npos ? text.size() : end));
  if (code.size() != 0 && code.size() != 3) __builtin_trap();
  const auto request = NsProxy::ConnectRequest(text.substr(0, 64), 1935);
  // A request holds exactly one line break pair before its end: nothing a host can inject.
  if (!request.empty() && request.find("\r\n") != request.size() - 4) __builtin_trap();
  return 0;
}

// Bytes from a web server, parsed as the response to a page load, complete and incomplete.
#include <cstddef>
#include <cstdint>

#include "src/http_fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_internal;
  FetchLimits limits;
  limits.max_header_bytes = 4096;
  limits.max_body_bytes = 1 << 20;
  const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);
  ParseHttpResponse(bytes, false, limits);
  ParseHttpResponse(bytes, true, limits);
  return 0;
}

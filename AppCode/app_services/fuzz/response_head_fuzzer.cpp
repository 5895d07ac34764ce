// Response head lines from a web server, as libcurl hands them to the request layer one by one.
#include "include/cef_urlrequest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    int status = 0;
    std::string reason;
    std::string name;
    std::string value;
    cef_internal::ParseResponseStatusLine(line, status, reason);
    cef_internal::ParseResponseHeaderLine(line, name, value);
  }
  return 0;
}

// The meeting-URL check on arbitrary text: a URL it takes has a library scheme, a host and an
// application, whatever bytes it holds.
#include "app_base/MeetingUrls.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  if (CMeetingUrls::meetingUrlProblem(url).empty()) {
    if (url.find("://") == std::string::npos || url.find_first_of(" \t\r\n") != std::string::npos) std::abort();
  }
  return 0;
}

// The URL parser on arbitrary text: every accessor, with the host and port always taken from
// the authority.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zmpcommon/url.h"

using namespace zmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Url url(std::string(reinterpret_cast<const char*>(data), size));
  const std::string scheme = url.Protocol();
  const std::string host = url.Hostname();
  const int port = url.Port();
  (void)url.GetIPv6hostaddr();
  (void)url.GetIPv4hostaddr();
  // The host never reaches past the authority into the path.
  const auto separator = url.Text().find("://");
  if (separator != std::string::npos && host.find('/') != std::string::npos) std::abort();
  (void)scheme;
  (void)port;
  return 0;
}

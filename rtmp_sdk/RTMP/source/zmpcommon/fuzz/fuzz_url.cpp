// The URL parser on arbitrary text: every accessor, with the host and port always taken from
// the authority.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zmpcommon/url.h"

using namespace zmp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Url url(std::string(reinterpret_cast<const char*>(data), size));
  const std::string scheme = url.Protocol();
  const std::string host = url.Hostname();
  const int port = url.Port();
  (void)url.GetIPv6hostaddr();
  (void)url.GetIPv4hostaddr();
  (void)url.PortOrDefault();
  (void)url.HostWellFormed();
  // The path is a tail of the text, and a copy reads the same parts.
  const std::string_view path = url.Path();
  if (path.size() > url.Text().size() || url.Text().compare(url.Text().size() - path.size(), path.size(), path) != 0)
    std::abort();
  const Url copy = url;
  if (copy.Hostname() != host || copy.Port() != port || copy.Path() != path) std::abort();
  // The host never reaches past the authority into the path.
  const auto separator = url.Text().find("://");
  if (separator != std::string::npos && host.find('/') != std::string::npos) std::abort();
  (void)scheme;
  (void)port;
  return 0;
}

#include "zmpcore/rtmpidentifier.h"

#include <cctype>

namespace zmp {

bool SchemeIdentifier::ParseUrl(const _Url<char>& url, std::string& host, int& port) const {
  std::string scheme = url.Protocol();
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != m_Scheme) return false;
  const std::string urlHost = url.Hostname();
  if (urlHost.empty()) return false;
  host = urlHost;
  const int urlPort = url.Port();
  port = urlPort != -1 ? urlPort : m_DefaultPort;
  return true;
}

}  // namespace zmp

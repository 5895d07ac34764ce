#include "zmpcore/rtmpidentifier.h"

namespace zmp {

bool SchemeIdentifier::ParseUrl(const Url& url, std::string& host, int& port) const {
  if (url.Scheme() != &m_Scheme || url.Hostname().empty()) return false;
  host = url.Hostname();
  port = url.PortOrDefault();
  return true;
}

}  // namespace zmp

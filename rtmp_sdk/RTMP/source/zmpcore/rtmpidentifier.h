#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zmpcommon/urlschemes.h"
#include "zmpcore/protocolcomponents.h"

namespace zmp {

// What the three URL identifiers share: a scheme compared after lower-casing, a default port,
// and the list of listening ports.
class SchemeIdentifier : public IProtocolIdentifier {
 public:
  explicit SchemeIdentifier(const UrlScheme& scheme) : m_Scheme(scheme), m_Ports{scheme.defaultPort} {}

  // True for a URL of this identifier's scheme that names a host; `host` and `port` are then the
  // URL's host and its port (the default when it names none). Otherwise both stay unchanged.
  bool ParseUrl(const Url& url, std::string& host, int& port) const override;
  const std::vector<int>& ListeningPorts() const override { return m_Ports; }
  void SetListeningPorts(const std::vector<int>& ports) override { m_Ports = ports; }
  bool RequiresConnection() const override { return true; }

 private:
  const UrlScheme& m_Scheme;
  std::vector<int> m_Ports;
};

class RtmpIdentifier : public SchemeIdentifier, public std::enable_shared_from_this<RtmpIdentifier> {
 public:
  RtmpIdentifier() : SchemeIdentifier(kRtmpScheme) {}
  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }
  bool SupportsReconnection() const override { return false; }
  bool IdentifyNewConnectionData(std::shared_ptr<IByteBuffer>) const override { return false; }
};

}  // namespace zmp

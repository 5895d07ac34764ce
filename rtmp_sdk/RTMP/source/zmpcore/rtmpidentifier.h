#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zmpcore/protocolcomponents.h"

namespace zmp {

// What the three URL identifiers share: a scheme compared after lower-casing, a default port,
// and the list of listening ports.
class SchemeIdentifier : public IProtocolIdentifier {
 public:
  SchemeIdentifier(const char* scheme, int defaultPort) : m_Scheme(scheme), m_DefaultPort(defaultPort), m_Ports{defaultPort} {}

  // True for a URL of this identifier's scheme that names a host; `host` and `port` are then the
  // URL's host and its port (the default when it names none). Otherwise both stay unchanged.
  bool ParseUrl(const _Url<char>& url, std::string& host, int& port) const override;
  const std::vector<int>& ListeningPorts() const override { return m_Ports; }
  void SetListeningPorts(const std::vector<int>& ports) override { m_Ports = ports; }
  bool RequiresConnection() const override { return true; }

 private:
  const char* m_Scheme;
  int m_DefaultPort;
  std::vector<int> m_Ports;
};

class RtmpIdentifier : public SchemeIdentifier, public std::enable_shared_from_this<RtmpIdentifier> {
 public:
  RtmpIdentifier() : SchemeIdentifier("rtmp", 1935) {}
  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }
  bool SupportsReconnection() const override { return false; }
  bool IdentifyNewConnectionData(std::shared_ptr<IByteBuffer>) const override { return false; }
};

}  // namespace zmp

// Whether the system's settings route a server through an HTTP or HTTPS proxy, and which.
#pragma once

#include <memory>
#include <string>

class IProxyServer {
 public:
  virtual ~IProxyServer() = default;
  // True with the proxy's host and port when one is to be used for the host.
  virtual bool GetProxyServerForUrl(const std::string& host, int port, bool secure, std::string& proxyHost,
                                    int& proxyPort) = 0;
  // The process-wide resolver, made on the first call; callers must not race on that call.
  static std::shared_ptr<IProxyServer> getProxyServer();
};

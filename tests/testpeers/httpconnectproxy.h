#pragma once
// HttpConnectProxy: tinyproxy on 127.0.0.1:<free port>, a real HTTP proxy that opens CONNECT
// tunnels to any port for clients on 127.0.0.1. Its mode makes it refuse instead:
//   kForward      opens the tunnel ("HTTP/1.1 200 Connection established")
//   kDenyConnect  answers every CONNECT with 403 (only port 1 is allowed as a target)
//   kRequireAuth  answers 407 to a request without credentials and 401 to one with wrong
//                 Basic credentials; opens the tunnel for user:password
//
//   HttpConnectProxy proxy;                       // kForward
//   QUENTH_START_PEER(proxy.Start());
//   ... CONNECT through proxy.Port() ...
//   proxy.WaitForRequestLines(1, 5s);             // {"CONNECT 127.0.0.1:1935 HTTP/1.1"}
//
// For answers tinyproxy will not give (partial answers, silence, odd status lines) use
// ScriptedConnectProxy.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"

namespace quenth::testpeers {

struct HttpConnectProxyOptions {
  enum class Mode { kForward, kDenyConnect, kRequireAuth };
  Mode mode = Mode::kForward;
  // Credentials for kRequireAuth; test values, never real ones.
  std::string user = "quenth";
  std::string password = "proxy-test";
};

class HttpConnectProxy : public ServerProcess {
 public:
  explicit HttpConnectProxy(HttpConnectProxyOptions options = {});

  std::uint16_t Port() const { return Ports().empty() ? 0 : Ports()[0]; }
  // Request lines tinyproxy logged, in order ("CONNECT host:port HTTP/1.1").
  std::vector<std::string> RequestLines() const;
  // RequestLines() once it holds at least `count` lines, or what it holds at the time-out.
  std::vector<std::string> WaitForRequestLines(std::size_t count,
                                               std::chrono::milliseconds timeout) const;

  HttpConnectProxyOptions& MutableOptions() { return options_; }

  static constexpr const char* kProgram = "/usr/bin/tinyproxy";

 protected:
  std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;
  std::vector<std::filesystem::path> LogFiles() const override { return {Log()}; }

 private:
  std::filesystem::path Log() const { return Directory() / "tinyproxy.log"; }

  HttpConnectProxyOptions options_;
};

}  // namespace quenth::testpeers

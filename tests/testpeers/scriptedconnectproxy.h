#pragma once
// ScriptedConnectProxy: an HTTP proxy inside the test process whose answer to CONNECT the test
// programs, for the cases a real proxy will not produce on demand: any status line, an answer
// split into pieces with pauses between them, an answer cut short, or no answer at all. It
// records every request head it receives.
//
//   ScriptedConnectProxy proxy(ProxyScript::Answer("HTTP/1.1 407 Proxy Authentication Required"));
//   QUENTH_START_PEER(proxy.Start());
//   ... the client connects to proxy.Port() ...
//   proxy.WaitForRequests(1, 5s);
//   proxy.RequestLines();                // {"CONNECT 127.0.0.1:1935 HTTP/1.1"}
//
// ProxyScript::Tunnel() answers "HTTP/1.1 200 Connection established" and then relays bytes
// between the client and the host:port of the request line (loopback targets only), so the
// proxy can stand in the path of a real connection while the test reads what was asked.
// SetScript() changes the answer for the connections that come after.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "testpeers/loopbacktcpserver.h"

namespace quenth::testpeers {

struct ProxyScript {
  enum class Then {
    kClose,   // close the connection after the answer
    kHold,    // keep it open, silent, until the client closes it (or the proxy stops)
    kTunnel,  // relay bytes to the requested loopback host:port
  };

  // Sent in order, each piece in its own write, `pause` after each but the last; with
  // `stepped`, each piece after the first waits for ScriptedConnectProxy::Continue() instead
  // (or for the proxy to stop), so that a test decides what happens between two pieces.
  std::vector<std::string> answer;
  std::chrono::milliseconds pause{0};
  bool stepped = false;
  Then then = Then::kClose;

  // `statusLine` + "\r\n" + `headers` (each ending in "\r\n") + "\r\n", in one piece.
  static ProxyScript Answer(const std::string& statusLine, const std::string& headers = {});
  // "HTTP/1.1 200 Connection established" and then the tunnel.
  static ProxyScript Tunnel();
  // Reads the request and never answers.
  static ProxyScript Silent();
};

class ScriptedConnectProxy : public LoopbackTcpServer {
 public:
  explicit ScriptedConnectProxy(ProxyScript script);
  ~ScriptedConnectProxy() override { Stop(); }

  void SetScript(ProxyScript script);

  // Request heads in arrival order, each up to and including its blank line.
  std::vector<std::string> Requests() const;
  // For each request, what the client sent after its head before the answer was complete
  // (after a Silent script: everything it sent after the head). A client that waits for the
  // proxy's answer, as it must, leaves these empty.
  std::vector<std::string> BytesBeforeAnswer() const;
  // The first line of each request, without its line end.
  std::vector<std::string> RequestLines() const;
  // True when at least `count` requests have arrived within the time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // BytesBeforeAnswer() once they hold at least `bytes` bytes in all, or the time-out passed.
  std::vector<std::string> WaitForBytesBeforeAnswer(std::size_t bytes,
                                                    std::chrono::milliseconds timeout) const;
  // Lets a stepped answer send its next piece.
  void Continue();

 protected:
  void Serve(LoopbackSocket& connection) override;

 private:
  // Relays until either side closes or the proxy stops.
  void Relay(LoopbackSocket& client, LoopbackSocket& target);

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  ProxyScript script_;              // guarded by mutex_
  std::vector<std::string> heads_;  // guarded by mutex_
  std::vector<std::string> early_;  // guarded by mutex_; one entry per head
  std::size_t continues_ = 0;       // guarded by mutex_; Continue() calls not yet taken
};

}  // namespace quenth::testpeers

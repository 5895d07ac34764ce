// The WebSocket to the gateway ("ws:" or "wss:"; TLS verifies the certificate and the host name
// against the system's trusted certificates, or SSL_CERT_FILE). One thread ("gw_signal") runs the
// socket; handlers run on it, outside any lock, and may call send() and close().
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace webrtc {

class SignallingChannel {
 public:
  struct Handlers {
    std::function<void(std::string text)> onMessage;
    // The socket ended (not after close()): the reason for the log.
    std::function<void(std::string reason)> onLost;
  };
  explicit SignallingChannel(Handlers handlers);
  ~SignallingChannel();
  SignallingChannel(const SignallingChannel&) = delete;
  SignallingChannel& operator=(const SignallingChannel&) = delete;

  // Connects; `done` gets an empty string on success, else why it failed.
  void connect(const std::string& url, std::function<void(std::string error)> done);
  void send(std::string text);
  void close();

  static constexpr int kConnectTimeoutSeconds = 10;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace webrtc

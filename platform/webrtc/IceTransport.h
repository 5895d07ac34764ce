// One ICE component over libnice (RFC 5245, controlling: we offer), for BUNDLE with rtcp-mux: all
// media, RTCP and DTLS share it. A thread of its own ("gw_ice") runs the agent's main loop;
// handlers run there, outside any lock of ours.
#pragma once

#include "webrtc/GatewayClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace webrtc {

class IceTransport {
 public:
  struct Handlers {
    std::function<void()> onGathered;
    std::function<void(IceState)> onState;
    std::function<void(const std::uint8_t*, std::size_t)> onPacket;
  };
  // `localAddresses` empty: every interface of the machine.
  IceTransport(Handlers handlers, std::vector<std::string> localAddresses);
  ~IceTransport();
  IceTransport(const IceTransport&) = delete;
  IceTransport& operator=(const IceTransport&) = delete;

  bool gather();
  // User fragment and password.
  std::pair<std::string, std::string> localCredentials() const;
  // "candidate:..." lines of the gathered candidates.
  std::vector<std::string> localCandidates() const;
  // Starts the checks; false when the credentials or every candidate are refused.
  bool setRemote(const std::string& ufrag, const std::string& password, const std::vector<std::string>& candidates);
  // Thread-safe, but not against the destructor: senders stop first. False when nothing was sent.
  bool send(const std::uint8_t* data, std::size_t size);
  // Runs `task` on the agent's thread after `delayMs`, while the transport exists.
  void post(unsigned delayMs, std::function<void()> task);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace webrtc

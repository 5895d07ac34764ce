#pragma once
// TurnServer: coturn's turnserver on 127.0.0.1:<free port> (UDP and TCP), without
// authentication, TLS or DTLS, its CLI off, loopback peers allowed, one relay thread, relayed
// addresses on 127.0.0.1. Its log, pid file and user database are in its own folder.
//
//   TurnServer server;
//   QUENTH_START_PEER(server.Start());
//   server.Port();                      // the STUN/TURN port

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"

namespace quenth::testpeers {

class TurnServer : public ServerProcess {
 public:
  TurnServer();

  std::uint16_t Port() const;
  // "127.0.0.1:<port>".
  std::string Address() const;

  static constexpr const char* kProgram = "/usr/bin/turnserver";

 protected:
  std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;
  std::vector<std::filesystem::path> LogFiles() const override { return {Directory() / "turn.log"}; }
};

}  // namespace quenth::testpeers

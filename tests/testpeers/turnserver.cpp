#include "testpeers/turnserver.h"

#include <filesystem>

namespace quenth::testpeers {

TurnServer::TurnServer() : ServerProcess("coturn") {}

std::uint16_t TurnServer::Port() const { return Ports().empty() ? 0 : Ports()[0]; }

std::string TurnServer::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

std::vector<std::string> TurnServer::Prepare(const std::vector<std::uint16_t>& ports) {
  const std::filesystem::path& folder = Directory();
  std::vector<std::string> argv = {kProgram,
                                   "--no-auth",
                                   "--allow-loopback-peers",
                                   "--listening-ip",
                                   "127.0.0.1",
                                   "--relay-ip",
                                   "127.0.0.1",
                                   "--listening-port",
                                   std::to_string(ports[0]),
                                   "--no-tls",
                                   "--no-dtls",
                                   "--no-cli",
                                   "--no-rfc5780",
                                   "--relay-threads",
                                   "1",
                                   "--userdb",
                                   (folder / "turndb").string(),
                                   "--pidfile",
                                   (folder / "turnserver.pid").string(),
                                   "--log-file",
                                   (folder / "turn.log").string(),
                                   "--simple-log",
                                   "--no-stdout-log"};
  return argv;
}

}  // namespace quenth::testpeers

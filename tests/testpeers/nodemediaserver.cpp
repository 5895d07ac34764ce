#include "testpeers/nodemediaserver.h"

#include "testpeers/npmoracle.h"

namespace quenth::testpeers {

NodeMediaServer::NodeMediaServer(std::filesystem::path installFolder)
    : ServerProcess("node-media-server"), install_folder_(std::move(installFolder)) {}

PeerStatus NodeMediaServer::Install() {
  const ProgramResult result =
      InstallNpmOracle(QUENTH_NODE_MEDIA_SERVER_SOURCE, install_folder_, {"package.json", "package-lock.json", "server.js"},
                       "node_modules/node-media-server/package.json");
  if (result.exit_code != 0) return PeerStatus::Failed("node-media-server was not installed: " + result.Describe());
  return PeerStatus::Ok();
}

std::uint16_t NodeMediaServer::Port() const { return Ports().empty() ? 0 : Ports()[0]; }

std::string NodeMediaServer::Url(const std::string& application, const std::string& stream) const {
  std::string url = "rtmp://127.0.0.1:" + std::to_string(Port()) + "/" + application;
  if (!stream.empty()) url += "/" + stream;
  return url;
}

std::vector<std::string> NodeMediaServer::Prepare(const std::vector<std::uint16_t>& ports) {
  return {kNode, (install_folder_ / "server.js").string(), std::to_string(ports[0])};
}

}  // namespace quenth::testpeers

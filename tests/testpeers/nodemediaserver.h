#pragma once
// NodeMediaServer: node-media-server (npm, the version pinned in nodemediaserver/package-lock.json)
// as an RTMP server on 127.0.0.1:<free port>, a second independent server beside nginx's RTMP
// module. Install() runs `npm ci` from the committed lockfile into a folder of the build tree
// once (later calls, also from other test processes, find it there); it needs the npm registry
// the first time. The server runs under /usr/bin/node with its log on stdout.
//
//   NodeMediaServer server(std::filesystem::current_path() / "node-media-server");
//   QUENTH_START_PEER(server.Install());
//   QUENTH_START_PEER(server.Start());
//   server.Url("live", "cam1");              // "rtmp://127.0.0.1:<port>/live/cam1"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"

namespace quenth::testpeers {

class NodeMediaServer : public ServerProcess {
 public:
  explicit NodeMediaServer(std::filesystem::path installFolder);

  PeerStatus Install();
  std::uint16_t Port() const;
  // "rtmp://127.0.0.1:<port>/<application>" with "/<stream>" when a stream is given.
  std::string Url(const std::string& application, const std::string& stream = {}) const;

  static constexpr const char* kNode = "/usr/bin/node";

 protected:
  std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;

 private:
  std::filesystem::path install_folder_;
};

}  // namespace quenth::testpeers

#pragma once
// NginxFolderServer: nginx serving one folder over plain HTTP on a free
// loopback port, for tests of clients that fetch files (playlists, manifests,
// segments). Extra lines go into the server block (for example a location that
// answers 503), and others into the http block (for example a log format with
// the access log that uses it).
//
//   NginxFolderServer server("nginx-dash", www.Path());
//   QUENTH_START_PEER(server.Start());
//   fetch(server.url("/vod/index.m3u8"));

#include <filesystem>
#include <string>

#include "testpeers/serverprocess.h"

namespace quenth::testpeers {

class NginxFolderServer : public ServerProcess {
public:
    NginxFolderServer(std::string name, std::filesystem::path root, std::string serverLines = {},
                      std::string httpLines = {});
    // http://127.0.0.1:<port><path>
    std::string url(const std::string& path) const;

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;

private:
    std::filesystem::path m_root;
    std::string m_serverLines;
    std::string m_httpLines;
};

}  // namespace quenth::testpeers

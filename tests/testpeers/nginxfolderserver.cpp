#include "testpeers/nginxfolderserver.h"

#include <sstream>
#include <utility>

#include "testpeers/nginxconfig.h"

namespace quenth::testpeers {

NginxFolderServer::NginxFolderServer(std::string name, std::filesystem::path root, std::string serverLines,
                                     std::string httpLines)
    : ServerProcess(std::move(name)), m_root(std::move(root)), m_serverLines(std::move(serverLines)),
      m_httpLines(std::move(httpLines)) {}

std::string NginxFolderServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Ports()[0]) + path;
}

std::vector<std::string> NginxFolderServer::Prepare(const std::vector<std::uint16_t>& ports) {
    const std::filesystem::path& folder = Directory();
    std::filesystem::create_directories(folder / "logs");
    std::filesystem::create_directories(folder / "temp");
    std::ostringstream conf;
    conf << "daemon off;\nmaster_process off;\n"
         << "pid " << NginxQuoted(folder / "nginx.pid") << ";\n"
         << "error_log " << NginxQuoted(folder / "logs" / "error.log") << " info;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log off;\n  client_body_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  default_type application/octet-stream;\n"
         << m_httpLines << "  server {\n    listen 127.0.0.1:" << ports[0] << ";\n    root " << NginxQuoted(m_root)
         << ";\n"
         << m_serverLines << "  }\n}\n";
    return WriteNginxConfig(folder, conf.str());
}

}  // namespace quenth::testpeers

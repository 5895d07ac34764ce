#include "BeaconServer.h"

#include <fstream>
#include <sstream>

#include "testpeers/nginxconfig.h"

using quenth::testpeers::NginxQuoted;

std::string BeaconServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Ports()[0]) + path;
}

std::string BeaconServer::serveFile(const std::string& name, const std::string& body) const {
    std::ofstream(Directory() / "files" / name, std::ios::binary) << body;
    return url("/files/" + name);
}

std::vector<std::string> BeaconServer::requests() const {
    std::ifstream in(Directory() / "logs" / "beacons.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> BeaconServer::agents() const {
    std::ifstream in(Directory() / "logs" / "agents.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::filesystem::path> BeaconServer::LogFiles() const {
    return quenth::testpeers::NginxLogFiles(Directory());
}

std::vector<std::string> BeaconServer::Prepare(const std::vector<std::uint16_t>& ports) {
    const auto& folder = Directory();
    std::ostringstream conf;
    std::filesystem::create_directories(folder / "logs");
    std::filesystem::create_directories(folder / "temp");
    std::filesystem::create_directories(folder / "files");
    conf << "daemon off;\nmaster_process off;\n"
         << "pid " << NginxQuoted(folder / "nginx.pid") << ";\n"
         << "error_log " << NginxQuoted(folder / "logs" / "error.log") << " info;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format beacon '$request_method $request_uri $status';\n"
         << "  access_log " << NginxQuoted(folder / "logs" / "beacons.log") << " beacon;\n"
         << "  log_format agents '$request_uri $http_user_agent';\n"
         << "  access_log " << NginxQuoted(folder / "logs" / "agents.log") << " agents;\n"
         << "  client_body_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  proxy_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  fastcgi_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  uwsgi_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  scgi_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  server {\n    listen 127.0.0.1:" << ports[0] << ";\n"
         << "    location = /b { return 204; }\n"
         << "    location = /ok { return 200 \"fine\"; }\n"
         << "    location /files/ { alias " << NginxQuoted(folder / "files" / "") << "; }\n"
         << "    location / { return 404; }\n"
         << "  }\n}\n";
    return quenth::testpeers::WriteNginxConfig(folder, conf.str());
}

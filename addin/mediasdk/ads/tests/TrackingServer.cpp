#include "TrackingServer.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "testpeers/nginxconfig.h"
#include "testpeers/waitfor.h"

using quenth::testpeers::NginxQuoted;

std::string TrackingServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Ports()[0]) + path;
}

std::string TrackingServer::serveFile(const std::string& name, const std::string& body) const {
    std::ofstream(Directory() / "files" / name, std::ios::binary) << body;
    return url("/files/" + name);
}

std::vector<std::string> TrackingServer::requests() const {
    std::ifstream in(Directory() / "logs" / "tracking.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> TrackingServer::waitForRequests(size_t count) const {
    return quenth::testpeers::WaitForEntries([this] { return requests(); }, count, std::chrono::seconds(60));
}

std::vector<std::filesystem::path> TrackingServer::LogFiles() const {
    return quenth::testpeers::NginxLogFiles(Directory());
}

std::vector<std::string> TrackingServer::Prepare(const std::vector<std::uint16_t>& ports) {
    const auto& folder = Directory();
    std::filesystem::create_directories(folder / "logs");
    std::filesystem::create_directories(folder / "temp");
    std::filesystem::create_directories(folder / "files");
    std::ostringstream conf;
    conf << "daemon off;\nmaster_process off;\n"
         << "pid " << NginxQuoted(folder / "nginx.pid") << ";\n"
         << "error_log " << NginxQuoted(folder / "logs" / "error.log") << " info;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format tracking '$request_uri $status';\n"
         << "  access_log " << NginxQuoted(folder / "logs" / "tracking.log") << " tracking;\n";
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << "  " << kind << "_temp_path " << NginxQuoted(folder / "temp") << ";\n";
    conf << "  server {\n    listen 127.0.0.1:" << ports[0] << ";\n"
         << "    location = /b { return 204; }\n"
         << "    location = /doc { return 200 \"" << kDocBody << "\"; }\n"
         << "    location /files/ { alias " << NginxQuoted((folder / "files").string() + "/") << "; }\n"
         << "    location / { return 404; }\n"
         << "  }\n}\n";
    return quenth::testpeers::WriteNginxConfig(folder, conf.str());
}

#include "testpeers/tlsfrontserver.h"

#include <fstream>
#include <sstream>

#include "testpeers/nginxconfig.h"
#include "testpeers/waitfor.h"

namespace quenth::testpeers {
namespace {

// One line per ended connection: sni="=<name>". nginx logs an empty variable as "-", so the
// name goes through a map that puts "=" in front of it and keeps a missing name apart from "-".
constexpr const char* kLinePrefix = "sni=\"=";

}  // namespace

TlsFrontServer::TlsFrontServer(CertificateFiles certificate, std::uint16_t backendPort)
    : ServerProcess("tls-front"),
      certificate_(std::move(certificate)),
      backend_port_(backendPort) {}

std::vector<std::string> TlsFrontServer::Prepare(const std::vector<std::uint16_t>& ports) {
  const auto& folder = Directory();
  std::ostringstream conf;
  conf << NginxMainContext(folder, kModule) << "stream {\n"
       << "  map $ssl_server_name $quenth_server_name { default \"=$ssl_server_name\"; }\n"
       << "  log_format server_names 'sni=\"$quenth_server_name\"';\n"
       << "  access_log " << NginxQuoted(ServerNameLog()) << " server_names;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << ports[0] << " ssl;\n"
       << "    ssl_certificate " << NginxQuoted(certificate_.certificate) << ";\n"
       << "    ssl_certificate_key " << NginxQuoted(certificate_.private_key) << ";\n"
       << "    ssl_handshake_timeout 10s;\n"
       << "    proxy_connect_timeout 5s;\n"
       << "    proxy_pass 127.0.0.1:" << backend_port_ << ";\n"
       << "  }\n}\n";
  return WriteNginxConfig(folder, conf.str());
}

std::vector<std::filesystem::path> TlsFrontServer::LogFiles() const {
  return NginxLogFiles(Directory());
}

std::vector<std::string> TlsFrontServer::ServerNames() const {
  std::vector<std::string> names;
  std::ifstream in(ServerNameLog());
  std::string line;
  const std::string prefix = kLinePrefix;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') {
      continue;  // a line still being written
    }
    names.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
  }
  return names;
}

std::vector<std::string> TlsFrontServer::WaitForServerNames(
    std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitForEntries([this] { return ServerNames(); }, count, timeout);
}

}  // namespace quenth::testpeers

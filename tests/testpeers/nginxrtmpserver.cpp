#include "testpeers/nginxrtmpserver.h"

#include <sstream>

#include "testpeers/loopbacksocket.h"
#include "testpeers/nginxconfig.h"

namespace quenth::testpeers {
namespace {

using namespace std::chrono_literals;

}  // namespace

NginxRtmpServer::NginxRtmpServer(NginxRtmpOptions options)
    : ServerProcess("nginx-rtmp"), options_(std::move(options)) {}

std::uint16_t NginxRtmpServer::Port() const { return Ports().empty() ? 0 : Ports()[0]; }

std::uint16_t NginxRtmpServer::ControlPort() const { return Ports().size() > 1 ? Ports()[1] : 0; }

std::string NginxRtmpServer::Url(const std::string& application, const std::string& stream) const {
  std::string url = "rtmp://127.0.0.1:" + std::to_string(Port()) + "/" + application;
  if (!stream.empty()) url += "/" + stream;
  return url;
}

std::filesystem::path NginxRtmpServer::MediaDirectory(const std::string& application) const {
  return Directory() / "media" / application;
}

std::vector<std::string> NginxRtmpServer::Prepare(const std::vector<std::uint16_t>& ports) {
  const auto& folder = Directory();
  std::ostringstream conf;
  conf << NginxMainContext(folder, kModule);
  // The module's own access log would go to a system folder that only root may write.
  conf << "rtmp {\n  access_log " << NginxQuoted(folder / "logs" / "rtmp-access.log") << ";\n"
       << "  server {\n    listen 127.0.0.1:" << ports[0] << ";\n";
  if (options_.chunk_size) conf << "    chunk_size " << *options_.chunk_size << ";\n";
  if (options_.ack_window) conf << "    ack_window " << *options_.ack_window << ";\n";
  if (options_.ping) conf << "    ping " << options_.ping->count() << "ms;\n";
  if (options_.ping_timeout)
    conf << "    ping_timeout " << options_.ping_timeout->count() << "ms;\n";
  for (const auto& directive : options_.extra_directives) conf << "    " << directive << ";\n";
  for (const auto& application : options_.applications) {
    const auto media = MediaDirectory(application.name);
    std::filesystem::create_directories(media);
    conf << "    application " << application.name << " {\n"
         << "      live " << (application.live ? "on" : "off") << ";\n"
         << "      record " << application.record << ";\n";
    if (application.record != "off") conf << "      record_path " << NginxQuoted(media) << ";\n";
    if (application.play) conf << "      play " << NginxQuoted(media) << ";\n";
    for (const auto& directive : application.extra_directives) {
      conf << "      " << directive << ";\n";
    }
    conf << "    }\n";
  }
  conf << "  }\n}\n";
  if (options_.http_control) {
    const auto temp = folder / "temp";
    conf << "http {\n"
         << "  access_log " << NginxQuoted(folder / "logs" / "access.log") << ";\n"
         << "  client_body_temp_path " << NginxQuoted(temp / "body") << ";\n"
         << "  proxy_temp_path " << NginxQuoted(temp / "proxy") << ";\n"
         << "  fastcgi_temp_path " << NginxQuoted(temp / "fastcgi") << ";\n"
         << "  uwsgi_temp_path " << NginxQuoted(temp / "uwsgi") << ";\n"
         << "  scgi_temp_path " << NginxQuoted(temp / "scgi") << ";\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << ports[1] << ";\n"
         << "    location /control { rtmp_control all; }\n"
         << "    location /stat { rtmp_stat all; }\n"
         << "  }\n}\n";
  }
  return WriteNginxConfig(folder, conf.str());
}

std::vector<std::filesystem::path> NginxRtmpServer::LogFiles() const {
  return NginxLogFiles(Directory());
}

std::optional<std::string> NginxRtmpServer::HttpGet(const std::string& pathAndQuery) const {
  if (ControlPort() == 0) return std::nullopt;
  LoopbackSocket socket;
  if (!socket.Connect(ControlPort(), 5s)) return std::nullopt;
  const std::string request =
      "GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (!socket.SendAll(request, 5s)) return std::nullopt;
  const std::string head = socket.ReceiveUntil("\r\n\r\n", 5s);
  if (head.rfind("HTTP/1.1 200", 0) != 0 && head.rfind("HTTP/1.0 200", 0) != 0) {
    return std::nullopt;
  }
  std::string body;
  for (;;) {
    std::string piece = socket.ReceiveSome(5s);
    if (piece.empty()) break;
    body += piece;
  }
  return body;
}

}  // namespace quenth::testpeers

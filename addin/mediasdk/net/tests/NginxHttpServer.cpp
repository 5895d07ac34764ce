#include "NginxHttpServer.h"

#include <fstream>
#include <sstream>

#include "testpeers/nginxconfig.h"

using quenth::testpeers::NginxQuoted;

std::string NginxHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Ports()[0]) + path;
}
std::string NginxHttpServer::tlsUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(Ports()[1]) + path;
}
std::string NginxHttpServer::selfSignedUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(Ports()[2]) + path;
}

std::string NginxHttpServer::accessLog() const {
    std::ifstream in(Directory() / "logs" / "access.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string NginxHttpServer::headsLog() const {
    std::ifstream in(Directory() / "logs" / "heads.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> NginxHttpServer::Prepare(const std::vector<std::uint16_t>& ports) {
    const auto& folder = Directory();
    std::filesystem::create_directories(folder / "logs");
    std::filesystem::create_directories(folder / "temp");
    std::filesystem::create_directories(www());
    std::ostringstream conf;
    conf << "daemon off;\nmaster_process off;\n"
         << "pid " << NginxQuoted(folder / "nginx.pid") << ";\n"
         << "error_log " << NginxQuoted(folder / "logs" / "error.log") << " info;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  access_log " << NginxQuoted(folder / "logs" / "access.log") << " combined;\n"
         << "  log_format heads '$request_method $request_uri range=\"$http_range\" ae=\"$http_accept_encoding\" "
            "cc=\"$http_cache_control\" conn=\"$http_connection\" trace=\"$http_x_moneytrace\" status=$status';\n"
         << "  access_log " << NginxQuoted(folder / "logs" / "heads.log") << " heads;\n"
         << "  client_body_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  proxy_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  fastcgi_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  uwsgi_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  scgi_temp_path " << NginxQuoted(folder / "temp") << ";\n"
         << "  default_type application/octet-stream;\n"
         << "  gzip on; gzip_min_length 1; gzip_types text/plain;\n";
    const std::string body =
        "    root " + NginxQuoted(www()) +
        ";\n"
        "    location = /hop1 { return 302 /hop2; }\n"
        "    location = /hop2 { return 302 /data.bin; }\n"
        "    location = /cookie { add_header Set-Cookie \"id=abc; Path=/\"; return 200 \"set\"; }\n"
        "    location = /cookie-two { add_header Set-Cookie \"two=2; Path=/\"; return 200 \"set\"; }\n"
        "    location = /cookie-gone { add_header Set-Cookie \"two=; Path=/; Max-Age=0\"; return 200 \"gone\"; }\n"
        "    location = /echo-cookie { return 200 \"cookie=$http_cookie ua=$http_user_agent\"; }\n"
        "    location = /post { if ($request_method = POST) { return 200 \"posted\"; } return 200 \"got\"; }\n"
        "    location /slow/ { limit_rate 128k; alias " +
        NginxQuoted(www() / "") +
        "; }\n"
        "    location /norange/ { max_ranges 0; alias " +
        NginxQuoted(www() / "") +
        "; }\n"
        "    location = /always-partial { return 206 \"partial\"; }\n"
        "    location = /session-cookie { add_header Set-Cookie \"sess=s1; Path=/\"; return 200 \"set\"; }\n";
    conf << "  server {\n    listen 127.0.0.1:" << ports[0] << ";\n" << body << "  }\n";
    conf << "  server {\n    listen 127.0.0.1:" << ports[1] << " ssl;\n"
         << "    ssl_certificate " << NginxQuoted(m_certificates.Localhost().certificate) << ";\n"
         << "    ssl_certificate_key " << NginxQuoted(m_certificates.Localhost().private_key) << ";\n"
         << body << "  }\n";
    conf << "  server {\n    listen 127.0.0.1:" << ports[2] << " ssl;\n"
         << "    ssl_certificate " << NginxQuoted(m_certificates.SelfSigned().certificate) << ";\n"
         << "    ssl_certificate_key " << NginxQuoted(m_certificates.SelfSigned().private_key) << ";\n"
         << body << "  }\n";
    conf << "}\n";
    return quenth::testpeers::WriteNginxConfig(folder, conf.str());
}

#include "testpeers/httpconnectproxy.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testpeers/waitfor.h"

namespace quenth::testpeers {
namespace {

// tinyproxy logs each request as "... Request (file descriptor 5): CONNECT host:port HTTP/1.1".
constexpr const char* kRequestMarker = "Request (file descriptor ";

// A value as a double-quoted tinyproxy string.
std::string Quoted(const std::string& text) {
  if (text.find_first_of("\"\r\n") != std::string::npos) {
    throw std::invalid_argument("tinyproxy setting with a quote or line end: " + text);
  }
  return "\"" + text + "\"";
}

}  // namespace

HttpConnectProxy::HttpConnectProxy(HttpConnectProxyOptions options)
    : ServerProcess("tinyproxy"), options_(std::move(options)) {}

std::vector<std::string> HttpConnectProxy::Prepare(const std::vector<std::uint16_t>& ports) {
  std::ostringstream conf;
  conf << "Port " << ports[0] << "\n"
       << "Listen 127.0.0.1\n"
       << "Timeout 60\n"
       << "LogFile " << Quoted(Log().string()) << "\n"
       << "LogLevel Connect\n"
       << "MaxClients 64\n"
       << "Allow 127.0.0.1\n"
       << "DisableViaHeader Yes\n";
  // Without any ConnectPort line tinyproxy allows CONNECT to every port.
  if (options_.mode == HttpConnectProxyOptions::Mode::kDenyConnect) conf << "ConnectPort 1\n";
  if (options_.mode == HttpConnectProxyOptions::Mode::kRequireAuth) {
    if (options_.user.find_first_of(" \t:") != std::string::npos ||
        options_.password.find_first_of(" \t") != std::string::npos) {
      throw std::invalid_argument("proxy user or password with blanks");
    }
    conf << "BasicAuth " << options_.user << " " << options_.password << "\n";
  }
  const auto path = Directory() / "tinyproxy.conf";
  std::ofstream out(path, std::ios::trunc);
  out << conf.str();
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return {kProgram, "-d", "-c", path.string()};
}

std::vector<std::string> HttpConnectProxy::RequestLines() const {
  std::vector<std::string> lines;
  std::ifstream in(Log());
  std::string line;
  while (std::getline(in, line)) {
    const auto marker = line.find(kRequestMarker);
    if (marker == std::string::npos) continue;
    const auto text = line.find("): ", marker);
    if (text != std::string::npos) lines.push_back(line.substr(text + 3));
  }
  return lines;
}

std::vector<std::string> HttpConnectProxy::WaitForRequestLines(
    std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitForEntries([this] { return RequestLines(); }, count, timeout);
}

}  // namespace quenth::testpeers

#include "app_services/InternalWebServer.h"

#include "app_base/Logger.h"
#include "app_services/HttpRequest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A client that stalls is dropped after this long, so one connection cannot hold up the page.
constexpr int kIoTimeoutSeconds = 5;

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void sendStatus(int fd, int code, const char* reason, bool head) {
  std::string body = fmt::format("{} {}\n", code, reason);
  std::string response = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", code, reason,
      body.size());
  if (!head) response += body;
  sendAll(fd, response.data(), response.size());
}
}  // namespace

InternalWebServer::~InternalWebServer() { stop(); }

const std::map<std::string, std::string>& InternalWebServer::mimeTypes() {
  static const std::map<std::string, std::string> types = {
      {"css", "text/css"},       {"png", "image/png"},         {"js", "application/javascript"},
      {"json", "application/json"}, {"html", "text/html"},     {"gif", "image/gif"},
      {"ttf", "font/ttf"},       {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"map", "application/octet-stream"}, {"svg", "image/svg+xml"},
  };
  return types;
}

std::string InternalWebServer::contentTypeFor(const fs::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = mimeTypes().find(ext);
  return it != mimeTypes().end() ? it->second : "application/octet-stream";
}

bool InternalWebServer::start(const fs::path& root) {
  if (loop_.running()) return true;
  root_ = root;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return false;
  }
  rootFd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) {
    ::close(fd);
    return false;
  }
  port_ = ntohs(addr.sin_port);
  // "InternalWebServer" is longer than a thread name may be.
  return loop_.start(fd, "InternalWebSrv", [this](int connection) { handleConnection(connection); });
}

void InternalWebServer::stop() {
  loop_.stop();
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = -1;
}

void InternalWebServer::handleConnection(int fd) {
  timeval timeout {kIoTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::string data;
  THttpRequest request;
  THttpParseResult result = THttpParseResult::kIncomplete;
  char buffer[2048];
  while (result == THttpParseResult::kIncomplete && !loop_.stopping()) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.append(buffer, static_cast<size_t>(n));
    result = CHttpRequestParser::parse(data, request);
  }
  if (result != THttpParseResult::kComplete) {
    sendStatus(fd, 400, "Bad Request", false);
    return;
  }
  bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) {
    sendStatus(fd, 405, "Method Not Allowed", head);
    return;
  }
  auto relative = CHttpRequestParser::relativePath(request.target);
  int file = relative ? CHttpRequestParser::openBeneath(rootFd_, *relative) : -1;
  if (file < 0) {
    sendStatus(fd, 404, "Not Found", head);
    return;
  }
  struct stat st {};
  ::fstat(file, &st);
  auto size = static_cast<uintmax_t>(st.st_size);
  std::string header = fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n",
      contentTypeFor(*relative), size);
  if (!sendAll(fd, header.data(), header.size()) || head) {
    ::close(file);
    return;
  }
  std::vector<char> chunk(64 * 1024);
  uintmax_t left = size;
  while (left > 0) {
    ssize_t got = ::read(file, chunk.data(), std::min<uintmax_t>(chunk.size(), left));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !sendAll(fd, chunk.data(), static_cast<size_t>(got))) break;
    left -= static_cast<uintmax_t>(got);
  }
  ::close(file);
}

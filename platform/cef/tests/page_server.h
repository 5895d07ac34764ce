// A loopback HTTP server for the WebKit engine tests: answers every GET with the page of its path
// (404 otherwise), any number of connections, one request each ("Connection: close"). Each
// connection is served on a thread of its own: an engine may open a connection it sends nothing
// on (a speculative one, or one a TLS front opens for it), which must not hold up the others.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cef_internal {

class PageServer {
 public:
  // A list of pages: taking it as a list keeps "PageServer s({{path, body}})" from also reading
  // as a copy of a server made from one pair.
  explicit PageServer(std::initializer_list<std::pair<const std::string, std::string>> pages)
      : PageServer(std::map<std::string, std::string>(pages)) {}
  explicit PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PageServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    {
      // Connections still waiting for a request end now.
      std::lock_guard lock(mu_);
      for (int c : open_) ::shutdown(c, SHUT_RDWR);
    }
    for (std::thread& t : connections_) t.join();
  }
  std::uint16_t port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void Serve() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::lock_guard lock(mu_);
      open_.insert(c);
      connections_.emplace_back([this, c] { Answer(c); });
    }
  }

  void Answer(int c) {
    {
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const auto first = request.find(' ');
      const auto second = first == std::string::npos ? first : request.find(' ', first + 1);
      const std::string path = second == std::string::npos ? "" : request.substr(first + 1, second - first - 1);
      auto it = pages_.find(path);
      const std::string body = it == pages_.end() ? "not here" : it->second;
      const std::string reply = std::string(it == pages_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                                "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      std::size_t sent = 0;
      while (sent < reply.size()) {
        const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    std::lock_guard lock(mu_);
    open_.erase(c);
    ::close(c);
  }

  std::map<std::string, std::string> pages_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::set<int> open_;                   // connections being answered
  std::vector<std::thread> connections_;  // joined at the end
};

}  // namespace cef_internal

// A one-connection loopback server for the engine layer's network tests: it answers with a fixed
// reply (or never answers) and keeps the request it got, its body included.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace cef_internal {

class OneShotServer {
 public:
  // linger_ms keeps the connection open after the reply, as a server that ignores
  // "Connection: close" does.
  // `later` is sent 50 ms after the reply.
  explicit OneShotServer(std::string reply, bool answer = true, int linger_ms = 0, std::string later = "")
      : reply_(std::move(reply)), answer_(answer), linger_ms_(linger_ms), later_(std::move(later)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      std::string got;
      while (!Complete(got)) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        request_ = got;
      }
      if (answer_) {
        ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        if (!later_.empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          ::send(c, later_.data(), later_.size(), MSG_NOSIGNAL);
        }
        for (int waited = 0; waited < linger_ms_ && !stop_; waited += 5) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      } else {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::close(c);
    });
  }
  ~OneShotServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string request() const {
    std::lock_guard lock(mu_);
    return request_;
  }

 private:
  // The head has ended and as many body bytes as its Content-Length announces are in.
  static bool Complete(const std::string& got) {
    const std::size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string head = got.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t field = head.find("\r\ncontent-length:");
    if (field == std::string::npos) return true;
    const std::size_t length = std::strtoul(head.c_str() + field + 17, nullptr, 10);
    return got.size() >= end + 4 + length;
  }

  std::string reply_;
  bool answer_;
  int linger_ms_;
  std::string later_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::string request_;
  std::thread thread_;
};

}  // namespace cef_internal

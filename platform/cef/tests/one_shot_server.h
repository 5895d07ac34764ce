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
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace cef_internal {

class OneShotServer {
 public:
  // `linger` keeps the connection open after the reply until the server goes, as a server that
  // ignores "Connection: close" does; `later` is sent in a second write after the reply. A server
  // that does not answer keeps the connection open until it goes.
  explicit OneShotServer(std::string reply, bool answer = true, bool linger = false, std::string later = "")
      : reply_(std::move(reply)), answer_(answer), linger_(linger), later_(std::move(later)) {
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
        received_ = true;
      }
      cv_.notify_all();
      if (answer_) {
        ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        if (!later_.empty()) ::send(c, later_.data(), later_.size(), MSG_NOSIGNAL);
      }
      if (!answer_ || linger_) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stop_; });
      }
      ::close(c);
    });
  }
  ~OneShotServer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string request() const {
    std::lock_guard lock(mu_);
    return request_;
  }
  // Waits until the whole request is in; false when it did not come within the time.
  bool WaitForRequest(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [this] { return received_; });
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
  bool linger_;
  std::string later_;
  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stop_ = false;
  bool received_ = false;
  std::string request_;
  std::thread thread_;
};

}  // namespace cef_internal

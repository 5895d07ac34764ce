// nginx on a free loopback port, in the foreground, serving files the test gives it from a
// temporary folder of its own; ready once it has written its pid file.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testpeers/spawnprocess.h"

namespace cef_internal {

inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// nginx writes its pid file once its listening sockets are open. Waits for the file to be
// written, or for the process to end, on inotify and a pidfd.
inline bool WaitForPidFile(const std::filesystem::path& dir, const std::string& name, pid_t pid,
                           std::chrono::milliseconds timeout) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (watch < 0 || process < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    if (watch >= 0) ::close(watch);
    if (process >= 0) ::close(process);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool written = false;
  for (;;) {
    std::error_code ec;
    if (std::filesystem::file_size(dir / name, ec) > 0 && !ec) {
      written = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{watch, POLLIN, 0}, {process, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) break;  // it ended without getting ready
    char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
  }
  ::close(watch);
  ::close(process);
  return written;
}

class Nginx {
 public:
  // files: path below the root (may hold folders) to content.
  explicit Nginx(const std::map<std::string, std::string>& files) {
    char tmpl[] = "/tmp/cef_nginx_XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const auto& [path, content] : files) {
      const std::filesystem::path file = root_ / "www" / path;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << content;
    }
    std::filesystem::create_directories(root_ / "www");
    port_ = FreeLoopbackPort();
    std::ofstream(root_ / "nginx.conf")
        << "daemon off; master_process off; pid " << (root_ / "nginx.pid").string() << ";\n"
        << "error_log " << (root_ / "error.log").string() << ";\n"
        << "events {}\nhttp {\n access_log off;\n"
        << " client_body_temp_path " << root_.string() << "; proxy_temp_path " << root_.string() << ";\n"
        << " fastcgi_temp_path " << root_.string() << "; uwsgi_temp_path " << root_.string() << ";\n"
        << " scgi_temp_path " << root_.string() << ";\n"
        << " types { text/html html; application/javascript js; }\n"
        << " server { listen 127.0.0.1:" << port_ << "; root " << (root_ / "www").string() << "; }\n}\n";
    const std::string conf = (root_ / "nginx.conf").string();
    const std::string prefix = root_.string() + "/";
    const std::vector<std::string> args = {"/usr/sbin/nginx", "-p", prefix, "-c", conf};
    std::string error;
    pid_ = quenth::testpeers::SpawnProcess(args, root_, {}, root_ / "stdout.log", root_ / "stderr.log", &error);
    ready_ = pid_ > 0 && WaitForPidFile(root_, "nginx.pid", pid_, std::chrono::seconds(60));
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    std::filesystem::remove_all(root_);
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool ready() const { return ready_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::filesystem::path root_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace cef_internal

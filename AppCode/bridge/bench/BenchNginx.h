// nginx with its RTMP module for the bridge's benchmarks: one process on a free loopback port in
// a temporary folder, with a live application, for the benchmark program's lifetime. The test
// peers are test code that the release build does not have.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// nginx with the RTMP module, for the process's lifetime.
class Nginx {
 public:
  bool Start() {
    char pattern[] = "/tmp/rtmp-road-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return false;
    m_folder = pattern;
    fs::create_directories(m_folder / "logs");
    m_port = FreeLoopbackPort();
    const fs::path config = m_folder / "nginx.conf";
    std::ofstream(config) << "daemon off; master_process off; worker_processes 1;\n"
                          << "error_log " << (m_folder / "logs" / "error.log").string() << ";\n"
                          << "pid " << (m_folder / "nginx.pid").string() << ";\n"
                          << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                          << "events { worker_connections 64; }\n"
                          << "rtmp { access_log off; server { listen 127.0.0.1:" << m_port << ";\n"
                          << "  application live { live on; } } }\n";
    const std::string program = "/usr/sbin/nginx";
    const std::string prefix = m_folder.string();
    const std::string configPath = config.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-p"),
                            const_cast<char*>(prefix.c_str()), const_cast<char*>("-c"),
                            const_cast<char*>(configPath.c_str()), nullptr};
    if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Ready when it accepts: the only sign nginx gives.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (Accepts()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  ~Nginx() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    if (!m_folder.empty()) fs::remove_all(m_folder, ignored);
  }
  std::string Url() const { return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/live"; }

 private:
  static int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
  }
  bool Accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  fs::path m_folder;
  int m_port = 0;
  pid_t m_pid = -1;
};

}  // namespace bench

#pragma once

// nginx with its RTMP module for the benchmarks that talk to it: started in a temporary folder
// on a free loopback port, one worker, acknowledgement window out of reach, one live
// application.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace benchnginx {

inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

inline pid_t Spawn(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

inline int Run(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Server {
 public:
  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { Stop(); }

  // False when nginx did not come up listening.
  bool Start() {
    using namespace std::chrono_literals;
    char pattern[] = "/tmp/rtmp-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    m_Work = pattern;
    std::filesystem::create_directories(m_Work / "logs");
    m_Port = FreePort();
    std::ofstream(m_Work / "nginx.conf") << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                                         << "error_log " << (m_Work / "logs/error.log").string() << ";\n"
                                         << "pid " << (m_Work / "nginx.pid").string() << ";\n"
                                         << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                                         << "events { worker_connections 256; }\n"
                                         << "rtmp { access_log off; server { listen 127.0.0.1:" << m_Port
                                         << "; ack_window 2000000000; max_message 16M;\n"
                                         << "application live { live on; } } }\n";
    m_Pid = Spawn({"/usr/sbin/nginx", "-p", m_Work.string(), "-c", (m_Work / "nginx.conf").string()});
    return WaitUntilListening(20s) && Listening(m_Port);
  }

  // nginx writes its pid file once its listening sockets are open: the file's close is the sign
  // it is ready, and the process's end that it will not be.
  bool WaitUntilListening(std::chrono::milliseconds timeout) {
    const std::filesystem::path pidFile = m_Work / "nginx.pid";
    const int changes = ::inotify_init1(IN_CLOEXEC);
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, m_Pid, 0));
    bool ready = false;
    if (changes >= 0 && process >= 0 && ::inotify_add_watch(changes, m_Work.c_str(), IN_CLOSE_WRITE) >= 0) {
      const auto deadline = std::chrono::steady_clock::now() + timeout;
      for (;;) {
        if (std::filesystem::exists(pidFile)) {
          ready = true;
          break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd events[2] = {{changes, POLLIN, 0}, {process, POLLIN, 0}};
        if (::poll(events, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        if (events[1].revents != 0) break;  // nginx ended
        char drained[4096];
        if (events[0].revents != 0 && ::read(changes, drained, sizeof drained) < 0 && errno != EINTR) break;
      }
    }
    if (changes >= 0) ::close(changes);
    if (process >= 0) ::close(process);
    return ready;
  }

  void Stop() {
    if (m_Pid > 0) {
      ::kill(m_Pid, SIGTERM);
      ::waitpid(m_Pid, nullptr, 0);
      m_Pid = -1;
    }
    if (!m_Work.empty()) std::filesystem::remove_all(m_Work);
    m_Work.clear();
  }

  const std::filesystem::path& Work() const { return m_Work; }
  pid_t Pid() const { return m_Pid; }
  std::string Url(const std::string& stream = {}) const {
    return "rtmp://127.0.0.1:" + std::to_string(m_Port) + "/live" + (stream.empty() ? "" : "/" + stream);
  }

 private:
  std::filesystem::path m_Work;
  pid_t m_Pid = -1;
  int m_Port = 0;
};

}  // namespace benchnginx

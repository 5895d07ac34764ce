#include "src/socket_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace cef_internal {

SocketChannel::SocketChannel(int fd, FrameFn on_frame, ClosedFn on_closed, int send_timeout_ms)
    : fd_(fd), on_frame_(std::move(on_frame)), on_closed_(std::move(on_closed)) {
  // A peer that stops reading must not block the sending thread (often the UI thread) forever.
  timeval timeout{send_timeout_ms / 1000, (send_timeout_ms % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

SocketChannel::~SocketChannel() {
  Shutdown();
  if (reader_.joinable()) reader_.join();
  ::close(fd_);
}

void SocketChannel::Start() { reader_ = std::thread([this] { ReadLoop(); }); }

void SocketChannel::Shutdown() { ::shutdown(fd_, SHUT_RDWR); }

bool SocketChannel::Send(const IpcFrame& frame) {
  if (failed_) return false;
  const std::vector<uint8_t> bytes = EncodeFrame(frame);
  if (bytes.size() - 4 > kMaxFramePayload) {
    // The peer would refuse it and end the channel; this one message is dropped instead.
    std::fprintf(stderr, "process message channel: frame of %zu bytes dropped\n", bytes.size());
    return false;
  }
  std::lock_guard lock(send_mu_);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Timed out or broken: the peer is treated as gone.
      failed_ = true;
      ::shutdown(fd_, SHUT_RDWR);
      return false;
    }
  }
  return true;
}

void SocketChannel::ReadLoop() {
  pthread_setname_np(pthread_self(), "cef-ipc");
  FrameSplitter splitter;
  uint8_t buf[65536];
  bool bad = false;
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    splitter.Append(std::span<const uint8_t>(buf, static_cast<std::size_t>(n)));
    while (auto payload = splitter.Next()) {
      DecodeResult r = DecodePayload(*payload);
      if (!r.frame) {
        std::fprintf(stderr, "process message channel: %s\n", r.error.c_str());
        bad = true;
        break;
      }
      on_frame_(std::move(*r.frame));
    }
    if (splitter.failed()) {
      std::fprintf(stderr, "process message channel: frame too large\n");
      bad = true;
    }
    if (bad) break;
  }
  failed_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  on_closed_(bad);
}

pid_t SpawnRenderer(const std::vector<std::string>& argv, int child_socket) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto the same number would keep close-on-exec set, so move it elsewhere first.
  int source = child_socket;
  if (source == kChildSocketFd) source = ::fcntl(child_socket, F_DUPFD_CLOEXEC, 10);
  posix_spawn_file_actions_adddup2(&actions, source, kChildSocketFd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (source != child_socket) ::close(source);
  return rc == 0 ? pid : -1;
}

bool ReapChild(pid_t pid, int grace_ms, int& exit_code, bool& by_signal) {
  // The pidfd becomes readable when the child ends; waitpid then collects it.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&ready, 1, grace_ms)) < 0 && errno == EINTR) {
    }
    if (rc == 0) ::kill(pid, SIGKILL);
    ::close(pidfd);
  } else if (errno != ESRCH) {
    // No pidfds (a kernel before 5.3): no grace, so that the wait below cannot hang.
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r != pid) {
    exit_code = 0;
    by_signal = false;
    return false;
  }
  if (WIFSIGNALED(status)) {
    by_signal = true;
    exit_code = WTERMSIG(status);
  } else {
    by_signal = false;
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  }
  return true;
}

}  // namespace cef_internal

#include "src/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace cef_internal {

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr int kStopWaitMs = 5000;

// Reads up to the newline that ends the display number, until the deadline or the pipe's end.
bool ReadDisplayNumber(int fd, pid_t pid, int timeout_ms, std::string& number, std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      error = "Xvfb did not report its display in time";
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int status = 0;
      error = ::waitpid(pid, &status, WNOHANG) == pid ? "Xvfb ended before it reported a display"
                                                      : "Xvfb closed its display pipe";
      return false;
    }
    number.append(buffer, static_cast<std::size_t>(n));
    if (const auto end = number.find('\n'); end != std::string::npos) {
      number.resize(end);
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6) {
        error = "Xvfb reported no display number";
        return false;
      }
      return true;
    }
    if (number.size() > 16) {
      error = "Xvfb reported no display number";
      return false;
    }
  }
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  // A pidfd tells when the server has ended, without guessing how long that takes.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ::kill(pid, SIGTERM);
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (::poll(&p, 1, kStopWaitMs) < 0 && errno == EINTR) {
    }
    if ((p.revents & POLLIN) == 0) ::kill(pid, SIGKILL);
    ::close(pidfd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::mutex g_mu;
std::unique_ptr<PrivateDisplay> g_display;

}  // namespace

std::unique_ptr<PrivateDisplay> PrivateDisplay::Start(std::string& error, int timeout_ms) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("no pipe for Xvfb: ") + std::strerror(errno);
    return nullptr;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("Xvfb not started: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec. The server ends with the process that wanted it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    const char* argv[] = {kXvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          "+extension", "Composite", "-noreset", nullptr};
    ::execv(kXvfb, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  const bool ok = ReadDisplayNumber(fds[0], pid, timeout_ms, number, error);
  ::close(fds[0]);
  if (!ok) {
    Stop(pid);
    return nullptr;
  }
  return std::unique_ptr<PrivateDisplay>(new PrivateDisplay(pid, ":" + number));
}

PrivateDisplay::~PrivateDisplay() { Stop(pid_); }

std::string EnsureDisplay(std::string& error) {
  std::lock_guard lock(g_mu);
  if (g_display) return g_display->name();
  if (const char* display = std::getenv("DISPLAY"); display && *display) return display;
  g_display = PrivateDisplay::Start(error);
  if (!g_display) return std::string();
  ::setenv("DISPLAY", g_display->name().c_str(), 1);
  return g_display->name();
}

void ReleaseDisplay() {
  std::lock_guard lock(g_mu);
  if (!g_display) return;
  ::unsetenv("DISPLAY");
  g_display.reset();
}

pid_t PrivateDisplayPid() {
  std::lock_guard lock(g_mu);
  return g_display ? g_display->pid() : 0;
}

}  // namespace cef_internal

#include "app_services/AcceptLoop.h"

#include "app_base/CMacUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CAcceptLoop::~CAcceptLoop() { stop(); }

bool CAcceptLoop::start(int listenFd, std::string threadName, Handler handler) {
  if (running() || listenFd < 0) return false;
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    ::close(listenFd);
    return false;
  }
  listenFd_ = listenFd;
  threadName_ = std::move(threadName);
  handler_ = std::move(handler);
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void CAcceptLoop::stop() {
  if (!running()) return;
  stopping_ = true;
  char byte = 0;
  [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &byte, 1);
  thread_.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
}

void CAcceptLoop::run() {
  CMacUtils::setThreadName(threadName_.c_str());
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handler_(fd);
    ::close(fd);
  }
}

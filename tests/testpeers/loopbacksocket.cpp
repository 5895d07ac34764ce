#include "testpeers/loopbacksocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quenth::testpeers {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

LoopbackSocket::~LoopbackSocket() { Close(); }

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void LoopbackSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LoopbackSocket::Connect(std::uint16_t port, std::chrono::milliseconds timeout) {
  return ConnectTo("127.0.0.1", port, timeout);
}

bool LoopbackSocket::ConnectTo(const std::string& ipv4, std::uint16_t port,
                               std::chrono::milliseconds timeout) {
  Close();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) return false;
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  const auto deadline = Clock::now() + timeout;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS || !WaitFor(POLLOUT, deadline)) {
      Close();
      return false;
    }
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      Close();
      return false;
    }
  }
  return true;
}

bool LoopbackSocket::WaitFor(short events, Clock::time_point deadline) const {
  for (;;) {
    pollfd entry{fd_, events, 0};
    const int ready = ::poll(&entry, 1, RemainingMilliseconds(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool LoopbackSocket::SendAll(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty() && fd_ >= 0) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return bytes.empty();
}

std::string LoopbackSocket::ReceiveExactly(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string received;
  char buffer[8192];
  while (received.size() < count && fd_ >= 0) {
    if (!WaitFor(POLLIN, deadline)) break;
    const std::size_t want = std::min(sizeof(buffer), count - received.size());
    const ssize_t got = ::recv(fd_, buffer, want, MSG_DONTWAIT);
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      break;
    }
  }
  return received;
}

std::string LoopbackSocket::ReceiveUntil(std::string_view delimiter,
                                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string received;
  // One byte at a time, so that nothing after the delimiter is taken from the socket.
  while (fd_ >= 0 &&
         (received.size() < delimiter.size() ||
          received.compare(received.size() - delimiter.size(), delimiter.size(), delimiter) != 0)) {
    if (!WaitFor(POLLIN, deadline)) break;
    char byte = 0;
    const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
    if (got == 1) {
      received.push_back(byte);
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      break;
    }
  }
  return received;
}

LoopbackSocket::ReadStatus LoopbackSocket::Read(std::string& out,
                                                std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  char buffer[8192];
  while (fd_ >= 0) {
    if (!WaitFor(POLLIN, deadline)) return ReadStatus::kTimedOut;
    const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      return ReadStatus::kData;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return ReadStatus::kClosed;
  }
  return ReadStatus::kClosed;
}

std::string LoopbackSocket::ReceiveSome(std::chrono::milliseconds timeout) {
  std::string received;
  Read(received, timeout);
  return received;
}

bool LoopbackSocket::WaitForClose(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string ignored;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const ReadStatus status = Read(ignored, left);
    if (status == ReadStatus::kClosed) return true;
    if (status == ReadStatus::kTimedOut) return false;
    ignored.clear();
  }
}

}  // namespace quenth::testpeers

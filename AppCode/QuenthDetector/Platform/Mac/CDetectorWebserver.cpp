#include "QuenthDetector/CDetectorWebserver.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "QuenthDetector/CHttpSession.h"

namespace detector {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The descriptors the process has open, less the one that lists them.
std::size_t openDescriptorCount() {
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++count;
  return count > 0 ? count - 1 : 0;
}

}  // namespace

CDetectorWebserver::CDetectorWebserver(std::uint16_t port, ResourceBytes image, std::chrono::milliseconds idleTimeout,
                                       std::chrono::milliseconds launchInterval)
    : port_(port), image_(std::move(image)), idleTimeout_(idleTimeout), launchGate_(launchInterval) {}

bool CDetectorWebserver::run() {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port_);
  ioContext_ = std::make_unique<asio::io_context>(1);
  retryTimer_ = std::make_unique<asio::steady_timer>(*ioContext_);
  boost::system::error_code ec;
  tcp::acceptor acceptor(*ioContext_);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) ec.assign(errno, boost::system::system_category());
  if (!ec) acceptor.assign(endpoint.protocol(), fd, ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (!ec) acceptor.native_non_blocking(true, ec);
  if (ec) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", static_cast<unsigned>(port_), ec.message().c_str());
    return false;
  }
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::size_t reserved = openDescriptorCount() + kSpareDescriptors;
    connectionLimit_ = limit.rlim_cur > reserved ? static_cast<std::size_t>(limit.rlim_cur) - reserved : 1;
  }
  std::printf("listening on http://127.0.0.1:%u\n", static_cast<unsigned>(port_));
  std::fflush(stdout);
  connectionAcceptor(acceptor);
  ioContext_->run(ec);
  return true;
}

// Accepts with accept4 rather than the acceptor's own accept, which leaves the new descriptor
// open across exec until it is marked, and a launch could come in between.
void CDetectorWebserver::connectionAcceptor(tcp::acceptor& acceptor) {
  acceptor.async_wait(tcp::acceptor::wait_read, [this, &acceptor](const boost::system::error_code& error) {
    if (error) return retryAccept(acceptor);
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        return connectionAcceptor(acceptor);
      }
      // Out of descriptors: silent connections make way for the one waiting, else wait a while.
      if ((errno == EMFILE || errno == ENFILE) && closeOldestIdle(kClosedWhenExhausted) != 0) {
        return connectionAcceptor(acceptor);
      }
      return retryAccept(acceptor);
    }
    boost::system::error_code ec;
    tcp::socket socket(*ioContext_);
    socket.assign(tcp::v4(), fd, ec);
    if (!ec) {
      auto session = std::make_shared<CHttpSession>(std::move(socket), image_, idleTimeout_, launchGate_);
      session->read_request();
      admit(session);
    }
    connectionAcceptor(acceptor);
  });
}

void CDetectorWebserver::admit(const std::shared_ptr<CHttpSession>& session) {
  connections_.push_back(session);
  if (connections_.size() <= connectionLimit_) return;
  std::erase_if(connections_, [](const std::weak_ptr<CHttpSession>& connection) { return connection.expired(); });
  if (connections_.size() > connectionLimit_) closeOldestIdle(connections_.size() - connectionLimit_);
}

std::size_t CDetectorWebserver::closeOldestIdle(std::size_t count) {
  std::size_t closed = 0;
  for (auto it = connections_.begin(); it != connections_.end() && closed < count;) {
    const auto session = it->lock();
    if (session && !session->waitingForRequest()) {
      ++it;
      continue;
    }
    if (session) {
      session->close();
      ++closed;
    }
    it = connections_.erase(it);
  }
  return closed;
}

void CDetectorWebserver::retryAccept(tcp::acceptor& acceptor) {
  retryTimer_->expires_after(kAcceptRetryDelay);
  retryTimer_->async_wait([this, &acceptor](const boost::system::error_code&) { connectionAcceptor(acceptor); });
}

}  // namespace detector

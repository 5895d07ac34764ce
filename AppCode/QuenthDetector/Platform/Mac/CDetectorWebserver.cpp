#include "QuenthDetector/CDetectorWebserver.h"

#include <sys/socket.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "QuenthDetector/CHttpSession.h"

namespace detector {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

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
      return retryAccept(acceptor);
    }
    boost::system::error_code ec;
    tcp::socket socket(*ioContext_);
    socket.assign(tcp::v4(), fd, ec);
    if (!ec) {
      std::make_shared<CHttpSession>(std::move(socket), image_, idleTimeout_, launchGate_)->read_request();
    }
    connectionAcceptor(acceptor);
  });
}

void CDetectorWebserver::retryAccept(tcp::acceptor& acceptor) {
  retryTimer_->expires_after(kAcceptRetryDelay);
  retryTimer_->async_wait([this, &acceptor](const boost::system::error_code&) { connectionAcceptor(acceptor); });
}

}  // namespace detector

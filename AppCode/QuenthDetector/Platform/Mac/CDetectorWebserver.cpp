#include "QuenthDetector/CDetectorWebserver.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>

#include "QuenthDetector/CHttpSession.h"

namespace detector {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

CDetectorWebserver::CDetectorWebserver(std::uint16_t port, ResourceBytes image, std::chrono::milliseconds idleTimeout)
    : port_(port), image_(std::move(image)), idleTimeout_(idleTimeout) {}

void CDetectorWebserver::run() {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port_);
  ioContext_ = std::make_unique<asio::io_context>(1);
  retryTimer_ = std::make_unique<asio::steady_timer>(*ioContext_);
  boost::system::error_code ec;
  tcp::acceptor acceptor(*ioContext_);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (ec) return;
  tcp::socket socket(*ioContext_);
  connectionAcceptor(acceptor, socket);
  ioContext_->run(ec);
}

void CDetectorWebserver::connectionAcceptor(tcp::acceptor& acceptor, tcp::socket& socket) {
  acceptor.async_accept(socket, [this, &acceptor, &socket](const boost::system::error_code& error) {
    if (!error) {
      std::make_shared<CHttpSession>(std::move(socket), image_, idleTimeout_)->read_request();
      connectionAcceptor(acceptor, socket);
      return;
    }
    retryTimer_->expires_after(kAcceptRetryDelay);
    retryTimer_->async_wait([this, &acceptor, &socket](const boost::system::error_code&) {
      connectionAcceptor(acceptor, socket);
    });
  });
}

}  // namespace detector

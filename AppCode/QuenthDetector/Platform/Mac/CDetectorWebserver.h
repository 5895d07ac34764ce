// The detector's HTTP server on 127.0.0.1: one request per connection, answered on the thread
// that calls run(), which serves until the listening socket fails. Its sockets are closed on exec,
// so that the programs it launches hold neither the port nor a page's connection.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "QuenthDetector/DetectorLaunchGate.h"

namespace detector {

class CDetectorWebserver {
 public:
  // A connection that sends nothing for this long is closed; otherwise one silent client per
  // descriptor could exhaust the daemon.
  static constexpr std::chrono::seconds kIdleTimeout{30};
  // After a failed accept (descriptors exhausted, say) the next one waits this long instead of
  // failing again at once in a busy loop.
  static constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
  static constexpr int kListenBacklog = 128;

  CDetectorWebserver(std::uint16_t port, ResourceBytes image,
                     std::chrono::milliseconds idleTimeout = kIdleTimeout,
                     std::chrono::milliseconds launchInterval = DetectorLaunchGate::kSameProgramInterval);

  // Prints "listening on http://127.0.0.1:<port>" once it listens; false when it cannot listen.
  bool run();
  // The server runs until the process ends.
  void stop() {}

 private:
  void connectionAcceptor(boost::asio::ip::tcp::acceptor& acceptor);
  void retryAccept(boost::asio::ip::tcp::acceptor& acceptor);

  std::uint16_t port_;
  ResourceBytes image_;
  std::chrono::milliseconds idleTimeout_;
  DetectorLaunchGate launchGate_;
  std::unique_ptr<boost::asio::io_context> ioContext_;
  std::unique_ptr<boost::asio::steady_timer> retryTimer_;
};

}  // namespace detector

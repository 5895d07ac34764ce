// The detector's HTTP server on 127.0.0.1: one request per connection, answered on the thread
// that calls run(), which serves until the listening socket fails. Its sockets are closed on exec,
// so that the programs it launches hold neither the port nor a page's connection. Silent
// connections cannot starve it of descriptors: short of them, it closes the oldest ones that still
// wait for their request.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>

#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "QuenthDetector/DetectorLaunchGate.h"

namespace detector {

class CHttpSession;

class CDetectorWebserver {
 public:
  // A connection that sends nothing for this long is closed; otherwise one silent client per
  // descriptor could exhaust the daemon.
  static constexpr std::chrono::seconds kIdleTimeout{30};
  // After a failed accept (descriptors exhausted, say) the next one waits this long instead of
  // failing again at once in a busy loop.
  static constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
  static constexpr int kListenBacklog = 128;
  // Descriptors kept free of connections, for the launches and the resource reads of requests.
  static constexpr std::size_t kSpareDescriptors = 16;
  // Connections closed at once when an accept finds no descriptor left.
  static constexpr std::size_t kClosedWhenExhausted = 16;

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
  // Keeps the connection and, past the limit, closes the oldest that still wait for a request.
  void admit(const std::shared_ptr<CHttpSession>& session);
  // Closes up to count of the oldest connections that wait for a request; how many it closed.
  std::size_t closeOldestIdle(std::size_t count);

  std::uint16_t port_;
  ResourceBytes image_;
  std::chrono::milliseconds idleTimeout_;
  DetectorLaunchGate launchGate_;
  std::unique_ptr<boost::asio::io_context> ioContext_;
  std::unique_ptr<boost::asio::steady_timer> retryTimer_;
  // The connections in the order they were accepted (ended ones are dropped when the list is
  // full), and how many may be open: the descriptor limit less those open at the start and the
  // spare ones.
  std::deque<std::weak_ptr<CHttpSession>> connections_;
  std::size_t connectionLimit_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace detector

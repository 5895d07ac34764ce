// A Boost.Asio context served on a named thread of its own, for the browser process's servers.
// An exception out of a handler is logged and the loop goes on, so none crosses the thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

class CAsioThread {
 public:
  // After a failed accept (out of descriptors, say) the next try waits this long, not spinning.
  static constexpr std::chrono::milliseconds kAcceptRetry{50};

  CAsioThread() = default;
  ~CAsioThread();
  CAsioThread(const CAsioThread&) = delete;
  CAsioThread& operator=(const CAsioThread&) = delete;

  boost::asio::io_context& context() { return io_; }
  // Thread names are cut to 15 characters by the system.
  void start(std::string threadName);
  // Runs `last` on the thread (closing acceptors, say), stops the context and joins the thread.
  // Handlers still pending are destroyed with the context, not run.
  void stop(const std::function<void()>& last);

  // Calls `accept` again after kAcceptRetry, unless the wait is cancelled or `stopping` says so.
  template <typename Accept, typename Stopping>
  static void retryAccept(boost::asio::steady_timer& timer, Accept accept, Stopping stopping) {
    timer.expires_after(kAcceptRetry);
    timer.async_wait([accept, stopping](boost::system::error_code ec) {
      if (!ec && !stopping()) accept();
    });
  }

 private:
  boost::asio::io_context io_{1};
  std::thread thread_;
};

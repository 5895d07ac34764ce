// A Boost.Asio context served on a named thread of its own, for the browser process's servers.
// An exception out of a handler is logged and the loop goes on, so none crosses the thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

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

  // Waits for a connection on `acceptor` (opened close-on-exec and non-blocking) and accepts it
  // with accept4, so that its descriptor is closed on exec from the start: the acceptor's own
  // accept leaves it open across an exec until it is marked, and a program that WebKit or the
  // application starts in between would keep it. `accepted(error, socket)` gets the new socket.
  template <typename Acceptor, typename Accepted>
  static void acceptCloseOnExec(Acceptor& acceptor, Accepted accepted) {
    acceptor.async_wait(Acceptor::wait_read, [&acceptor, accepted](boost::system::error_code ec) mutable {
      typename Acceptor::protocol_type::socket socket(acceptor.get_executor());
      if (!ec) {
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)) {
          return acceptCloseOnExec(acceptor, std::move(accepted));  // the caller went away again
        }
        if (fd < 0) {
          ec.assign(errno, boost::system::system_category());
        } else {
          const auto endpoint = acceptor.local_endpoint(ec);
          if (!ec) socket.assign(endpoint.protocol(), fd, ec);
          if (ec) ::close(fd);
        }
      }
      accepted(ec, std::move(socket));
    });
  }

 private:
  boost::asio::io_context io_{1};
  std::thread thread_;
};

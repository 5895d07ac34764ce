// A listening socket served on a thread of its own, one connection after the other, until stop()
// wakes it. The servers of the browser process share it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class CAcceptLoop {
 public:
  // Called on the loop's thread with each accepted connection, which is closed afterwards.
  using Handler = std::function<void(int fd)>;

  CAcceptLoop() = default;
  ~CAcceptLoop();
  CAcceptLoop(const CAcceptLoop&) = delete;
  CAcceptLoop& operator=(const CAcceptLoop&) = delete;

  // Takes over `listenFd` (closed by stop() or when starting fails). Thread names are cut to 15
  // characters by the system.
  bool start(int listenFd, std::string threadName, Handler handler);
  void stop();
  bool running() const { return thread_.joinable(); }
  // Handlers check it to give up a slow connection when the loop is stopping.
  bool stopping() const { return stopping_; }

 private:
  void run();

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::string threadName_;
  Handler handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The thread that plays a microphone test recording back ("LocalPlayback"): at most one at a
// time; a new playback ends the one before. The stop request is cleared before a new thread
// starts, so a stop asked for right after a start is never lost.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CLocalPlayback {
 public:
  CLocalPlayback() = default;
  ~CLocalPlayback() { stop(); }
  CLocalPlayback(const CLocalPlayback&) = delete;
  CLocalPlayback& operator=(const CLocalPlayback&) = delete;

  // Ends a playback thread that exists, then runs `body` on a new one.
  void start(std::function<void()> body);
  // Ends the playback thread and waits for it; whether one existed (running, or finished and not
  // yet waited for).
  bool stop();
  // Playback thread: whether to end.
  bool stopRequested() const { return stop_; }
  // Playback thread: waits `duration`, or less when a stop is asked for; true on a stop.
  bool waitFor(std::chrono::milliseconds duration) const;

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable stopped_;
};

#include "extensions/LocalPlayback.h"

#include "app_base/Logger.h"

#include <fmt/format.h>
#include <pthread.h>

#include <exception>

void CLocalPlayback::start(std::function<void()> body) {
  stop();
  stop_ = false;
  thread_ = std::thread([body = std::move(body)] {
    pthread_setname_np(pthread_self(), "LocalPlayback");
    try {
      body();
    } catch (const std::exception& e) {
      CLogger::logString(kLogError, fmt::format("{} {}", "localPlaybackThreadBody", e.what()));
    }
  });
}

bool CLocalPlayback::stop() {
  if (!thread_.joinable()) return false;
  {
    std::lock_guard guard(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  thread_.join();
  return true;
}

bool CLocalPlayback::waitFor(std::chrono::milliseconds duration) const {
  std::unique_lock guard(mutex_);
  return stopped_.wait_for(guard, duration, [this] { return stop_.load(); });
}

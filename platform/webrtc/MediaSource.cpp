#include "webrtc/MediaSource.h"

namespace webrtc {

Promise<void> MediaSource::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return Promise<void>::resolved();
    started_ = true;
  }
  auto result = doStart();
  result.then({}, [this](const Error&) {
    std::lock_guard lock(mutex_);
    started_ = false;
  });
  return result;
}

Promise<void> MediaSource::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!started_) return Promise<void>::resolved();
    started_ = false;
  }
  return doStop();
}

bool MediaSource::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

}  // namespace webrtc

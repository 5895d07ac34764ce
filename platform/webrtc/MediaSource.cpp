#include "webrtc/MediaSource.h"

namespace webrtc {

Promise<void> MediaSource::start() {
  {
    std::lock_guard lock(started_->mutex);
    if (started_->value) return Promise<void>::resolved();
    started_->value = true;
  }
  auto result = doStart();
  result.then({}, [started = started_](const Error&) {
    std::lock_guard lock(started->mutex);
    started->value = false;
  });
  return result;
}

Promise<void> MediaSource::stop() {
  {
    std::lock_guard lock(started_->mutex);
    if (!started_->value) return Promise<void>::resolved();
    started_->value = false;
  }
  return doStop();
}

bool MediaSource::isStarted() const {
  std::lock_guard lock(started_->mutex);
  return started_->value;
}

}  // namespace webrtc

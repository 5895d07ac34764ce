#include "webrtc/Scheduler.h"

#include <utility>

namespace webrtc {

std::shared_ptr<ManagedTimer> ManagedTimer::create(std::shared_ptr<IScheduler> scheduler, std::int64_t periodMs,
                                                   std::function<void()> action) {
  return std::shared_ptr<ManagedTimer>(new ManagedTimer(std::move(scheduler), periodMs, std::move(action)));
}

ManagedTimer::ManagedTimer(std::shared_ptr<IScheduler> scheduler, std::int64_t periodMs, std::function<void()> action)
    : scheduler_(std::move(scheduler)), periodMs_(periodMs), action_(std::move(action)) {}

ManagedTimer::~ManagedTimer() {
  std::lock_guard lock(mutex_);
  if (pending_ != 0) scheduler_->cancel(pending_);
}

void ManagedTimer::start() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  arm();
}

void ManagedTimer::stop() {
  std::lock_guard lock(mutex_);
  running_ = false;
  if (pending_ != 0) scheduler_->cancel(pending_);
  pending_ = 0;
}

bool ManagedTimer::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void ManagedTimer::arm() {
  std::weak_ptr<ManagedTimer> weak = weak_from_this();
  pending_ = scheduler_->schedule(periodMs_, [weak] {
    if (auto self = weak.lock()) self->tick();
  });
}

void ManagedTimer::tick() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    pending_ = 0;
  }
  action_();
  std::lock_guard lock(mutex_);
  if (running_ && pending_ == 0) arm();
}

}  // namespace webrtc

// A scheduler on a virtual clock: tasks run only when the test advances the clock, on its thread.
#pragma once

#include "webrtc/Scheduler.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace webrtc::testing {

class VirtualScheduler : public IScheduler {
 public:
  std::int64_t nowMs() const override;
  TaskId schedule(std::int64_t delayMs, std::function<void()> task) override;
  void cancel(TaskId id) override;

  // Moves the clock forward by `ms`, running every task that falls due on the way, in time order
  // (tasks they schedule within the span run too).
  void advance(std::int64_t ms);
  // Runs the earliest task, moving the clock to its time; the delay it waited, or -1 when none.
  std::int64_t runNext();
  std::size_t pendingCount() const;
  // Delays from now of the tasks waiting, earliest first.
  std::vector<std::int64_t> pendingDelays() const;

 private:
  mutable std::mutex mutex_;
  std::int64_t now_ = 0;
  TaskId nextId_ = 1;
  std::map<std::pair<std::int64_t, TaskId>, std::function<void()>> tasks_;
};

}  // namespace webrtc::testing

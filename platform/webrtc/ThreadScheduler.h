// The real scheduler: one thread ("gw_scheduler") runs the tasks in time order on the steady clock.
#pragma once

#include "webrtc/Scheduler.h"

#include <memory>
#include <thread>

namespace webrtc {

class ThreadScheduler : public IScheduler {
 public:
  ThreadScheduler();
  // Joins the thread. When the last owner lets go inside one of the scheduler's own tasks, the
  // thread cannot join itself: it ends after that task and is joined later by the process's
  // reaper (at the next such hand-over or at exit), so no thread outlives the process unjoined.
  ~ThreadScheduler() override;
  std::int64_t nowMs() const override;
  TaskId schedule(std::int64_t delayMs, std::function<void()> task) override;
  void cancel(TaskId id) override;

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);

  // Shared with the thread, which may still be finishing a task after this object is gone.
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace webrtc

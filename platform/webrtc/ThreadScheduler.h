// The real scheduler: one thread ("gw_scheduler") runs the tasks in time order on the steady clock.
#pragma once

#include "webrtc/Scheduler.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace webrtc {

class ThreadScheduler : public IScheduler {
 public:
  ThreadScheduler();
  ~ThreadScheduler() override;
  std::int64_t nowMs() const override;
  TaskId schedule(std::int64_t delayMs, std::function<void()> task) override;
  void cancel(TaskId id) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  // Due time and id: tasks of one time run in the order they were scheduled.
  std::map<std::pair<std::int64_t, TaskId>, std::function<void()>> tasks_;
  TaskId nextId_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace webrtc

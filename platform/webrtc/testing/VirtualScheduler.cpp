#include "webrtc/testing/VirtualScheduler.h"

namespace webrtc::testing {

std::int64_t VirtualScheduler::nowMs() const {
  std::lock_guard lock(mutex_);
  return now_;
}

IScheduler::TaskId VirtualScheduler::schedule(std::int64_t delayMs, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  const TaskId id = nextId_++;
  tasks_.emplace(std::make_pair(now_ + (delayMs > 0 ? delayMs : 0), id), std::move(task));
  return id;
}

void VirtualScheduler::cancel(TaskId id) {
  std::lock_guard lock(mutex_);
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->first.second == id) {
      tasks_.erase(it);
      return;
    }
  }
}

void VirtualScheduler::advance(std::int64_t ms) {
  std::unique_lock lock(mutex_);
  const std::int64_t end = now_ + ms;
  while (!tasks_.empty() && tasks_.begin()->first.first <= end) {
    auto first = tasks_.begin();
    now_ = first->first.first;
    auto task = std::move(first->second);
    tasks_.erase(first);
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  now_ = end;
}

std::int64_t VirtualScheduler::runNext() {
  std::unique_lock lock(mutex_);
  if (tasks_.empty()) return -1;
  auto first = tasks_.begin();
  const std::int64_t waited = first->first.first - now_;
  now_ = first->first.first;
  auto task = std::move(first->second);
  tasks_.erase(first);
  lock.unlock();
  task();
  return waited;
}

std::size_t VirtualScheduler::pendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

std::vector<std::int64_t> VirtualScheduler::pendingDelays() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> delays;
  for (const auto& [key, task] : tasks_) delays.push_back(key.first - now_);
  return delays;
}

}  // namespace webrtc::testing

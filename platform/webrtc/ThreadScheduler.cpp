#include "webrtc/ThreadScheduler.h"

#include "webrtc/Log.h"

#include <chrono>
#include <exception>
#include <string>

#include <pthread.h>

namespace webrtc {

ThreadScheduler::ThreadScheduler() : thread_([this] { run(); }) {}

ThreadScheduler::~ThreadScheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the last owner let go inside a task
  } else {
    thread_.join();
  }
}

std::int64_t ThreadScheduler::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

IScheduler::TaskId ThreadScheduler::schedule(std::int64_t delayMs, std::function<void()> task) {
  TaskId id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    tasks_.emplace(std::make_pair(nowMs() + (delayMs > 0 ? delayMs : 0), id), std::move(task));
  }
  wake_.notify_all();
  return id;
}

void ThreadScheduler::cancel(TaskId id) {
  std::lock_guard lock(mutex_);
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->first.second == id) {
      tasks_.erase(it);
      return;
    }
  }
}

void ThreadScheduler::run() {
  pthread_setname_np(pthread_self(), "gw_scheduler");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = tasks_.begin();
    const std::int64_t wait = first->first.first - nowMs();
    if (wait > 0) {
      wake_.wait_for(lock, std::chrono::milliseconds(wait));
      continue;
    }
    auto task = std::move(first->second);
    tasks_.erase(first);
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      Log::error(std::string("scheduled task failed: ") + e.what());
    } catch (...) {
      Log::error("scheduled task failed");
    }
    task = nullptr;  // what it holds goes before the lock is taken again
    lock.lock();
  }
}

}  // namespace webrtc

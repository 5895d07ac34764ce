#include "webrtc/ThreadScheduler.h"

#include "webrtc/Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <pthread.h>

namespace webrtc {

struct ThreadScheduler::State {
  std::mutex mutex;
  std::condition_variable wake;
  // Due time and id: tasks of one time run in the order they were scheduled.
  std::map<std::pair<std::int64_t, TaskId>, std::function<void()>> tasks;
  TaskId nextId = 1;
  bool stopping = false;
  // Set as the thread's last act, so the reaper's join of a finished thread does not wait.
  std::atomic<bool> finished{false};
};

namespace {

std::int64_t steadyNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Joins scheduler threads whose scheduler was destroyed on the thread itself. Joining (rather than
// detaching) gives every such thread an end that happens before the process's exit handlers,
// which free what the thread's tasks last used.
class ThreadReaper {
 public:
  static ThreadReaper& instance() {
    // Built at the first hand-over, after the libraries the tasks used were set up, so it is
    // destroyed, and its threads joined, before their exit handlers run.
    static ThreadReaper reaper;
    return reaper;
  }

  void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> finished) {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mutex_);
      for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->finished->load(std::memory_order_acquire)) {
          done.push_back(std::move(it->thread));
          it = threads_.erase(it);
        } else {
          ++it;
        }
      }
      threads_.push_back({std::move(thread), std::move(finished)});
    }
    for (auto& t : done) t.join();
  }

  ~ThreadReaper() {
    std::vector<Entry> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& entry : threads) {
      if (entry.thread.get_id() == std::this_thread::get_id()) {
        entry.thread.detach();  // the process is exiting from inside that thread's task
      } else {
        entry.thread.join();
      }
    }
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<const std::atomic<bool>> finished;
  };
  std::mutex mutex_;
  std::vector<Entry> threads_;
};

}  // namespace

ThreadScheduler::ThreadScheduler() : state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_] { run(state); });
}

ThreadScheduler::~ThreadScheduler() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // The last owner let go inside a task; the thread stops once that task returns.
    std::shared_ptr<const std::atomic<bool>> finished(state_, &state_->finished);
    ThreadReaper::instance().adopt(std::move(thread_), std::move(finished));
  } else {
    thread_.join();
  }
}

std::int64_t ThreadScheduler::nowMs() const { return steadyNowMs(); }

IScheduler::TaskId ThreadScheduler::schedule(std::int64_t delayMs, std::function<void()> task) {
  TaskId id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextId++;
    state_->tasks.emplace(std::make_pair(nowMs() + (delayMs > 0 ? delayMs : 0), id), std::move(task));
  }
  state_->wake.notify_all();
  return id;
}

void ThreadScheduler::cancel(TaskId id) {
  std::function<void()> cancelled;  // destroyed outside the lock: it may own a scheduler user
  {
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->tasks.begin(); it != state_->tasks.end(); ++it) {
      if (it->first.second == id) {
        cancelled = std::move(it->second);
        state_->tasks.erase(it);
        break;
      }
    }
  }
}

void ThreadScheduler::run(const std::shared_ptr<State>& state) {
  pthread_setname_np(pthread_self(), "gw_scheduler");
  std::unique_lock lock(state->mutex);
  while (!state->stopping) {
    if (state->tasks.empty()) {
      state->wake.wait(lock);
      continue;
    }
    auto first = state->tasks.begin();
    const std::int64_t wait = first->first.first - steadyNowMs();
    if (wait > 0) {
      state->wake.wait_for(lock, std::chrono::milliseconds(wait));
      continue;
    }
    auto task = std::move(first->second);
    state->tasks.erase(first);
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
  // Tasks never run are dropped here, outside the lock: what they own may schedule or cancel.
  auto left = std::move(state->tasks);
  state->tasks.clear();
  lock.unlock();
  left.clear();
  state->finished.store(true, std::memory_order_release);
}

}  // namespace webrtc

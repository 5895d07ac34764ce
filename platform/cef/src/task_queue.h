// The task queue of one engine thread, and the binding of the calling thread to a queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "include/cef_task.h"

namespace cef_internal {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() const = 0;
  // Added to a positive delay, so that a task waits at least its delay although NowMs drops
  // the part of the millisecond that has already passed.
  virtual int64_t DelaySlackMs() const { return 0; }
};

class SteadyClock : public Clock {
 public:
  int64_t NowMs() const override;
  int64_t DelaySlackMs() const override { return 1; }
};

class FakeClock : public Clock {
 public:
  int64_t NowMs() const override;
  void Advance(int64_t ms);

 private:
  mutable std::mutex mu_;
  int64_t now_ = 0;
};

// Counts wake-ups: every task posted to a queue that shares it, and whatever else a waiter must
// look at again (a fetch that ended). Lets a thread that pumps queues sleep until there is news.
class WakeSignal {
 public:
  uint64_t count() const;
  void Notify();
  // Returns once the count is no longer `seen`, or at the deadline.
  void WaitPast(uint64_t seen, std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint64_t count_ = 0;
};

// A task made of a function, for the layer's own posting.
CefRefPtr<CefTask> MakeTask(std::function<void()> fn);

class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
 public:
  TaskQueue(CefThreadId id, std::shared_ptr<Clock> clock, std::shared_ptr<WakeSignal> wake = nullptr);
  ~TaskQueue();

  CefThreadId thread_id() const { return id_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }

  // False once the queue is closed.
  bool Post(CefRefPtr<CefTask> task, int64_t delay_ms = 0);
  bool PostFn(std::function<void()> fn, int64_t delay_ms = 0) { return Post(MakeTask(std::move(fn)), delay_ms); }

  // Runs the tasks that are due now (also those that become due while running), at most `max`,
  // with the calling thread bound to this queue. Returns the number run.
  std::size_t RunDue(std::size_t max = SIZE_MAX);
  // Runs tasks as they fall due until Quit; the calling thread is bound to the queue meanwhile.
  void Run();
  void Quit();
  // Refuses further tasks and releases the pending ones.
  void Close();
  bool HasDueTask() const;
  bool closed() const;
  // Tells whoever waits on the queue's wake signal to look again.
  void Wake() const;
  // Milliseconds until the first task falls due: 0 when one is due, -1 when none waits.
  int64_t MsUntilDue() const;
  // Called (outside the queue's lock, on the posting thread) after each post: a loop of another
  // kind that runs this queue (GLib's) looks again. Set before the first post.
  void set_post_hook(std::function<void()> hook) { post_hook_ = std::move(hook); }

 private:
  struct Item {
    int64_t due;
    uint64_t seq;
    CefRefPtr<CefTask> task;
  };
  struct Later {
    bool operator()(const Item& a, const Item& b) const { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
  };
  CefRefPtr<CefTask> TakeDue();
  static void RunTask(const CefRefPtr<CefTask>& task);

  const CefThreadId id_;
  const std::shared_ptr<Clock> clock_;
  const std::shared_ptr<WakeSignal> wake_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Item, std::vector<Item>, Later> items_;
  uint64_t next_seq_ = 0;
  bool quit_ = false;
  bool closed_ = false;
  std::function<void()> post_hook_;
};

// Binds the calling thread to a queue for the scope's life (nestable).
class ScopedThreadBinding {
 public:
  explicit ScopedThreadBinding(std::shared_ptr<TaskQueue> queue);
  ~ScopedThreadBinding();
  ScopedThreadBinding(const ScopedThreadBinding&) = delete;
  ScopedThreadBinding& operator=(const ScopedThreadBinding&) = delete;

 private:
  std::shared_ptr<TaskQueue> previous_;
};

std::shared_ptr<TaskQueue> CurrentQueue();

}  // namespace cef_internal

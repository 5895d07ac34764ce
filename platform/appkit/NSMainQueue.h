// The main queue: blocks queued for the main thread and timers, on a virtual clock that only
// moves when the main loop (or a test) advances it. Blocks may be queued from any thread; they
// run on the thread that drains the queue, never under the queue's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

class NSMainQueue {
 public:
  using TimerId = uint64_t;
  static NSMainQueue& main();

  // Runs at the next drain.
  TimerId async(std::function<void()> block) { return after(0, std::move(block)); }
  // Runs once the clock has moved `delayMs` on (negative counts as 0).
  TimerId after(int64_t delayMs, std::function<void()> block);
  // A timer that has not run yet never runs; unknown or spent ids are ignored.
  void cancel(TimerId id);
  bool isPending(TimerId id) const;
  int64_t nowMs() const;
  size_t pendingCount() const;

  // Runs everything due now, including what those blocks queue for now; the count run.
  size_t runPending();
  // Moves the clock by `ms`, stopping at each timer on the way to run what is due then.
  size_t advance(int64_t ms);
  // Moves the clock to `ms` (when it is not past it already) and runs what is due by then.
  size_t advanceTo(int64_t ms);
  // Told (outside the lock, on the queuing thread) of each block queued, with the virtual time
  // it is due at: a host loop uses it to drain the queue on time. None by default.
  void setWakeHook(std::function<void(int64_t dueMs, int64_t delayMs)> hook);
  // Drops every block and sets the clock to 0.
  void resetForTesting();

 private:
  struct Key {
    int64_t due;
    TimerId id;
    bool operator<(const Key& other) const { return std::pair(due, id) < std::pair(other.due, other.id); }
  };
  bool popDue(int64_t limit, std::function<void()>& block);

  mutable std::mutex mutex_;
  int64_t now_ = 0;
  TimerId nextId_ = 1;
  std::map<Key, std::function<void()>> blocks_;
  std::function<void(int64_t, int64_t)> wake_;
};

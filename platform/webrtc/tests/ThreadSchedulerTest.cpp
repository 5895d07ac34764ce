// The scheduler thread: time order, cancellation, and owners that let go on the thread itself.
#include "webrtc/ThreadScheduler.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using webrtc::IScheduler;
using webrtc::ThreadScheduler;

TEST(ThreadSchedulerTest, TasksRunInDueOrderAndCancelledOnesNever) {
  ThreadScheduler scheduler;
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> last;
  auto note = [&](int n) {
    std::lock_guard lock(mutex);
    order.push_back(n);
  };
  // Scheduled out of order; equal due times keep the order they were given in.
  scheduler.schedule(40, [&] { note(3); last.set_value(); });
  scheduler.schedule(20, [&] { note(1); });
  scheduler.schedule(20, [&] { note(2); });
  const auto dropped = scheduler.schedule(10, [&] { note(99); });
  scheduler.cancel(dropped);
  last.get_future().wait();
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A cancelled task may own something whose destructor cancels again: no deadlock.
TEST(ThreadSchedulerTest, ACancelledTaskIsDestroyedOutsideTheLock) {
  auto scheduler = std::make_shared<ThreadScheduler>();
  struct CancelsOnDestruction {
    std::shared_ptr<ThreadScheduler> scheduler;
    ~CancelsOnDestruction() { scheduler->cancel(12345); }
  };
  auto owned = std::make_shared<CancelsOnDestruction>(CancelsOnDestruction{scheduler});
  const auto id = scheduler->schedule(60'000, [owned] {});
  owned.reset();
  scheduler->cancel(id);
  SUCCEED();
}

// The last owner letting go inside a task: the scheduler is destroyed on its own thread, which
// must touch nothing of it afterwards (the address sanitizer sees any use after free), and a task
// still queued is dropped.
TEST(ThreadSchedulerTest, TheLastOwnerMayLetGoInsideOneOfItsTasks) {
  for (int round = 0; round < 20; ++round) {
    auto scheduler = std::make_shared<ThreadScheduler>();
    std::promise<void> handedOver;
    std::promise<void> destroyed;
    IScheduler* raw = scheduler.get();
    raw->schedule(60'000, [] {});
    // The task waits until schedule() has returned: the caller gave its reference away and must
    // not touch the scheduler once the task may run.
    raw->schedule(0, [&, given = handedOver.get_future().share(), owner = std::move(scheduler)]() mutable {
      given.wait();
      owner.reset();
      destroyed.set_value();
    });
    handedOver.set_value();
    destroyed.get_future().wait();
  }
}

}  // namespace

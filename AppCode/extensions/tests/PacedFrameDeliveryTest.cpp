// The page's pace for captured frames: one frame on its way at a time, refused posts and tasks
// that never run do not stop delivery, cancel releases a waiting capture thread, and every frame
// produced is counted as delivered or dropped.
#include "extensions/PacedFrameDelivery.h"

#include "cef_testing/cef_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

namespace {

// A task runner the test drives: tasks wait until the test runs them on its own thread, and
// posts can be refused.
class CScriptedRunner : public CefTaskRunner {
 public:
  bool IsSame(CefRefPtr<CefTaskRunner> that) override { return that.get() == this; }
  bool BelongsToCurrentThread() override { return false; }
  bool BelongsToThread(CefThreadId) override { return false; }
  bool PostTask(CefRefPtr<CefTask> task) override {
    std::lock_guard lock(mutex_);
    ++posts_;
    if (refuse_ > 0) {
      --refuse_;
      return false;
    }
    tasks_.push_back(task);
    return true;
  }
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t) override { return PostTask(task); }

  void refuseNext(int count) {
    std::lock_guard lock(mutex_);
    refuse_ = count;
  }
  // Runs (or, with `discard`, destroys unrun) the tasks posted so far.
  size_t runAll(bool discard = false) {
    std::deque<CefRefPtr<CefTask>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) {
      if (!discard) task->Execute();
    }
    return tasks.size();
  }
  size_t queued() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  int posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<CefRefPtr<CefTask>> tasks_;
  int refuse_ = 0;
  int posts_ = 0;
  IMPLEMENT_REFCOUNTING(CScriptedRunner);
};

class PacedFrameDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override { delivery->setPage(runner, cef_testing::CreateStandaloneContext()); }
  CPacedFrameDelivery::PageCall countingCall() {
    return [this] {
      ++pageCalls;
      return true;
    };
  }
  void waitForQueued(size_t count) {
    while (runner->queued() < count) std::this_thread::yield();
  }

  CefRefPtr<CScriptedRunner> runner{new CScriptedRunner};
  std::shared_ptr<CPacedFrameDelivery> delivery = std::make_shared<CPacedFrameDelivery>();
  std::atomic<int> pageCalls{0};
};

TEST_F(PacedFrameDeliveryTest, OneFrameIsOnItsWayAtATime) {
  EXPECT_TRUE(delivery->deliver("test", countingCall(), false));
  EXPECT_FALSE(delivery->deliver("test", countingCall(), false)) << "the first is still pending";
  EXPECT_EQ(runner->runAll(), 1u);
  EXPECT_EQ(pageCalls, 1);
  EXPECT_TRUE(delivery->deliver("test", countingCall(), false));
  runner->runAll();
  EXPECT_EQ(delivery->counts(), (TDeliveryCounts{3, 2, 1}));
}

// A refused post, or a task destroyed without running, ends that frame as dropped; the next one
// goes out again instead of waiting for good.
TEST_F(PacedFrameDeliveryTest, ARefusedPostOrALostTaskDoesNotStopDelivery) {
  runner->refuseNext(1);
  EXPECT_FALSE(delivery->deliver("test", countingCall()));
  std::thread capture([this] { EXPECT_TRUE(delivery->deliver("test", countingCall())); });
  waitForQueued(1);
  runner->runAll(/*discard=*/true);
  capture.join();
  capture = std::thread([this] { EXPECT_TRUE(delivery->deliver("test", countingCall())); });
  waitForQueued(1);
  runner->runAll();
  capture.join();
  EXPECT_EQ(pageCalls, 1);
  EXPECT_EQ(delivery->counts(), (TDeliveryCounts{3, 1, 2}));
}

TEST_F(PacedFrameDeliveryTest, CancelReleasesAWaitingCaptureThreadUntilResumed) {
  std::thread capture([this] { delivery->deliver("test", countingCall()); });
  waitForQueued(1);
  delivery->cancel();
  capture.join();
  EXPECT_FALSE(delivery->deliver("test", countingCall(), false)) << "cancelled";
  runner->runAll();
  delivery->resume();
  EXPECT_TRUE(delivery->deliver("test", countingCall(), false));
  runner->runAll();
  EXPECT_EQ(pageCalls, 2) << "a frame already posted still reaches the page";
  EXPECT_EQ(delivery->counts(), (TDeliveryCounts{3, 2, 1}));
}

// A context that cannot be entered: the page is not called and the frame counts as dropped.
TEST_F(PacedFrameDeliveryTest, AGoneContextDropsTheFrame) {
  auto context = cef_testing::CreateStandaloneContext();
  delivery->setPage(runner, context);
  cef_testing::InvalidateContext(context);
  EXPECT_TRUE(delivery->deliver("test", countingCall(), false));
  runner->runAll();
  EXPECT_EQ(pageCalls, 0);
  EXPECT_EQ(delivery->counts(), (TDeliveryCounts{1, 0, 1}));
}

// A capture thread, the page's thread and a thread that stops and starts capture, all at once:
// whatever happens to each frame, delivered plus dropped equals produced.
TEST_F(PacedFrameDeliveryTest, DeliveredPlusDroppedEqualsProduced) {
  constexpr int kFrames = 400;
  std::atomic<bool> done{false};
  std::thread capture([&] {
    for (int i = 0; i < kFrames; ++i) delivery->deliver("test", countingCall(), i % 3 != 0);
    done = true;
  });
  std::thread stopper([&] {
    for (int i = 0; !done; ++i) {
      if (i % 2 == 0) {
        delivery->cancel();
      } else {
        delivery->resume();
      }
      std::this_thread::yield();
    }
  });
  for (int i = 0; !done; ++i) {
    if (i % 7 == 0) runner->refuseNext(1);
    runner->runAll(i % 11 == 0);
  }
  capture.join();
  stopper.join();
  runner->runAll();
  const auto c = delivery->counts();
  EXPECT_EQ(c.produced, static_cast<uint64_t>(kFrames));
  EXPECT_EQ(c.delivered + c.dropped, c.produced);
  EXPECT_EQ(c.delivered, static_cast<uint64_t>(pageCalls.load()));
}

}  // namespace

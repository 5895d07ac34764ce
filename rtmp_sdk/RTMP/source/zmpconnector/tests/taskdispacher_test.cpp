#include "zmpconnector/taskdispacher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "testpeers/waitfor.h"
#include "zmpcommon/logger.h"

using namespace zmp;

namespace {

using NsZmpConnector::CTaskDispacher;
using quenth::testpeers::PollUntil;
using namespace std::chrono_literals;

constexpr auto kWait = 10s;

std::unique_ptr<CTaskDispacher> started() {
  auto dispatcher = std::make_unique<CTaskDispacher>();
  dispatcher->start();
  return dispatcher;
}

// Waits until every task queued so far has run.
void drain(CTaskDispacher& dispatcher) {
  std::promise<void> done;
  auto future = done.get_future();
  dispatcher.enqueue([&done] { done.set_value(); });
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
}

TEST(TaskDispacher, RunsTasksInOrderOnItsOwnThreadOneAtATime) {
  auto dispatcher = started();
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::condition_variable started;
  int running = 0;
  bool overlapped = false;
  for (int i = 0; i < 3; ++i) {
    dispatcher->enqueue(
        [&](int index) {
          std::unique_lock lock(mutex);
          if (++running != 1) overlapped = true;
          started.notify_all();
          // No other task may start while this one runs: a bounded wait that ends early if
          // one does (there is no clock to advance instead).
          if (started.wait_for(lock, 2ms, [&] { return running != 1; })) overlapped = true;
          order.push_back(index);
          threads.push_back(std::this_thread::get_id());
          --running;
        },
        i);
  }
  drain(*dispatcher);
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(overlapped);
  for (const auto& id : threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, threads.front());
  }
}

TEST(TaskDispacher, ArgumentsAreCopiedOrMovedIn) {
  auto dispatcher = started();
  std::promise<int> got;
  auto future = got.get_future();
  std::string text = "kept";
  dispatcher->enqueue([&got](std::unique_ptr<int>&& owned, const std::string& copy) {
    got.set_value(*owned + static_cast<int>(copy.size()));
  }, std::make_unique<int>(38), text);
  text.clear();
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(future.get(), 42);
}

TEST(TaskDispacher, MemberFunctionsWithTheirObject) {
  struct Sink {
    void onData(std::string name, std::shared_ptr<int>&& values) {
      got.set_value(name + std::to_string(*values));
    }
    std::promise<std::string> got;
  };
  auto dispatcher = started();
  auto sink = std::make_shared<Sink>();
  auto future = sink->got.get_future();
  dispatcher->enqueue(&Sink::onData, sink, std::string("n"), std::make_shared<int>(5));
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(future.get(), "n5");
}

TEST(TaskDispacher, ATaskQueuedByATaskRunsAfterIt) {
  auto dispatcher = started();
  std::vector<std::string> events;
  std::promise<void> done;
  auto future = done.get_future();
  dispatcher->enqueue([&] {
    dispatcher->enqueue([&] {
      events.push_back("inner");
      done.set_value();
    });
    events.push_back("outer end");
  });
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(events, (std::vector<std::string>{"outer end", "inner"}));
}

TEST(TaskDispacher, AThrowingTaskIsLoggedAndTheNextOnesStillRun) {
  struct Logger : NsCommon::ILogger {
    void logMessage(NsCommon::LogLevel, const char*, int, const char* text) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(text);
    }
    void logMessage(NsCommon::LogLevel l, const char* f, int n, const std::string& t) override { logMessage(l, f, n, t.c_str()); }
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  auto logger = std::make_shared<Logger>();
  NsCommon::setLogger(logger);
  auto dispatcher = started();
  dispatcher->enqueue([] { throw std::runtime_error("sink failed"); });
  dispatcher->enqueue([] { throw 7; });
  bool ranAfter = false;
  dispatcher->enqueue([&] { ranAfter = true; });
  drain(*dispatcher);
  EXPECT_TRUE(ranAfter);
  NsCommon::setLogger(nullptr);
  std::lock_guard lock(logger->mutex);
  EXPECT_EQ(logger->lines, (std::vector<std::string>{"[TaskDispacher]: Callback ended with an exception: sink failed",
                                                      "[TaskDispacher]: Callback ended with an unknown exception"}));
}

TEST(TaskDispacher, AfterStopTasksRunAtOnceOnTheCaller) {
  auto dispatcher = started();
  dispatcher->stop();
  std::thread::id ranOn;
  EXPECT_EQ(dispatcher->enqueue([&] { ranOn = std::this_thread::get_id(); }), 0u);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Also without ever having started.
  CTaskDispacher never;
  never.stop();
  bool ran = false;
  never.enqueue([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(TaskDispacher, DestroyingDropsQueuedTasksUnrunAndReleasesThem) {
  auto dispatcher = started();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blocking;
  dispatcher->enqueue([&, released] {
    blocking.set_value();
    released.wait_for(kWait);
  });
  ASSERT_EQ(blocking.get_future().wait_for(kWait), std::future_status::ready);

  auto token = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) dispatcher->enqueue([&ran, token] { ++ran; });
  EXPECT_EQ(token.use_count(), 11);

  // Stop while the first task still runs; a task handed in from now on runs at once, which
  // tells that the stop has taken effect.
  // The stop raises no event of its own, so this polls for it with a deadline.
  std::thread stopper([&] { dispatcher->stop(); });
  bool inline_ = false;
  const bool stopped = PollUntil(
      [&] {
        dispatcher->enqueue([&] { inline_ = true; });
        return inline_;
      },
      kWait, 1ms);
  ASSERT_TRUE(stopped);
  release.set_value();
  stopper.join();
  dispatcher.reset();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(token.use_count(), 1);
}

// An owner whose last reference is held by its own task is destroyed on the dispatcher's
// thread; it must neither join that thread nor touch freed memory.
TEST(TaskDispacher, AnOwnerMayBeDestroyedByItsOwnTask) {
  struct Owner {
    explicit Owner(std::promise<std::thread::id>& gone) : m_Gone(gone) {}
    ~Owner() {
      m_Dispatcher.reset();
      m_Gone.set_value(std::this_thread::get_id());
    }
    std::promise<std::thread::id>& m_Gone;
    std::unique_ptr<CTaskDispacher> m_Dispatcher = started();
  };
  std::promise<std::thread::id> gone;
  auto future = gone.get_future();
  auto owner = std::make_shared<Owner>(gone);
  std::promise<void> go;
  std::shared_future<void> goSignal = go.get_future().share();
  owner->m_Dispatcher->enqueue([goSignal](const std::shared_ptr<Owner>&) { goSignal.wait_for(kWait); }, owner);
  owner->m_Dispatcher->enqueue([] {});  // queued behind, dropped with the dispatcher
  owner.reset();
  go.set_value();
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

// Tasks handed in from many threads while the dispatcher stops: each one either runs once
// (on the worker, or at once after the stop) or was queued before the stop and is dropped
// unrun when the dispatcher goes. None is lost otherwise, none runs twice, nothing hangs.
TEST(TaskDispacher, HandingInWhileStoppingLosesNothing) {
  struct Tracker {
    explicit Tracker(std::atomic<int>& dropped) : m_Dropped(&dropped) {}
    Tracker(Tracker&& other) noexcept : m_Dropped(std::exchange(other.m_Dropped, nullptr)), m_Ran(other.m_Ran) {}
    Tracker(const Tracker&) = delete;
    ~Tracker() {
      if (m_Dropped && !m_Ran) ++*m_Dropped;
    }
    std::atomic<int>* m_Dropped;
    bool m_Ran = false;
  };
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::atomic<int> ran{0};
  std::atomic<int> dropped{0};
  std::promise<void> firstRan;
  auto dispatcher = started();
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        dispatcher->enqueue([&ran, &firstRan](Tracker&& tracker) {
          tracker.m_Ran = true;
          if (ran++ == 0) firstRan.set_value();
        }, Tracker(dropped));
      }
    });
  }
  // Stops once the worker runs what the producers hand in.
  ASSERT_EQ(firstRan.get_future().wait_for(kWait), std::future_status::ready);
  dispatcher->stop();
  for (auto& producer : producers) producer.join();
  dispatcher.reset();
  EXPECT_EQ(ran.load() + dropped.load(), kThreads * kPerThread);
}

}  // namespace

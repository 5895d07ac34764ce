// Tasks posted to the engine's threads, and which thread code runs on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "include/cef_task.h"
#include "src/task_queue.h"
#include "cef_testing/cef_testing.h"

namespace {


CefRefPtr<CefTask> Task(std::function<void()> fn) { return cef_internal::MakeTask(std::move(fn)); }

TEST(Tasks, EachTaskRunsOnTheThreadItWasPostedTo) {
  cef_testing::InProcessEngine engine({});
  std::vector<std::string> seen;
  auto where = [&seen](const char* tag) {
    return Task([&seen, tag] {
      seen.push_back(std::string(tag) + (CefCurrentlyOn(TID_UI) ? " ui" : "") +
                     (CefCurrentlyOn(TID_RENDERER) ? " renderer" : ""));
    });
  };
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
  ASSERT_TRUE(CefPostTask(TID_UI, where("a")));
  ASSERT_TRUE(CefPostTask(TID_RENDERER, where("b")));
  ASSERT_TRUE(CefPostTask(TID_UI, where("c")));
  EXPECT_FALSE(CefPostTask(TID_IO, where("never")));
  EXPECT_FALSE(CefPostTask(TID_UI, nullptr));
  engine.RunUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"a ui", "c ui", "b renderer"}));
}

TEST(Tasks, DelayedTasksWaitForTheClockInOrder) {
  cef_testing::InProcessEngine engine({});
  std::vector<int> order;
  CefPostDelayedTask(TID_UI, Task([&] { order.push_back(3); }), 300);
  CefPostDelayedTask(TID_UI, Task([&] { order.push_back(1); }), 100);
  CefPostDelayedTask(TID_UI, Task([&] { order.push_back(2); }), 100);
  CefPostTask(TID_UI, Task([&] { order.push_back(0); }));
  engine.RunUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0}));
  engine.AdvanceClock(99);
  EXPECT_EQ(order.size(), 1u);
  engine.AdvanceClock(1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  engine.AdvanceClock(500);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Tasks, RunnerOfTheCurrentThreadPostsBackFromAWorker) {
  cef_testing::InProcessEngine engine({});
  CefRefPtr<CefTaskRunner> runner;
  engine.RunOnRenderer([&] { runner = CefTaskRunner::GetForCurrentThread(); });
  ASSERT_TRUE(runner);
  EXPECT_TRUE(runner->BelongsToThread(TID_RENDERER));
  EXPECT_FALSE(runner->BelongsToCurrentThread());
  EXPECT_TRUE(runner->IsSame(CefTaskRunner::GetForThread(TID_RENDERER)));
  EXPECT_FALSE(runner->IsSame(CefTaskRunner::GetForThread(TID_UI)));
  EXPECT_FALSE(CefTaskRunner::GetForCurrentThread());
  EXPECT_FALSE(CefTaskRunner::GetForThread(TID_FILE_BACKGROUND));

  std::atomic<bool> ran_on_renderer{false};
  std::thread worker([&] {
    EXPECT_FALSE(runner->BelongsToCurrentThread());
    runner->PostTask(Task([&] { ran_on_renderer = CefCurrentlyOn(TID_RENDERER) && runner->BelongsToCurrentThread(); }));
  });
  worker.join();
  engine.RunUntilIdle();
  EXPECT_TRUE(ran_on_renderer);
}

TEST(Tasks, PostingAfterTheThreadEndedFailsAndReleasesTheTask) {
  CefRefPtr<CefTaskRunner> runner;
  {
    cef_testing::InProcessEngine engine({});
    runner = CefTaskRunner::GetForThread(TID_UI);
  }
  bool ran = false;
  CefRefPtr<CefTask> task = Task([&] { ran = true; });
  EXPECT_FALSE(runner->PostTask(task));
  EXPECT_TRUE(task->HasOneRef());
  EXPECT_FALSE(CefPostTask(TID_UI, task));
  EXPECT_FALSE(ran);
}

TEST(TaskQueue, RunBlocksUntilQuitAndServesOtherThreads) {
  auto queue = std::make_shared<cef_internal::TaskQueue>(TID_UI, std::make_shared<cef_internal::SteadyClock>());
  std::atomic<int> count{0};
  std::thread loop([&] { queue->Run(); });
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&] {
      for (int k = 0; k < 100; ++k) queue->PostFn([&] { ++count; });
    });
  }
  for (auto& t : posters) t.join();
  queue->PostFn([&] { queue->Quit(); });
  loop.join();
  EXPECT_EQ(count, 400);
  // A delayed task on the real clock runs once its time has come.
  const auto start = std::chrono::steady_clock::now();
  queue->PostFn([&] { queue->Quit(); }, 30);
  queue->Run();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(TaskQueue, AThrowingTaskDoesNotEndTheLoop) {
  auto queue = std::make_shared<cef_internal::TaskQueue>(TID_UI, std::make_shared<cef_internal::FakeClock>());
  bool after = false;
  queue->PostFn([] { throw std::runtime_error("boom"); });
  queue->PostFn([&] { after = true; });
  EXPECT_EQ(queue->RunDue(), 2u);
  EXPECT_TRUE(after);
}

}  // namespace

// The main queue's virtual clock: order, cancellation, and blocks that queue more.
#include "appkit/NSMainQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {
class MainQueueTest : public ::testing::Test {
 protected:
  NSMainQueue queue;
  std::string ran;
};

TEST_F(MainQueueTest, RunsBlocksInDueOrderAndMovesTheClockToEach) {
  queue.after(300, [&] { ran += "c" + std::to_string(queue.nowMs()); });
  queue.after(100, [&] { ran += "b" + std::to_string(queue.nowMs()); });
  queue.async([&] { ran += "a"; });
  EXPECT_EQ(queue.runPending(), 1u);
  EXPECT_EQ(ran, "a");
  EXPECT_EQ(queue.advance(99), 0u);
  EXPECT_EQ(queue.advance(250), 2u);
  EXPECT_EQ(ran, "ab100c300");
  EXPECT_EQ(queue.nowMs(), 349);
}

TEST_F(MainQueueTest, ACancelledTimerNeverRunsAndSpentIdsAreIgnored) {
  auto a = queue.after(10, [&] { ran += "a"; });
  auto b = queue.after(10, [&] { ran += "b"; });
  EXPECT_TRUE(queue.isPending(a));
  queue.cancel(a);
  queue.advance(10);
  EXPECT_EQ(ran, "b");
  queue.cancel(b);
  queue.cancel(12345);
  EXPECT_FALSE(queue.isPending(b));
}

TEST_F(MainQueueTest, BlocksQueuedByBlocksRunWhenDue) {
  queue.async([&] {
    ran += "1";
    queue.async([&] { ran += "2"; });
    queue.after(50, [&] { ran += "3"; });
  });
  EXPECT_EQ(queue.runPending(), 2u);
  EXPECT_EQ(ran, "12");
  queue.advance(50);
  EXPECT_EQ(ran, "123");
}

TEST_F(MainQueueTest, BlocksMayBeQueuedFromOtherThreads) {
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) queue.async([&] { ran += "x"; });
  });
  other.join();
  EXPECT_EQ(queue.runPending(), 100u);
  EXPECT_EQ(ran.size(), 100u);
}
}  // namespace

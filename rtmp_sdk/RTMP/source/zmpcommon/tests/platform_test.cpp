#include "zmpcommon/platform.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <thread>

#include "testpeers/threadsyscall.h"

using namespace zmp;

namespace {

bool SemaphoreSetExists(void* handle) {
  return semctl(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)), 0, GETVAL) != -1;
}

using PlatformTimeDeathTest = ::testing::Test;

// The origin is fixed by the first call in a process, so this runs in a process of its own.
// The clock under test is the real one: these tests let time pass and check only lower bounds,
// which a loaded machine cannot break.
TEST_F(PlatformTimeDeathTest, FirstCallIsTheOrigin) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::uint32_t first = Platform::GetTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const std::uint32_t later = Platform::GetTime();
        std::_Exit(first == 0 && later >= 30 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PlatformTest, TimeIsMonotonic) {
  const std::uint32_t before = Platform::GetTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint32_t after = Platform::GetTime();
  EXPECT_GE(after - before, 20u);
}

TEST(PlatformTest, HostNameIsTheSystems) {
  char expected[256] = {};
  ASSERT_EQ(gethostname(expected, sizeof(expected) - 1), 0);
  EXPECT_EQ(Platform::GetHostName(), std::string(expected).substr(0, 99));
}

TEST(PlatformEventTest, CountsUnitsAndNeverWaitsWithAFiniteTimeout) {
  Platform::Event event = Platform::Event::CreateEvt();
  ASSERT_TRUE(event);
  EXPECT_FALSE(event.WaitForEvent(0));
  EXPECT_FALSE(event.WaitForEvent(5000));  // any finite time-out returns at once
  event.SetEvent();
  event.SetEvent();
  EXPECT_TRUE(event.WaitForEvent(0));
  EXPECT_TRUE(event.WaitForEvent(Platform::Event::kInfinite));
  EXPECT_FALSE(event.WaitForEvent(0));
}

TEST(PlatformEventTest, InfiniteWaitReturnsWhenAnotherThreadSets) {
  Platform::Event event = Platform::Event::CreateEvt();
  ASSERT_TRUE(event);
  std::atomic<pid_t> waiting{0};
  auto waiter = std::async(std::launch::async, [&] {
    waiting.store(quenth::testpeers::CurrentThreadId());
    return event.WaitForEvent(Platform::Event::kInfinite);
  });
  // Set only once the waiter is blocked on the semaphore.
  EXPECT_TRUE(quenth::testpeers::WaitUntilInSyscall(waiting, {SYS_semop, SYS_semtimedop}, std::chrono::seconds(10)));
  event.SetEvent();
  const bool finished = waiter.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!finished) event.SetEvent();  // never leave the waiter blocked
  ASSERT_TRUE(finished);
  EXPECT_TRUE(waiter.get());
}

TEST(PlatformEventTest, OwnershipOfTheSemaphoreSet) {
  Platform::Event none;
  EXPECT_FALSE(none);
  none.SetEvent();
  EXPECT_FALSE(none.WaitForEvent(Platform::Event::kInfinite));  // a 0 handle does nothing

  Platform::Event first = Platform::Event::CreateEvt();
  Platform::Event second = Platform::Event::CreateEvt();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  void* firstHandle = first.Handle();
  void* secondHandle = second.Handle();
  EXPECT_NE(firstHandle, nullptr);
  EXPECT_NE(firstHandle, secondHandle);

  // Move assignment removes the target's own set and leaves the source empty.
  first = std::move(second);
  EXPECT_FALSE(SemaphoreSetExists(firstHandle));
  EXPECT_TRUE(SemaphoreSetExists(secondHandle));
  EXPECT_EQ(first.Handle(), secondHandle);
  EXPECT_FALSE(second);  // NOLINT(bugprone-use-after-move)

  // Move construction hands the set over.
  Platform::Event moved(std::move(first));
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.Handle(), secondHandle);
}

TEST(PlatformEventTest, WrapsAnExistingSetAndRemovesItWhenDestroyed) {
  const int id = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
  ASSERT_GT(id, 0);
  void* handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
  {
    Platform::Event wrapped(handle);
    EXPECT_TRUE(wrapped);
    wrapped.SetEvent();
    EXPECT_EQ(semctl(id, 0, GETVAL), 1);
    EXPECT_TRUE(wrapped.WaitForEvent(0));
  }
  EXPECT_FALSE(SemaphoreSetExists(handle));
}

}  // namespace

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/TMutex.h"
#include "standins/GCHeap.h"
#include "standins/HeapEnterFrame.h"
#include "platform/testing/TraceRecorder.h"

namespace {

class TMutexTest : public ::testing::Test {
protected:
    void SetUp() override { GCHeap::Init(); }
    void TearDown() override { GCHeap::Destroy(); }
    TraceRecorder trace;
};

TEST_F(TMutexTest, RecursiveHoldsRegisterOnceInTheFrame) {
    TMutex mutex;
    HeapEnterFrame frame;
    for (int i = 0; i < 3; ++i) mutex.Take();
    EXPECT_EQ(mutex.holdCount(), 3u);
    EXPECT_EQ(frame.objectCount(), 1);
    for (int i = 0; i < 2; ++i) mutex.GiveBack();
    EXPECT_TRUE(frame.contains(mutex.unwindObject()));
    mutex.GiveBack();
    EXPECT_EQ(mutex.holdCount(), 0u);
    EXPECT_EQ(frame.objectCount(), 0);
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST_F(TMutexTest, HoldsWithoutAFrameOrHeapAreNotCounted) {
    TMutex mutex;
    mutex.Take();
    mutex.Take();
    EXPECT_EQ(mutex.holdCount(), 0u);
    mutex.GiveBack();
    mutex.GiveBack();
    GCHeap::Destroy();
    HeapEnterFrame frame;
    mutex.Take();
    EXPECT_EQ(mutex.holdCount(), 0u);
    EXPECT_EQ(frame.objectCount(), 0);
    mutex.GiveBack();
}

TEST_F(TMutexTest, UnwindGivesBackEveryHoldSoAnotherThreadCanTakeIt) {
    TMutex mutex;
    {
        HeapEnterFrame frame;
        mutex.Take();
        mutex.Take();
        frame.UnwindAll();
        EXPECT_EQ(mutex.holdCount(), 0u);
        EXPECT_EQ(frame.objectCount(), 0);
    }
    bool taken = false;
    std::thread other([&] {
        mutex.Take();
        taken = true;
        mutex.GiveBack();
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST_F(TMutexTest, DestroyingALockHeldElsewhereIsReportedAndLeftAlone) {
    alignas(TMutex) unsigned char storage[sizeof(TMutex)];
    auto* mutex = new (storage) TMutex;
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder([&] {
        mutex->Take();
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        // Ends still holding the POSIX mutex, which destruction must leave alone.
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return held; });
    }
    mutex->~TMutex();
    EXPECT_EQ(trace.assertFailures(), 1);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
}

TEST_F(TMutexTest, DestroyingALockWithHoldsIsReportedAndDropsThem) {
    HeapEnterFrame frame;
    {
        TMutex mutex;
        mutex.Take();
        EXPECT_EQ(frame.objectCount(), 1);
    }
    EXPECT_GE(trace.assertFailures(), 1);
    EXPECT_EQ(frame.objectCount(), 0);
}

TEST_F(TMutexTest, LockerTakesAndGivesBackAndReportsANullLock) {
    TMutex mutex;
    HeapEnterFrame frame;
    {
        TMutexLocker locker(&mutex);
        EXPECT_EQ(mutex.holdCount(), 1u);
    }
    EXPECT_EQ(mutex.holdCount(), 0u);
    { TMutexLocker nothing(nullptr); }
    EXPECT_EQ(trace.assertFailures(), 1);
}

TEST_F(TMutexTest, ThreadsWithFramesShareTheLockWithoutRaces) {
    TMutex mutex;
    int counter = 0;
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            HeapEnterFrame frame;
            for (int i = 0; i < kRounds; ++i) {
                TMutexLocker outer(&mutex);
                TMutexLocker inner(&mutex);
                ++counter;
            }
            EXPECT_EQ(frame.objectCount(), 0);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(mutex.holdCount(), 0u);
}

}  // namespace

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/TMutex.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/GCHeap.h"

namespace {

using zvm::GCHeap;
using zvm::HeapEnterFrame;

// The abort objects of the calling thread's heap entry frame.
int FrameObjects() {
    int count = 0;
    for (zvm::AbortUnwindObject* o = HeapEnterFrame::current()->abortObjects; o != nullptr; o = o->next) ++count;
    return count;
}

bool InFrame(const zvm::AbortUnwindObject* object) {
    for (zvm::AbortUnwindObject* o = HeapEnterFrame::current()->abortObjects; o != nullptr; o = o->next) {
        if (o == object) return true;
    }
    return false;
}

class TMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        GCHeap::init(config);
    }
    void TearDown() override { GCHeap::destroy(); }
    TraceRecorder trace;
};

TEST_F(TMutexTest, RecursiveHoldsRegisterOnceInTheFrame) {
    TMutex mutex;
    ASSERT_TRUE(zvm::runInHeap([&] {
        for (int i = 0; i < 3; ++i) mutex.Take();
        EXPECT_EQ(mutex.holdCount(), 3u);
        EXPECT_EQ(FrameObjects(), 1);
        for (int i = 0; i < 2; ++i) mutex.GiveBack();
        EXPECT_TRUE(InFrame(mutex.unwindObject()));
        mutex.GiveBack();
        EXPECT_EQ(mutex.holdCount(), 0u);
        EXPECT_EQ(FrameObjects(), 0);
    }));
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST_F(TMutexTest, HoldsWithoutAFrameOrHeapAreNotCounted) {
    TMutex mutex;
    mutex.Take();
    mutex.Take();
    EXPECT_EQ(mutex.holdCount(), 0u);
    mutex.GiveBack();
    mutex.GiveBack();
    GCHeap::destroy();
    {
        std::unique_lock<std::mutex> instance(GCHeap::instanceLock());
        HeapEnterFrame frame;
        instance.unlock();
        mutex.Take();
        EXPECT_EQ(mutex.holdCount(), 0u);
        EXPECT_EQ(FrameObjects(), 0);
        mutex.GiveBack();
    }
}

// The heap's out-of-memory abort gives back every hold before it jumps out of the frame.
TEST_F(TMutexTest, AnAbortGivesBackEveryHoldSoAnotherThreadCanTakeIt) {
    TMutex mutex;
    GCHeap::instance()->config().heapLimit = 64;
    bool finished = false;
    const bool completed = zvm::runInHeap([&] {
        mutex.Take();
        mutex.Take();
        GCHeap::instance()->partition(GCHeap::kKitMemory).alloc(100, zvm::HeapPartition::kExpand);
        finished = true;
    });
    EXPECT_FALSE(completed);
    EXPECT_FALSE(finished);
    EXPECT_EQ(mutex.holdCount(), 0u);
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
    alignas(TMutex) unsigned char storage[sizeof(TMutex)];
    ASSERT_TRUE(zvm::runInHeap([&] {
        auto* mutex = new (storage) TMutex;
        mutex->Take();
        EXPECT_EQ(FrameObjects(), 1);
        mutex->~TMutex();
        EXPECT_EQ(FrameObjects(), 0);
    }));
    EXPECT_GE(trace.assertFailures(), 1);
}

TEST_F(TMutexTest, LockerTakesAndGivesBackAndReportsANullLock) {
    TMutex mutex;
    ASSERT_TRUE(zvm::runInHeap([&] {
        TMutexLocker* locker = new TMutexLocker(&mutex);
        EXPECT_EQ(mutex.holdCount(), 1u);
        delete locker;
    }));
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
            const bool completed = zvm::runInHeap([&] {
                for (int i = 0; i < kRounds; ++i) {
                    mutex.Take();
                    mutex.Take();
                    ++counter;
                    mutex.GiveBack();
                    mutex.GiveBack();
                }
                EXPECT_EQ(FrameObjects(), 0);
            });
            EXPECT_TRUE(completed);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_EQ(mutex.holdCount(), 0u);
}

}  // namespace

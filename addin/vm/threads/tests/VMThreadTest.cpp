#include "vm/threads/Float4.h"
#include "vm/threads/Safepoint.h"
#include "vm/threads/ThreadKeys.h"
#include "vm/threads/VMThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

// Runs until released; records what the thread saw of itself.
class Gated : public Runnable {
public:
    void run() override {
        self = currentVMThread();
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        osName = name;
        started = true;
        while (!release.load()) std::this_thread::yield();
    }

    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    VMThread* self = nullptr;
    std::string osName;
};

void waitFor(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::yield();
}

TEST(VMThreadTest, NamesCountEveryThreadMadeSinceStart) {
    Gated work;
    work.release = true;
    auto first = std::make_unique<VMThread>(&work);
    EXPECT_STREQ(first->name(), "Thread-1");
    first.reset();
    VMThread second(&work);
    EXPECT_STREQ(second.name(), "Thread-2");
    ASSERT_TRUE(second.start());
    second.join();
    EXPECT_EQ(work.self, &second);
    EXPECT_EQ(work.osName, "Thread-2");
    EXPECT_EQ(currentVMThread(), nullptr);
}

TEST(VMThreadTest, StartsOnceAndJoinOfFinishedThreadReturns) {
    Gated work;
    work.release = true;
    VMThread thread(&work);
    EXPECT_EQ(thread.state(), VMThread::kNotStarted);
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());
    thread.join();
    EXPECT_EQ(thread.state(), VMThread::kFinished);
    thread.join();
    EXPECT_FALSE(thread.start());
}

TEST(VMThreadTest, TwoJoinersReturnAndDestructorWaitsForBoth) {
    Gated work;
    auto thread = std::make_unique<VMThread>(&work);
    ASSERT_TRUE(thread->start());
    std::atomic<int> returned{0};
    VMThread* raw = thread.get();
    std::thread a([&] { raw->join(); ++returned; });
    std::thread b([&] { raw->join(); ++returned; });
    waitFor([&] { return raw->joinerCount() == 2; });
    work.release = true;
    thread.reset();  // must not free the thread while a joiner is still inside join
    a.join();
    b.join();
    EXPECT_EQ(returned.load(), 2);
}

TEST(VMThreadTest, NeverStartedThreadIsDestroyedAtOnce) {
    Gated work;
    VMThread thread(&work);
    EXPECT_EQ(thread.state(), VMThread::kNotStarted);
}

TEST(WaitNotifyMonitorTest, RecursiveAndTimedWaits) {
    WaitNotifyMonitor monitor;
    monitor.lock();
    monitor.lock();
    monitor.unlock();
    EXPECT_TRUE(monitor.timedWait(1));
    std::atomic<bool> told{false};
    std::thread notifier([&] {
        monitor.lock();
        told = true;
        monitor.notifyAll();
        monitor.unlock();
    });
    bool timedOut = true;
    while (!told.load()) timedOut = timedWaitSafepointAware(monitor, 600000);
    monitor.unlock();
    notifier.join();
    EXPECT_FALSE(timedOut);
}

TEST(Float4Test, LaneWiseOperations) {
    const Float4 a{{1, 2, 3, 4}}, b{{2, 2, 2, 2}};
    const Float4 cases[][2] = {
        {float4Divide(a, b), {{0.5f, 1, 1.5f, 2}}},
        {float4Add(a, b), {{3, 4, 5, 6}}},
        {float4Subtract(a, b), {{-1, 0, 1, 2}}},
        {float4Multiply(a, b), {{2, 4, 6, 8}}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c[0].lanes[i], c[1].lanes[i]) << i;
}

}  // namespace

// The interruptible wait on a ConditionMonitor: interruption wake-ups that other waiters hand
// back, notifications by name, and a marked wake-up that comes after the deadline.
#include "WorkerFixture.h"

#include <chrono>

#include "vm/core/workers/ConditionMonitor.h"
#include "vm/threads/Safepoint.h"

namespace {

using InterruptibleWaitTest = WorkerFixture;

struct WaitResult {
    bool interrupted = false;
    bool timedOut = false;
};

WaitResult waitOn(ConditionMonitor& monitor, Isolate* isolate, int32_t ms) {
    WaitNode node;
    InterruptibleWait wait;
    wait.enter(&node, &monitor, isolate);
    wait.wait(ms);
    WaitResult result{wait.interrupted, wait.timedOut};
    wait.leave();
    return result;
}

void waitForWaiters(ConditionMonitor& monitor, int32_t count) {
    while (monitor.waiters() != count) std::this_thread::yield();
}

int32_t interruptWakes(ConditionMonitor& monitor) {
    monitor.monitor().lock();
    const int32_t wakes = monitor.interruptWakes();
    monitor.monitor().unlock();
    return wakes;
}

TEST_F(InterruptibleWaitTest, InterruptingOneOfTwoWaitersLeavesTheOtherWaitingUntilNotified) {
    ConditionMonitor monitor;
    TestIsolate* a = newWorker();
    TestIsolate* b = newWorker();
    WaitResult ra, rb;
    std::thread ta([&] { ra = waitOn(monitor, a, InterruptibleWait::kNoLimit); });
    std::thread tb([&] { rb = waitOn(monitor, b, InterruptibleWait::kNoLimit); });
    waitForWaiters(monitor, 2);
    stop(a);
    a->wakeWaiter();
    ta.join();
    EXPECT_TRUE(ra.interrupted);
    // b took its marked wake-up back and waits again.
    while (interruptWakes(monitor) != 0) std::this_thread::yield();
    waitForWaiters(monitor, 1);
    monitor.notify();
    tb.join();
    EXPECT_FALSE(rb.interrupted);
    EXPECT_FALSE(rb.timedOut);
}

TEST_F(InterruptibleWaitTest, NotifyWakesTheOldestWaiterFirst) {
    ConditionMonitor monitor;
    TestIsolate* first = newWorker();
    TestIsolate* second = newWorker();
    std::atomic<int> order{0};
    int firstPlace = 0, secondPlace = 0;
    std::thread t1([&] {
        waitOn(monitor, first, InterruptibleWait::kNoLimit);
        firstPlace = ++order;
    });
    waitForWaiters(monitor, 1);
    std::thread t2([&] {
        waitOn(monitor, second, InterruptibleWait::kNoLimit);
        secondPlace = ++order;
    });
    waitForWaiters(monitor, 2);
    monitor.notify();
    t1.join();
    EXPECT_EQ(firstPlace, 1);
    monitor.notify();
    t2.join();
    EXPECT_EQ(secondPlace, 2);
}

TEST_F(InterruptibleWaitTest, AMarkedWakeUpAfterTheDeadlineEndsAsTimedOut) {
    ConditionMonitor monitor;
    TestIsolate* waiter = newWorker();
    constexpr int32_t kLimitMs = 200;
    WaitResult result;
    std::thread t([&] { result = waitOn(monitor, waiter, kLimitMs); });
    waitForWaiters(monitor, 1);
    const auto pastDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs + 1);
    // Holding the monitor, mark the waiter (as an interruption of another isolate waiting here does) and keep it
    // from waking until its deadline has passed.
    monitor.monitor().lock();
    monitor.notifyAllInterrupting();
    while (std::chrono::steady_clock::now() < pastDeadline) std::this_thread::yield();
    monitor.monitor().unlock();
    t.join();
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.interrupted);
    EXPECT_EQ(interruptWakes(monitor), 0);
}

// A waiter counts as parked: another isolate's safepoint task runs while it waits.
TEST_F(InterruptibleWaitTest, ASafepointTaskRunsWhileAnotherIsolateWaits) {
    ConditionMonitor monitor;
    TestIsolate* waiter = newWorker();
    WaitResult result;
    std::thread t([&] {
        std::atomic<uint32_t> word{0};
        SafepointRecordScope record(&aggregate->safepoints(), &word, waiter->id());
        result = waitOn(monitor, waiter, InterruptibleWait::kNoLimit);
    });
    waitForWaiters(monitor, 1);
    struct Task : SafepointTask {
        void run() override { ran = true; }
        bool ran = false;
    } task;
    {
        SafepointRecordScope own(&aggregate->safepoints(), nullptr, primordial->id());
        aggregate->runSafepointTask(task);
    }
    EXPECT_TRUE(task.ran);
    monitor.notify();
    t.join();
    EXPECT_FALSE(result.interrupted);
}

TEST_F(InterruptibleWaitTest, AnInterruptedIsolateDoesNotWaitAtAll) {
    ConditionMonitor monitor;
    TestIsolate* worker = newWorker();
    stop(worker);
    const WaitResult result = waitOn(monitor, worker, InterruptibleWait::kNoLimit);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(monitor.waiters(), 0);
}

}  // namespace

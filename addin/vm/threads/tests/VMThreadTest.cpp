#include "vm/threads/VMThread.h"
#include "vm/threads/Float4.h"
#include "vm/threads/Safepoint.h"
#include "vm/threads/ThreadKeys.h"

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
    std::thread a([&] {
        raw->join();
        ++returned;
    });
    std::thread b([&] {
        raw->join();
        ++returned;
    });
    waitFor([&] { return raw->joinerCount() == 2; });
    work.release = true;
    thread.reset();  // must not free the thread while a joiner is still inside join
    a.join();
    b.join();
    EXPECT_EQ(returned.load(), 2);
}

// A thread-exit destructor of the thread's own that counts into a plain int: read after a join
// (or the owner's delete) it must hold the count, and ThreadSanitizer sees whether the join
// orders the two.
struct ExitMark {
    int* count = nullptr;
    ~ExitMark() {
        // A little work first, so that a join returning before the thread's end would read 0.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        if (count != nullptr) ++*count;
    }
};
thread_local ExitMark t_exitMark;

class MarksAtExit : public Runnable {
public:
    void run() override { t_exitMark.count = &marks; }
    int marks = 0;
};

TEST(VMThreadTest, ThreadExitDestructorsHaveRunWhenJoinOrDeleteReturns) {
    enum Ending { kJoin, kTwoJoiners, kDeleteOnly };
    for (Ending ending : {kJoin, kTwoJoiners, kDeleteOnly}) {
        MarksAtExit work;
        auto thread = std::make_unique<VMThread>(&work);
        ASSERT_TRUE(thread->start());
        if (ending == kJoin) {
            thread->join();
            EXPECT_EQ(work.marks, 1);
        } else if (ending == kTwoJoiners) {
            int seen[2] = {-1, -1};
            VMThread* raw = thread.get();
            std::thread a([&] {
                raw->join();
                seen[0] = work.marks;
            });
            std::thread b([&] {
                raw->join();
                seen[1] = work.marks;
            });
            a.join();
            b.join();
            EXPECT_EQ(seen[0], 1);
            EXPECT_EQ(seen[1], 1);
        }
        thread.reset();
        EXPECT_EQ(work.marks, 1) << ending;
    }
}

// The thread cannot wait for its own end: its own join returns, and the owner's still waits.
class JoinsItself : public MarksAtExit {
public:
    void run() override {
        MarksAtExit::run();
        currentVMThread()->join();
        returned = true;
    }
    bool returned = false;
};

TEST(VMThreadTest, AJoinFromTheThreadItselfReturnsAndTheOwnersWaitsForTheEnd) {
    JoinsItself work;
    VMThread thread(&work);
    ASSERT_TRUE(thread.start());
    thread.join();
    EXPECT_TRUE(work.returned);
    EXPECT_EQ(work.marks, 1);
}

// Before it ends, the thread (isolate 2) runs a safepoint task, which needs every thread of
// other isolates parked: the joiner (isolate 1) is, while it waits in join.
class RequestsATaskBeforeItEnds : public Runnable {
public:
    explicit RequestsATaskBeforeItEnds(SafepointManager& manager) : m_manager(manager) {}
    void run() override {
        SafepointRecordScope scope(&m_manager, &m_word, 2);
        m_manager.requestSafepointTask(m_task);
    }
    bool ran() const { return m_task.ran.load(); }

private:
    struct Task : SafepointTask {
        void run() override { ran = true; }
        std::atomic<bool> ran{false};
    };
    SafepointManager& m_manager;
    std::atomic<uint32_t> m_word{0};
    Task m_task;
};

TEST(VMThreadTest, AJoinerInsideARecordCountsAsParked) {
    SafepointManager manager;
    std::atomic<uint32_t> word{0};
    SafepointRecordScope scope(&manager, &word, 1);
    RequestsATaskBeforeItEnds work(manager);
    VMThread thread(&work);
    ASSERT_TRUE(thread.start());
    thread.join();
    EXPECT_TRUE(work.ran());
    EXPECT_EQ(scope.record().isSafe.load(), 0);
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

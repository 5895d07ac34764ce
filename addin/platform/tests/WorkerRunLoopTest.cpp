// The worker run loop: work posted from other threads runs on the loop's thread in posting order,
// a stop from anywhere (before the loop runs too) ends it, and ticks run when due.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WorkerRunLoop.h"

namespace {

constexpr double kNoTick = INFINITY;

// Work posted to the loop: a queue of its own under a lock, as a player keeps.
class PostedWork {
public:
    explicit PostedWork(WorkerRunLoop* loop) : m_loop(loop) {}
    void Post(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_queue.push_back(std::move(work));
        }
        m_loop->Wake();
    }
    void RunAll() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_queue.empty()) return;
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            work();
        }
    }

private:
    WorkerRunLoop* m_loop;
    std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
};

TEST(WorkerRunLoopTest, WorkFromTwoThreadsRunsOnTheLoopInEachPostersOrder) {
    constexpr int kPerPoster = 10000;
    WorkerRunLoop loop;
    PostedWork posted(&loop);
    std::vector<int> seen[2];
    std::thread::id ranOn;
    bool otherThread = false;
    int ran = 0;
    auto post = [&](int poster) {
        for (int i = 0; i < kPerPoster; ++i)
            posted.Post([&, poster, i] {
                otherThread |= std::this_thread::get_id() != ranOn;
                seen[poster].push_back(i);
                ++ran;
            });
    };
    std::thread loopThread([&] {
        ranOn = std::this_thread::get_id();
        WorkerRunLoop::Hooks hooks;
        hooks.runWork = [&] { posted.RunAll(); };
        hooks.msToNextTick = [] { return kNoTick; };
        hooks.tick = [] { FAIL() << "no tick is due"; };
        hooks.done = [&] { return ran == 2 * kPerPoster; };
        EXPECT_TRUE(loop.Run(hooks));
    });
    std::thread a(post, 0);
    std::thread b(post, 1);
    a.join();
    b.join();
    loopThread.join();
    EXPECT_FALSE(otherThread);
    for (const std::vector<int>& order : seen) {
        ASSERT_EQ(order.size(), static_cast<size_t>(kPerPoster));
        for (int i = 0; i < kPerPoster; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
    }
}

TEST(WorkerRunLoopTest, AStopEndsTheLoopWhetherItSleepsOrHasNotRunYet) {
    WorkerRunLoop::Hooks idle;
    int ticks = 0;
    int wakes = 0;
    idle.runWork = [&] { ++wakes; };
    idle.msToNextTick = [] { return kNoTick; };
    idle.tick = [&] { ++ticks; };
    idle.done = [] { return false; };

    WorkerRunLoop early;
    early.Stop();
    EXPECT_TRUE(early.Run(idle));
    EXPECT_EQ(wakes, 0);

    WorkerRunLoop sleeping;
    PostedWork posted(&sleeping);
    std::mutex lock;
    bool running = false;
    WorkerRunLoop::Hooks hooks = idle;
    // The first posted work says the loop runs; the stop then comes from another thread.
    hooks.runWork = [&] { posted.RunAll(); };
    posted.Post([&] {
        std::lock_guard<std::mutex> hold(lock);
        running = true;
    });
    std::thread stopper([&] {
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (running) break;
            }
            std::this_thread::yield();
        }
        sleeping.Stop();
    });
    EXPECT_TRUE(sleeping.Run(hooks));
    stopper.join();
    EXPECT_TRUE(sleeping.stopRequested());
    EXPECT_EQ(ticks, 0);
}

TEST(WorkerRunLoopTest, TicksRunWhenDueOnTheMonotonicClock) {
    using Clock = std::chrono::steady_clock;
    WorkerRunLoop loop;
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start + std::chrono::milliseconds(3);
    std::vector<Clock::time_point> ticks;
    WorkerRunLoop::Hooks hooks;
    hooks.runWork = [] {};
    hooks.msToNextTick = [&] { return std::chrono::duration<double, std::milli>(next - Clock::now()).count(); };
    hooks.tick = [&] {
        ticks.push_back(Clock::now());
        next = Clock::now() + std::chrono::milliseconds(3);
    };
    hooks.done = [&] { return ticks.size() == 3; };
    EXPECT_TRUE(loop.Run(hooks));
    ASSERT_EQ(ticks.size(), 3u);
    // Never early: each tick comes at or after its deadline.
    EXPECT_GE(ticks[0] - start, std::chrono::milliseconds(3));
    EXPECT_GE(ticks[2] - ticks[1], std::chrono::milliseconds(3));
}

}  // namespace

// The main run loop: sources signalled from other threads are performed on the loop's thread,
// once for signals that came together; timers repeat at their period; a readable descriptor calls
// its watcher; Stop ends Run from a callback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "platformplayer/player/MainRunLoop.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 30s;

TEST(MainRunLoop, SourcesSignalledFromAnotherThreadRunOnTheLoopsThread) {
    MainRunLoop loop;
    std::vector<std::thread::id> performers;
    RunLoopSource* source = loop.AddSource([&] {
        performers.push_back(std::this_thread::get_id());
        if (performers.size() == 3) loop.Stop();
    });
    ASSERT_NE(source, nullptr);
    std::atomic<int> answered{0};
    // Each signal waits for the perform before the next: three performs.
    std::thread signaller([&] {
        for (int i = 0; i < 3; ++i) {
            source->Signal();
            // The loop stops after the third perform: nothing answers it any more.
            while (i < 2 && answered.load() == i) std::this_thread::yield();
        }
    });
    loop.SetBeforeWait([&] { answered.store(static_cast<int>(performers.size())); });
    EXPECT_TRUE(loop.RunUntil(MainRunLoop::Clock::now() + kPatience));
    signaller.join();
    ASSERT_EQ(performers.size(), 3u);
    for (std::thread::id id : performers) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(MainRunLoop, SignalsBeforeOneTurnArePerformedOnce) {
    MainRunLoop loop;
    int performs = 0;
    RunLoopSource* source = loop.AddSource([&] { ++performs; });
    ASSERT_NE(source, nullptr);
    for (int i = 0; i < 5; ++i) source->Signal();
    ASSERT_TRUE(loop.RunOnce(0ms));
    EXPECT_EQ(performs, 1);
    ASSERT_TRUE(loop.RunOnce(0ms));
    EXPECT_EQ(performs, 1);
    // A removed source is never performed.
    source->Signal();
    loop.RemoveSource(source);
    ASSERT_TRUE(loop.RunOnce(0ms));
    EXPECT_EQ(performs, 1);
}

TEST(MainRunLoop, TimersRepeatAtTheirPeriodUntilRemoved) {
    MainRunLoop loop;
    std::vector<MainRunLoop::Clock::time_point> fired;
    const auto start = MainRunLoop::Clock::now();
    int32_t id = 0;
    id = loop.AddTimer(20ms, [&] {
        fired.push_back(MainRunLoop::Clock::now());
        if (fired.size() == 4) {
            loop.RemoveTimer(id);
            loop.Stop();
        }
    });
    EXPECT_TRUE(loop.RunUntil(start + kPatience));
    ASSERT_EQ(fired.size(), 4u);
    // Never early: the n-th call comes at least n periods after the start.
    for (size_t i = 0; i < fired.size(); ++i) EXPECT_GE(fired[i] - start, 20ms * static_cast<int>(i + 1)) << i;
}

TEST(MainRunLoop, AReadableDescriptorCallsItsWatcher) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    MainRunLoop loop;
    char heard = 0;
    loop.WatchReadable(pipeFds[0], [&] {
        ASSERT_EQ(read(pipeFds[0], &heard, 1), 1);
        loop.Stop();
    });
    std::thread writer([&] { ASSERT_EQ(write(pipeFds[1], "x", 1), 1); });
    EXPECT_TRUE(loop.RunUntil(MainRunLoop::Clock::now() + kPatience));
    writer.join();
    EXPECT_EQ(heard, 'x');
    loop.RemoveWatch(pipeFds[0]);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Nothing left to wait for: the deadline ends the run.
    EXPECT_FALSE(loop.RunUntil(MainRunLoop::Clock::now() + 10ms));
}

}  // namespace

// Frame pacing on the "CoreLoop" thread: the thread asks for ticks and the test's main thread runs
// them as a platform run loop would; the thread waits for each tick to end and for the frame time.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "PlayerFixture.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "platform/ThreadWait.h"

namespace {

using CoreLoopTest = PlayerTest;

constexpr auto kNoTickIn = std::chrono::seconds(30);

// A player on the real clock whose run loop is the test's: a tick asked for on the CoreLoop
// thread is run by RunOneTick on the test's thread.
class RunLoopPlayer : public CorePlayer {
public:
    explicit RunLoopPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
    ~RunLoopPlayer() override { Shutdown(); }
    bool UsesFrameTimerThread(double) override { return true; }
    void SignalCoreLoopTick(TThreadWait*) override {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard<std::mutex> hold(m_lock);
        m_names += std::string(name) + ";";
        ++m_signals;
        m_signalled.notify_all();
    }
    // Waits for the thread to ask for a tick and runs it; false when none came.
    bool RunOneTick() {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (!m_signalled.wait_for(hold, kNoTickIn, [&] { return m_signals > m_handled; })) return false;
            m_handled = m_signals;
        }
        DoPlay(true);
        return true;
    }
    bool WaitForAsk() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_signalled.wait_for(hold, kNoTickIn, [&] { return m_signals > m_handled; });
    }
    std::string names() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_names;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_signalled;
    int64_t m_signals = 0;
    int64_t m_handled = 0;
    std::string m_names;
};

TEST_F(CoreLoopTest, TicksArePacedOnTheCoreLoopThreadAtTheMoviesRate) {
    RunLoopPlayer player(gc());
    LoadAndStart(&player, MakeMovie(200, 30 << 8));  // 30 frames a second
    ASSERT_TRUE(player.frameTimerStarted);
    EXPECT_EQ(player.platformTimerCount, 0);
    ASSERT_TRUE(player.CoreLoopThreadRunning());
    const int32_t firstFrame = player.RootMovie()->CurrentFrame();
    // The start-up ticks run at 60 Hz; after them the thread waits for each frame's time.
    for (int32_t i = 0; i < 30; ++i) ASSERT_TRUE(player.RunOneTick()) << i;
    const auto paced = std::chrono::steady_clock::now();
    const int32_t framesBefore = player.framesRun;
    for (int32_t i = 0; i < 16; ++i) ASSERT_TRUE(player.RunOneTick()) << i;
    const auto elapsed = std::chrono::steady_clock::now() - paced;
    // Sixteen ticks at 30 frames a second span at least fifteen frame intervals (load only makes
    // them longer), and most of them run a frame.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 15 * 33 - 15);
    EXPECT_GE(player.framesRun - framesBefore, 8);
    EXPECT_GT(player.RootMovie()->CurrentFrame(), firstFrame);
    EXPECT_EQ(player.tickNesting, 0);
    // Every ask came from the thread named for the frame loop.
    std::string names = player.names();
    ASSERT_FALSE(names.empty());
    for (size_t at; (at = names.find("CoreLoop;")) != std::string::npos;) names.erase(at, 9);
    EXPECT_EQ(names, "");
}

TEST_F(CoreLoopTest, ResetStopsPacingAndShutdownEndsTheThreadEvenWithATickUnanswered) {
    RunLoopPlayer player(gc());
    LoadAndStart(&player, MakeMovie(20, 12 << 8));
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(player.RunOneTick());
    // Pacing stops with the movie; the thread stays for a restart.
    player.ResetPlayer(false);
    EXPECT_FALSE(player.frameTimerStarted);
    EXPECT_FALSE(player.coreLoopRunning);
    EXPECT_TRUE(player.CoreLoopThreadRunning());
    // Restarted, the same thread paces again; then one tick is asked for and never run.
    LoadAndStart(&player, MakeMovie(20, 12 << 8));
    ASSERT_TRUE(player.coreLoopRunning);
    ASSERT_TRUE(player.WaitForAsk());
    player.Shutdown();
    EXPECT_FALSE(player.CoreLoopThreadRunning());
    EXPECT_FALSE(player.coreLoopRunning);
}

TEST_F(CoreLoopTest, PlayersWithoutTheThreadKeepThePlatformTimer) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(5, 12 << 8));
    EXPECT_EQ(player.platformTimerCount, 1);
    EXPECT_FALSE(player.CoreLoopThreadRunning());
    player.DoPlay(true);
    EXPECT_FALSE(player.coreLoopRunning);
}

// Local connections that asked in this tick's idle step bring the next wake-up forward to the next
// 60 Hz step; the ask is used up by it.
TEST_F(CoreLoopTest, LocalConnectionTrafficBringsTheNextWakeUpToTheNext60HzStep) {
    ClockPlayer player(gc());
    player.now = 1000;
    player.nextFrameTime = 2000;
    EXPECT_EQ(player.NextWakeUp(), 2000);
    player.WakeSoonForLocalConnections();
    EXPECT_DOUBLE_EQ(player.NextWakeUp(), 61 * (1000.0 / 60));
    EXPECT_EQ(player.NextWakeUp(), 2000);
    // A frame due sooner stays the wake-up.
    player.nextFrameTime = 1010;
    player.WakeSoonForLocalConnections();
    EXPECT_EQ(player.NextWakeUp(), 1010);
}

}  // namespace

// Running averages, frame counters under catch-up, the repaint throttle and the statistics line.
#include <gtest/gtest.h>

#include <string>

#include "PlayerFixture.h"
#include "core/RunningAverage.h"

namespace {

using StatisticsTest = PlayerTest;

TEST(RunningAverageTest, FirstSampleFillsAndLongOrNegativeSamplesAreDropped) {
    RunningAverage average;
    average.Push(40);
    EXPECT_EQ(average.Average(), 40u);
    average.Push(30001);
    average.Push(-5);
    EXPECT_EQ(average.Average(), 40u);
    average.Push(30000);
    EXPECT_EQ(average.Average(), (7 * 40 + 30000) / 8u);
    for (int32_t i = 0; i < 8; ++i) average.Push(8);
    EXPECT_EQ(average.Average(), 8u);
    EXPECT_EQ(average.index, 1);
}

TEST_F(StatisticsTest, CatchUpFramesCountAndResetTheThrottle) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(10, 10 << 8));
    player.repaintThrottle.enabled = true;
    player.repaintDivisor = 3;
    player.minRepaintInterval = 50;
    player.framesDue = 3;
    player.DoFrame();
    EXPECT_EQ(player.framesRun, 3);
    EXPECT_EQ(player.framesSkipped, 2);
    EXPECT_EQ(player.repaintDivisor, 8);
    EXPECT_EQ(player.minRepaintInterval, 0);
    EXPECT_EQ(player.RootMovie()->CurrentFrame(), 3);
}

TEST_F(StatisticsTest, ThrottleOffRepaintsEveryFrameAndAThrottledFrameIsSkipped) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(10, 10 << 8));
    player.minRepaintInterval = 40;
    player.UpdateRepaintThrottle();
    EXPECT_EQ(player.minRepaintInterval, 0);

    player.lastRepaintTime = player.now;
    player.minRepaintInterval = 40;
    player.now += 10;
    player.UpdateFrameStats();
    EXPECT_EQ(player.framesSkipped, 1);
    EXPECT_EQ(player.repaints, 0);
    player.now += 40;
    player.UpdateFrameStats();
    EXPECT_EQ(player.repaints, 1);
    EXPECT_EQ(player.lastRepaintTime, player.now);
}

TEST_F(StatisticsTest, SlowFramesRepaintLessOften) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(10, 30 << 8));  // 33 ms a frame
    player.repaintThrottle = {true, 100, 40, 0};
    // Frames come every 60 ms; their work takes 10 ms and each repaint 40 ms.
    for (int32_t i = 0; i < 8; ++i) {
        player.frameIntervalAverage.Push(60);
        player.frameWorkAverage.Push(10);
        player.renderAverage.Push(40);
    }
    player.tickStartTime = player.nextThrottleCheck + 1;
    player.lastFrameTime = player.tickStartTime - 60;
    player.framesDue = 1;
    player.UpdateRepaintThrottle();
    // Repainting 5 frames of 8 brings a frame's cost under the interval: 280 ms over 5.
    EXPECT_EQ(player.repaintDivisor, 5);
    EXPECT_EQ(player.minRepaintInterval, 56);
}

TEST_F(StatisticsTest, StatisticsLine) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(10, 30 << 8));
    player.RootMovie()->SetURL("http://movies.example/show.dwz");
    player.statsStartTime = 5000;
    player.tickStartTime = 15000;
    player.framesRun = 300;
    player.framesSkipped = 4;
    player.peakHeapBytes = 5242880;
    player.frameTimeTotal = 1200;
    player.renderTimeTotal = 900;
    char line[512];
    player.FormatStatistics(line, sizeof line);
    EXPECT_EQ(std::string(line),
              "ver=8,mode=cpu,vm=2,w=550,h=400,expfps=30.000000,avgfps=30.000000,time=10000,frames=300,skips=4,"
              "heap=5120,script=1200,render=900,url=\"http://movies.example/show.dwz\"\r\n");
}

}  // namespace

namespace {

class AbortCounting : public ClockPlayer {
public:
    using ClockPlayer::ClockPlayer;
    void OnHeapAbort() override { ++heapAborts; }
    int32_t heapAborts = 0;
};

int32_t g_bitmapPurges = 0;

TEST_F(StatisticsTest, MemoryStatesDeferThePurgeAndAbortOnHeapFailure) {
    g_bitmapPurges = 0;
    CorePlayer::s_hooks.purgeBitmapCache = [](CorePlayer*) { ++g_bitmapPurges; };
    {
        // A player whose frames are not paced gives its bitmap cache back at once.
        AbortCounting idle(gc());
        idle.MemoryStatusChanged(CorePlayer::kMemoryFreeRequest);
        EXPECT_FALSE(idle.bitmapPurgePending);
        EXPECT_EQ(g_bitmapPurges, 1);
    }
    AbortCounting player(gc());
    LoadAndStart(&player, MakeMovie(10, 10 << 8));
    player.MemoryStatusChanged(CorePlayer::kMemoryFreeRequest);
    EXPECT_TRUE(player.bitmapPurgePending);
    EXPECT_EQ(g_bitmapPurges, 1);
    player.now += 100;
    player.DoPlay(true);
    EXPECT_FALSE(player.bitmapPurgePending);
    EXPECT_EQ(g_bitmapPurges, 2);
    CorePlayer::s_hooks.purgeBitmapCache = nullptr;
    player.MemoryStatusChanged(1);
    EXPECT_FALSE(player.abortStatus());
    player.MemoryStatusChanged(CorePlayer::kMemoryAbort);
    EXPECT_TRUE(player.abortStatus());
    EXPECT_EQ(player.heapAborts, 1);
}

}  // namespace

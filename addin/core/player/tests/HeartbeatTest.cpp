// The player's tick on a fake clock: frames run when due and late ticks resynchronise, idle work
// runs in order, an abort ends the frame and quits once, and every entry passes the guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PlayerFixture.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerEntryGuard.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/DisplayList.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/HeapEnterFrame.h"

namespace {

using HeartbeatTest = PlayerTest;

// Action blocks: frame n's holds the byte n + 1.
void RecordAction(void* context, ScriptThread*, const uint8_t* actions, int32_t) {
    static_cast<std::vector<int32_t>*>(context)->push_back(actions[0]);
}

TEST_F(HeartbeatTest, ConstructsTopLevelAndNestedPlayers) {
    ClockPlayer top(gc());
    ClockPlayer nested(gc(), &top);
    EXPECT_EQ(top.ownerPlayer(), &top);
    EXPECT_EQ(top.actionDepthLimit, 256);
    EXPECT_EQ(nested.ownerPlayer(), &top);
    EXPECT_EQ(nested.actionDepthLimit, 175);
    EXPECT_EQ(top.quality, CorePlayer::kQualityHigh);
    EXPECT_EQ(top.mouseButtonState, -1);
    EXPECT_EQ(top.repaintDivisor, 8);
    ASSERT_NE(top.GetDisplayList(), nullptr);
    ASSERT_NE(top.RootMovie(), nullptr);

    nested.SetActionDepth(174);
    EXPECT_EQ(nested.actionDepth, 174);
    EXPECT_FALSE(nested.actionDepthExceeded);
    nested.SetActionDepth(175);
    EXPECT_EQ(nested.actionDepth, 174);
    EXPECT_TRUE(nested.actionDepthExceeded);
}

TEST_F(HeartbeatTest, GeneratedMoviePlaysHundredFramesAtItsRate) {
    ClockPlayer player(gc());
    RecordingTelemetry telemetry;
    player.telemetry = &telemetry;
    LoadAndStart(&player, MakeMovie(120, 10 << 8));  // 10 fps: 100 ms a frame
    ASSERT_DOUBLE_EQ(player.RootFrameInterval(), 100.0);
    ASSERT_TRUE(player.frameTimerStarted);
    EXPECT_EQ(player.platformTimerCount, 1);
    const int32_t start = player.now;
    const int32_t startFrame = player.RootMovie()->CurrentFrame();
    // Two ticks a frame: the one half-way between frames runs idle work only.
    for (int32_t t = 50; t <= 100 * 100; t += 50) {
        player.now = start + t;
        player.DoPlay(true);
    }
    EXPECT_EQ(player.framesRun, 100);
    EXPECT_EQ(player.framesSkipped, 0);
    EXPECT_EQ(player.RootMovie()->CurrentFrame(), startFrame + 100);
    EXPECT_EQ(player.windowUpdates, 100);
    EXPECT_EQ(player.repaints, 100);
    // The movie's start, one frame metric per frame run and one tick span per tick.
    EXPECT_EQ(telemetry.Count(".dwz.start"), 1);
    // The movie-start numbers go with their types: the frame interval in microseconds unsigned.
    for (const char* metric : {".dwz.rate=u:100000", ".dwz.vm=i:2", ".dwz.width=i:550", ".dwz.height=i:400"})
        EXPECT_EQ(telemetry.Count(metric), 1) << metric;
    EXPECT_EQ(telemetry.Count(".dwz.playerversion=i:"), 1);
    EXPECT_EQ(telemetry.Count(".dwz.frame=i:"), player.framesRun);
    // Each frame's tag pass and each frame step's button pass are timed.
    EXPECT_EQ(telemetry.Count(".dwztags"), player.framesRun);
    EXPECT_EQ(telemetry.Count(".player.buttons"), 100);
    EXPECT_EQ(telemetry.Count(".tlm.doplay"), 200);
    // Each tick is entered and exited once, the exit span after the tick's own.
    EXPECT_EQ(telemetry.Count(".enter"), 200);
    EXPECT_EQ(telemetry.Count(".exit"), 200);
    ASSERT_GE(telemetry.spans.size(), 2u);
    EXPECT_EQ(telemetry.spans.back(), ".exit");
    EXPECT_EQ(telemetry.nesting, 0);
    EXPECT_EQ(player.frameWorkAverage.Average(), 0u);
    EXPECT_EQ(player.tickNesting, 0);
    EXPECT_DOUBLE_EQ(player.nextFrameTime, start + 101 * 100.0);
}

// Each frame step ages the display list's glyph caches from the tick's start; ticks without a
// frame do not.
TEST_F(HeartbeatTest, EachFrameStepAgesTheGlyphCachesFromTheTicksStart) {
    static std::vector<std::pair<DisplayList*, int32_t>> aged;
    aged.clear();
    auto* previous = DisplayList::s_hooks.frameCaches;
    DisplayList::s_hooks.frameCaches = [](DisplayList* list, int32_t start) { aged.emplace_back(list, start); };
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(10, 10 << 8));
    aged.clear();
    const int32_t start = player.now;
    for (int32_t t : {50, 100, 150, 200}) {
        player.now = start + t;
        player.DoPlay(true);
    }
    DisplayList::s_hooks.frameCaches = previous;
    ASSERT_EQ(aged.size(), 2u);
    EXPECT_EQ(aged[0].first, player.GetDisplayList());
    EXPECT_EQ(aged[0].second, start + 100);
    EXPECT_EQ(aged[1].second, start + 200);
}

TEST_F(HeartbeatTest, IdleWorkAndFrameWorkRunInOrder) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(10, 10 << 8));
    player.now += 50;
    player.DoPlay(true);
    EXPECT_EQ(player.events, (std::vector<std::string>{"actions"}));
    player.events.clear();
    SecurityContext context;
    context.url = "http://movies.example/a.dwz";
    auto* request = new URLRequest;
    request->url = "http://movies.example/b.dwz";
    request->hasTarget = true;
    request->target = "_level1";
    request->requestorContext = &context;
    ASSERT_TRUE(player.QueueURLRequest(request));
    player.now += 50;
    player.DoPlay(true);
    EXPECT_EQ(player.events,
              (std::vector<std::string>{"actions", "frame", "actions", "get http://movies.example/b.dwz"}));
}

TEST_F(HeartbeatTest, LateTicksCatchUpWithoutDrift) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(50, 10 << 8));
    const int32_t start = player.now;
    // 150 ms late: the frame runs, the next one keeps its place on the 100 ms grid.
    player.now = start + 250;
    player.DoPlay(true);
    EXPECT_EQ(player.framesRun, 1);
    EXPECT_DOUBLE_EQ(player.nextFrameTime, start + 200.0);
    player.now = start + 260;
    player.DoPlay(true);
    EXPECT_EQ(player.framesRun, 2);
    EXPECT_DOUBLE_EQ(player.nextFrameTime, start + 300.0);

    // Ten intervals late: one frame, and the schedule resynchronises to within one interval, in
    // the phase of the old grid.
    player.now = start + 1350;
    player.DoPlay(true);
    EXPECT_EQ(player.framesRun, 3);
    EXPECT_DOUBLE_EQ(player.idealFrameTime, player.now + 50.0);
    EXPECT_DOUBLE_EQ(player.nextFrameTime, player.now + 50.0);
}

TEST_F(HeartbeatTest, SixtyHertzModeHoldsFramesToTheGrid) {
    ClockPlayer player(gc());
    player.vsyncFrames = true;
    LoadAndStart(&player, MakeMovie(10, 100 << 8));  // 100 fps: 10 ms, raised to a 60 Hz period
    EXPECT_DOUBLE_EQ(player.ScheduleInterval(), CorePlayer::k60HzInterval);
    const double grid = player.nextFrameTime / CorePlayer::k60HzInterval;
    EXPECT_NEAR(grid, std::round(grid), 1e-9);
}

TEST_F(HeartbeatTest, NoFrameWorkWhileHeldPausedOrInScript) {
    struct Case {
        const char* name;
        void (*set)(CorePlayer*);
    };
    const Case cases[] = {
        {"hold", [](CorePlayer* p) { p->frameHoldCount = 1; }},
        {"pause", [](CorePlayer* p) { p->PauseFrameTimer(); }},
        {"stream close", [](CorePlayer* p) { p->streamCloseHold = true; }},
        {"script running", [](CorePlayer* p) { p->actionDepth = 1; }},
        {"not started", [](CorePlayer* p) { p->timelineStarted = false; }},
    };
    for (const Case& c : cases) {
        ClockPlayer player(gc());
        LoadAndStart(&player, MakeMovie(10, 10 << 8));
        c.set(&player);
        player.now += 500;
        player.DoPlay(true);
        EXPECT_EQ(player.framesRun, 0) << c.name;
        EXPECT_TRUE(player.events.empty()) << c.name;
        EXPECT_EQ(player.tickNesting, 0) << c.name;
    }
}

TEST_F(HeartbeatTest, AbortMidFrameStopsAndQuitsOnce) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(10, 10 << 8));
    player.abortInFrame = true;
    player.now += 100;
    player.DoPlay(true);
    // The frame ended at the abort: no actions or URL work after the frame's scripts.
    EXPECT_EQ(player.events, (std::vector<std::string>{"actions", "frame"}));
    EXPECT_TRUE(player.commands.empty());

    player.events.clear();
    player.now += 100;
    player.DoPlay(true);
    EXPECT_EQ(player.commands, (std::vector<std::string>{"FSCommand:quit"}));
    EXPECT_TRUE(player.abortHandled);
    EXPECT_FALSE(player.frameTimerStarted);
    EXPECT_EQ(player.platformTimerCount, 0);
    EXPECT_TRUE(player.events.empty());

    player.now += 100;
    player.DoPlay(true);
    EXPECT_EQ(player.commands.size(), 1u);
    EXPECT_TRUE(player.events.empty());
    EXPECT_TRUE(player.IsShuttingDown());
}

TEST_F(HeartbeatTest, AbortWaitsWhileScriptRuns) {
    ClockPlayer player(gc());
    LoadAndStart(&player, MakeMovie(10, 10 << 8));
    player.SetPlayerAbortStatus(true);
    player.scriptRunning = true;
    player.now += 100;
    player.DoPlay(true);
    EXPECT_TRUE(player.commands.empty());
    EXPECT_EQ(player.framesRun, 0);
    player.scriptRunning = false;
    player.DoPlay(true);
    EXPECT_EQ(player.commands, (std::vector<std::string>{"FSCommand:quit"}));
}

TEST_F(HeartbeatTest, PendingAbortDeletesThePlayerAtItsNextEntry) {
    bool deleted = false;
    auto* player = new ClockPlayer(gc());
    player->deleted = &deleted;
    player->SetAbortPending(true);
    bool ran = false;
    EXPECT_FALSE(PlayerEntryGuard::Run(player, [&] { ran = true; }));
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(ran);
}

TEST_F(HeartbeatTest, GuardEntersTheCollectorAndLeavesItOnEveryWayOut) {
    ClockPlayer player(gc());
    ASSERT_EQ(zvm::GCThreadScope::current(), nullptr);
    ASSERT_EQ(zvm::HeapEnterFrame::current(), nullptr);
    zvm::GC* inside = nullptr;
    bool nested = false;
    EXPECT_TRUE(PlayerEntryGuard::Run(&player, [&] {
        inside = zvm::GCThreadScope::current();
        nested = PlayerEntryGuard::Run(&player, [&] { EXPECT_NE(zvm::HeapEnterFrame::current(), nullptr); });
    }));
    EXPECT_EQ(inside, gc());
    EXPECT_TRUE(nested);
    EXPECT_EQ(zvm::GCThreadScope::current(), nullptr);
    EXPECT_EQ(zvm::HeapEnterFrame::current(), nullptr);
}

// A heap failure unwinds through the guard: the work is abandoned and the frame and the collector
// scope are gone. A heap that is gone lets no entry in; one that stays failed has an entry from
// outside it delete the player; one that recovered runs the next entry. The heap's state is process-wide, so
// this runs in a child process.
TEST_F(HeartbeatTest, HeapFailureUnwindsThroughTheGuard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool deleted = false;
            auto* player = new ClockPlayer(gc());
            player->deleted = &deleted;
            bool after = false;
            bool ran = PlayerEntryGuard::Run(player, [&] {
                zvm::GCHeap::instance()->abort();
                after = true;
            });
            if (ran || after || deleted) std::_Exit(1);
            if (zvm::GCThreadScope::current() != nullptr || zvm::HeapEnterFrame::current() != nullptr) std::_Exit(2);
            // The last frame out of an aborted heap destroys it.
            zvm::GCHeap* heap = zvm::GCHeap::instance();
            const bool failed = heap == nullptr || heap->status() == zvm::MemoryStatus::Abort;
            bool work = false;
            PlayerEntryGuard::Run(player, [&] { work = true; });
            if (failed) std::_Exit(!work && (heap == nullptr || deleted) ? 0 : 3);
            if (!work || deleted) std::_Exit(4);
            if (zvm::GCThreadScope::current() != nullptr) std::_Exit(5);
            delete player;
            std::_Exit(deleted ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HeartbeatTest, CallFrameRunsOneFramesActionsAtOnce) {
    ClockPlayer player(gc());
    SRECT stage{0, 11000, 0, 8000};
    DwzWriter writer(8, stage, 12 << 8);
    for (uint8_t i = 0; i < 3; ++i) {
        writer.DoAction({static_cast<uint8_t>(i + 1), 0});
        writer.DoAction({static_cast<uint8_t>(i + 1), 0});
        writer.ShowFrame();
    }
    LoadAndStart(&player, writer.Finish(false));
    std::vector<int32_t> ran;
    player.RootMovie()->SetActionEntry(&RecordAction, &ran);
    EXPECT_TRUE(player.CallFrame(player.RootMovie(), 0));
    EXPECT_EQ(ran, (std::vector<int32_t>{1, 1}));
    ran.clear();
    EXPECT_TRUE(player.CallFrame(player.RootMovie(), 2));
    EXPECT_EQ(ran, (std::vector<int32_t>{3, 3}));
    EXPECT_FALSE(player.CallFrame(player.RootMovie(), 3));
    EXPECT_FALSE(player.CallFrame(player.RootMovie(), -1));
    EXPECT_EQ(player.repaints, 2);
}

}  // namespace

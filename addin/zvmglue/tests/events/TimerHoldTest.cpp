// A running timer that no script variable holds: its record in the player's interval list keeps
// it alive through collections, so it fires to the end of its run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "vm/memory/GC.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

// A player on a clock the test moves.
class ClockPlayer : public CorePlayer {
public:
    int32_t GetTime() override { return now; }
    int32_t now = 1000;
};

// The names of the spans the player's telemetry is given.
class SpanNames final : public zvm::PlayerTelemetry {
public:
    SpanNames() { active = true; }
    uint64_t GetTime() override { return ++now; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.push_back(name); }
    uint64_t now = 0;
    Lines names;
};

bool HasLine(const std::string& line) {
    const Lines& lines = CurrentLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The timer's listener is a plain function and its only variable a local one, so once start()
// returns nothing counted refers to the timer: only its record does.
TEST(TimerHold, ARunningTimerOutlivesTheScriptsLastReference) {
    const char* script = "import zorvel.events.TimerEvent;\n"
                         "import zorvel.utils.Timer;\n"
                         "function onTick(e: TimerEvent): void {\n"
                         "    var t: Timer = Timer(e.target);\n"
                         "    trace('tick', t.currentCount);\n"
                         "}\n"
                         "function start(): void {\n"
                         "    var timer: Timer = new Timer(1, 3);\n"
                         // Counted once and let go, so that the zero-count reap looks at it.
                         "    var held: Array = [timer];\n"
                         "    held.length = 0;\n"
                         "    timer.addEventListener(TimerEvent.TIMER, onTick);\n"
                         "    timer.start();\n"
                         "}\n"
                         "start();\n";
    ClockPlayer* player = nullptr;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.makePlayer = [&player] {
        auto made = std::make_unique<ClockPlayer>();
        player = made.get();
        return std::unique_ptr<CorePlayer>(std::move(made));
    };
    options.after = [&player](PlayerZvmCore* core) {
        for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
        // The timer comes due by the player's clock: move it past each interval and pass over
        // the intervals, collecting between the ticks.
        for (int step = 0; step < 10 && !HasLine("tick 3"); ++step) {
            player->now += 5;
            if (IntervalMgr* intervals = core->player()->intervals) intervals->DoIntervals();
            for (int i = 0; i < 2; ++i) core->gc()->collect(false, true);
        }
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"tick 1", "tick 2", "tick 3"}));
}

// setInterval and setTimeout call their closures with their arguments on the player's clock; a
// timeout fires once, a cleared interval stops, and clearing an unknown id does nothing. Each
// firing is timed as ".player.timer".
TEST(TimerHold, IntervalsAndTimeoutsCallTheirClosuresUntilCleared) {
    const char* script = "import zorvel.utils.setInterval;\n"
                         "import zorvel.utils.setTimeout;\n"
                         "import zorvel.utils.clearInterval;\n"
                         "import zorvel.utils.clearTimeout;\n"
                         "var ticks: int = 0;\n"
                         "var id: uint = 0;\n"
                         "function onInterval(word: String, n: int): void {\n"
                         "    ticks = ticks + 1;\n"
                         "    trace('interval', word, n, ticks);\n"
                         "    if (ticks == 3) clearInterval(id);\n"
                         "}\n"
                         "id = setInterval(onInterval, 5, 'every', 7);\n"
                         "var once: uint = setTimeout(function(a: int): void { trace('timeout', a); }, 7, 42);\n"
                         "var never: uint = setTimeout(function(): void { trace('cleared fired'); }, 8);\n"
                         "clearTimeout(never);\n"
                         "clearTimeout(9999);\n"
                         "trace('ids', id != once, once != never);\n"
                         "import zorvel.utils.Timer;\n"
                         "var plain: Timer = new Timer(1000);\n"
                         "plain.start();\n"
                         "setInterval(function(): void { trace('left running'); }, 1000);\n";
    ClockPlayer* player = nullptr;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.makePlayer = [&player] {
        auto made = std::make_unique<ClockPlayer>();
        player = made.get();
        return std::unique_ptr<CorePlayer>(std::move(made));
    };
    SpanNames spans;
    options.before = [&](PlayerZvmCore* core) { core->player()->telemetry = &spans; };
    options.after = [&player](PlayerZvmCore* core) {
        // Past the third interval by far: a cleared interval and a fired timeout stay quiet.
        for (int step = 0; step < 12; ++step) {
            player->now += 5;
            if (IntervalMgr* intervals = core->player()->intervals) intervals->DoIntervals();
        }
        // The movie's timers are cancelled: the interval drops itself from its list, and the plain
        // timer, which has no list, is cancelled without an error.
        ASSERT_NE(core->player()->intervals, nullptr);
        core->player()->intervals->CancelOwnedBy(core->player()->RootMovie());
        player->now += 2000;
        core->player()->intervals->DoIntervals();
        core->player()->telemetry = nullptr;
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // Where the timeout falls among the intervals is the interval manager's schedule.
    Lines intervals, others;
    for (const std::string& line : run.lines) (line.rfind("interval", 0) == 0 ? intervals : others).push_back(line);
    EXPECT_EQ(intervals, (Lines{"interval every 7 1", "interval every 7 2", "interval every 7 3"}));
    EXPECT_EQ(others, (Lines{"ids true true", "timeout 42"}));
    EXPECT_EQ(std::count(spans.names.begin(), spans.names.end(), ".player.timer"), 4)
        << ::testing::PrintToString(spans.names);
}

}  // namespace

// A running timer that no script variable holds: its record in the player's interval list keeps
// it alive through collections, so it fires to the end of its run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "vm/memory/GC.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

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
    ScriptRun run = RunScripts({script}, [](PlayerZvmCore* core) {
        for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
        // The timer comes due by the player's clock: pass over the intervals until its last tick.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!HasLine("tick 3") && std::chrono::steady_clock::now() < limit) {
            if (IntervalMgr* intervals = core->player()->intervals) intervals->DoIntervals();
            for (int i = 0; i < 2; ++i) core->gc()->collect(false, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"tick 1", "tick 2", "tick 3"}));
}

}  // namespace

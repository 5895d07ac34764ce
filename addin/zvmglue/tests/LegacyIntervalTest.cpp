// The legacy interval natives from assembled action blocks, fired by the interval manager on a
// fake clock: functions and methods by name, extra arguments, one-shot timers, clearing from a
// callback and calls that make no timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IntervalMgr.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "dwz/ActionAssembler.h"
#include "zvmglue/LegacyIntervalGlue.h"

namespace {

struct FakePlayer : IntervalHost, IntervalTimerHost {
    double now = 0;
    double Now() const override { return now; }
    double NextFrameTime() const override { return now + 50; }
    double FrameInterval() const override { return 50; }
    bool TickMode60Hz() const override { return false; }
    int32_t CurrentDwzVersion() const override { return 13; }
    void SetRunningIntervals(bool) override {}
    void ActOnRequestedShutdown() override {}
};

void Sink(void* context, const std::string& line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

TEST(LegacyInterval, NativesScheduleAndClearTimers) {
    const char* const source =
        // function tick(what) { trace(what); }
        "defineFunction \"tick\" \"what\" tickEnd\n"
        "push \"what\"\ngetVariable\ntrace\n"
        "tickEnd:\n"
        // function stopper() { clearInterval(id1); trace("stop"); }
        "defineFunction \"stopper\" stopEnd\n"
        "push \"id1\"\ngetVariable\npush 1 \"clearInterval\"\ncallFunction\npop\n"
        "push \"stop\"\ntrace\n"
        "stopEnd:\n"
        // id1 = setInterval(tick, 100, "slow"); trace(id1);
        "push \"id1\" \"slow\" 100 \"tick\"\ngetVariable\npush 3 \"setInterval\"\ncallFunction\nsetVariable\n"
        "push \"id1\"\ngetVariable\ntrace\n"
        // o = new Object(); o.m = tick; setTimeout(o, "m", 30, "once");
        "push \"o\" 0 \"Object\"\nnewObject\nsetVariable\n"
        "push \"o\"\ngetVariable\npush \"m\" \"tick\"\ngetVariable\nsetMember\n"
        "push \"once\" 30 \"m\" \"o\"\ngetVariable\npush 4 \"setTimeout\"\ncallFunction\ntrace\n"
        // trace(setInterval(stopper, 250));
        "push 250 \"stopper\"\ngetVariable\npush 2 \"setInterval\"\ncallFunction\ntrace\n"
        // No timer: one argument, or an object without an interval; an unknown id clears nothing.
        "push \"tick\"\ngetVariable\npush 1 \"setInterval\"\ncallFunction\ntrace\n"
        "push \"m\" \"o\"\ngetVariable\npush 2 \"setInterval\"\ncallFunction\ntrace\n"
        "push 99 1 \"clearInterval\"\ncallFunction\npop\n";
    ActionAssembly block = AssembleActions(source);
    ASSERT_EQ(block.error, "");
    FakePlayer player;
    IntervalMgr list(&player, nullptr);
    std::vector<std::string> lines;
    {
        ActionInterpreter in;
        in.SetTraceSink(&Sink, &lines);
        InstallIntervalNatives(&in, &list, &player);
        in.DoActions(block.bytes.data(), static_cast<int32_t>(block.bytes.size()), 8);
        EXPECT_EQ(lines, (std::vector<std::string>{"1", "2", "3", "undefined", "undefined"}));
        lines.clear();
        for (int frame = 1; frame <= 8; ++frame) {
            player.now = frame * 50;
            list.DoIntervals();
            lines.push_back("@" + std::to_string(frame * 50));
        }
        RemoveIntervalNatives(&in);
        list.DoIntervals();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"once", "@50", "slow", "@100", "@150", "slow", "@200", "stop", "@250",
                                               "@300", "@350", "@400"}));
    // The one-shot and the cleared timer are gone; the last one went with its interpreter.
    EXPECT_EQ(list.count(), 0);
}

}  // namespace

// Interval timers on a fake clock in the player's interval manager: fire patterns, which pass
// fires what, one-shot and cleared timers, and timers added during a pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/IntervalMgr.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/events/IntervalTimer.h"

namespace {

// The player's telemetry as the names of its spans.
struct SpanNames final : zvm::PlayerTelemetry {
    SpanNames() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
    std::vector<std::string> names;
};

struct FakePlayer : IntervalHost, IntervalTimerHost {
    SpanNames spans;
    zvm::PlayerTelemetry* Telemetry() const override { return const_cast<SpanNames*>(&spans); }
    double now = 0;
    double frameInterval = 50;
    bool tickMode = false;
    int32_t version = 13;
    double Now() const override { return now; }
    double NextFrameTime() const override { return now + frameInterval; }
    double FrameInterval() const override { return frameInterval; }
    bool TickMode60Hz() const override { return tickMode; }
    int32_t CurrentDwzVersion() const override { return version; }
    void SetRunningIntervals(bool) override {}
    void ActOnRequestedShutdown() override {}
};

struct Firing {
    std::string name;
    double at;
    bool operator==(const Firing& other) const { return name == other.name && at == other.at; }
    bool operator<(const Firing& other) const { return at < other.at || (at == other.at && name < other.name); }
};

class LoggingTimer : public IntervalTimer {
public:
    LoggingTimer(std::string name, bool repeating, FakePlayer* player, IntervalMgr* list, double interval,
                 std::vector<Firing>* log)
        : IntervalTimer(repeating, player, list, nullptr, nullptr, interval), m_name(std::move(name)), m_player(player),
          m_log(log) {}
    using IntervalTimer::Fire;
    void Fire() override {
        m_log->push_back({m_name, m_player->now});
        if (onFire) onFire();
        if (!repeating()) cancelled = true;
    }
    std::function<void()> onFire;

private:
    std::string m_name;
    FakePlayer* m_player;
    std::vector<Firing>* m_log;
};

std::vector<int> Pattern(double interval, bool tickMode) {
    FakePlayer player;
    player.tickMode = tickMode;
    IntervalTimer timer(true, &player, nullptr, nullptr, nullptr, interval);
    return std::vector<int>(timer.firePattern(), timer.firePattern() + 15);
}

TEST(IntervalTimer, FirePatternsSpendTheIntervalTickByTick) {
    EXPECT_EQ(Pattern(40, false), (std::vector<int>{0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1}));
    EXPECT_EQ(Pattern(10, true), std::vector<int>(15, 1));
    EXPECT_EQ(Pattern(100, false), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    // Without tick mode a 10 ms timer fires on every tick of the grid too, its interval never
    // outlasting one.
    EXPECT_EQ(Pattern(10, false), std::vector<int>(15, 1));
}

TEST(IntervalTimer, FramePassesFireWhatIsDueAndDropOneShots) {
    FakePlayer player;
    IntervalMgr list(&player, nullptr);
    std::vector<Firing> log;
    auto* every100 = new LoggingTimer("100", true, &player, &list, 100, &log);
    auto* once30 = new LoggingTimer("once30", false, &player, &list, 30, &log);
    auto* every120 = new LoggingTimer("120", true, &player, &list, 120, &log);
    auto* doomed = new LoggingTimer("doomed", true, &player, &list, 150, &log);
    EXPECT_EQ(list.Register(every100), 1);
    EXPECT_EQ(list.Register(once30), 2);
    EXPECT_EQ(list.Register(every120), 3);
    EXPECT_EQ(list.Register(doomed), 4);
    // The first firing of the 120 ms timer clears the 150 ms one before it is due, and itself
    // after its second firing.
    int fired120 = 0;
    every120->onFire = [&] {
        // The pass removes a cleared timer once it ends: touch it only before.
        if (++fired120 == 1) doomed->cancelled = true;
        if (fired120 == 2) every120->cancelled = true;
    };
    for (int frame = 1; frame <= 8; ++frame) {
        player.now = frame * 50;
        list.DoIntervals();
        // A slow timer is not fired by a fast pass even when due.
        list.DoFastIntervals();
    }
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log,
              (std::vector<Firing>{
                  {"once30", 50}, {"100", 100}, {"120", 150}, {"100", 200}, {"100", 300}, {"120", 300}, {"100", 400}}));
    // Each firing is one telemetry span.
    EXPECT_EQ(player.spans.names, std::vector<std::string>(log.size(), ".player.timer"));
    EXPECT_EQ(player.spans.nesting, 0);
    // The one-shot and the cleared timers are gone; ids are not reused.
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.Find(2), nullptr);
    EXPECT_EQ(list.Register(new LoggingTimer("late", true, &player, &list, 100, &log)), 5);
}

TEST(IntervalTimer, FastTimersFireOnTheTickGridBetweenFrames) {
    FakePlayer player;
    player.tickMode = true;
    player.frameInterval = 100;
    IntervalMgr list(&player, nullptr);
    std::vector<Firing> log;
    auto* timer = new LoggingTimer("40", true, &player, &list, 40, &log);
    list.Register(timer);
    // Pattern 0, 0, 1, 0, 1, ...: the first due tick after creation at 0 is tick 2.
    EXPECT_DOUBLE_EQ(timer->nextAlignedDue, 2 * IntervalTimer::kTickInterval);
    player.now = 30;
    list.DoFastIntervals();
    EXPECT_TRUE(log.empty());
    player.now = 34;
    list.DoFastIntervals();
    ASSERT_EQ(log.size(), 1u);
    // From the firing at 34 ms (tick 2.04), the next pattern tick is 4.
    EXPECT_DOUBLE_EQ(timer->nextAlignedDue, 4 * IntervalTimer::kTickInterval);
}

TEST(IntervalTimer, ATimerAddedDuringAPassWaitsInNewContent) {
    for (int32_t version : {12, 13}) {
        FakePlayer player;
        player.version = version;
        IntervalMgr list(&player, nullptr);
        std::vector<Firing> log;
        auto* adder = new LoggingTimer("adder", false, &player, &list, 50, &log);
        adder->onFire = [&] { list.Register(new LoggingTimer("added", true, &player, &list, 10, &log)); };
        list.Register(adder);
        player.now = 50;
        list.DoIntervals();
        // The fast pass after it, in the same round.
        player.now = 65;
        list.DoFastIntervals();
        const bool addedFired = std::count(log.begin(), log.end(), Firing{"added", 65}) == 1;
        EXPECT_EQ(addedFired, version < 13) << "version " << version;
    }
}

}  // namespace

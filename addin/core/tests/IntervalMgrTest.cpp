#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "core/IntervalMgr.h"
#include "platform/testing/TraceRecorder.h"

class ScriptPlayer {};

namespace {

int g_cancelHooks = 0;

class FakeHost : public IntervalHost {
public:
    double FrameInterval() const override { return frameInterval; }
    bool TickMode60Hz() const override { return ticks; }
    void SetRunningIntervals(bool running) override { runningChanges += running ? "+" : "-"; }
    void ActOnRequestedShutdown() override { ++shutdownChecks; }

    double frameInterval = 1000.0 / 12;
    bool ticks = false;
    std::string runningChanges;
    int shutdownChecks = 0;
};

class FakeNames : public IntervalNameTable {
public:
    void Add(const char* name, IntervalRecord* record) override { names[name] = record; }
    bool Remove(const char* name) override { return names.erase(name) == 1; }
    std::map<std::string, IntervalRecord*> names;
};

// Counts its firings, runs an optional action inside them, and notes its destruction.
class TestRecord : public IntervalRecord {
public:
    TestRecord(double periodMs, int* destroyed, const ScriptPlayer* movie = nullptr) : m_destroyed(destroyed) {
        period = periodMs;
        owner = movie;
    }
    ~TestRecord() override { ++*m_destroyed; }
    void Fire(FireMode mode) override {
        if (mode == kFireFastOnly)
            ++fastFires;
        else
            ++fires;
        if (action) action(*this);
    }
    void OnCancel() override { ++cancelHooks, ++g_cancelHooks; }

    int fires = 0, fastFires = 0, cancelHooks = 0;
    std::function<void(TestRecord&)> action;

private:
    int* m_destroyed;
};

class IntervalMgrTest : public ::testing::Test {
protected:
    TestRecord* Add(double period, const ScriptPlayer* movie = nullptr) {
        auto* record = new TestRecord(period, &destroyed, movie);
        mgr.Register(record);
        return record;
    }
    FakeHost host;
    FakeNames names;
    int destroyed = 0;
    IntervalMgr mgr{&host, &names};
    TraceRecorder trace;
};

TEST_F(IntervalMgrTest, WithoutIntervalsNothingIsDueOrFired) {
    EXPECT_EQ(mgr.GetNextDeadline(), IntervalMgr::kNoDeadline);
    mgr.DoFastIntervals();
    EXPECT_EQ(mgr.round(), 0);
    mgr.DoIntervals();
    EXPECT_EQ(mgr.round(), 1);
    EXPECT_EQ(host.runningChanges, "+-+-");
    EXPECT_EQ(host.shutdownChecks, 2);
}

TEST_F(IntervalMgrTest, FastIntervalsSetTheDeadlineAndFireInTheIdleStep) {
    TestRecord* slow = Add(500);
    TestRecord* fast = Add(10);
    fast->lastFiring = 1000;
    TestRecord* aligned = Add(20);
    aligned->aligned = true;
    EXPECT_EQ(mgr.GetNextDeadline(), 1010);
    mgr.DoFastIntervals();
    EXPECT_EQ(fast->fastFires, 1);
    EXPECT_EQ(slow->fastFires, 1);  // each record decides for itself what fast-only means
    EXPECT_EQ(mgr.round(), 1);
    mgr.DoIntervals();
    EXPECT_EQ(slow->fires, 1);
    EXPECT_EQ(fast->fires, 1);
    EXPECT_EQ(names.names.size(), 3u);
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST_F(IntervalMgrTest, TickModeCountsShortPeriodsAsOneTick) {
    host.frameInterval = 16;
    TestRecord* five = Add(5);
    five->lastFiring = 100;
    EXPECT_EQ(mgr.GetNextDeadline(), 105);
    host.ticks = true;
    host.frameInterval = 16.5;  // a new frame interval forces the recount
    EXPECT_EQ(mgr.GetNextDeadline(), IntervalMgr::kNoDeadline);
    host.frameInterval = 17;
    five->nextAlignedDue = 116.66;
    EXPECT_EQ(mgr.GetNextDeadline(), 116.66);
}

TEST_F(IntervalMgrTest, ATimerStoppedInItsCallbackIsDestroyedAtTheEndOfThePass) {
    TestRecord* self = Add(100);
    TestRecord* other = Add(100);
    self->action = [&](TestRecord& r) {
        r.cancelled = true;
        EXPECT_EQ(destroyed, 0);
        mgr.DoIntervals();  // re-entry from script returns at once
    };
    mgr.DoIntervals();
    EXPECT_EQ(mgr.round(), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(mgr.count(), 1);
    EXPECT_EQ(names.names.count("1"), 0u);
    mgr.DoIntervals();
    EXPECT_EQ(other->fires, 2);
}

TEST_F(IntervalMgrTest, CancellingAMovieDuringAPassWaitsForItsEnd) {
    ScriptPlayer movie, other;
    g_cancelHooks = 0;
    Add(100, &movie);
    TestRecord* kept = Add(100, &other);
    kept->action = [&](TestRecord&) {
        mgr.CancelOwnedBy(&movie);
        EXPECT_EQ(mgr.count(), 2);
        EXPECT_TRUE(mgr.firing());
    };
    mgr.DoIntervals();
    EXPECT_EQ(g_cancelHooks, 1);
    EXPECT_EQ(mgr.count(), 1);
    EXPECT_EQ(destroyed, 1);

    // Outside a pass the removal is immediate.
    Add(100, &other);
    mgr.CancelOwnedBy(&other);
    EXPECT_EQ(mgr.count(), 0);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST_F(IntervalMgrTest, RecordsRegisteredDuringAPassWaitForTheNext) {
    TestRecord* parent = Add(100);
    TestRecord* child = nullptr;
    parent->action = [&](TestRecord&) {
        if (child == nullptr) child = Add(100);
    };
    mgr.DoIntervals();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->fires, 0);
    EXPECT_EQ(child->round, 1);
    mgr.DoIntervals();
    EXPECT_EQ(child->fires, 1);
    EXPECT_EQ(child->id, 2);
}

TEST_F(IntervalMgrTest, AMissingNameIsReported) {
    Add(100)->cancelled = true;
    names.names.clear();
    mgr.RemoveCancelled();
    EXPECT_EQ(trace.assertFailures(), 1);
    EXPECT_EQ(mgr.count(), 0);
}

}  // namespace

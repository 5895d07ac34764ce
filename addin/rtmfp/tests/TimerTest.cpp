#include <gtest/gtest.h>

#include <vector>

#include "rtmfp/Timer.h"

namespace {
struct VirtualTimers : TimerList {
    uint32_t m_now = 0;
    uint32_t now() const override { return m_now; }
};

struct Log {
    std::vector<std::pair<Timer*, uint32_t>> fired;
    // What the callback does to its own timer.
    enum { kNothing, kCancel, kReschedule, kRescheduleNow } action = kNothing;
    uint32_t delay = 0;
};

void record(Timer* timer, uint32_t now, void* argument) {
    auto* log = static_cast<Log*>(argument);
    log->fired.emplace_back(timer, now);
    if (log->action == Log::kCancel) timer->cancel();
    if (log->action == Log::kReschedule) timer->setNextFireIn(log->delay);
    if (log->action == Log::kRescheduleNow) timer->setFireTime(now);
}
}  // namespace

TEST(TimerTest, EqualTimesFireOnceEachInIdentityOrder) {
    VirtualTimers timers;
    Log log;
    Timer* a = new Timer(record, &log, false);
    Timer* b = new Timer(record, &log, false);
    ASSERT_TRUE(TimerList::schedule(&timers, a, 10, 0));
    ASSERT_TRUE(TimerList::schedule(&timers, b, 10, 0));
    EXPECT_EQ(timers.timeToNext(1000), 10u);
    EXPECT_EQ(timers.timeToNext(4), 4u);
    timers.m_now = 9;
    EXPECT_EQ(timers.fireDue(), 0);
    timers.m_now = 25;
    EXPECT_EQ(timers.timeToNext(1000), 0u);
    EXPECT_EQ(timers.fireDue(), 2);
    ASSERT_EQ(log.fired.size(), 2u);
    EXPECT_EQ(log.fired[0].first, a < b ? a : b);
    EXPECT_EQ(log.fired[1].first, a < b ? b : a);
    EXPECT_EQ(timers.fireDue(), 0);
    EXPECT_EQ(timers.timeToNext(77), 77u);
    EXPECT_EQ(a->list(), nullptr);
    a->release();
    b->release();
}

TEST(TimerTest, PeriodicTimersSkipMissedPeriodsAndCallbacksTakeOver) {
    VirtualTimers timers;
    Log log;
    Timer* timer = new Timer(record, &log, false);
    ASSERT_TRUE(TimerList::schedule(&timers, timer, 100, 100));
    timers.m_now = 450;  // late by several periods
    EXPECT_EQ(timers.fireDue(), 1);
    EXPECT_EQ(timer->fireTime(), 500u);
    EXPECT_EQ(timer->list(), &timers);

    // Rescheduling inside the callback replaces the period step for that round only.
    log.action = Log::kReschedule;
    log.delay = 7;
    timers.m_now = 500;
    EXPECT_EQ(timers.fireDue(), 1);
    EXPECT_EQ(timer->fireTime(), 507u);
    log.action = Log::kNothing;
    timers.m_now = 507;
    EXPECT_EQ(timers.fireDue(), 1);
    EXPECT_EQ(timer->fireTime(), 607u);

    // A callback that puts its timer back at a due time does not keep this call going.
    log.action = Log::kRescheduleNow;
    timers.m_now = 607;
    EXPECT_EQ(timers.fireDue(), 1);
    EXPECT_EQ(timers.timeToNext(50), 0u);

    // Cancelling inside the callback ends a periodic timer for good.
    log.action = Log::kCancel;
    EXPECT_EQ(timers.fireDue(), 1);
    EXPECT_EQ(timers.count(), 0);
    EXPECT_TRUE(timer->isCancelled());
    EXPECT_FALSE(TimerList::schedule(&timers, timer, 1, 0));
    EXPECT_FALSE(timer->setFireTime(9));
    EXPECT_EQ(log.fired.size(), 5u);
    timer->release();
}

TEST(TimerTest, TimesAcrossTheWrapAndScheduleRules) {
    VirtualTimers timers;
    Log log;
    timers.m_now = 0xffffffffu - 16;
    Timer* timer = new Timer(record, &log, false);
    ASSERT_TRUE(TimerList::schedule(&timers, timer, 0, 0));
    Timer* later = new Timer(record, &log, false);
    ASSERT_TRUE(TimerList::schedule(&timers, later, 40, 0));
    EXPECT_EQ(timers.first(), timer);
    timers.m_now = 16;  // 33 ms later, past the wrap
    EXPECT_EQ(timers.fireDue(), 1);
    EXPECT_EQ(timers.timeToNext(1000), 7u);
    uint32_t next = 0;
    EXPECT_TRUE(timers.nextFireTime(&next));
    EXPECT_EQ(next, 23u);

    VirtualTimers other;
    EXPECT_FALSE(TimerList::schedule(&other, later, 1, 0));
    EXPECT_FALSE(TimerList::schedule(&timers, later, 1, -1));
    EXPECT_FALSE(TimerList::schedule(&timers, nullptr, 1, 0));
    EXPECT_TRUE(TimerList::schedule(&timers, later, 100, 0));
    EXPECT_EQ(timers.count(), 1);
    EXPECT_EQ(later->fireTime(), 116u);
    EXPECT_FALSE(timer->setNextFireIn(5));  // in no list
    timer->release();
    later->release();
    EXPECT_EQ(timers.count(), 1);  // the list keeps its own reference
}

TEST(TimerTest, RetainedArgumentLivesAsLongAsTheTimer) {
    struct Arg : RtmfpObject {
        ~Arg() override { *gone = true; }
        bool* gone;
    };
    bool gone = false;
    auto* arg = new Arg();
    arg->gone = &gone;
    Timer* timer = new Timer(nullptr, arg, true);
    arg->release();
    EXPECT_FALSE(gone);
    {
        VirtualTimers timers;
        TimerList::schedule(&timers, timer, 0, 0);
        EXPECT_EQ(timers.fireDue(), 1);  // no callback: firing does nothing
        TimerList::schedule(&timers, timer, 10, 0);
    }
    EXPECT_EQ(timer->list(), nullptr);
    timer->release();
    EXPECT_TRUE(gone);
}

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mediasdk/kernel/DispatchTimer.h"
#include "mediasdk/kernel/Kernel.h"
#include "mediasdk/kernel/TimerManager.h"

using namespace mediasdk;

using namespace kernel;

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000000000;

struct RecordingSink : FiringSink {
    void fire(const TimerRecord& r, int64_t m, int64_t w) override { fired.push_back({r.id, m, w}); }
    struct Fired {
        uint32_t id;
        int64_t m;
        int64_t w;
    };
    std::vector<Fired> fired;
};

TimerRecord* record(int64_t due, int64_t period, uint32_t id, bool repeat, MessageQueue* q = nullptr) {
    auto* r = static_cast<TimerRecord*>(std::malloc(sizeof(TimerRecord)));
    *r = TimerRecord{due, period, q, id, repeat};
    return r;
}

class KernelTimers : public ::testing::Test {
protected:
    void SetUp() override {
        startup(0, nullptr, nullptr);
        queue = getKernel()->createMessageQueue();
    }
    void TearDown() override {
        getKernel()->destroyMessageQueue(queue);
        kernel::shutdown();
    }
    // The id of the next firing in the queue.
    uint32_t nextFiring(int64_t* monotonic = nullptr) {
        Message* m = queue->receive(kWaitForever);
        EXPECT_EQ(m->type(), getKernel()->timerMessageType());
        auto* firing = static_cast<TimerFiring*>(m->data());
        const uint32_t id = firing->timerId();
        if (monotonic) *monotonic = *firing->monotonicTime();
        firing->release();
        queue->reply(m);
        return id;
    }
    MessageQueue* queue = nullptr;
};

}  // namespace

TEST(TimerListsTest, EqualDueTimesFireInAddedOrder) {
    TimerLists lists;
    RecordingSink sink;
    lists.addMonotonic(record(100, 0, 1, false));
    lists.addMonotonic(record(50, 0, 2, false));
    lists.addMonotonic(record(100, 0, 3, false));
    lists.addMonotonic(record(100, 0, 4, false));
    EXPECT_EQ(lists.timeout(10, 0), 40);
    lists.fireDue(100, 0, sink);
    ASSERT_EQ(sink.fired.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>({sink.fired[0].id, sink.fired[1].id, sink.fired[2].id, sink.fired[3].id}),
              std::vector<uint32_t>({2, 1, 3, 4}));
    EXPECT_EQ(lists.timeout(100, 0), kWaitForever);  // an idle manager waits without limit
}

TEST(TimerListsTest, ALateRepeatingTimerRefilesFromItsLateFiring) {
    TimerLists lists;
    RecordingSink sink;
    lists.addMonotonic(record(100 * kMs, 100 * kMs, 1, true));
    lists.fireDue(105 * kMs, 0, sink);
    ASSERT_EQ(sink.fired.size(), 1u);
    EXPECT_EQ(lists.timeout(105 * kMs, 0), 100 * kMs);
    lists.fireDue(204 * kMs, 0, sink);
    EXPECT_EQ(sink.fired.size(), 1u);
    lists.fireDue(205 * kMs, 0, sink);
    EXPECT_EQ(sink.fired.size(), 2u);
    EXPECT_EQ(lists.timeout(300 * kMs, 0), 5 * kMs);
    EXPECT_EQ(lists.timeout(400 * kMs, 0), 1);  // overdue: wake at once
}

TEST(TimerListsTest, ClockTimersAtATimeOfDay) {
    const int64_t day = 20000LL * 86400 * kSecond;
    struct Case {
        int64_t wallNow;
        int64_t wantDue;
    };
    const Case cases[] = {
        {day + 14 * 3600 * kSecond, day + 86400 * kSecond + 3600 * kSecond},  // 14:00: tomorrow at 01:00
        {day + 1800 * kSecond, day + 3600 * kSecond},                         // 00:30: today at 01:00
    };
    for (const Case& c : cases) {
        TimerLists lists;
        RecordingSink sink;
        lists.placeClock(record(3600 * kSecond, 0, 1, false), 0, c.wallNow, sink);
        EXPECT_TRUE(sink.fired.empty());
        ASSERT_EQ(lists.clockCount(), 1u);
        EXPECT_EQ(lists.clockAt(0)->due, c.wantDue);
        EXPECT_EQ(lists.timeout(0, c.wallNow), c.wantDue - c.wallNow);
        lists.fireDue(0, c.wantDue, sink);
        EXPECT_EQ(sink.fired.size(), 1u);
        EXPECT_EQ(lists.clockCount(), 0u);
    }
    // An absolute time already passed, without a period, fires at once and is gone.
    TimerLists lists;
    RecordingSink sink;
    lists.placeClock(record(day, 0, 9, false), 7, day + kSecond, sink);
    ASSERT_EQ(sink.fired.size(), 1u);
    EXPECT_EQ(sink.fired[0].m, 7);
    EXPECT_EQ(lists.clockCount(), 0u);
    // A future absolute time waits in the list.
    lists.placeClock(record(day + 5 * kSecond, 0, 10, false), 0, day, sink);
    EXPECT_EQ(lists.timeout(0, day), 5 * kSecond);
}

TEST(TimerListsTest, CancelNeedsTheTargetQueue) {
    TimerLists lists;
    auto* mine = reinterpret_cast<MessageQueue*>(uintptr_t(0x10));
    auto* other = reinterpret_cast<MessageQueue*>(uintptr_t(0x20));
    lists.addMonotonic(record(5, 0, 1, false, mine));
    lists.cancel(1, other);
    EXPECT_EQ(lists.monotonicCount(), 1u);
    lists.cancel(1, mine);
    EXPECT_EQ(lists.monotonicCount(), 0u);
}

TEST_F(KernelTimers, FiringsArriveInTheOwnersQueue) {
    IKernel* k = getKernel();
    const int64_t delay = 2 * kMs;
    int64_t added = 0;
    k->monotonicNow(&added);
    const uint32_t once = k->addTimer(&delay, queue, false);
    int64_t firedAt = 0;
    EXPECT_EQ(nextFiring(&firedAt), once);
    EXPECT_GE(firedAt, added + delay);
    const uint32_t repeating = k->addTimer(&delay, queue, true);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nextFiring(), repeating);
    k->cancelTimer(repeating, queue);
    EXPECT_EQ(queue->receive(0), nullptr);
    int64_t wall = 0;
    k->wallClockNow(&wall);
    const int64_t passed = wall - kSecond;
    const int64_t noPeriod = 0;
    const uint32_t clock = k->addClockTimer(&passed, queue, &noPeriod);
    EXPECT_EQ(nextFiring(), clock);
}

// A firing already queued for the owner is taken back by the cancellation.
TEST_F(KernelTimers, CancelPurgesQueuedFirings) {
    IKernel* k = getKernel();
    const int64_t now = 0;
    const uint32_t id = k->addTimer(&now, queue, false);
    // The timer thread fires before it takes the next inbox message, so the firing is queued by
    // the time the cancellation is handled.
    MessageQueue* other = k->createMessageQueue();
    k->cancelTimer(id, other);
    queue->lock();
    EXPECT_EQ(queue->count(), 1u);
    queue->unlock();
    k->cancelTimer(id, queue);
    queue->lock();
    EXPECT_EQ(queue->count(), 0u);
    queue->unlock();
    EXPECT_EQ(queue->receive(0), nullptr);
    // Another queue's cancellation leaves a running timer alone.
    const int64_t period = kMs;
    const uint32_t repeating = k->addTimer(&period, queue, true);
    k->cancelTimer(repeating, other);
    EXPECT_EQ(nextFiring(), repeating);
    k->cancelTimer(repeating, queue);
    EXPECT_EQ(queue->receive(0), nullptr);
    k->destroyMessageQueue(other);
}

TEST(DispatchTimerTest, OneShotAndRepeating) {
    struct State {
        std::atomic<int> calls{0};
        Event fired{true};
    };
    State once;
    const int64_t interval = kMs;
    auto callback = [](void* data) {
        auto* s = static_cast<State*>(data);
        s->calls.fetch_add(1);
        s->fired.set();
    };
    DispatchTimer* oneShot = DispatchTimer::create(&interval, callback, false, &once);
    ASSERT_TRUE(once.fired.wait(kWaitForever));
    // A one-shot timer releases its source after the callback: wait for that, not for time.
    while (oneShot->isActive()) std::this_thread::yield();
    EXPECT_EQ(once.calls.load(), 1);
    DispatchTimer::destroy(oneShot);

    State repeating;
    DispatchTimer* tick = DispatchTimer::create(&interval, callback, true, &repeating);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(repeating.fired.wait(kWaitForever));
    tick->stop();
    const int calls = repeating.calls.load();
    EXPECT_GE(calls, 3);
    EXPECT_FALSE(tick->isActive());
    EXPECT_EQ(repeating.calls.load(), calls);  // stop() waited for a running callback
    DispatchTimer::destroy(tick);
}

namespace {

// True once the thread is blocked in the kernel (waiting on a futex or a condition), read from
// /proc so that a test can wait for "the other thread is now waiting inside stop()".
bool threadIsSleeping(pid_t tid) {
    FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), "r");
    if (!f) return false;
    char line[512] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(line, ')');  // the thread's name may hold spaces
    return n > 0 && close && close[1] == ' ' && close[2] == 'S';
}

// A callback that tells when it runs and then waits until the test lets it return.
struct HeldCallback {
    Event entered{true};
    Event release{false};
    std::atomic<int> calls{0};
    std::function<void()> inside;  // run in the callback before it waits, if set
    static void run(void* data) {
        auto* self = static_cast<HeldCallback*>(data);
        self->calls.fetch_add(1);
        if (self->inside) self->inside();
        self->entered.set();
        self->release.wait(kWaitForever);
    }
};

}  // namespace

// Restarting a timer whose callback is running re-arms it: it fires once more, whether the
// restart comes from the callback itself or from another thread, and for one-shot and repeating
// timers alike.
TEST(DispatchTimerTest, RestartWhileTheCallbackRunsFiresAgain) {
    const int64_t interval = kMs;
    for (const bool repeat : {false, true}) {
        for (const bool fromCallback : {false, true}) {
            SCOPED_TRACE(testing::Message() << "repeat " << repeat << " from callback " << fromCallback);
            HeldCallback held;
            DispatchTimer timer;
            if (fromCallback)
                held.inside = [&] {
                    if (held.calls.load() == 1) timer.start(&interval, &HeldCallback::run, repeat, &held);
                };
            timer.start(&interval, &HeldCallback::run, repeat, &held);
            ASSERT_TRUE(held.entered.wait(kWaitForever));
            if (!fromCallback) timer.start(&interval, &HeldCallback::run, repeat, &held);
            EXPECT_TRUE(timer.isActive());
            held.release.set();  // manual reset: later calls return at once
            ASSERT_TRUE(held.entered.wait(kWaitForever));
            EXPECT_GE(held.calls.load(), 2);
            timer.stop();
            EXPECT_FALSE(timer.isActive());
            const int calls = held.calls.load();
            if (!repeat) {
                // The restarted one-shot fired exactly once more and then let its entry go.
                EXPECT_EQ(calls, 2);
            }
            EXPECT_EQ(held.calls.load(), calls);
        }
    }
}

// stop() from another thread while the callback runs waits for it, whatever the callback's
// worker does with the timer's entry once it returns, and leaves the timer stopped.
TEST(DispatchTimerTest, StopFromAnotherThreadWaitsForTheRunningCallback) {
    const int64_t interval = kMs;
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(testing::Message() << "repeat " << repeat);
        HeldCallback held;
        DispatchTimer timer;
        timer.start(&interval, &HeldCallback::run, repeat, &held);
        ASSERT_TRUE(held.entered.wait(kWaitForever));
        std::atomic<pid_t> stopper{0};
        std::atomic<bool> stopped{false};
        std::thread thread([&] {
            stopper.store(static_cast<pid_t>(gettid()));
            timer.stop();
            stopped.store(true);
        });
        // Let the callback return only once the other thread waits inside stop().
        while (stopper.load() == 0 || !threadIsSleeping(stopper.load())) std::this_thread::yield();
        EXPECT_FALSE(stopped.load());
        held.release.set();
        thread.join();
        EXPECT_FALSE(timer.isActive());
        EXPECT_EQ(held.calls.load(), 1);
    }
}

// A zero-interval one-shot restarted over and over from one thread while the worker fires it and
// releases its entry: each start either re-arms the pending timer or takes the new callback.
TEST(DispatchTimerTest, RestartRacingTheWorkerKeepsOneEntry) {
    const int64_t zero = 0;
    std::atomic<int> calls{0};
    auto callback = [](void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); };
    DispatchTimer timer;
    for (int i = 0; i < 2000; ++i) timer.start(&zero, callback, false, &calls);
    while (timer.isActive()) std::this_thread::yield();
    EXPECT_GE(calls.load(), 1);
    EXPECT_LE(calls.load(), 2000);
}

#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/MessageQueue.h"
#include "mediasdk/kernel/Thread.h"

// The kernel's timer thread "TimerManager": monotonic timers (after a delay, once or
// periodically) and wall-clock timers (at a UTC time or a time of day), each firing delivered as
// a message into the owner's queue.
namespace mediasdk::kernel {

class IKernel;
class TimerManager;

struct TimerRecord {
    int64_t due;  // monotonic, or UTC for clock timers
    int64_t period;
    MessageQueue* target;
    uint32_t id;
    bool repeat;
};

// The data of a firing message. A receiver reads it, calls release() and replies to the message.
class TimerFiring {
public:
    virtual void release();
    virtual const int64_t* monotonicTime() const { return &m_monotonic; }
    virtual const int64_t* wallTime() const { return &m_wall; }
    virtual uint32_t timerId() const { return m_id; }
    virtual void unused() {}
    virtual void destroy();

    int64_t m_monotonic = 0;
    int64_t m_wall = 0;
    uint32_t m_id = 0;
    TimerManager* m_owner = nullptr;

protected:
    virtual ~TimerFiring() = default;
    friend class TimerManager;
};

// Receives the firings that TimerLists finds due.
class FiringSink {
public:
    virtual void fire(const TimerRecord& record, int64_t monotonicNow, int64_t wallNow) = 0;

protected:
    ~FiringSink() = default;
};

// The two lists of the timer thread, ascending by due time, on clocks the caller gives.
class TimerLists {
public:
    TimerLists() = default;
    ~TimerLists();
    TimerLists(const TimerLists&) = delete;
    TimerLists& operator=(const TimerLists&) = delete;

    void addMonotonic(TimerRecord* record);
    void placeClock(TimerRecord* record, int64_t monotonicNow, int64_t wallNow, FiringSink& sink);
    void fireDue(int64_t monotonicNow, int64_t wallNow, FiringSink& sink);
    // kWaitForever when both lists are empty.
    int64_t timeout(int64_t monotonicNow, int64_t wallNow) const;
    void cancel(uint32_t id, MessageQueue* target);

    uint32_t monotonicCount() const { return m_monotonic.count(); }
    uint32_t clockCount() const { return m_clock.count(); }
    const TimerRecord* clockAt(uint32_t i) const { return m_clock[i]; }

private:
    static void insert(Array<TimerRecord*>& list, TimerRecord* record);
    static void fireList(Array<TimerRecord*>& list, int64_t now, int64_t m, int64_t w, FiringSink& sink);

    Array<TimerRecord*> m_monotonic;
    Array<TimerRecord*> m_clock;
};

class TimerManager final : private FiringSink {
public:
    explicit TimerManager(IKernel* kernel);
    ~TimerManager();
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    int32_t messageType() const { return m_messageType; }
    uint32_t addTimer(int64_t delay, MessageQueue* target, bool repeat);
    uint32_t addClockTimer(int64_t time, MessageQueue* target, int64_t period);
    // Returns after the timer is gone and its queued firings are purged from the target.
    void cancelTimer(uint32_t id, MessageQueue* target);
    void clockChanged();
    void returnFiring(TimerFiring* firing);

private:
    enum InboxMessage : int32_t { kAddMonotonic = 0, kAddClock = 1, kCancel = 2, kClockChanged = 3, kStop = 4 };
    struct CancelRequest {
        uint32_t id;
        MessageQueue* target;
    };

    static void threadEntry(Thread* holder, void* manager);
    void run();
    void stop();
    void fire(const TimerRecord& record, int64_t monotonicNow, int64_t wallNow) override;
    TimerFiring* takeFiring();

    IKernel* m_kernel;
    Thread m_thread;
    MessageQueue* m_inbox;
    int32_t m_messageType;
    TimerLists m_lists;
    // The firing pool is shared by the timer thread and the owners' threads.
    Mutex m_poolLock;
    Array<TimerFiring*> m_pool;
};

}  // namespace mediasdk::kernel

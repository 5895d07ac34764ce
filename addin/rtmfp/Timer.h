#pragma once

#include "rtmfp/SortedSet.h"

class TimerList;

// A delay of the library. Times are 32-bit millisecond counts compared wrap-safely.
class Timer : public RtmfpObject {
public:
    using Callback = void (*)(Timer* timer, uint32_t now, void* argument);

    // With retainArgument the timer holds a reference on the argument (a counted object).
    Timer(Callback callback, void* argument, bool retainArgument);
    ~Timer() override;

    // a is before b when a - b, read as a signed 32-bit value, is negative.
    static bool isBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
    // Earlier fire time first; equal times by the timer's creation serial, so the order is total
    // and does not hang on where the heap put the timers.
    static bool compareOrder(const void* a, const void* b);

    bool setFireTime(uint32_t time);
    bool setNextFireIn(uint32_t delay);
    void cancel();
    void fire(uint32_t now);

    uint32_t fireTime() const { return m_fireTime; }
    int32_t period() const { return m_period; }
    bool isCancelled() const { return (m_flags & kCancelled) != 0; }
    TimerList* list() const { return m_list; }
    void* argument() const { return m_argument; }

private:
    friend class TimerList;
    static constexpr uint32_t kCancelled = 1;
    static constexpr uint32_t kRescheduled = 2;

    Callback m_callback;
    void* m_argument;
    bool m_retainsArgument;
    uint32_t m_fireTime = 0;
    int32_t m_period = 0;
    TimerList* m_list = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_firedInRound = 0;
};

// The scheduled timers in fire order. The owner gives the clock; the host's loop sleeps for
// timeToNext and then calls fireDue.
class TimerList : public RtmfpObject {
public:
    TimerList();
    ~TimerList() override;

    virtual uint32_t now() const = 0;
    // Called when a timer was inserted or removed.
    virtual void changed() {}

    // Fails for a null or cancelled timer, a negative period or a timer of another list.
    static bool schedule(TimerList* list, Timer* timer, uint32_t delay, int32_t period);

    Timer* first() const { return static_cast<Timer*>(m_timers.first()); }
    int32_t count() const { return m_timers.count(); }
    uint32_t timeToNext(uint32_t cap) const;
    bool nextFireTime(uint32_t* time) const;
    // The number of timers taken from the list.
    int32_t fireDue();

private:
    friend class Timer;
    bool insert(Timer* timer);
    void remove(Timer* timer);

    SortedSet m_timers;
    uint32_t m_round = 0;
};

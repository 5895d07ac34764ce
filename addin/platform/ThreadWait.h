#pragma once

#include <pthread.h>

#include <cstdint>

// An auto-reset wait object: Signal wakes one waiter, or stays pending for the next Wait, which
// consumes it. Owners call Init and Destroy themselves. Timed waits run on the monotonic clock, so
// a change of the wall clock neither lengthens nor shortens them.
class TThreadWait {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;

    // The mutex's initialisation result (0 on success).
    int Init(void* owner);
    void Destroy();
    void Signal();
    // True when timeoutMs passed without a signal; false when a signal was consumed.
    bool Wait(uint32_t timeoutMs);
    void Reset();
    void* owner() const { return m_owner; }

private:
    void* m_owner = nullptr;
    pthread_cond_t m_condition;
    pthread_mutex_t m_mutex;
    bool m_signalled = false;
};

// One sleep, not resumed when interrupted.
void SleepMilliseconds(int32_t ms);
void YieldThread();
// The monotonic deadline timeoutMs from now, for condition waits on the monotonic clock.
timespec MonotonicDeadline(uint32_t timeoutMs);
// A condition whose timed waits use the monotonic clock; 0 on success.
int InitMonotonicCondition(pthread_cond_t* condition);

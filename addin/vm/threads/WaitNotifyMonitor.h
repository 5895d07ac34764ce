#pragma once

#include <pthread.h>

#include <cstdint>

// A recursive mutex with one condition. `lock` takes part in safepoints: a thread that blocks on
// it counts as parked. `wait` and `timedWait` are plain; the safepoint-aware waits are in
// "vm/threads/Safepoint.h".
class WaitNotifyMonitor {
public:
    WaitNotifyMonitor();
    virtual ~WaitNotifyMonitor();
    WaitNotifyMonitor(const WaitNotifyMonitor&) = delete;
    WaitNotifyMonitor& operator=(const WaitNotifyMonitor&) = delete;

    void lock();
    void unlock();
    void wait();
    // True when `ms` milliseconds passed without a wake-up.
    bool timedWait(int32_t ms);
    void notify();
    void notifyAll();

    pthread_mutex_t* mutex() { return &m_mutex; }
    pthread_cond_t* condition() { return &m_condition; }

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition;
};

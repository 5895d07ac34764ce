#pragma once

#include <errno.h>
#include <pthread.h>

#include <cstdint>

#include "core/TMutex.h"
#include "platform/PlayerTrace.h"
#include "platform/ThreadWait.h"
#include "vm/memory/GCHeap.h"

// One condition, its timed waits on the monotonic clock.
class Condition {
public:
    Condition() {
        if (InitMonotonicCondition(&m_condition) != 0) ZORVEL_ASSERT_FAILED();
    }
    ~Condition() {
        if (pthread_cond_destroy(&m_condition) != 0) ZORVEL_ASSERT_FAILED();
    }
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    pthread_cond_t* handle() { return &m_condition; }

private:
    pthread_cond_t m_condition;
};

// A lock (the runtime's recursive critical section, held through Acquire and Release so that a
// heap abort gives it back) with the state it guards and a condition. A lock that could not be
// made is a fatal heap state: running the guarded state unlocked is never an option.
template <class T>
class Monitor : public PlatformCriticalSection {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;

    Monitor() {
        if (!initialised()) zvm::GCHeap::signalInconsistentHeapState("Monitor without its lock");
    }
    ~Monitor() override = default;

    T& state() { return m_state; }

    // Called with the monitor held exactly once. False on time-out; true when woken (the caller
    // checks its state again either way).
    bool Wait(uint32_t timeoutMs) {
        if (timeoutMs == kInfinite) {
            if (pthread_cond_wait(m_condition.handle(), nativeHandle()) != 0) ZORVEL_ASSERT_FAILED();
            return true;
        }
        const timespec deadline = MonotonicDeadline(timeoutMs);
        const int result = pthread_cond_timedwait(m_condition.handle(), nativeHandle(), &deadline);
        if (result == ETIMEDOUT) return false;
        if (result != 0) ZORVEL_ASSERT_FAILED();
        return true;
    }

    void NotifyAll() {
        if (pthread_cond_broadcast(m_condition.handle()) != 0) ZORVEL_ASSERT_FAILED();
    }

private:
    T m_state{};
    Condition m_condition;
};

// Holds a monitor for a scope.
template <class T>
class MonitorLocker {
public:
    explicit MonitorLocker(Monitor<T>* monitor) : m_monitor(monitor) { m_monitor->Acquire(); }
    ~MonitorLocker() { m_monitor->Release(); }
    MonitorLocker(const MonitorLocker&) = delete;
    MonitorLocker& operator=(const MonitorLocker&) = delete;

private:
    Monitor<T>* m_monitor;
};

#include "platform/ThreadWait.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

timespec MonotonicDeadline(uint32_t timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

int InitMonotonicCondition(pthread_cond_t* condition) {
    pthread_condattr_t attributes;
    int result = pthread_condattr_init(&attributes);
    if (result != 0) return result;
    result = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (result == 0) result = pthread_cond_init(condition, &attributes);
    pthread_condattr_destroy(&attributes);
    return result;
}

int TThreadWait::Init(void* owner) {
    m_owner = owner;
    InitMonotonicCondition(&m_condition);
    m_signalled = false;
    return pthread_mutex_init(&m_mutex, nullptr);
}

void TThreadWait::Destroy() {
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

void TThreadWait::Signal() {
    pthread_mutex_lock(&m_mutex);
    m_signalled = true;
    pthread_mutex_unlock(&m_mutex);
    pthread_cond_signal(&m_condition);
}

void TThreadWait::Reset() {
    pthread_mutex_lock(&m_mutex);
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
}

bool TThreadWait::Wait(uint32_t timeoutMs) {
    pthread_mutex_lock(&m_mutex);
    if (timeoutMs == kInfinite) {
        while (!m_signalled) pthread_cond_wait(&m_condition, &m_mutex);
    } else {
        const timespec deadline = MonotonicDeadline(timeoutMs);
        while (!m_signalled) {
            const int result = pthread_cond_timedwait(&m_condition, &m_mutex, &deadline);
            if (result == ETIMEDOUT) {
                if (m_signalled) break;  // signalled at the very end still counts
                pthread_mutex_unlock(&m_mutex);
                return true;
            }
            if (result != 0) break;  // another error ends the wait as if signalled
        }
    }
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
    return false;
}

void SleepMilliseconds(int32_t ms) {
    if (ms < 0) ms = 0;
    const timespec duration{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&duration, nullptr);
}

void YieldThread() { sched_yield(); }

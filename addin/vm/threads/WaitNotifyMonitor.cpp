#include "vm/threads/WaitNotifyMonitor.h"

#include <cerrno>
#include <ctime>

#include "vm/threads/Safepoint.h"
#include "vm/threads/ThreadFatal.h"

namespace {
constexpr int64_t kMillisPerSecond = 1000;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kNanosPerSecond = 1000000000;
}  // namespace

WaitNotifyMonitor::WaitNotifyMonitor() {
    // A monitor without its recursive mutex would lock nothing: stop rather than run unguarded.
    pthread_mutexattr_t attributes;
    int rc = pthread_mutexattr_init(&attributes);
    if (rc != 0) stopThreadsWithMessage("preparing a monitor's mutex attributes", rc);
    rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (rc != 0) stopThreadsWithMessage("creating a monitor's recursive mutex", rc);
    rc = pthread_cond_init(&m_condition, nullptr);
    if (rc != 0) stopThreadsWithMessage("creating a monitor's condition", rc);
}

WaitNotifyMonitor::~WaitNotifyMonitor() {
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

void WaitNotifyMonitor::lock() { lockSafepointAware(&m_mutex); }

void WaitNotifyMonitor::unlock() { pthread_mutex_unlock(&m_mutex); }

void WaitNotifyMonitor::wait() { pthread_cond_wait(&m_condition, &m_mutex); }

bool WaitNotifyMonitor::timedWait(int32_t ms) {
    // A relative wait: measured on the monotonic clock, so a change of the wall clock neither
    // shortens nor stretches it.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const int64_t wait = ms < 0 ? 0 : ms;
    int64_t nanos = until.tv_nsec + (wait % kMillisPerSecond) * kNanosPerMilli;
    until.tv_sec += static_cast<time_t>(wait / kMillisPerSecond + nanos / kNanosPerSecond);
    until.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    return pthread_cond_clockwait(&m_condition, &m_mutex, CLOCK_MONOTONIC, &until) == ETIMEDOUT;
}

void WaitNotifyMonitor::notify() { pthread_cond_signal(&m_condition); }

void WaitNotifyMonitor::notifyAll() { pthread_cond_broadcast(&m_condition); }

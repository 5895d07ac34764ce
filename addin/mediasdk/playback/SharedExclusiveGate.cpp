#include "mediasdk/playback/SharedExclusiveGate.h"

namespace mediasdk {

namespace {

// A waiter that found its list full cannot be woken by a set; it re-tests on this period.
constexpr int64_t kUnlistedRetestNs = 1'000'000;

void removeAll(kernel::Array<kernel::Event*>& list, kernel::Event* event) {
    for (uint32_t i = list.count(); i-- > 0;)
        if (list[i] == event) list.removeAt(i);
}

void setAll(kernel::Array<kernel::Event*>& list) {
    for (uint32_t i = 0; i < list.count(); ++i) list[i]->set();
}

}  // namespace

SharedExclusiveGate::SharedExclusiveGate(bool readerPreference, uint32_t waiterLimit)
    : m_readerPreference(readerPreference ? 1 : 0), m_waiterLimit(waiterLimit) {}

SharedExclusiveGate::~SharedExclusiveGate() = default;

void SharedExclusiveGate::waitOnce(Wait which) {
    kernel::Array<kernel::Event*>& list = which == Wait::kShared ? m_sharedWaiters : m_exclusiveWaiters;
    auto* event = new kernel::Event(true);
    // A full list must not leave the waiter asleep with nobody to wake it: it then waits on a
    // short period instead and re-tests like every other waiter.
    const bool listed = list.count() < m_waiterLimit && list.append(event);
    m_mutex.unlock();
    event->wait(listed ? kernel::kWaitForever : kUnlistedRetestNs);
    m_mutex.lock();
    if (listed) removeAll(list, event);
    // The waiter re-tests without letting the mutex go: an exclusive entrant that left its list
    // and let go would be missed by the exclusive holder's release, which would then let the
    // waiting shared entrants in before it.
    delete event;
}

void SharedExclusiveGate::acquireShared() {
    m_mutex.lock();
    const bool ownsExclusive = m_exclusiveOwner == std::this_thread::get_id();
    while (!ownsExclusive && m_exclusiveWaiters.count() != 0) {
        if (m_readerPreference && m_holders > 0) break;
        waitOnce(Wait::kShared);
    }
    ++m_holders;
    m_mutex.unlock();
}

void SharedExclusiveGate::acquireExclusive() {
    m_mutex.lock();
    while (m_holders > 0) waitOnce(Wait::kExclusive);
    m_exclusiveOwner = std::this_thread::get_id();
    // Returns with the mutex held: that keeps every other entrant out.
}

void SharedExclusiveGate::releaseShared() {
    m_mutex.lock();
    if (--m_holders == 0) setAll(m_exclusiveWaiters);
    m_mutex.unlock();
}

void SharedExclusiveGate::releaseExclusive() {
    m_exclusiveOwner = std::thread::id();
    if (m_exclusiveWaiters.count() != 0)
        setAll(m_exclusiveWaiters);
    else
        setAll(m_sharedWaiters);
    m_mutex.unlock();
}

int32_t SharedExclusiveGate::holders() {
    kernel::MutexLocker lock(&m_mutex);
    return m_holders;
}

uint32_t SharedExclusiveGate::waitingExclusive() {
    kernel::MutexLocker lock(&m_mutex);
    return m_exclusiveWaiters.count();
}

uint32_t SharedExclusiveGate::waitingShared() {
    kernel::MutexLocker lock(&m_mutex);
    return m_sharedWaiters.count();
}

}  // namespace mediasdk

#include "mediasdk/sdk/KSDKEventDispatcher.h"

#include "mediasdk/sdk/KSDKEventQueue.h"

namespace mediasdk {

KSDKEventDispatcher::KSDKEventDispatcher(KSDKEventQueue* queue) : m_queue(queue), m_retired(0) {
    if (m_queue) m_queue->addRef();
}

KSDKEventDispatcher::~KSDKEventDispatcher() {
    for (uint32_t i = m_listeners.count(); i > 0; --i) delete m_listeners[i - 1];
    for (uint32_t i = 0; i < m_retired.count(); ++i) delete m_retired[i];
    if (m_queue) m_queue->release();
}

int32_t KSDKEventDispatcher::dispatchEvent(KSDKEvent* event) {
    if (event == nullptr) return kSDKNullPointer;
    if (m_queue) return m_queue->post(event) ? kSDKSuccess : kSDKGenericError;
    deliver(event);
    return kSDKSuccess;
}

KSDKEventListener* KSDKEventDispatcher::addEventListener(KSDKEventListener* listener) {
    if (listener == nullptr) return nullptr;
    kernel::MutexLocker hold(&m_mutex);
    if (!m_listeners.append(listener)) {
        delete listener;
        return nullptr;
    }
    return listener;
}

int32_t KSDKEventDispatcher::removeEventListener(const KSDKEventListener* key) {
    kernel::MutexLocker hold(&m_mutex);
    for (uint32_t i = 0; i < m_listeners.count(); ++i) {
        KSDKEventListener* record = m_listeners[i];
        if (record == nullptr || !record->matches(key)) continue;
        m_listeners[i] = nullptr;
        m_pendingRemovals.fetch_add(1);
        // A delivery may be inside this record's onEvent right now: free it after the delivery.
        if (m_dispatchDepth.load() != 0 && m_retired.append(record)) return kSDKSuccess;
        delete record;
        if (m_dispatchDepth.load() == 0) compactLocked();
        return kSDKSuccess;
    }
    return kSDKInvalidArgument;
}

void KSDKEventDispatcher::deliver(KSDKEvent* event) {
    m_dispatchDepth.fetch_add(1);
    uint32_t n;
    {
        kernel::MutexLocker hold(&m_mutex);
        n = m_listeners.count();
    }
    for (uint32_t i = 0; i < n; ++i) {
        KSDKEventListener* record;
        {
            kernel::MutexLocker hold(&m_mutex);
            // Compaction waits for the end of every delivery, so slot i is still the one it was.
            record = i < m_listeners.count() ? m_listeners[i] : nullptr;
        }
        if (record && (record->type() == kAllEventWildcard || record->type() == event->type())) record->onEvent(event);
    }
    kernel::MutexLocker hold(&m_mutex);
    if (m_dispatchDepth.fetch_sub(1) == 1) compactLocked();
}

void KSDKEventDispatcher::compactLocked() {
    if (m_pendingRemovals.load() != 0) {
        for (uint32_t i = 0; i < m_listeners.count();) {
            if (m_listeners[i] != nullptr) {
                ++i;
                continue;
            }
            m_listeners.removeAt(i);
            m_pendingRemovals.fetch_sub(1);
        }
    }
    for (uint32_t i = 0; i < m_retired.count(); ++i) delete m_retired[i];
    m_retired.clear();
}

uint32_t KSDKEventDispatcher::listenerSlots() {
    kernel::MutexLocker hold(&m_mutex);
    return m_listeners.count();
}

}  // namespace mediasdk

#include "mediasdk/sdk/KSDKEventQueue.h"

#include "mediasdk/sdk/KSDKEventDispatcher.h"

namespace mediasdk {

KSDKEventQueue::KSDKEventQueue() : m_events(new kernel::Array<KSDKEvent*>(kernel::kArrayInitialCapacity)) {}

KSDKEventQueue::~KSDKEventQueue() {
    clear();
    delete m_events;
}

bool KSDKEventQueue::post(KSDKEvent* event) {
    kernel::MutexLocker hold(&m_mutex);
    if (!m_events->append(event)) return false;
    event->addRef();
    if (m_events->count() == 1) signal();
    return true;
}

void KSDKEventQueue::flush() {
    auto* fresh = new kernel::Array<KSDKEvent*>(kernel::kArrayInitialCapacity);
    kernel::Array<KSDKEvent*>* taken;
    {
        kernel::MutexLocker hold(&m_mutex);
        taken = m_events;
        m_events = fresh;
    }
    for (uint32_t i = 0; i < taken->count(); ++i) {
        KSDKEvent* event = (*taken)[i];
        KSDKEventTargetInterface* target = event->target();
        if (target == nullptr) {
            event->release();
            continue;
        }
        target->addRef();
        void* face = nullptr;
        if (target->queryInterface(kIdMediaPlayer, &face) == kSDKSuccess && face != nullptr) {
            auto* player = static_cast<MediaPlayerStatusSource*>(face);
            player->addRef();
            const bool released = player->status() == int32_t(MediaPlayerStatus::RELEASED);
            player->release();
            if (released && event->type() != kStatusChanged) {
                event->release();
                target->release();
                continue;
            }
        }
        KSDKEventDispatcher* dispatcher = nullptr;
        if (target->getEventDispatcher(&dispatcher) == kSDKSuccess && dispatcher) dispatcher->deliver(event);
        event->release();
        if (dispatcher) dispatcher->release();
        target->release();
    }
    delete taken;
}

void KSDKEventQueue::removeEventsFor(const KSDKEventTargetInterface* target) {
    kernel::Array<KSDKEvent*> dropped(0);
    {
        kernel::MutexLocker hold(&m_mutex);
        kernel::Array<KSDKEvent*>& events = *m_events;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < events.count(); ++i) {
            if (events[i]->target() == target)
                (void)dropped.append(events[i]);
            else
                events[kept++] = events[i];
        }
        while (events.count() > kept) events.removeAt(events.count() - 1);
    }
    // Released outside the lock: an event's destructor may release its target, and a target's
    // destructor may come back to this queue.
    for (uint32_t i = 0; i < dropped.count(); ++i) dropped[i]->release();
}

void KSDKEventQueue::clear() {
    kernel::Array<KSDKEvent*>* taken;
    {
        kernel::MutexLocker hold(&m_mutex);
        taken = m_events;
        m_events = new kernel::Array<KSDKEvent*>(kernel::kArrayInitialCapacity);
    }
    for (uint32_t i = taken->count(); i > 0; --i) (*taken)[i - 1]->release();
    delete taken;
}

uint32_t KSDKEventQueue::pendingCount() {
    kernel::MutexLocker hold(&m_mutex);
    return m_events->count();
}

}  // namespace mediasdk

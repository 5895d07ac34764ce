#pragma once

#include <atomic>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/sdk/KSDKEvent.h"

namespace mediasdk {

class KSDKEventQueue;

// Posts events to its listeners: through its queue when it has one (delivery then happens on the
// thread that flushes the queue), else at once on the posting thread. Listeners run with no lock
// held, so they may add and remove listeners, themselves included; a removal during a delivery
// leaves a null slot that is compacted (and its record freed) once no delivery runs.
class KSDKEventDispatcher final : public KSDKCounted<KSDKWithUserData<KSDKCountedUserObject>> {
public:
    // Takes a reference to the queue (null allowed).
    explicit KSDKEventDispatcher(KSDKEventQueue* queue);
    ~KSDKEventDispatcher() override;
    KSDKEventDispatcher(const KSDKEventDispatcher&) = delete;
    KSDKEventDispatcher& operator=(const KSDKEventDispatcher&) = delete;

    // 2 for a null event; 14 when the queue is full (131072 events) and the event was not queued;
    // else 0. The caller keeps its reference.
    int32_t dispatchEvent(KSDKEvent* event);
    // The dispatcher owns the record from now on; returns it (null when the list is full, the
    // record then freed).
    KSDKEventListener* addEventListener(KSDKEventListener* listener);
    // Removes the first record that matches key: 0, or 1 when none does.
    int32_t removeEventListener(const KSDKEventListener* key);
    int32_t validateThreadBinding() { return kSDKSuccess; }
    KSDKEventQueue* queue() const { return m_queue; }

    // Hands the event to every listener of its type (or of every type) registered before the
    // delivery began.
    void deliver(KSDKEvent* event);

    // For tests: listener slots, null ones included.
    uint32_t listenerSlots();

private:
    void compactLocked();

    KSDKEventQueue* m_queue;
    kernel::Array<KSDKEventListener*> m_listeners;
    // Records removed while a delivery ran; freed at the next compaction.
    kernel::Array<KSDKEventListener*> m_retired;
    kernel::Mutex m_mutex;
    std::atomic<uint32_t> m_dispatchDepth{0};
    std::atomic<uint32_t> m_pendingRemovals{0};
};

}  // namespace mediasdk

#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/sdk/KSDKEvent.h"

namespace mediasdk {

// One per runtime player: any thread posts into it, the main thread's idle step flushes it. The
// queue holds one reference to each event in it. Posting threads wait only for an append or the
// flush's swap of the array, never for a listener.
class KSDKEventQueue : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    KSDKEventQueue();
    ~KSDKEventQueue() override;
    KSDKEventQueue(const KSDKEventQueue&) = delete;
    KSDKEventQueue& operator=(const KSDKEventQueue&) = delete;

    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdEventQueue); }
    int32_t interfaceId() const override { return kIdEventQueue; }

    // Takes a reference and appends; false (nothing taken) past 131072 events. signal runs, under
    // the mutex, when the queue goes from empty to one event.
    bool post(KSDKEvent* event);
    // Called when the queue stops being empty; nothing here, the main thread polls.
    virtual void signal() {}

    // Delivers every event posted before the call, in posting order, to its target's dispatcher.
    // Events of a media player that reached RELEASED are dropped, except status changes. Events
    // posted meanwhile wait for the next flush.
    void flush();
    // Drops every queued event of target; the others keep their order.
    void removeEventsFor(const KSDKEventTargetInterface* target);
    // Releases the events from the last to the first.
    void clear();

    uint32_t pendingCount();

private:
    kernel::Mutex m_mutex;
    kernel::Array<KSDKEvent*>* m_events;
};

}  // namespace mediasdk

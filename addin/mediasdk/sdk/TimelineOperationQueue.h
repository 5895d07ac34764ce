#pragma once

#include <vector>

#include "mediasdk/sdk/TimelineItems.h"

namespace mediasdk {

class Timeline;

// Runs a timeline's operations one at a time. Each waiting operation holds its range on the
// timeline; the waiting ones are kept in placement order (by time within a type, post-rolls
// last). The timeline tells the queue when the current operation is done, and the queue starts
// the next. Used on the player's event queue thread only; no lock of its own.
class TimelineOperationQueue {
public:
    static constexpr int32_t kEventPlacementDone = 149;
    static constexpr int32_t kEventPlacementRefused = 150;
    static constexpr int32_t kEventQueueEmpty = 140;

    explicit TimelineOperationQueue(Timeline* timeline) : m_timeline(timeline) {}
    ~TimelineOperationQueue();
    TimelineOperationQueue(const TimelineOperationQueue&) = delete;
    TimelineOperationQueue& operator=(const TimelineOperationQueue&) = delete;

    // Null is ignored; an operation whose range cannot be held is dropped.
    void add(TimelineOperation* operation);
    bool isIdle() const { return m_current == nullptr && m_pending.empty(); }
    // The current operation finished: a placement reports whether it was placed (149 or 150
    // with its time); then the next operation starts.
    void finished(TimelineOperation* operation, int32_t completionEvent);
    TimelineOperation* current() const { return m_current; }
    size_t pendingCount() const { return m_pending.size(); }

private:
    struct Waiting {
        TimelineOperation* operation;
        Reservation* reservation;
    };
    void startNext();
    void finishCurrent();

    Timeline* m_timeline;
    std::vector<Waiting> m_pending;
    TimelineOperation* m_current = nullptr;
    Reservation* m_currentReservation = nullptr;
};

}  // namespace mediasdk

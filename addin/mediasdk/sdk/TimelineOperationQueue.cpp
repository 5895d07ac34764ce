#include "mediasdk/sdk/TimelineOperationQueue.h"

#include <algorithm>

#include "mediasdk/sdk/Timeline.h"

namespace mediasdk {

namespace {

Placement placementOf(const TimelineOperation* operation) {
    Placement p(0, -1.0, -1.0, 0);
    if (operation) (void)operation->getPlacement(&p);
    return p;
}

// By time within one type; a post-roll after anything of another type.
bool before(const TimelineOperation* a, const TimelineOperation* b) {
    const Placement pa = placementOf(a);
    const Placement pb = placementOf(b);
    if (pa.type == pb.type) return pa.time < pb.time;
    const int32_t post = int32_t(PlacementType::POST_ROLL);
    return pa.type != post && pb.type == post;
}

}  // namespace

TimelineOperationQueue::~TimelineOperationQueue() {
    for (Waiting& w : m_pending) {
        if (w.reservation) w.reservation->release();
        w.operation->release();
    }
    if (m_currentReservation) m_currentReservation->release();
    if (m_current) m_current->release();
}

void TimelineOperationQueue::add(TimelineOperation* operation) {
    if (operation == nullptr) return;
    const Placement p = placementOf(operation);
    Reservation* reservation = nullptr;
    if (m_timeline->hold(TimeRange{p.time, p.time + p.duration, 0}, &reservation) != kSDKSuccess) return;
    operation->addRef();
    // Stable, so operations equal in order keep the order they came in.
    const auto at =
        std::upper_bound(m_pending.begin(), m_pending.end(), operation,
                         [](const TimelineOperation* op, const Waiting& w) { return before(op, w.operation); });
    m_pending.insert(at, Waiting{operation, reservation});
    startNext();
}

void TimelineOperationQueue::startNext() {
    while (m_current == nullptr) {
        if (m_pending.empty()) {
            m_timeline->report(kEventQueueEmpty);
            return;
        }
        const Waiting next = m_pending.front();
        m_pending.erase(m_pending.begin());
        if (!Timeline::isKnownOperation(next.operation)) {
            if (next.reservation) (void)m_timeline->cancel(next.reservation), next.reservation->release();
            next.operation->release();
            continue;
        }
        m_current = next.operation;
        m_currentReservation = next.reservation;
        TimelineOperation* running = m_current;
        running->addRef();
        const int32_t result = m_timeline->executeOperation(running);
        // An operation refused before it could report would block the queue: it counts as failed.
        if (result != kSDKSuccess && m_current == running) finished(running, Timeline::kEventPlacementFailed);
        running->release();
        return;
    }
}

void TimelineOperationQueue::finishCurrent() {
    if (m_currentReservation) {
        (void)m_timeline->cancel(m_currentReservation);
        m_currentReservation->release();
        m_currentReservation = nullptr;
    }
    if (m_current) {
        m_current->release();
        m_current = nullptr;
    }
}

void TimelineOperationQueue::finished(TimelineOperation* operation, int32_t completionEvent) {
    void* placement = nullptr;
    if (operation && operation->queryInterface(kIdAdBreakPlacement, &placement) == kSDKSuccess) {
        const int32_t type =
            completionEvent == Timeline::kEventPlacementCompleted ? kEventPlacementDone : kEventPlacementRefused;
        m_timeline->report(type, placementOf(operation).time);
    }
    finishCurrent();
    startNext();
}

}  // namespace mediasdk

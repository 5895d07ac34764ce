#include "mediasdk/sdk/ReservationSchedule.h"

#include <algorithm>
#include <cmath>

#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

namespace {

constexpr double kNone = -1.0;
constexpr int64_t kNanosecondsPerMs = 1000000;
// How far past the streamer's position the trigger is measured from (the source measures from there too).
constexpr int64_t kLookAheadMs = HTTPStreamer::kTriggerLookAheadMs;

// A script may reserve any time: the value saturates instead of overflowing the conversion.
int64_t toNanoseconds(double ms) {
    constexpr double kLargest = 9.2e18;
    const double ns = std::trunc(ms * double(kNanosecondsPerMs));
    if (!(ns > -kLargest)) return std::isnan(ns) ? 0 : -int64_t(kLargest);
    return ns < kLargest ? int64_t(ns) : int64_t(kLargest);
}

}  // namespace

ReservationSchedule::ReservationSchedule(ReservationTriggerSource* source, ReservationItem* item)
    : m_source(source), m_item(item), m_reservations(new KSDKObjectList<Reservation>),
      m_triggerTimes(new KSDKValueList<double>) {
    if (m_item) m_item->addRef();
    m_reservations->addRef();
    m_triggerTimes->addRef();
}

ReservationSchedule::~ReservationSchedule() {
    m_triggerTimes->release();
    m_reservations->release();
    if (m_item) m_item->release();
}

int32_t ReservationSchedule::reserve(const TimeRange& range, Reservation** out) {
    if (out == nullptr) return kSDKNullPointer;
    TimeRange itemRange;
    if (m_item == nullptr || !m_item->range(&itemRange)) return kSDKInvalidArgument;
    // A time that compares with nothing could never leave the sorted trigger times.
    if (std::isnan(range.begin) || std::isnan(range.end)) return kSDKInvalidArgument;
    if (range.begin != kNone && range.begin < itemRange.begin) return kSDKInvalidArgument;
    auto* reservation = new Reservation(range);
    reservation->addRef();
    if (!m_reservations->appendElement(reservation)) {
        reservation->release();
        return kSDKGenericError;
    }
    addTrigger(reservation->hold());
    *out = reservation;
    return kSDKSuccess;
}

int32_t ReservationSchedule::unreserve(Reservation* reservation) {
    if (m_reservations->count() == 0) return kSDKInvalidArgument;
    for (uint32_t i = 0; i < m_reservations->count(); ++i) {
        if ((*m_reservations)[i] != reservation) continue;
        m_reservations->removeAt(i);
        const double hold = reservation->hold();
        reservation->release();
        removeTrigger(hold);
        return kSDKSuccess;
    }
    return kSDKElementNotFound;
}

bool ReservationSchedule::isReserved(double t) const {
    for (uint32_t i = 0; i < m_reservations->count(); ++i) {
        const Reservation* r = (*m_reservations)[i];
        const double begin = r->range().begin;
        const double end = r->range().end;
        if ((begin < 0 && end < 0) || t >= r->hold() || (begin <= t && t < end) || (t == begin && end - begin == -1.0))
            return true;
    }
    return false;
}

double ReservationSchedule::cancelTrigger() {
    if (m_source) m_source->setTriggerPosition(0);
    return kNone;
}

int32_t ReservationSchedule::indexOfTrigger(double t) const {
    for (uint32_t i = 0; i < m_triggerTimes->count(); ++i)
        if ((*m_triggerTimes)[i] == t) return int32_t(i);
    return -1;
}

void ReservationSchedule::addTrigger(double t) {
    if (indexOfTrigger(t) >= 0) {
        const int32_t* count = m_triggerCounts.find(t);
        m_triggerCounts.put(t, count ? *count + 1 : 1);
        return;
    }
    const bool wasEmpty = m_triggerTimes->count() == 0;
    const double last = wasEmpty ? 0.0 : (*m_triggerTimes)[m_triggerTimes->count() - 1];
    if (!m_triggerTimes->append(t)) return;
    m_triggerCounts.put(t, 1);
    if (wasEmpty || t < last) {
        std::sort(m_triggerTimes->data(), m_triggerTimes->data() + m_triggerTimes->count());
        rearm();
    }
}

void ReservationSchedule::removeTrigger(double t) {
    const int32_t index = indexOfTrigger(t);
    if (index < 0) return;
    const int32_t* count = m_triggerCounts.find(t);
    if (count && *count >= 2) {
        m_triggerCounts.put(t, *count - 1);
        return;
    }
    m_triggerCounts.remove(t);
    m_triggerTimes->removeAt(uint32_t(index));
    rearm();
}

void ReservationSchedule::rearm() {
    if (m_triggerTimes->count() == 0) {
        if (m_armedTime != kNone) {
            if (m_source) m_source->setTriggerPosition(0);
            m_armedTime = kNone;
        }
        return;
    }
    const double earliest = (*m_triggerTimes)[0];
    // Armed for the earliest time already: nothing to do. Any other armed time (a later one, when
    // an earlier reservation arrived) is replaced, so the source always waits for the earliest.
    if (m_armedTime == earliest) return;
    if (m_source == nullptr) {
        m_armedTime = earliest;
        return;
    }
    int64_t position = 0;
    const double p = m_source->streamerPosition(&position) ? double(position + kLookAheadMs) : 0.0;
    const double d = p < earliest ? earliest - p : earliest;
    m_source->setTriggerPosition(d == 0.0 ? kNanosecondsPerMs : toNanoseconds(d));
    m_armedTime = earliest;
}

}  // namespace mediasdk

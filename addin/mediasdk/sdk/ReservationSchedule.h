#pragma once

#include "mediasdk/sdk/KSDKHashTable.h"
#include "mediasdk/sdk/KSDKObjectList.h"
#include "mediasdk/sdk/KSDKValueList.h"

namespace mediasdk {

// A range of a timeline in milliseconds.
struct TimeRange {
    double begin = 0.0;
    double end = 0.0;
    int32_t reserved = 0;
};

// What the schedule uses of the player's adaptive streaming source.
class ReservationTriggerSource {
public:
    virtual ~ReservationTriggerSource() = default;
    // Arms the trigger that many nanoseconds ahead; 0 clears it.
    virtual void setTriggerPosition(int64_t nanoseconds) = 0;
    // The streamer's position in milliseconds; false when the source has no period list.
    virtual bool streamerPosition(int64_t* milliseconds) = 0;
};

// What the schedule uses of the player's current item.
class ReservationItem : public KSDKCountedObject {
public:
    // The item's range; false when it cannot report one.
    virtual bool range(TimeRange* out) = 0;
};

// A range of the timeline held while operations on it are pending; hold is its begin.
class Reservation final : public KSDKCounted<KSDKWithUserData<KSDKCountedUserObject>> {
public:
    explicit Reservation(const TimeRange& range) : m_range{range.begin, range.end, 0}, m_hold(range.begin) {}
    const TimeRange& range() const { return m_range; }
    double hold() const { return m_hold; }

private:
    TimeRange m_range;
    double m_hold;
};

// The reservations of a timeline and their trigger times (the begin of each): the earliest is
// armed on the source, told how far ahead it lies. Used on the event queue's thread only.
class ReservationSchedule final : public KSDKCounted<KSDKCountedObject> {
public:
    // Takes a reference to item; the source is not counted (the core clears it on tear-down).
    ReservationSchedule(ReservationTriggerSource* source, ReservationItem* item);
    ~ReservationSchedule() override;
    ReservationSchedule(const ReservationSchedule&) = delete;
    ReservationSchedule& operator=(const ReservationSchedule&) = delete;

    // 1 without an item, when the item has no range, or for a begin (other than -1) before the
    // item's range; else 0 with the reservation for the caller (one reference).
    int32_t reserve(const TimeRange& range, Reservation** out);
    // 1 when there are no reservations, 18 when this one is not among them; else 0.
    int32_t unreserve(Reservation* reservation);
    // True when a reservation covers t: every position from a reservation's begin on counts.
    bool isReserved(double t) const;
    // Clears the trigger on the source; -1.
    double cancelTrigger();
    void clearSource() { m_source = nullptr; }

    double armedTime() const { return m_armedTime; }
    const KSDKValueList<double>& triggerTimes() const { return *m_triggerTimes; }
    uint32_t reservationCount() const { return m_reservations->count(); }

private:
    void addTrigger(double t);
    void removeTrigger(double t);
    void rearm();
    int32_t indexOfTrigger(double t) const;

    ReservationTriggerSource* m_source;
    ReservationItem* m_item;
    KSDKObjectList<Reservation>* m_reservations;
    double m_armedTime = -1.0;
    SdkHashTable<double, int32_t, TimeKeyTraits> m_triggerCounts;
    KSDKValueList<double>* m_triggerTimes;
};

}  // namespace mediasdk

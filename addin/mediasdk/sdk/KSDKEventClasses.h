#pragma once

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDKEvent.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/ReservationSchedule.h"

namespace mediasdk {

// The event classes with payloads. Each answers 2, 13, 34 and its own id; counted payload fields
// hold a reference the event releases when it goes.

enum KSDKEventClassId : int32_t {
    kIdAdBreakPlaybackEvent = 35,
    kIdAdClickEvent = 36,
    kIdAdPlaybackEvent = 37,
    kIdBufferEvent = 38,
    kIdMediaPlayerItemEvent = 41,
    kIdMediaPlayerStatusChangeEvent = 43,
    kIdPlaybackRateEvent = 44,
    kIdReservationEvent = 46,
    kIdSeekEvent = 47,
    kIdSizeAvailableEvent = 48,
    kIdTimeChangeEvent = 49,
    kIdTimedMetadataEvent = 50,
    kIdTimelineEvent = 51,
    kIdTimedEvent = 52,
    kIdNotificationEvent = 110,
    kIdPauseAtPeriodEnd = 134,
    kIdDispatcherMovedEvent = 10159,
};

template <typename T>
SdkRef<T> holdReference(T* object) {
    if (object) object->addRef();
    return SdkRef<T>::adopt(object);
}

// An event class with its own id.
template <int32_t kOwnId>
class KSDKEventOf : public KSDKEvent {
public:
    using KSDKEvent::KSDKEvent;
    int32_t interfaceId() const override { return kOwnId; }

protected:
    bool answersId(int32_t id) const override { return id == kIdEvent || id == kOwnId; }
};

class AdBreakPlaybackEvent final : public KSDKEventOf<kIdAdBreakPlaybackEvent> {
public:
    AdBreakPlaybackEvent(int32_t type, KSDKEventTargetInterface* target, AdBreak* adBreak)
        : KSDKEventOf(type, target), adBreak(holdReference(adBreak)) {}
    const SdkRef<AdBreak> adBreak;
};

class AdClickEvent final : public KSDKEventOf<kIdAdClickEvent> {
public:
    AdClickEvent(int32_t type, KSDKEventTargetInterface* target, AdBreak* adBreak, Ad* ad, const AdClick& adClick)
        : KSDKEventOf(type, target), adBreak(holdReference(adBreak)), ad(holdReference(ad)), adClick(adClick) {}
    const SdkRef<AdBreak> adBreak;
    const SdkRef<Ad> ad;
    const AdClick adClick;
};

class AdPlaybackEvent final : public KSDKEventOf<kIdAdPlaybackEvent> {
public:
    AdPlaybackEvent(int32_t type, KSDKEventTargetInterface* target, AdBreak* adBreak, Ad* ad, float progress,
                    float rate, double time)
        : KSDKEventOf(type, target), adBreak(holdReference(adBreak)), ad(holdReference(ad)), progress(progress),
          rate(rate), time(time) {}
    const SdkRef<AdBreak> adBreak;
    const SdkRef<Ad> ad;
    const float progress;
    const float rate;
    const double time;
};

class BufferEvent final : public KSDKEventOf<kIdBufferEvent> {
public:
    using KSDKEventOf::KSDKEventOf;
};

// The item, the timeline, the timed metadata and the notification are counted objects of the
// modules that post these events.
template <int32_t kOwnId>
class KSDKObjectEvent final : public KSDKEventOf<kOwnId> {
public:
    KSDKObjectEvent(int32_t type, KSDKEventTargetInterface* target, KSDKCountedObject* payload)
        : KSDKEventOf<kOwnId>(type, target), payload(holdReference(payload)) {}
    const SdkRef<KSDKCountedObject> payload;
};

using MediaPlayerItemEvent = KSDKObjectEvent<kIdMediaPlayerItemEvent>;
using TimedMetadataEvent = KSDKObjectEvent<kIdTimedMetadataEvent>;
using TimelineEvent = KSDKObjectEvent<kIdTimelineEvent>;
using NotificationEvent = KSDKObjectEvent<kIdNotificationEvent>;

class MediaPlayerStatusChangeEvent final : public KSDKEventOf<kIdMediaPlayerStatusChangeEvent> {
public:
    MediaPlayerStatusChangeEvent(int32_t type, KSDKEventTargetInterface* target, int32_t status,
                                 MetadataInterface* metadata)
        : KSDKEventOf(type, target), status(status), metadata(holdReference(metadata)) {}
    const int32_t status;
    // The error details, or null.
    const SdkRef<MetadataInterface> metadata;
};

class PlaybackRateEvent final : public KSDKEventOf<kIdPlaybackRateEvent> {
public:
    PlaybackRateEvent(int32_t type, KSDKEventTargetInterface* target, float rate)
        : KSDKEventOf(type, target), rate(rate) {}
    const float rate;
};

class ReservationEvent final : public KSDKEventOf<kIdReservationEvent> {
public:
    ReservationEvent(int32_t type, KSDKEventTargetInterface* target, Reservation* reservation)
        : KSDKEventOf(type, target), reservation(holdReference(reservation)) {}
    const SdkRef<Reservation> reservation;
};

class SeekEvent final : public KSDKEventOf<kIdSeekEvent> {
public:
    SeekEvent(int32_t type, KSDKEventTargetInterface* target, double desiredPosition, double actualPosition,
              bool isLocal)
        : KSDKEventOf(type, target), desiredPosition(desiredPosition), actualPosition(actualPosition),
          isLocal(isLocal) {}
    const double desiredPosition;
    const double actualPosition;
    const bool isLocal;
};

class SizeAvailableEvent final : public KSDKEventOf<kIdSizeAvailableEvent> {
public:
    SizeAvailableEvent(int32_t type, KSDKEventTargetInterface* target, int32_t height, int32_t width)
        : KSDKEventOf(type, target), height(height), width(width) {}
    const int32_t height;
    const int32_t width;
};

class TimeChangeEvent final : public KSDKEventOf<kIdTimeChangeEvent> {
public:
    TimeChangeEvent(int32_t type, KSDKEventTargetInterface* target, double time)
        : KSDKEventOf(type, target), time(time) {}
    const double time;
};

class TimedEvent final : public KSDKEventOf<kIdTimedEvent> {
public:
    TimedEvent(int32_t type, KSDKEventTargetInterface* target, const kernel::UTF8String& name,
               const kernel::UTF8String& description, double duration, double childsDuration, int32_t id,
               KSDKCountedObject* parent, double time = 0.0)
        : KSDKEventOf(type, target), name(name), description(description), duration(duration),
          childsDuration(childsDuration), id(id), parent(holdReference(parent)), time(time) {}
    const kernel::UTF8String name;
    const kernel::UTF8String description;
    const double duration;
    const double childsDuration;
    const int32_t id;
    const SdkRef<KSDKCountedObject> parent;
    // When it began, on the SDK clock (milliseconds).
    const double time;
};

class PauseAtPeriodEnd final : public KSDKEventOf<kIdPauseAtPeriodEnd> {
public:
    PauseAtPeriodEnd(int32_t type, KSDKEventTargetInterface* target, uint32_t adId)
        : KSDKEventOf(type, target), adId(adId) {}
    const uint32_t adId;
};

// A player's items moved to another dispatcher (an adopting player's): whatever listens on the
// old one for them moves to this one.
class DispatcherMovedEvent final : public KSDKEventOf<kIdDispatcherMovedEvent> {
public:
    DispatcherMovedEvent(int32_t type, KSDKEventTargetInterface* target, KSDKEventDispatcher* dispatcher)
        : KSDKEventOf(type, target), dispatcher(holdReference(dispatcher)) {}
    const SdkRef<KSDKEventDispatcher> dispatcher;
};

}  // namespace mediasdk

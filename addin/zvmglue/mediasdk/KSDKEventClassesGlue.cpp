// The event classes: constructors that build SDK events of their kind, getters that read them.
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "mediasdk/sdk/TimedMetadata.h"
#include "mediasdk/sdk/Timeline.h"
#include "zvmglue/mediasdk/KSDKEventGlue.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using namespace mediasdk;

namespace {

KSDKEventTargetInterface* TargetOf(ScriptObject* target) {
    return static_cast<KSDKEventTargetInterface*>(sdkObjectOf(target));
}

template <class T>
T* Payload(ScriptObject* argument) {
    return static_cast<T*>(sdkObjectOf(argument));
}

// The script-built event replaces the plain one the KSDKEvent constructor made; it stays unbound,
// so a listener gets a new object over it.
void Replace(ScriptObject* self, KSDKEvent* event) {
    event->addRef();
    glue(self)->attachCounted(event, false);
    event->release();
}

// The event as its kind, held while the getter reads it, or null when it is of another kind.
template <class Event>
SdkRef<Event> Kind(ScriptObject* self, int32_t id) {
    auto* event = static_cast<KSDKEvent*>(glue(self)->require());
    void* face = nullptr;
    if (event->queryInterface(id, &face) != kSDKSuccess || face == nullptr) return SdkRef<Event>();
    return holdReference(dynamic_cast<Event*>(static_cast<KSDKObject*>(face)));
}

// The object as an instance of the getter's class, else null (a payload bound to a script object
// of another class).
ScriptObject* AsClass(ZvmCore* core, int32_t classId, ScriptObject* object) {
    if (object == nullptr) return nullptr;
    return playerClass(core, classId)->isInstance(reinterpret_cast<ZvmObject*>(object)->toAtom()) ? object : nullptr;
}

// A counted payload's shared script object (the one it names, else a new bound one).
template <class T>
ScriptObject* Shared(ZvmCore* core, int32_t classId, KSDKCountedObject* payload) {
    return AsClass(core, classId, toScriptObject(core, classId, dynamic_cast<T*>(payload)));
}

// The same for an ad, an ad break or timed metadata, whose new wrappers hand the root its
// information providers.
template <class T>
ScriptObject* SharedWithProviders(ZvmCore* core, int32_t classId, T* payload) {
    return AsClass(core, classId, toScriptObjectWithProviders(core, classId, payload));
}

AdClick ClickArgument(ScriptObject* adClick) {
    auto* record = static_cast<AdClick*>(sdkObjectOf(adClick));
    return record != nullptr ? AdClick(*record) : AdClick();
}

}  // namespace

namespace zvmglue {

void AdBreakPlaybackEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, ScriptObject* adBreak,
                               ScriptObject* target) {
    Replace(self, new AdBreakPlaybackEvent(type, TargetOf(target), Payload<AdBreak>(adBreak)));
}

ScriptObject* AdBreakPlaybackEvent_getAdBreak(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<AdBreakPlaybackEvent>(self, kIdAdBreakPlaybackEvent);
    return event ? SharedWithProviders(core, kAdBreakClassId, event->adBreak.get()) : nullptr;
}

void AdClickEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, ScriptObject* adBreak, ScriptObject* ad,
                       ScriptObject* adClick, ScriptObject* target) {
    Replace(self, new AdClickEvent(type, TargetOf(target), Payload<AdBreak>(adBreak), Payload<Ad>(ad),
                                   ClickArgument(adClick)));
}

ScriptObject* AdClickEvent_getAdBreak(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<AdClickEvent>(self, kIdAdClickEvent);
    return event ? SharedWithProviders(core, kAdBreakClassId, event->adBreak.get()) : nullptr;
}

ScriptObject* AdClickEvent_getAd(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<AdClickEvent>(self, kIdAdClickEvent);
    return event ? SharedWithProviders(core, kAdClassId, event->ad.get()) : nullptr;
}

ScriptObject* AdClickEvent_getAdClick(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<AdClickEvent>(self, kIdAdClickEvent);
    return event ? newValueObject(core, kAdClickClassId, event->adClick) : nullptr;
}

void AdPlaybackEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, ScriptObject* adBreak, ScriptObject* ad,
                          double progress, double rate, double time, ScriptObject* target) {
    Replace(self, new AdPlaybackEvent(type, TargetOf(target), Payload<AdBreak>(adBreak), Payload<Ad>(ad),
                                      static_cast<float>(progress), static_cast<float>(rate), time));
}

ScriptObject* AdPlaybackEvent_getAdBreak(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<AdPlaybackEvent>(self, kIdAdPlaybackEvent);
    return event ? SharedWithProviders(core, kAdBreakClassId, event->adBreak.get()) : nullptr;
}

ScriptObject* AdPlaybackEvent_getAd(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<AdPlaybackEvent>(self, kIdAdPlaybackEvent);
    return event ? SharedWithProviders(core, kAdClassId, event->ad.get()) : nullptr;
}

double AdPlaybackEvent_getProgress(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<AdPlaybackEvent>(self, kIdAdPlaybackEvent);
    return event ? double(event->progress) : 0.0;
}

double AdPlaybackEvent_getRate(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<AdPlaybackEvent>(self, kIdAdPlaybackEvent);
    return event ? double(event->rate) : 0.0;
}

double AdPlaybackEvent_getTime(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<AdPlaybackEvent>(self, kIdAdPlaybackEvent);
    return event ? event->time : 0.0;
}

void BufferEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, ScriptObject* target) {
    Replace(self, new BufferEvent(type, TargetOf(target)));
}

void LoadInformationEvent_ctor(ZvmCore*, ScriptObject* self, ScriptObject* loadInformation, ScriptObject* target) {
    auto* record = Payload<LoadInformation>(loadInformation);
    Replace(self, new LoadInformationEvent(kLoadInformationAvailable, TargetOf(target),
                                           record != nullptr ? *record : LoadInformation()));
}

ScriptObject* LoadInformationEvent_getLoadInformation(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<LoadInformationEvent>(self, kIdLoadInformationEvent);
    return event ? newValueObject(core, kLoadInformationClassId, event->information) : nullptr;
}

void MediaPlayerItemEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, ScriptObject* item, ScriptObject* target) {
    Replace(self, new MediaPlayerItemEvent(type, TargetOf(target), Payload<MediaPlayerItem>(item)));
}

ScriptObject* MediaPlayerItemEvent_getItem(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<MediaPlayerItemEvent>(self, kIdMediaPlayerItemEvent);
    return event ? Shared<MediaPlayerItem>(core, kMediaPlayerItemClassId, event->payload.get()) : nullptr;
}

void MediaPlayerStatusChangeEvent_ctor(ZvmCore*, ScriptObject* self, int32_t status, ScriptObject* metadata,
                                       ScriptObject* target) {
    Replace(self, new MediaPlayerStatusChangeEvent(kStatusChanged, TargetOf(target), status,
                                                   Payload<MetadataInterface>(metadata)));
}

int32_t MediaPlayerStatusChangeEvent_getStatus(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<MediaPlayerStatusChangeEvent>(self, kIdMediaPlayerStatusChangeEvent);
    return event ? event->status : 0;
}

ScriptObject* MediaPlayerStatusChangeEvent_getMetadata(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<MediaPlayerStatusChangeEvent>(self, kIdMediaPlayerStatusChangeEvent);
    return event ? metadataObject(core, event->metadata.get()) : nullptr;
}

void PlaybackRateEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, double rate, ScriptObject* target) {
    Replace(self, new PlaybackRateEvent(type, TargetOf(target), static_cast<float>(rate)));
}

double PlaybackRateEvent_getRate(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<PlaybackRateEvent>(self, kIdPlaybackRateEvent);
    return event ? double(event->rate) : 0.0;
}

void PauseAtPeriodEnd_ctor(ZvmCore*, ScriptObject* self, int32_t type, uint32_t adId, ScriptObject* target) {
    Replace(self, new PauseAtPeriodEnd(type, TargetOf(target), adId));
}

uint32_t PauseAtPeriodEnd_getAdId(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<PauseAtPeriodEnd>(self, kIdPauseAtPeriodEnd);
    return event ? event->adId : 0;
}

void ProfileEvent_ctor(ZvmCore*, ScriptObject* self, int32_t profileIndex, double time, ScriptObject* profile,
                       int32_t skipFactor, String* description, ScriptObject* target) {
    auto* record = Payload<Profile>(profile);
    Profile copy = record != nullptr ? *record : defaultProfile();
    copy.setUserData(nullptr);
    Replace(self, new ProfileEvent(kProfileChanged, TargetOf(target), profileIndex, time, copy, utf8Of(description),
                                   skipFactor));
}

namespace {

SdkRef<ProfileEvent> ProfileEventOf(ScriptObject* self) { return Kind<ProfileEvent>(self, kIdProfileEvent); }

}  // namespace

int32_t ProfileEvent_getProfileIndex(ZvmCore*, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event ? event->profileIndex : 0;
}

int32_t ProfileEvent_getSkipFactor(ZvmCore*, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event ? event->value : 0;
}

double ProfileEvent_getTime(ZvmCore*, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event ? event->time : 0.0;
}

String* ProfileEvent_getDescription(ZvmCore* core, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event ? scriptStringOf(core, event->description) : nullptr;
}

String* ProfileEvent_getCodecs(ZvmCore* core, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event ? scriptStringOf(core, event->profile.codecs) : nullptr;
}

// Width and height show the record's words as ints (-1 for a missing profile).
int32_t ProfileEvent_getWidth(ZvmCore*, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event ? static_cast<int32_t>(event->profile.width) : 0;
}

int32_t ProfileEvent_getHeight(ZvmCore*, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event ? static_cast<int32_t>(event->profile.height) : 0;
}

bool ProfileEvent_getIsAudioOnly(ZvmCore*, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event && event->profile.isAudioOnly;
}

bool ProfileEvent_getIsIFrame(ZvmCore*, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event && event->profile.isIFrame;
}

ScriptObject* ProfileEvent_getProfile(ZvmCore* core, ScriptObject* self) {
    const auto event = ProfileEventOf(self);
    return event ? newProfileObject(core, event->profile) : nullptr;
}

void ReservationEvent_ctor(ZvmCore*, ScriptObject* self, ScriptObject* reservation, ScriptObject* target) {
    Replace(self, new ReservationEvent(kReservationReached, TargetOf(target), Payload<Reservation>(reservation)));
}

// A new object at every read, over a new reference to the event's reservation (none: an empty
// object).
ScriptObject* ReservationEvent_getReservation(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<ReservationEvent>(self, kIdReservationEvent);
    if (!event) return nullptr;
    KSDKGlueObject* object = newGlueInstance(core, kReservationClassId);
    if (Reservation* reservation = event->reservation.get()) object->attachCounted(reservation, false);
    return asScript(object);
}

void SeekEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, double desiredPosition, double actualPosition,
                    bool isLocal, ScriptObject* target) {
    Replace(self, new SeekEvent(type, TargetOf(target), desiredPosition, actualPosition, isLocal));
}

double SeekEvent_getDesiredPosition(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<SeekEvent>(self, kIdSeekEvent);
    return event ? event->desiredPosition : 0.0;
}

double SeekEvent_getActualPosition(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<SeekEvent>(self, kIdSeekEvent);
    return event ? event->actualPosition : 0.0;
}

bool SeekEvent_getIsLocal(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<SeekEvent>(self, kIdSeekEvent);
    return event && event->isLocal;
}

void SizeAvailableEvent_ctor(ZvmCore*, ScriptObject* self, int32_t height, int32_t width, ScriptObject* target) {
    Replace(self, new SizeAvailableEvent(kSizeAvailable, TargetOf(target), height, width));
}

int32_t SizeAvailableEvent_getHeight(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<SizeAvailableEvent>(self, kIdSizeAvailableEvent);
    return event ? event->height : 0;
}

int32_t SizeAvailableEvent_getWidth(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<SizeAvailableEvent>(self, kIdSizeAvailableEvent);
    return event ? event->width : 0;
}

void TimeChangeEvent_ctor(ZvmCore*, ScriptObject* self, double time, ScriptObject* target) {
    Replace(self, new TimeChangeEvent(kTimeChanged, TargetOf(target), time));
}

double TimeChangeEvent_getTime(ZvmCore*, ScriptObject* self) {
    const auto event = Kind<TimeChangeEvent>(self, kIdTimeChangeEvent);
    return event ? event->time : 0.0;
}

void TimedMetadataEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, ScriptObject* timedMetadata,
                             ScriptObject* target) {
    Replace(self, new TimedMetadataEvent(type, TargetOf(target), Payload<TimedMetadata>(timedMetadata)));
}

ScriptObject* TimedMetadataEvent_getTimedMetadata(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<TimedMetadataEvent>(self, kIdTimedMetadataEvent);
    return event ? SharedWithProviders(core, kTimedMetadataClassId, dynamic_cast<TimedMetadata*>(event->payload.get()))
                 : nullptr;
}

void NotificationEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, ScriptObject* notification,
                            ScriptObject* target) {
    Replace(self, new NotificationEvent(type, TargetOf(target), Payload<Notification>(notification)));
}

ScriptObject* NotificationEvent_getNotification(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<NotificationEvent>(self, kIdNotificationEvent);
    return event ? notificationObject(core, dynamic_cast<Notification*>(event->payload.get())) : nullptr;
}

void TimelineEvent_ctor(ZvmCore*, ScriptObject* self, int32_t type, ScriptObject* timeline, ScriptObject* target) {
    Replace(self, new TimelineEvent(type, TargetOf(target), Payload<Timeline>(timeline)));
}

ScriptObject* TimelineEvent_getTimeline(ZvmCore* core, ScriptObject* self) {
    const auto event = Kind<TimelineEvent>(self, kIdTimelineEvent);
    return event ? Shared<Timeline>(core, kTimelineClassId, event->payload.get()) : nullptr;
}

namespace {

SdkRef<TimedEvent> SpanOf(ScriptObject* self) { return Kind<TimedEvent>(self, kIdTimedEvent); }

}  // namespace

String* TimedEvent_getName(ZvmCore* core, ScriptObject* self) {
    const auto span = SpanOf(self);
    return span ? scriptStringOf(core, span->name) : nullptr;
}

String* TimedEvent_getDescription(ZvmCore* core, ScriptObject* self) {
    const auto span = SpanOf(self);
    return span ? scriptStringOf(core, span->description) : nullptr;
}

double TimedEvent_getDuration(ZvmCore*, ScriptObject* self) {
    const auto span = SpanOf(self);
    return span ? span->duration : 0.0;
}

double TimedEvent_getChildsDuration(ZvmCore*, ScriptObject* self) {
    const auto span = SpanOf(self);
    return span ? span->childsDuration : 0.0;
}

uint32_t TimedEvent_getId(ZvmCore*, ScriptObject* self) {
    const auto span = SpanOf(self);
    return span ? static_cast<uint32_t>(span->id) : 0;
}

ScriptObject* TimedEvent_getParent(ZvmCore* core, ScriptObject* self) {
    const auto span = SpanOf(self);
    return span ? Shared<KSDKEvent>(core, kTimedEventClassId, span->parent.get()) : nullptr;
}

}  // namespace zvmglue

namespace zvmglue::ksdk {

int32_t eventClassOf(int32_t interfaceId) {
    switch (interfaceId) {
    case kIdEvent: return kKSDKEventClassId;
    case kIdAdBreakPlaybackEvent: return kAdBreakPlaybackEventClassId;
    case kIdAdClickEvent: return kAdClickEventClassId;
    case kIdAdPlaybackEvent: return kAdPlaybackEventClassId;
    case kIdBufferEvent: return kBufferEventClassId;
    case kIdLoadInformationEvent: return kLoadInformationEventClassId;
    case kIdMediaPlayerItemEvent: return kMediaPlayerItemEventClassId;
    case kIdMediaPlayerStatusChangeEvent: return kMediaPlayerStatusChangeEventClassId;
    case kIdPlaybackRateEvent: return kPlaybackRateEventClassId;
    case kIdProfileEvent: return kProfileEventClassId;
    case kIdReservationEvent: return kReservationEventClassId;
    case kIdSeekEvent: return kSeekEventClassId;
    case kIdSizeAvailableEvent: return kSizeAvailableEventClassId;
    case kIdTimeChangeEvent: return kTimeChangeEventClassId;
    case kIdTimedMetadataEvent: return kTimedMetadataEventClassId;
    case kIdTimelineEvent: return kTimelineEventClassId;
    case kIdTimedEvent: return kTimedEventClassId;
    case kIdPauseAtPeriodEnd: return kPauseAtPeriodEndClassId;
    case kIdNotificationEvent: return kNotificationEventClassId;
    default: return -1;
    }
}

}  // namespace zvmglue::ksdk

// Downloads, cues, notifications, and the buffering and caption settings script hands a player:
// value records owned by their objects, or counted SDK objects.
#include <string>

#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "mediasdk/sdk/PlayerSettings.h"
#include "mediasdk/sdk/ReservationSchedule.h"
#include "mediasdk/sdk/TimedMetadata.h"
#include "mediasdk/sdk/UsageMetrics.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;

namespace {

template <class T>
T* RecordOf(ScriptObject* self) {
    return static_cast<T*>(glue(self)->require());
}

mediasdk::LoadInformation* LoadOf(ScriptObject* self) { return RecordOf<mediasdk::LoadInformation>(self); }
mediasdk::Notification* NotificationOf(ScriptObject* self) { return RecordOf<mediasdk::Notification>(self); }
mediasdk::TimedMetadata* CueOf(ScriptObject* self) { return RecordOf<mediasdk::TimedMetadata>(self); }
mediasdk::BufferControlParameters* BufferOf(ScriptObject* self) {
    return RecordOf<mediasdk::BufferControlParameters>(self);
}
mediasdk::TextFormat* FormatOf(ScriptObject* self) { return RecordOf<mediasdk::TextFormat>(self); }
mediasdk::ABRControlParameters* AbrOf(ScriptObject* self) { return RecordOf<mediasdk::ABRControlParameters>(self); }

String* StdString(ZvmCore* core, const std::string& text) {
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

mediasdk::PlaybackMetrics* MetricsOf(ScriptObject* self) { return RecordOf<mediasdk::PlaybackMetrics>(self); }

ScriptObject* RangeObject(ZvmCore* core, const mediasdk::TimeRange& range) { return newTimeRangeObject(core, range); }

}  // namespace

namespace zvmglue::ksdk {

ScriptObject* notificationObject(ZvmCore* core, mediasdk::Notification* notification) {
    if (notification == nullptr) return nullptr;
    if (void* named = notification->getUserData()) return asScript(static_cast<ZvmObject*>(named));
    // The wrapper does not become the notification's user data: each read makes a new one.
    KSDKGlueObject* wrapper = newGlueInstance(core, kNotificationClassId);
    wrapper->attachCounted(notification, false);
    return asScript(wrapper);
}

}  // namespace zvmglue::ksdk

namespace zvmglue {

// ApplicationInformation: the root's provider; one of another maker without user data gets a
// wrapper of its own at each read.

ScriptObject* KSDK_getApplicationInformation(ZvmCore* core, ScriptObject* self) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::ApplicationInformation* information = nullptr;
    const int32_t code = root->getApplicationInformation(&information);
    ScriptObject* result = nullptr;
    if (code == mediasdk::kSDKSuccess && information != nullptr) {
        auto* named = dynamic_cast<mediasdk::KSDKUserDataObject*>(information);
        if (named != nullptr && named->getUserData() != nullptr) {
            result = asScript(static_cast<ZvmObject*>(named->getUserData()));
        } else {
            KSDKGlueObject* wrapper = newGlueInstance(core, kApplicationInformationClassId);
            wrapper->attachCountedOnly(information, information, named);
            result = asScript(wrapper);
        }
    }
    if (information != nullptr) information->release();
    throwIfFailed(core, code);
    return result;
}

void KSDK_setApplicationInformation(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    root->setApplicationInformation(static_cast<mediasdk::ApplicationInformation*>(sdkObjectOf(value)));
}

String* ApplicationInformation_getPublisherId(ZvmCore* core, ScriptObject* self) {
    auto* information = RecordOf<mediasdk::ApplicationInformation>(self);
    return scriptStringOf(core, information->publisherId());
}

String* ApplicationInformation_getVisitorId(ZvmCore* core, ScriptObject* self) {
    auto* information = RecordOf<mediasdk::ApplicationInformation>(self);
    return scriptStringOf(core, information->visitorId());
}

// PlaybackMetrics.

void PlaybackMetrics_update(ZvmCore*, ScriptObject* self) { (void)MetricsOf(self)->update(); }
void PlaybackMetrics_reset(ZvmCore* core, ScriptObject* self) { throwIfFailed(core, MetricsOf(self)->reset()); }
double PlaybackMetrics_getTime(ZvmCore*, ScriptObject* self) { return MetricsOf(self)->time(); }
ScriptObject* PlaybackMetrics_getPlaybackRange(ZvmCore* core, ScriptObject* self) {
    return RangeObject(core, MetricsOf(self)->playbackRange());
}
ScriptObject* PlaybackMetrics_getBufferedRange(ZvmCore* core, ScriptObject* self) {
    return RangeObject(core, MetricsOf(self)->bufferedRange());
}
ScriptObject* PlaybackMetrics_getSeekableRange(ZvmCore* core, ScriptObject* self) {
    return RangeObject(core, MetricsOf(self)->seekableRange());
}
ScriptObject* PlaybackMetrics_getFrontBufferedRange(ZvmCore* core, ScriptObject* self) {
    return RangeObject(core, MetricsOf(self)->frontBufferedRange());
}
ScriptObject* PlaybackMetrics_getBackBufferedRange(ZvmCore* core, ScriptObject* self) {
    return RangeObject(core, MetricsOf(self)->backBufferedRange());
}
double PlaybackMetrics_getFrameRate(ZvmCore*, ScriptObject* self) { return double(MetricsOf(self)->frameRate()); }
double PlaybackMetrics_getPlaybackRate(ZvmCore*, ScriptObject* self) { return double(MetricsOf(self)->playbackRate()); }
int32_t PlaybackMetrics_getDroppedFramesCount(ZvmCore*, ScriptObject* self) {
    return MetricsOf(self)->droppedFramesCount();
}
int32_t PlaybackMetrics_getPerceivedBandwidth(ZvmCore*, ScriptObject* self) {
    return MetricsOf(self)->perceivedBandwidth();
}
int32_t PlaybackMetrics_getBitRate(ZvmCore*, ScriptObject* self) { return MetricsOf(self)->bitRate(); }
double PlaybackMetrics_getBufferTime(ZvmCore*, ScriptObject* self) { return MetricsOf(self)->bufferTime(); }
double PlaybackMetrics_getBufferLength(ZvmCore*, ScriptObject* self) { return MetricsOf(self)->bufferLength(); }
double PlaybackMetrics_getReadHead(ZvmCore*, ScriptObject* self) { return MetricsOf(self)->readHead(); }

// LoadInformation.

int32_t LoadInformation_getType(ZvmCore*, ScriptObject* self) { return int32_t(LoadOf(self)->type); }
String* LoadInformation_getUrl(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, LoadOf(self)->url); }
int32_t LoadInformation_getPeriodIndex(ZvmCore*, ScriptObject* self) { return LoadOf(self)->periodIndex; }
int32_t LoadInformation_getSize(ZvmCore*, ScriptObject* self) { return LoadOf(self)->size; }
double LoadInformation_getMediaDuration(ZvmCore*, ScriptObject* self) { return LoadOf(self)->mediaDuration; }
double LoadInformation_getDownloadDuration(ZvmCore*, ScriptObject* self) { return LoadOf(self)->downloadDuration; }
String* LoadInformation_getTrackName(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, LoadOf(self)->trackName);
}
String* LoadInformation_getTrackType(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, LoadOf(self)->trackType);
}
int32_t LoadInformation_getTrackIndex(ZvmCore*, ScriptObject* self) { return LoadOf(self)->trackIndex; }

// Notification: its wrappers never become the notification's user data.

void Notification_ctor(ZvmCore*, ScriptObject* self, int32_t type, int32_t code, ScriptObject* metadata,
                       ScriptObject* innerNotification) {
    auto* made = new mediasdk::Notification(mediasdk::NotificationType(type), code,
                                            static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(metadata)),
                                            static_cast<mediasdk::Notification*>(sdkObjectOf(innerNotification)));
    made->addRef();
    glue(self)->attachCounted(made, false);
    made->release();
}

int32_t Notification_getType(ZvmCore*, ScriptObject* self) { return int32_t(NotificationOf(self)->type); }
int32_t Notification_getCode(ZvmCore*, ScriptObject* self) { return NotificationOf(self)->code; }

ScriptObject* Notification_getMetadata(ZvmCore* core, ScriptObject* self) {
    return metadataObject(core, NotificationOf(self)->metadata.get());
}

ScriptObject* Notification_getInnerNotification(ZvmCore* core, ScriptObject* self) {
    return notificationObject(core, NotificationOf(self)->innerNotification.get());
}

// TimedMetadata.

void TimedMetadata_ctor(ZvmCore* core, ScriptObject* self, int32_t type, double time, String* id, String* name,
                        String* content, ScriptObject* metadata) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    mediasdk::TimedMetadata* cue = nullptr;
    root->createTimedMetadata(type, utf8Of(id), utf8Of(name), utf8Of(content),
                              static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(metadata)), time, &cue);
    if (cue == nullptr) return;
    glue(self)->attachCounted(cue, true);
    cue->release();
}

int32_t TimedMetadata_compareTo(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    return CueOf(self)->compareTo(static_cast<mediasdk::TimedMetadata*>(sdkObjectOf(other)));
}

bool TimedMetadata_equals(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    return CueOf(self)->equals(static_cast<mediasdk::TimedMetadata*>(sdkObjectOf(other)));
}

int32_t TimedMetadata_getType(ZvmCore*, ScriptObject* self) { return CueOf(self)->type; }
double TimedMetadata_getTime(ZvmCore*, ScriptObject* self) { return CueOf(self)->time; }
String* TimedMetadata_getId(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, CueOf(self)->id); }
String* TimedMetadata_getName(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, CueOf(self)->name); }
String* TimedMetadata_getContent(ZvmCore* core, ScriptObject* self) {
    return scriptStringOf(core, CueOf(self)->content);
}
ScriptObject* TimedMetadata_getMetadata(ZvmCore* core, ScriptObject* self) {
    return metadataObject(core, CueOf(self)->metadata);
}

// BufferControlParameters.

void BufferControlParameters_ctor(ZvmCore*, ScriptObject* self, double initialBufferTime, double playBufferTime) {
    ownRecord(glue(self), new mediasdk::BufferControlParameters(initialBufferTime, playBufferTime));
}

double BufferControlParameters_getInitialBufferTime(ZvmCore*, ScriptObject* self) {
    return BufferOf(self)->initialBufferTime;
}
void BufferControlParameters_setInitialBufferTime(ZvmCore*, ScriptObject* self, double value) {
    BufferOf(self)->initialBufferTime = value;
}
double BufferControlParameters_getPlayBufferTime(ZvmCore*, ScriptObject* self) {
    return BufferOf(self)->playBufferTime;
}
void BufferControlParameters_setPlayBufferTime(ZvmCore*, ScriptObject* self, double value) {
    BufferOf(self)->playBufferTime = value;
}

// TextFormat.

void TextFormat_ctor(ZvmCore*, ScriptObject* self, int32_t font, int32_t fontColor, int32_t edgeColor, int32_t fontEdge,
                     int32_t backgroundColor, int32_t fillColor, int32_t size, int32_t fontOpacity,
                     int32_t backgroundOpacity, int32_t fillOpacity, String* bottomInset, String* safeArea) {
    auto* format = new mediasdk::TextFormat();
    format->font = font;
    format->fontColor = fontColor;
    format->edgeColor = edgeColor;
    format->fontEdge = fontEdge;
    format->backgroundColor = backgroundColor;
    format->fillColor = fillColor;
    format->size = size;
    format->fontOpacity = fontOpacity;
    format->backgroundOpacity = backgroundOpacity;
    format->fillOpacity = fillOpacity;
    format->bottomInset = utf8Of(bottomInset).c_str();
    format->safeArea = utf8Of(safeArea).c_str();
    ownRecord(glue(self), format);
}

#define KSDK_TEXT_FORMAT_NUMBER(Name, field)                                                                           \
    int32_t TextFormat_get##Name(ZvmCore*, ScriptObject* self) { return FormatOf(self)->field; }                       \
    void TextFormat_set##Name(ZvmCore*, ScriptObject* self, int32_t value) { FormatOf(self)->field = value; }
KSDK_TEXT_FORMAT_NUMBER(Font, font)
KSDK_TEXT_FORMAT_NUMBER(Size, size)
KSDK_TEXT_FORMAT_NUMBER(FontEdge, fontEdge)
KSDK_TEXT_FORMAT_NUMBER(FontColor, fontColor)
KSDK_TEXT_FORMAT_NUMBER(BackgroundColor, backgroundColor)
KSDK_TEXT_FORMAT_NUMBER(FillColor, fillColor)
KSDK_TEXT_FORMAT_NUMBER(EdgeColor, edgeColor)
KSDK_TEXT_FORMAT_NUMBER(FontOpacity, fontOpacity)
KSDK_TEXT_FORMAT_NUMBER(BackgroundOpacity, backgroundOpacity)
KSDK_TEXT_FORMAT_NUMBER(FillOpacity, fillOpacity)
#undef KSDK_TEXT_FORMAT_NUMBER

String* TextFormat_getBottomInset(ZvmCore* core, ScriptObject* self) {
    return StdString(core, FormatOf(self)->bottomInset);
}
String* TextFormat_getSafeArea(ZvmCore* core, ScriptObject* self) { return StdString(core, FormatOf(self)->safeArea); }

// The record is checked before the text is made: nothing with a destructor lives across a throw.
void TextFormat_setBottomInset(ZvmCore*, ScriptObject* self, String* value) {
    mediasdk::TextFormat* format = FormatOf(self);
    format->bottomInset = utf8Of(value).c_str();
}

void TextFormat_setSafeArea(ZvmCore*, ScriptObject* self, String* value) {
    mediasdk::TextFormat* format = FormatOf(self);
    format->safeArea = utf8Of(value).c_str();
}

// ABRControlParameters: fields read and written as given, without range checks.

void ABRControlParameters_abrCtor(ZvmCore*, ScriptObject* self, uint32_t initialBitRate, uint32_t minBitRate,
                                  uint32_t maxBitRate, int32_t policy, uint32_t minTrickPlayBitRate,
                                  uint32_t maxTrickPlayBitRate, uint32_t maxTrickPlayBandwidthUsage,
                                  double maxPlayoutRate) {
    auto* record = new mediasdk::ABRControlParameters();
    record->initialBitRate = initialBitRate;
    record->minBitRate = minBitRate;
    record->maxBitRate = maxBitRate;
    record->policy = policy;
    record->minTrickPlayBitRate = minTrickPlayBitRate;
    record->maxTrickPlayBitRate = maxTrickPlayBitRate;
    record->maxTrickPlayBandwidthUsage = maxTrickPlayBandwidthUsage;
    record->maxPlayoutRate = maxPlayoutRate;
    ownRecord(glue(self), record);
}

#define KSDK_ABR_FIELD(Type, Name, field)                                                                              \
    Type ABRControlParameters_get##Name(ZvmCore*, ScriptObject* self) { return AbrOf(self)->field; }                   \
    void ABRControlParameters_set##Name(ZvmCore*, ScriptObject* self, Type value) { AbrOf(self)->field = value; }
KSDK_ABR_FIELD(uint32_t, InitialBitRate, initialBitRate)
KSDK_ABR_FIELD(uint32_t, MinBitRate, minBitRate)
KSDK_ABR_FIELD(uint32_t, MaxBitRate, maxBitRate)
KSDK_ABR_FIELD(uint32_t, MinTrickPlayBitRate, minTrickPlayBitRate)
KSDK_ABR_FIELD(uint32_t, MaxTrickPlayBitRate, maxTrickPlayBitRate)
KSDK_ABR_FIELD(uint32_t, MaxTrickPlayBandwidthUsage, maxTrickPlayBandwidthUsage)
KSDK_ABR_FIELD(double, MaxPlayoutRate, maxPlayoutRate)
KSDK_ABR_FIELD(int32_t, Policy, policy)
#undef KSDK_ABR_FIELD

}  // namespace zvmglue

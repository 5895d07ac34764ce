// PlaybackInformation, a quality-of-service snapshot owned by its script object, and QOSProvider,
// the script face of the SDK's provider that observes a player or an item loader.
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItemLoader.h"
#include "mediasdk/sdk/QOSProvider.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::PlaybackInformation;
using mediasdk::QOSProvider;

namespace {

PlaybackInformation* InformationOf(ScriptObject* self) {
    return static_cast<PlaybackInformation*>(glue(self)->require());
}

QOSProvider* ProviderOf(ScriptObject* self) { return static_cast<QOSProvider*>(glue(self)->require()); }

}  // namespace

namespace zvmglue {

// PlaybackInformation.

void PlaybackInformation_ctor(ZvmCore*, ScriptObject* self, double timeToFirstByte, double timeToLoad,
                              double timeToPrepare, double timeToStart, double timeToFail, int32_t totalSecondsPlayed,
                              int32_t totalSecondsSpent, double frameRate, int32_t droppedFrameCount,
                              int32_t perceivedBandwidth, int32_t bitRate, double bufferTime, int32_t bufferLength,
                              int32_t emptyBufferCount, double bufferingTime) {
    auto* record = new PlaybackInformation();
    record->timeToFirstByte = timeToFirstByte;
    record->timeToLoad = timeToLoad;
    record->timeToPrepare = timeToPrepare;
    record->timeToStart = timeToStart;
    record->timeToFail = timeToFail;
    record->totalSecondsPlayed = totalSecondsPlayed;
    record->totalSecondsSpent = totalSecondsSpent;
    record->frameRate = static_cast<float>(frameRate);
    record->droppedFrameCount = droppedFrameCount;
    record->perceivedBandwidth = perceivedBandwidth;
    record->bitRate = bitRate;
    record->bufferTime = bufferTime;
    record->bufferLength = bufferLength;
    record->emptyBufferCount = emptyBufferCount;
    record->bufferingTime = bufferingTime;
    ownRecord(glue(self), record);
}

double PlaybackInformation_getTimeToFirstByte(ZvmCore*, ScriptObject* self) {
    return InformationOf(self)->timeToFirstByte;
}
double PlaybackInformation_getTimeToLoad(ZvmCore*, ScriptObject* self) { return InformationOf(self)->timeToLoad; }
double PlaybackInformation_getTimeToPrepare(ZvmCore*, ScriptObject* self) { return InformationOf(self)->timeToPrepare; }
double PlaybackInformation_getTimeToStart(ZvmCore*, ScriptObject* self) { return InformationOf(self)->timeToStart; }
double PlaybackInformation_getTimeToFail(ZvmCore*, ScriptObject* self) { return InformationOf(self)->timeToFail; }
int32_t PlaybackInformation_getTotalSecondsPlayed(ZvmCore*, ScriptObject* self) {
    return InformationOf(self)->totalSecondsPlayed;
}
int32_t PlaybackInformation_getTotalSecondsSpent(ZvmCore*, ScriptObject* self) {
    return InformationOf(self)->totalSecondsSpent;
}
double PlaybackInformation_getFrameRate(ZvmCore*, ScriptObject* self) { return InformationOf(self)->frameRate; }
int32_t PlaybackInformation_getDroppedFrameCount(ZvmCore*, ScriptObject* self) {
    return InformationOf(self)->droppedFrameCount;
}
int32_t PlaybackInformation_getPerceivedBandwidth(ZvmCore*, ScriptObject* self) {
    return InformationOf(self)->perceivedBandwidth;
}
int32_t PlaybackInformation_getBitRate(ZvmCore*, ScriptObject* self) { return InformationOf(self)->bitRate; }
double PlaybackInformation_getBufferTime(ZvmCore*, ScriptObject* self) { return InformationOf(self)->bufferTime; }
int32_t PlaybackInformation_getBufferLength(ZvmCore*, ScriptObject* self) { return InformationOf(self)->bufferLength; }
int32_t PlaybackInformation_getEmptyBufferCount(ZvmCore*, ScriptObject* self) {
    return InformationOf(self)->emptyBufferCount;
}
double PlaybackInformation_getBufferingTime(ZvmCore*, ScriptObject* self) { return InformationOf(self)->bufferingTime; }

// QOSProvider.

// A provider made by script is not named by its SDK object; a failed creation leaves the object
// without one (2004 from every member).
void QOSProvider_ctor(ZvmCore* core, ScriptObject* self) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    QOSProvider* provider = nullptr;
    root->createQOSProvider(&provider);
    if (provider == nullptr) return;
    glue(self)->attachCounted(provider, false);
    provider->release();
}

void QOSProvider_attachMediaPlayer(ZvmCore* core, ScriptObject* self, ScriptObject* player) {
    QOSProvider* provider = ProviderOf(self);
    throwIfFailed(core, provider->attachMediaPlayer(static_cast<mediasdk::MediaPlayer*>(sdkObjectOf(player))));
}

void QOSProvider_detachMediaPlayer(ZvmCore* core, ScriptObject* self) {
    throwIfFailed(core, ProviderOf(self)->detachMediaPlayer());
}

void QOSProvider_attachMediaPlayerItemLoader(ZvmCore* core, ScriptObject* self, ScriptObject* loader) {
    QOSProvider* provider = ProviderOf(self);
    throwIfFailed(core, provider->attachMediaPlayerItemLoader(
                            static_cast<mediasdk::MediaPlayerItemLoader*>(sdkObjectOf(loader))));
}

void QOSProvider_detachMediaPlayerItemLoader(ZvmCore* core, ScriptObject* self) {
    throwIfFailed(core, ProviderOf(self)->detachMediaPlayerItemLoader());
}

ScriptObject* QOSProvider_getDeviceInformation(ZvmCore* core, ScriptObject* self) {
    mediasdk::KSDKCountedObject* stored = nullptr;
    const int32_t code = ProviderOf(self)->getDeviceInformation(&stored);
    return takeDeviceInformation(core, code, stored);
}

// Each read a new snapshot in a new object.
ScriptObject* QOSProvider_getPlaybackInformation(ZvmCore* core, ScriptObject* self) {
    QOSProvider* provider = ProviderOf(self);
    // The object owns the record before the provider fills it: a failure thrown leaks nothing.
    KSDKGlueObject* object = newGlueInstance(core, kPlaybackInformationClassId);
    auto* record = new PlaybackInformation();
    ownRecord(object, record);
    throwIfFailed(core, provider->getPlaybackInformation(record));
    return asScript(object);
}

ScriptObject* KSDK_createQOSProvider(ZvmCore* core, ScriptObject* self) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    QOSProvider* made = nullptr;
    const int32_t code = root->createQOSProvider(&made);
    return madeObject(core, code, made, kQOSProviderClassId);
}

}  // namespace zvmglue

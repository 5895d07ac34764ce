// MediaPlayer: the script face of one SDK player. Every native reaches the player through its
// player interface; a receiver that answers none does nothing.
#include "zvmglue/mediasdk/MediaPlayerGlue.h"

#include <algorithm>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerMediaEngine.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/sdk/PlayerSettings.h"
#include "mediasdk/sdk/Timeline.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/MediaThreadHeapHook.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaPlayerViewGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::MediaPlayer;
using mediasdk::TimeRange;

KSDKMediaPlayerClass::KSDKMediaPlayerClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* KSDKMediaPlayerClass::create(VTable* cvtable) { return createNative<KSDKMediaPlayerClass>(cvtable); }

ZvmObject* KSDKMediaPlayerClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<KSDKMediaPlayerObject>(cls);
}

namespace {

MediaPlayer* PlayerOf(ScriptObject* self) {
    auto* object = static_cast<MediaPlayer*>(glue(self)->require());
    // The player answers its id with its status face: the answer says it is a player.
    void* face = nullptr;
    if (object->queryInterface(mediasdk::kIdMediaPlayer, &face) != mediasdk::kSDKSuccess || face == nullptr)
        return nullptr;
    return object;
}

// Runs an operation with a result code; no player interface: nothing happens.
template <class Operation>
void Checked(ZvmCore* core, ScriptObject* self, Operation operation) {
    MediaPlayer* player = PlayerOf(self);
    if (player == nullptr) return;
    throwIfFailed(core, operation(player));
}

// A range getter: the SDK fills a record that starts as the invalid range. A player that cannot
// answer (released, failed) leaves it so: the getters report no error.
template <class Getter>
ScriptObject* Range(ZvmCore* core, ScriptObject* self, Getter getter) {
    MediaPlayer* player = PlayerOf(self);
    if (player == nullptr) return nullptr;
    TimeRange range{-1.0, -2.0, 0};
    (void)getter(player, &range);
    return newTimeRangeObject(core, range);
}

// A settings getter: the SDK fills a default record that a new object of the class owns; one the
// player cannot fill stays at the defaults.
template <class Record, class Getter>
ScriptObject* Settings(ZvmCore* core, ScriptObject* self, int32_t classId, Getter getter) {
    MediaPlayer* player = PlayerOf(self);
    if (player == nullptr) return nullptr;
    KSDKGlueObject* object = newGlueInstance(core, classId);
    auto* record = new Record();
    ownRecord(object, record);
    (void)getter(player, record);
    return asScript(object);
}

// The record a settings object holds, or the defaults for none (the SDK copies what it is given).
template <class Record>
const Record& RecordOrDefault(ScriptObject* value) {
    static const Record kDefaults;
    const auto* record = static_cast<const Record*>(sdkObjectOf(value));
    return record != nullptr ? *record : kDefaults;
}

// The SDK configuration of an item-configuration argument; none for null or anything else.
mediasdk::MediaPlayerItemConfig* ItemConfigArgument(ZvmCore* core, Atom config) {
    if (atomKind(config) != kObjectType || atomPtr(config) == nullptr) return nullptr;
    if (!playerClass(core, zvmglue::kMediaPlayerItemConfigClassId)->isInstance(config)) return nullptr;
    return static_cast<mediasdk::MediaPlayerItemConfig*>(
        sdkObjectOf(asScript(static_cast<ZvmObject*>(atomPtr(config)))));
}

}  // namespace

void MediaPlayerGlue::bindPlayer(ZvmCore* core, ScriptObject* self) {
    // Its kernel threads may reach script objects.
    zvmglue::InstallMediaThreadHeapHook();
    mediasdk::SessionOwner* host = mediaHost(core);
    registerInformationProviders(core);
    if (auto* player = static_cast<MediaPlayer*>(glue(self)->sdkObject())) player->setMediaHost(host);
}

mediasdk::SessionOwner* MediaPlayerGlue::mediaHost(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    PlayerMediaEngine* engine = player != nullptr ? player->GetMediaEngine() : nullptr;
    return engine != nullptr ? engine->mediaHost() : nullptr;
}

ScriptObject* MediaPlayerGlue::wrap(ZvmCore* core, MediaPlayer* player) {
    ScriptObject* self = asScript(wrapCounted(core, zvmglue::kMediaPlayerClassId, player));
    bindPlayer(core, self);
    return self;
}

void MediaPlayerGlue::keepDispatcher(ScriptObject* self, ScriptObject* dispatcher) {
    KSDKGlueObject* object = glue(self);
    object->keepUnder(object->core()->internConstantString("dispatcherObject"),
                      dispatcher != nullptr ? reinterpret_cast<ZvmObject*>(dispatcher)->toAtom() : kNullAtom);
}

namespace zvmglue {

void MediaPlayer_ctor(ZvmCore* core, ScriptObject* self, ScriptObject* dispatcher) {
    MediaPlayerGlue::bindPlayer(core, self);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    MediaPlayer* player = nullptr;
    // A refused player leaves the object detached (2004 from then on).
    root->createMediaPlayer(static_cast<mediasdk::KSDKEventDispatcher*>(sdkObjectOf(dispatcher)), 0, &player);
    if (player == nullptr) return;
    glue(self)->attachCounted(player, true);
    player->release();
    MediaPlayerGlue::keepDispatcher(self, dispatcher);
    player->setMediaHost(MediaPlayerGlue::mediaHost(core));
}

void MediaPlayer_prepareToPlay(ZvmCore* core, ScriptObject* self, double position) {
    Checked(core, self, [position](MediaPlayer* p) { return p->prepareToPlay(position); });
}

// The buffer fills from where the player is prepared to start.
void MediaPlayer_prepareBuffer(ZvmCore* core, ScriptObject* self) {
    Checked(core, self, [](MediaPlayer* p) { return p->prepareBuffer(-2.0); });
}

void MediaPlayer_play(ZvmCore* core, ScriptObject* self) {
    Checked(core, self, [](MediaPlayer* p) { return p->play(); });
}

void MediaPlayer_pause(ZvmCore* core, ScriptObject* self) {
    Checked(core, self, [](MediaPlayer* p) { return p->pause(); });
}

void MediaPlayer_seek(ZvmCore* core, ScriptObject* self, double position) {
    Checked(core, self, [position](MediaPlayer* p) { return p->seek(position); });
}

void MediaPlayer_seekToLocal(ZvmCore* core, ScriptObject* self, double position) {
    Checked(core, self, [position](MediaPlayer* p) { return p->seekToLocal(position); });
}

void MediaPlayer_reset(ZvmCore* core, ScriptObject* self) {
    Checked(core, self, [](MediaPlayer* p) { return p->reset(); });
}

// The player's resources go; the object stays attached to the released player.
void MediaPlayer_release(ZvmCore* core, ScriptObject* self) {
    Checked(core, self, [](MediaPlayer* p) { return p->releasePlayer(); });
}

void MediaPlayer_replaceCurrentResource(ZvmCore* core, ScriptObject* self, ScriptObject* resource, ThunkAtom config) {
    auto* record = static_cast<mediasdk::MediaResource*>(sdkObjectOf(resource));
    mediasdk::MediaPlayerItemConfig* settings = ItemConfigArgument(core, config);
    Checked(core, self, [record, settings](MediaPlayer* p) {
        return p->replaceCurrentResource(record != nullptr ? *record : mediasdk::MediaResource(), settings);
    });
}

void MediaPlayer_registerCurrentItemInBackground(ZvmCore* core, ScriptObject* self, ThunkAtom config) {
    mediasdk::MediaPlayerItemConfig* settings = ItemConfigArgument(core, config);
    if (MediaPlayer* player = PlayerOf(self)) (void)player->registerCurrentItemInBackground(settings);
}

void MediaPlayer_unregisterCurrentBackgroundItem(ZvmCore*, ScriptObject* self) {
    if (MediaPlayer* player = PlayerOf(self)) (void)player->unregisterCurrentBackgroundItem();
}

void MediaPlayer_replaceCurrentItem(ZvmCore* core, ScriptObject* self, ScriptObject* item) {
    auto* sdkItem = static_cast<mediasdk::MediaPlayerItem*>(sdkObjectOf(item));
    Checked(core, self, [sdkItem](MediaPlayer* p) { return p->replaceCurrentItem(sdkItem); });
}

void MediaPlayer_suspend(ZvmCore* core, ScriptObject* self) {
    Checked(core, self, [](MediaPlayer* p) { return p->suspend(); });
}

void MediaPlayer_restore(ZvmCore* core, ScriptObject* self) {
    Checked(core, self, [](MediaPlayer* p) { return p->restore(); });
}

void MediaPlayer_notifyClick(ZvmCore*, ScriptObject* self) {
    if (MediaPlayer* player = PlayerOf(self)) (void)player->notifyClick();
}

ScriptObject* MediaPlayer_getPlaybackRange(ZvmCore* core, ScriptObject* self) {
    return Range(core, self, [](MediaPlayer* p, TimeRange* out) { return p->playbackRange(out); });
}

ScriptObject* MediaPlayer_getSeekableRange(ZvmCore* core, ScriptObject* self) {
    return Range(core, self, [](MediaPlayer* p, TimeRange* out) { return p->seekableRange(out); });
}

ScriptObject* MediaPlayer_getBufferedRange(ZvmCore* core, ScriptObject* self) {
    return Range(core, self, [](MediaPlayer* p, TimeRange* out) { return p->bufferedRange(out); });
}

double MediaPlayer_getCurrentTime(ZvmCore*, ScriptObject* self) {
    MediaPlayer* player = PlayerOf(self);
    return player != nullptr ? player->currentTime() : 0.0;
}

double MediaPlayer_getLocalTime(ZvmCore*, ScriptObject* self) {
    MediaPlayer* player = PlayerOf(self);
    return player != nullptr ? player->localTime() : 0.0;
}

ScriptObject* MediaPlayer_getTimeline(ZvmCore* core, ScriptObject* self) {
    MediaPlayer* player = PlayerOf(self);
    if (player == nullptr) return nullptr;
    mediasdk::Timeline* timeline = nullptr;
    int32_t code = player->timeline(&timeline);
    ScriptObject* result = toScriptObject(core, kTimelineClassId, timeline);
    if (timeline != nullptr) timeline->release();
    throwIfFailed(core, code);
    return result;
}

ScriptObject* MediaPlayer_getCurrentItem(ZvmCore* core, ScriptObject* self) {
    MediaPlayer* player = PlayerOf(self);
    if (player == nullptr) return nullptr;
    mediasdk::MediaPlayerItem* item = nullptr;
    int32_t code = player->currentItem(&item);
    ScriptObject* result = toScriptObject(core, kMediaPlayerItemClassId, item);
    if (item != nullptr) item->release();
    throwIfFailed(core, code);
    return result;
}

int32_t MediaPlayer_getStatus(ZvmCore*, ScriptObject* self) {
    MediaPlayer* player = PlayerOf(self);
    return player != nullptr ? player->status() : 0;
}

// The SDK keeps a percentage; script a fraction, in single precision both ways.
double MediaPlayer_getVolume(ZvmCore*, ScriptObject* self) {
    auto* player = static_cast<MediaPlayer*>(glue(self)->require());
    return double(player->volume() / 100.0f);
}

void MediaPlayer_setVolume(ZvmCore* core, ScriptObject* self, double value) {
    auto percent = static_cast<float>(value * 100.0);
    Checked(core, self, [percent](MediaPlayer* p) { return p->setVolume(percent); });
}

int32_t MediaPlayer_getCcVisibility(ZvmCore*, ScriptObject* self) {
    MediaPlayer* player = PlayerOf(self);
    return player != nullptr ? player->getCCVisibility() : 0;
}

void MediaPlayer_setCcVisibility(ZvmCore* core, ScriptObject* self, int32_t value) {
    Checked(core, self, [value](MediaPlayer* p) { return p->setCCVisibility(value); });
}

double MediaPlayer_getRate(ZvmCore*, ScriptObject* self) {
    MediaPlayer* player = PlayerOf(self);
    return player != nullptr ? double(player->rate()) : 0.0;
}

void MediaPlayer_setRate(ZvmCore* core, ScriptObject* self, double value) {
    auto rate = static_cast<float>(value);
    Checked(core, self, [rate](MediaPlayer* p) { return p->setRate(rate); });
}

double MediaPlayer_getCurrentTimeUpdateInterval(ZvmCore*, ScriptObject* self) {
    MediaPlayer* player = PlayerOf(self);
    return player != nullptr ? player->currentTimeUpdateInterval() : 0.0;
}

void MediaPlayer_setCurrentTimeUpdateInterval(ZvmCore* core, ScriptObject* self, double value) {
    Checked(core, self, [value](MediaPlayer* p) { return p->setCurrentTimeUpdateInterval(value); });
}

ScriptObject* MediaPlayer_getAbrControlParameters(ZvmCore* core, ScriptObject* self) {
    return Settings<mediasdk::ABRControlParameters>(
        core, self, kABRControlParametersClassId,
        [](MediaPlayer* p, mediasdk::ABRControlParameters* out) { return p->getABRControlParameters(out); });
}

void MediaPlayer_setAbrControlParameters(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    const auto& record = RecordOrDefault<mediasdk::ABRControlParameters>(value);
    Checked(core, self, [&record](MediaPlayer* p) { return p->setABRControlParameters(record); });
}

ScriptObject* MediaPlayer_getBufferControlParameters(ZvmCore* core, ScriptObject* self) {
    return Settings<mediasdk::BufferControlParameters>(
        core, self, kBufferControlParametersClassId,
        [](MediaPlayer* p, mediasdk::BufferControlParameters* out) { return p->getBufferControlParameters(out); });
}

void MediaPlayer_setBufferControlParameters(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    const auto& record = RecordOrDefault<mediasdk::BufferControlParameters>(value);
    Checked(core, self, [&record](MediaPlayer* p) { return p->setBufferControlParameters(record); });
}

ScriptObject* MediaPlayer_getCcStyle(ZvmCore* core, ScriptObject* self) {
    return Settings<mediasdk::TextFormat>(core, self, kcom_velnor_brandlo_mediacore_TextFormatClassId,
                                          [](MediaPlayer* p, mediasdk::TextFormat* out) { return p->getCCStyle(out); });
}

void MediaPlayer_setCcStyle(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    const auto& record = RecordOrDefault<mediasdk::TextFormat>(value);
    Checked(core, self, [&record](MediaPlayer* p) { return p->setCCStyle(record); });
}

// The player's metrics object, shared: its script object is the one its user data names.
ScriptObject* MediaPlayer_getPlaybackMetrics(ZvmCore* core, ScriptObject* self) {
    MediaPlayer* player = PlayerOf(self);
    if (player == nullptr) return nullptr;
    mediasdk::PlaybackMetrics* metrics = nullptr;
    // A player without metrics (released, failed, suspended) gives null.
    (void)player->playbackMetrics(&metrics);
    ScriptObject* result = toScriptObject(core, kPlaybackMetricsClassId, metrics);
    if (metrics != nullptr) metrics->release();
    return result;
}

// The script half has already recorded the view; the SDK hears of its surface (null: 1 after
// the SDK dropped the view it had).
void MediaPlayer__setView(ZvmCore* core, ScriptObject* self, ScriptObject* view) {
    KSDKMediaPlayerViewObject* object = KSDKMediaPlayerViewObject::FromObject(reinterpret_cast<ZvmObject*>(view));
    if (object == nullptr) {
        Checked(core, self, [](MediaPlayer* p) { return p->clearView(); });
        return;
    }
    const mediasdk::MediaPlayerView sdkView = object->SdkView();
    Checked(core, self, [&sdkView](MediaPlayer* p) { return p->setView(sdkView); });
}

// The view the SDK player shows on: the one script gave it when that is the SDK's, else a new
// view without stage video (the SDK took it over with an item); null without one.
ScriptObject* MediaPlayer__getView(ZvmCore* core, ScriptObject* self, ScriptObject* held) {
    MediaPlayer* player = PlayerOf(self);
    if (player == nullptr) return nullptr;
    const mediasdk::MediaPlayerView* view = player->view();
    if (view == nullptr) return nullptr;
    KSDKMediaPlayerViewObject* known = KSDKMediaPlayerViewObject::FromObject(reinterpret_cast<ZvmObject*>(held));
    if (known != nullptr && view->holder == known->surface()) return held;
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(static_cast<uint32_t>(kMediaPlayerViewClassId));
    return reinterpret_cast<ScriptObject*>(KSDKMediaPlayerViewClass::createInstanceProc(cls));
}

}  // namespace zvmglue

// MediaResource (a value record) and MediaPlayerItem, as far as the item loader hands them out.
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/TimedMetadata.h"
#include <cstring>

#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaPlayerGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::MediaPlayerItem;
using mediasdk::Track;

namespace {

MediaPlayerItem* ItemOf(ScriptObject* self) { return static_cast<MediaPlayerItem*>(glue(self)->require()); }

// A null argument, or one without a record, stands for the default record.
template <class T>
T RecordOf(ScriptObject* argument) {
    auto* record = static_cast<T*>(sdkObjectOf(argument));
    return record != nullptr ? T(*record) : T();
}

bool SameText(const mediasdk::kernel::UTF8String& a, const mediasdk::kernel::UTF8String& b) {
    return a.length() == b.length() && (a.length() == 0 || std::memcmp(a.c_str(), b.c_str(), a.length()) == 0);
}

// The vector getters' failure: Error 2004, the SDK's code stays with the SDK.
void ThrowListFailure(ScriptObject* self, int32_t code, mediasdk::KSDKCountedObject* list) {
    if (code == mediasdk::kSDKSuccess || code == mediasdk::kSDKDataNotAvailable) return;
    if (list != nullptr) list->release();
    glue(self)->toplevel()->throwError(kNoSdkObjectError);
}

ArrayObject* NewArray(ScriptObject* self) {
    Toplevel* top = glue(self)->toplevel();
    return ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
}

// Track objects over the elements of the item's own list: each holds the list, so a track read
// after the item or a later list went still reads its record.
ScriptObject* TrackArray(ZvmCore* core, ScriptObject* self, int32_t code, mediasdk::TrackList* tracks,
                         int32_t classId) {
    ThrowListFailure(self, code, tracks);
    ArrayObject* result = NewArray(self);
    if (tracks == nullptr) return asScript(result);
    for (uint32_t i = 0; i < tracks->count(); ++i)
        result->set(i, wrapBorrowed(core, classId, &(*tracks)[i], tracks)->toAtom());
    tracks->release();
    return asScript(result);
}

// The selected track, read into a fresh record, as a new track object; the record goes before a
// failure is thrown.
template <class Read>
ScriptObject* TrackObject(ZvmCore* core, int32_t classId, Read&& read) {
    ScriptObject* result = nullptr;
    int32_t code = 0;
    {
        Track track;
        code = read(&track);
        if (code == mediasdk::kSDKSuccess || code == mediasdk::kSDKDataNotAvailable)
            result = newValueObject(core, classId, track);
    }
    throwIfFailed(core, code);
    return result;
}

}  // namespace

namespace zvmglue::ksdk {

mediasdk::kernel::UTF8String utf8Of(String* text) {
    if (text == nullptr) return mediasdk::kernel::UTF8String();
    StringUtf8Buffer buffer(text);
    return mediasdk::kernel::UTF8String(uint64_t(buffer.length()), buffer.c_str());
}

String* scriptStringOf(ZvmCore* core, const mediasdk::kernel::UTF8String& text) {
    return core->newStringUTF8(text.c_str(), static_cast<int32_t>(text.length()));
}

mediasdk::KSDKValueListSnapshot<mediasdk::kernel::UTF8String>*
stringListOf(ZvmCore* core, ScriptObject* self, ScriptObject* vector, mediasdk::KSDKCountedObject* dropOnThrow) {
    Toplevel* top = glue(self)->toplevel();
    if (vector == nullptr) {
        if (dropOnThrow != nullptr) dropOnThrow->release();
        top->throwError(kNoSdkObjectError);
    }
    auto* values = reinterpret_cast<ZvmObject*>(vector);
    const int32_t length =
        core->integer(top->getPublicProperty(values->toAtom(), core->internConstantString("length")));
    mediasdk::KSDKValueListSnapshot<mediasdk::kernel::UTF8String>* made = nullptr;
    bool full = false;
    {
        // Everything with a destructor goes before a throw.
        mediasdk::kernel::Array<mediasdk::kernel::UTF8String> list(8);
        for (int32_t i = 0; i < length && !full; ++i) {
            Atom element = values->getUintProperty(static_cast<uint32_t>(i));
            if (atomKind(element) != kStringType || atomPtr(element) == nullptr) continue;
            full = !list.append(utf8Of(static_cast<String*>(atomPtr(element))));
        }
        if (!full) {
            made = new mediasdk::KSDKValueListSnapshot<mediasdk::kernel::UTF8String>(list);
            made->addRef();
        }
    }
    if (full) {
        if (dropOnThrow != nullptr) dropOnThrow->release();
        top->throwError(1000);
    }
    return made;
}

ScriptObject* stringArrayOf(ZvmCore* core, ScriptObject* self,
                            const mediasdk::KSDKValueList<mediasdk::kernel::UTF8String>* list) {
    Toplevel* top = glue(self)->toplevel();
    ArrayObject* result = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    const uint32_t count = list != nullptr ? list->count() : 0;
    for (uint32_t i = 0; i < count; ++i) result->set(i, scriptStringOf(core, (*list)[i])->toAtom());
    return asScript(result);
}

ScriptObject* newResourceObject(ZvmCore* core, const mediasdk::MediaResource& resource) {
    KSDKGlueObject* object = newGlueInstance(core, kMediaResourceClassId);
    object->attachValue(new mediasdk::MediaResource(resource),
                        [](void* record) { delete static_cast<mediasdk::MediaResource*>(record); });
    return asScript(object);
}

}  // namespace zvmglue::ksdk

namespace zvmglue {

void MediaResource_ctor(ZvmCore*, ScriptObject* self, String* url, int32_t type, ScriptObject* metadata) {
    auto* record = new mediasdk::MediaResource(utf8Of(url), type,
                                               static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(metadata)));
    KSDKGlueObject* object = glue(self);
    object->attachValue(record, [](void* r) { delete static_cast<mediasdk::MediaResource*>(r); });
    // The metadata object lives as long as the resource: its script-side entries and its identity
    // stay what the resource reads back.
    object->keep(reinterpret_cast<ZvmObject*>(metadata));
}

String* MediaResource_getUrl(ZvmCore* core, ScriptObject* self) {
    auto* record = static_cast<mediasdk::MediaResource*>(glue(self)->require());
    return scriptStringOf(core, record->url);
}

int32_t MediaResource_getType(ZvmCore*, ScriptObject* self) {
    return static_cast<mediasdk::MediaResource*>(glue(self)->require())->type;
}

int32_t MediaPlayerItem_getResourceId(ZvmCore*, ScriptObject* self) {
    return static_cast<mediasdk::MediaPlayerItem*>(glue(self)->require())->resourceId();
}

ScriptObject* MediaPlayerItem_getResource(ZvmCore* core, ScriptObject* self) {
    auto* item = static_cast<mediasdk::MediaPlayerItem*>(glue(self)->require());
    // A fresh copy each read; the record's strings go with the copy before script runs again.
    auto* copy = new mediasdk::MediaResource();
    int32_t code = item->getResource(copy);
    if (code != mediasdk::kSDKSuccess) {
        delete copy;
        throwIfFailed(core, code);
        return nullptr;
    }
    KSDKGlueObject* object = newGlueInstance(core, kMediaResourceClassId);
    object->attachValue(copy, [](void* r) { delete static_cast<mediasdk::MediaResource*>(r); });
    return asScript(object);
}

bool MediaPlayerItem_getIsLive(ZvmCore*, ScriptObject* self) {
    return static_cast<mediasdk::MediaPlayerItem*>(glue(self)->require())->isLive();
}

ScriptObject* MediaResource_getMetadata(ZvmCore* core, ScriptObject* self) {
    auto* record = static_cast<mediasdk::MediaResource*>(glue(self)->require());
    return metadataObject(core, record->metadata);
}

bool MediaResource_getIsValid(ZvmCore*, ScriptObject* self) {
    auto* record = static_cast<mediasdk::MediaResource*>(glue(self)->require());
    return record->type != int32_t(mediasdk::MediaResourceType::UNKNOWN) && record->url.length() > 0;
}

bool MediaResource_equals(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    auto* record = static_cast<mediasdk::MediaResource*>(glue(self)->require());
    const mediasdk::MediaResource that = RecordOf<mediasdk::MediaResource>(other);
    return SameText(record->url, that.url) && record->type == that.type;
}

bool MediaPlayerItem_getHasAlternateAudio(ZvmCore*, ScriptObject* self) { return ItemOf(self)->hasAlternateAudio(); }
bool MediaPlayerItem_getHasClosedCaptions(ZvmCore*, ScriptObject* self) { return ItemOf(self)->hasClosedCaptions(); }
bool MediaPlayerItem_getHasTimedMetadata(ZvmCore*, ScriptObject* self) { return ItemOf(self)->hasTimedMetadata(); }
bool MediaPlayerItem_getIsDynamic(ZvmCore*, ScriptObject* self) { return ItemOf(self)->isDynamic(); }
bool MediaPlayerItem_getIsProtected(ZvmCore*, ScriptObject* self) { return ItemOf(self)->isProtected(); }
bool MediaPlayerItem_getIsTrickPlaySupported(ZvmCore*, ScriptObject* self) {
    return ItemOf(self)->isTrickPlaySupported();
}
double MediaPlayerItem_getSelectedPlaybackRate(ZvmCore*, ScriptObject* self) {
    return ItemOf(self)->selectedPlaybackRate();
}

ScriptObject* MediaPlayerItem_audioTrackList(ZvmCore* core, ScriptObject* self) {
    mediasdk::TrackList* tracks = nullptr;
    const int32_t code = ItemOf(self)->getAudioTracks(&tracks);
    return TrackArray(core, self, code, tracks, kAudioTrackClassId);
}

ScriptObject* MediaPlayerItem_captionTrackList(ZvmCore* core, ScriptObject* self) {
    mediasdk::TrackList* tracks = nullptr;
    const int32_t code = ItemOf(self)->getClosedCaptionsTracks(&tracks);
    return TrackArray(core, self, code, tracks, kClosedCaptionsTrackClassId);
}

ScriptObject* MediaPlayerItem_getSelectedAudioTrack(ZvmCore* core, ScriptObject* self) {
    MediaPlayerItem* item = ItemOf(self);
    return TrackObject(core, kAudioTrackClassId, [item](Track* out) { return item->getSelectedAudioTrack(out); });
}

ScriptObject* MediaPlayerItem_getSelectedClosedCaptionsTrack(ZvmCore* core, ScriptObject* self) {
    MediaPlayerItem* item = ItemOf(self);
    return TrackObject(core, kClosedCaptionsTrackClassId,
                       [item](Track* out) { return item->getSelectedClosedCaptionsTrack(out); });
}

void MediaPlayerItem_selectAudioTrack(ZvmCore* core, ScriptObject* self, ScriptObject* track) {
    MediaPlayerItem* item = ItemOf(self);
    int32_t code = 0;
    {
        const Track chosen = RecordOf<Track>(track);
        code = item->selectAudioTrack(chosen);
    }
    throwIfFailed(core, code);
}

void MediaPlayerItem_selectClosedCaptionsTrack(ZvmCore* core, ScriptObject* self, ScriptObject* track) {
    MediaPlayerItem* item = ItemOf(self);
    int32_t code = 0;
    {
        const Track chosen = RecordOf<Track>(track);
        code = item->selectClosedCaptionsTrack(chosen);
    }
    throwIfFailed(core, code);
}

ScriptObject* MediaPlayerItem_timedMetadataList(ZvmCore* core, ScriptObject* self) {
    mediasdk::KSDKObjectListSnapshot<mediasdk::TimedMetadata>* cues = nullptr;
    const int32_t code = ItemOf(self)->getTimedMetadata(&cues);
    ThrowListFailure(self, code, cues);
    ArrayObject* result = NewArray(self);
    if (cues == nullptr) return asScript(result);
    for (uint32_t i = 0; i < cues->count(); ++i) {
        result->set(i, wrapCounted(core, kTimedMetadataClassId, (*cues)[i])->toAtom());
        registerInformationProviders(core);
    }
    cues->release();
    return asScript(result);
}

ScriptObject* MediaPlayerItem_profileList(ZvmCore* core, ScriptObject* self) {
    mediasdk::ProfileList* profiles = nullptr;
    const int32_t code = ItemOf(self)->getProfiles(&profiles);
    ThrowListFailure(self, code, profiles);
    ArrayObject* result = NewArray(self);
    if (profiles == nullptr) return asScript(result);
    for (uint32_t i = 0; i < profiles->count(); ++i)
        result->set(i, reinterpret_cast<ZvmObject*>(newProfileObject(core, (*profiles)[i]))->toAtom());
    profiles->release();
    return asScript(result);
}

ScriptObject* MediaPlayerItem_getSelectedProfile(ZvmCore* core, ScriptObject* self) {
    MediaPlayerItem* item = ItemOf(self);
    ScriptObject* result = nullptr;
    int32_t code = 0;
    {
        mediasdk::Profile profile = defaultProfile();
        code = item->getSelectedProfile(&profile);
        if (code == mediasdk::kSDKSuccess || code == mediasdk::kSDKDataNotAvailable)
            result = newProfileObject(core, profile);
    }
    throwIfFailed(core, code);
    return result;
}

ScriptObject* MediaPlayerItem_playbackRateList(ZvmCore* core, ScriptObject* self) {
    mediasdk::PlaybackRateList* rates = nullptr;
    const int32_t code = ItemOf(self)->getAvailablePlaybackRates(&rates);
    ThrowListFailure(self, code, rates);
    ArrayObject* result = NewArray(self);
    if (rates == nullptr) return asScript(result);
    for (uint32_t i = 0; i < rates->count(); ++i) result->set(i, core->doubleToAtom(double((*rates)[i])));
    rates->release();
    return asScript(result);
}

ScriptObject* MediaPlayerItem_getMediaPlayer(ZvmCore* core, ScriptObject* self) {
    mediasdk::MediaPlayer* player = nullptr;
    const int32_t code = ItemOf(self)->getMediaPlayer(&player);
    ScriptObject* result = nullptr;
    if (code == mediasdk::kSDKSuccess && player != nullptr) {
        void* existing = player->getUserData();
        result =
            existing != nullptr ? asScript(static_cast<ZvmObject*>(existing)) : MediaPlayerGlue::wrap(core, player);
    }
    throwIfFailed(core, code);
    return result;
}

ScriptObject* MediaPlayerItem_getConfig(ZvmCore* core, ScriptObject* self) {
    mediasdk::MediaPlayerItemConfig* config = nullptr;
    const int32_t code = ItemOf(self)->getConfig(&config);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? itemConfigObject(core, config) : nullptr;
    if (config != nullptr) config->release();
    throwIfFailed(core, code);
    return result;
}

void AudioTrack_ctor(ZvmCore*, ScriptObject* self, String* name, String* language, bool isDefault, bool isAutoSelect,
                     int32_t pID) {
    auto* track = new Track();
    track->name = utf8Of(name);
    track->language = utf8Of(language);
    track->isDefault = isDefault;
    track->isAutoSelect = isAutoSelect;
    track->pID = pID;
    ownRecord(glue(self), track);
}

int32_t AudioTrack_getPID(ZvmCore*, ScriptObject* self) { return static_cast<Track*>(glue(self)->require())->pID; }

bool AudioTrack_getIsValid(ZvmCore*, ScriptObject* self) {
    auto* track = static_cast<Track*>(glue(self)->require());
    return track->pID != 0 || track->name.length() > 0;
}

bool AudioTrack_equals(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    auto* track = static_cast<Track*>(glue(self)->require());
    const Track that = RecordOf<Track>(other);
    return SameText(track->name, that.name) && SameText(track->language, that.language) &&
           track->isDefault == that.isDefault && track->isAutoSelect == that.isAutoSelect && track->pID == that.pID;
}

void ClosedCaptionsTrack_ctor(ZvmCore*, ScriptObject* self, String* name, String* language, bool isDefault,
                              bool isAutoSelect, int32_t serviceType, bool isForced) {
    auto* track = new Track();
    track->name = utf8Of(name);
    track->language = utf8Of(language);
    track->isDefault = isDefault;
    track->isAutoSelect = isAutoSelect;
    track->pID = serviceType;
    track->isForced = isForced;
    ownRecord(glue(self), track);
}

int32_t ClosedCaptionsTrack_getServiceType(ZvmCore*, ScriptObject* self) {
    return static_cast<Track*>(glue(self)->require())->pID;
}

bool ClosedCaptionsTrack_getIsForced(ZvmCore*, ScriptObject* self) {
    return static_cast<Track*>(glue(self)->require())->isForced;
}

bool ClosedCaptionsTrack_getIsValid(ZvmCore*, ScriptObject* self) {
    return static_cast<Track*>(glue(self)->require())->name.length() > 0;
}

bool ClosedCaptionsTrack_equals(ZvmCore*, ScriptObject* self, ScriptObject* other) {
    auto* track = static_cast<Track*>(glue(self)->require());
    const Track that = RecordOf<Track>(other);
    return SameText(track->name, that.name) && track->pID == that.pID;
}

}  // namespace zvmglue

// AdvertisingMetadata: the SDK's advertising settings and their own dictionary. The natives act
// on the SDK object through its advertising face only; a receiver without one reads defaults
// and ignores writes.
#include <cstdint>

#include "mediasdk/adsignal/TagDecoder.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/CustomAdHandler.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/MediaPlayerItemLoader.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/sdk/QOSProvider.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/sdk/UsageMetrics.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/mediasdk/KSDKEventGlue.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/MediaPlayerGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::AdvertisingMetadata;
using mediasdk::MetadataInterface;

namespace {

// The store keeps at most this many bytes under one key; a longer array is refused (KSDKError 10)
// and the bytes stored before stay.
constexpr uint32_t kMaxStoredBytes = 131071;

AdvertisingMetadata* SettingsOf(ScriptObject* self) {
    auto* object = static_cast<MetadataInterface*>(glue(self)->require());
    void* face = nullptr;
    if (object->queryInterface(mediasdk::kIdAdvertisingMetadata, &face) != mediasdk::kSDKSuccess || face == nullptr)
        return nullptr;
    return dynamic_cast<AdvertisingMetadata*>(static_cast<mediasdk::KSDKObject*>(face));
}

MetadataInterface* StoreOf(ScriptObject* self) { return static_cast<MetadataInterface*>(glue(self)->require()); }

// The classes whose objects the store keeps by their SDK object, in the order they are tested;
// any other value stores none. (An event class derives from KSDKEvent.) A MediaPlayerView is not
// among them: its SDK view is a value its player holds, not a counted object a store can keep.
constexpr int32_t kStorableClasses[] = {
    zvmglue::kApplicationInformationClassId,
    zvmglue::kBillingMetricsConfigurationClassId,
    zvmglue::kContentResolverClientClassId,
    zvmglue::kDeviceInformationClassId,
    zvmglue::kMediaPlayerItemClassId,
    zvmglue::kNetworkConfigurationClassId,
    zvmglue::kOpportunityGeneratorClientClassId,
    zvmglue::kPlaybackMetricsClassId,
    zvmglue::kKSDKEventTargetInterfaceClassId,
    zvmglue::kKSDKEventClassId,
    zvmglue::kTimelineClassId,
    zvmglue::kTagDecoderClassId,
    zvmglue::kQOSProviderClassId,
    zvmglue::kCustomAdHandlerClientClassId,
    zvmglue::kCustomRangeMetadataClassId,
    zvmglue::kMediaPlayerClassId,
    zvmglue::kMediaPlayerItemLoaderClassId,
    zvmglue::kNotificationEventClassId,
};

// A stored object without an identity face gets a wrapper of its class at each read.
ScriptObject* FacelessObject(ZvmCore* core, mediasdk::KSDKCountedObject* stored) {
    KSDKGlueObject* wrapper = nullptr;
    if (auto* information = dynamic_cast<mediasdk::ApplicationInformation*>(stored)) {
        wrapper = newGlueInstance(core, zvmglue::kApplicationInformationClassId);
        wrapper->attachCountedOnly(information, information, dynamic_cast<mediasdk::KSDKUserDataObject*>(stored));
    } else if (auto* client = dynamic_cast<mediasdk::ContentResolverClient*>(stored)) {
        wrapper = newGlueInstance(core, zvmglue::kContentResolverClientClassId);
        wrapper->attachCountedOnly(client, client, dynamic_cast<mediasdk::KSDKUserDataObject*>(stored));
    }
    return wrapper != nullptr ? asScript(wrapper) : nullptr;
}

}  // namespace

namespace zvmglue::ksdk {

mediasdk::KSDKCountedObject* storableObject(ZvmCore* core, Atom value) {
    bool storable = false;
    for (int32_t classId : kStorableClasses) storable = storable || playerClass(core, classId)->isInstance(value);
    if (!storable) return nullptr;
    // The wrapper's counted face: not every storable SDK object has an identity face to ask.
    return glue(reinterpret_cast<ScriptObject*>(atomPtr(value)))->countedObject();
}

ScriptObject* storedObject(ZvmCore* core, mediasdk::KSDKCountedObject* stored) {
    auto* identity = dynamic_cast<mediasdk::KSDKObject*>(stored);
    auto* userData = dynamic_cast<mediasdk::KSDKUserDataObject*>(stored);
    if (userData != nullptr && userData->getUserData() != nullptr)
        return asScript(static_cast<ZvmObject*>(userData->getUserData()));
    if (identity == nullptr || userData == nullptr) return FacelessObject(core, stored);
    int32_t id = identity->interfaceId();
    if (int32_t eventClass = eventClassOf(id); eventClass >= 0)
        return asScript(wrapCounted(core, eventClass, dynamic_cast<mediasdk::KSDKEvent*>(identity)));
    switch (id) {
    case kIdDeviceInformation: return deviceInformationObject(core, identity);
    case mediasdk::MediaPlayerItem::kIdMediaPlayerItemPublic:
        return asScript(
            wrapCounted(core, zvmglue::kMediaPlayerItemClassId, dynamic_cast<mediasdk::MediaPlayerItem*>(identity)));
    case mediasdk::Timeline::kIdTimeline:
        return asScript(wrapCounted(core, zvmglue::kTimelineClassId, dynamic_cast<mediasdk::Timeline*>(identity)));
    case mediasdk::kIdMediaPlayer: return MediaPlayerGlue::wrap(core, dynamic_cast<mediasdk::MediaPlayer*>(identity));
    case mediasdk::MediaPlayerItemLoader::kIdMediaPlayerItemLoader:
        return toScriptObjectWithProviders(core, zvmglue::kMediaPlayerItemLoaderClassId,
                                           dynamic_cast<mediasdk::MediaPlayerItemLoader*>(identity));
    case mediasdk::kIdCustomRangeMetadata:
        return asScript(wrapCounted(core, zvmglue::kCustomRangeMetadataClassId,
                                    dynamic_cast<mediasdk::CustomRangeMetadata*>(identity)));
    case mediasdk::PlaybackMetrics::kIdPlaybackMetrics:
        return asScript(
            wrapCounted(core, zvmglue::kPlaybackMetricsClassId, dynamic_cast<mediasdk::PlaybackMetrics*>(identity)));
    case mediasdk::kIdTagDecoder:
        return asScript(wrapCounted(core, zvmglue::kTagDecoderClassId, dynamic_cast<mediasdk::TagDecoder*>(identity)));
    case mediasdk::CustomAdHandlerClient::kIdCustomAdHandlerClient:
        return asScript(wrapCounted(core, zvmglue::kCustomAdHandlerClientClassId,
                                    dynamic_cast<mediasdk::CustomAdHandlerClient*>(identity)));
    case mediasdk::BillingMetricsConfiguration::kId:
        return asScript(wrapCounted(core, zvmglue::kBillingMetricsConfigurationClassId,
                                    dynamic_cast<mediasdk::BillingMetricsConfiguration*>(identity)));
    case mediasdk::kIdNetworkConfiguration:
        return toScriptObjectWithProviders(core, zvmglue::kNetworkConfigurationClassId,
                                           dynamic_cast<mediasdk::NetworkConfiguration*>(identity));
    case mediasdk::QOSProvider::kIdQOSProvider: {
        // A wrapped provider makes the root's information providers again, as a new one does.
        ScriptObject* provider =
            asScript(wrapCounted(core, zvmglue::kQOSProviderClassId, dynamic_cast<mediasdk::QOSProvider*>(identity)));
        registerInformationProviders(core);
        return provider;
    }
    default: return nullptr;
    }
}

}  // namespace zvmglue::ksdk

namespace {

// The metadata result of clone and getMetadata; the caller's reference goes before a throw.
ScriptObject* MetadataResult(ZvmCore* core, int32_t code, MetadataInterface* result) {
    ScriptObject* object = code == mediasdk::kSDKSuccess ? metadataObject(core, result) : nullptr;
    if (result != nullptr) result->release();
    throwIfFailed(core, code);
    return object;
}

}  // namespace

namespace zvmglue {

void AdvertisingMetadata_ctor(ZvmCore* core, ScriptObject* self) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    AdvertisingMetadata* settings = nullptr;
    root->createAdvertisingMetadata(&settings);
    if (settings == nullptr) return;
    // Replaces the plain dictionary the Metadata constructor made.
    glue(self)->attachCounted(static_cast<MetadataInterface*>(settings), true);
    settings->release();
}

bool AdvertisingMetadata_containsKey(ZvmCore*, ScriptObject* self, String* key) {
    AdvertisingMetadata* settings = SettingsOf(self);
    return settings != nullptr && settings->containsKey(utf8Of(key));
}

bool AdvertisingMetadata_getIsEmpty(ZvmCore*, ScriptObject* self) {
    AdvertisingMetadata* settings = SettingsOf(self);
    return settings != nullptr && settings->isEmpty();
}

ScriptObject* AdvertisingMetadata_clone(ZvmCore* core, ScriptObject* self) {
    AdvertisingMetadata* settings = SettingsOf(self);
    if (settings == nullptr) return nullptr;
    MetadataInterface* copy = nullptr;
    int32_t code = settings->clone(&copy);
    return MetadataResult(core, code, copy);
}

String* AdvertisingMetadata_getValue(ZvmCore* core, ScriptObject* self, String* key) {
    AdvertisingMetadata* settings = SettingsOf(self);
    if (settings == nullptr) return nullptr;
    return scriptStringOf(core, settings->getValue(utf8Of(key)));
}

void AdvertisingMetadata_setValue(ZvmCore* core, ScriptObject* self, String* key, String* value) {
    AdvertisingMetadata* settings = SettingsOf(self);
    if (settings == nullptr) return;
    throwIfFailed(core, settings->setValue(utf8Of(key), utf8Of(value)));
}

ScriptObject* AdvertisingMetadata_getMetadata(ZvmCore* core, ScriptObject* self, String* key) {
    AdvertisingMetadata* settings = SettingsOf(self);
    if (settings == nullptr) return nullptr;
    MetadataInterface* nested = nullptr;
    int32_t code = settings->getMetadata(utf8Of(key), &nested);
    return MetadataResult(core, code, nested);
}

void AdvertisingMetadata_setMetadata(ZvmCore* core, ScriptObject* self, String* key, ScriptObject* value) {
    AdvertisingMetadata* settings = SettingsOf(self);
    if (settings == nullptr) return;
    throwIfFailed(core, settings->setMetadata(utf8Of(key), static_cast<MetadataInterface*>(sdkObjectOf(value))));
}

ThunkAtom AdvertisingMetadata_getObject(ZvmCore* core, ScriptObject* self, String* key) {
    AdvertisingMetadata* settings = SettingsOf(self);
    if (settings == nullptr) return kNullAtom;
    mediasdk::KSDKCountedObject* stored = nullptr;
    int32_t code = settings->getObject(utf8Of(key), &stored);
    ScriptObject* object = code == mediasdk::kSDKSuccess && stored != nullptr ? storedObject(core, stored) : nullptr;
    if (stored != nullptr) stored->release();
    throwIfFailed(core, code);
    return object != nullptr ? reinterpret_cast<ZvmObject*>(object)->toAtom() : kNullAtom;
}

void AdvertisingMetadata_setObject(ZvmCore* core, ScriptObject* self, String* key, ThunkAtom value) {
    if (atomKind(value) != kObjectType || atomPtr(value) == nullptr)
        glue(self)->toplevel()->throwError(kNoSdkObjectError);
    mediasdk::KSDKCountedObject* stored = storableObject(core, value);
    AdvertisingMetadata* settings = SettingsOf(self);
    if (settings == nullptr) return;
    throwIfFailed(core, settings->setObject(utf8Of(key), stored));
}

ScriptObject* AdvertisingMetadata_getByteArray(ZvmCore* core, ScriptObject* self, String* key) {
    MetadataInterface* store = StoreOf(self);
    mediasdk::KSDKByteArray* bytes = nullptr;
    int32_t code = store->getByteArray(utf8Of(key), &bytes);
    if (code != mediasdk::kSDKSuccess && code != mediasdk::kSDKDataNotAvailable) {
        if (bytes != nullptr) bytes->release();
        throwKSDKError(core, code);
    }
    // A new array always; empty without stored bytes.
    ClassClosure* cls = glue(self)->toplevel()->getBuiltinClass(Toplevel::kByteArrayClassIndex);
    Atom argv[1] = {cls->toAtom()};
    auto* array = static_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    if (bytes != nullptr) {
        if (bytes->count() > 0) array->data().write(&(*bytes)[0], bytes->count());
        bytes->release();
    }
    array->data().setPosition(0);
    return asScript(array);
}

void AdvertisingMetadata_setByteArray(ZvmCore* core, ScriptObject* self, String* key, ScriptObject* value) {
    if (value == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    AdvertisingMetadata* settings = SettingsOf(self);
    if (settings == nullptr) return;
    // The whole content, whatever the position; later changes to the array do not reach the copy.
    ByteArrayData& data = reinterpret_cast<ByteArrayObject*>(value)->data();
    if (data.length() > kMaxStoredBytes) throwKSDKError(core, mediasdk::kSDKRangeError);
    auto* copy = new mediasdk::KSDKByteArray();
    copy->addRef();
    bool whole = true;
    for (uint32_t i = 0; i < data.length() && whole; ++i) whole = copy->append(data.bytes()[i]);
    int32_t code = whole ? settings->setByteArray(utf8Of(key), copy) : mediasdk::kSDKRangeError;
    copy->release();
    throwIfFailed(core, code);
}

ScriptObject* AdvertisingMetadata_keys(ZvmCore* core, ScriptObject* self) {
    MetadataInterface* store = StoreOf(self);
    mediasdk::KSDKStringListSnapshot* keys = nullptr;
    int32_t code = store->keySet(&keys);
    if (code != mediasdk::kSDKSuccess && code != mediasdk::kSDKDataNotAvailable) {
        if (keys != nullptr) keys->release();
        throwNoSdkObjectWithCode(core, self, code);
    }
    Toplevel* top = glue(self)->toplevel();
    ArrayObject* result = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    if (keys != nullptr) {
        for (uint32_t i = 0; i < keys->count(); ++i) {
            const mediasdk::kernel::UTF8String& name = (*keys)[i];
            result->set(i, core->newStringUTF8(name.c_str(), static_cast<int32_t>(name.length()), true)->toAtom());
        }
        keys->release();
    }
    return asScript(result);
}

int32_t AdvertisingMetadata_getAdBreakAsWatched(ZvmCore*, ScriptObject* self) {
    AdvertisingMetadata* settings = SettingsOf(self);
    return settings != nullptr ? settings->adBreakAsWatched : 0;
}

void AdvertisingMetadata_setAdBreakAsWatched(ZvmCore*, ScriptObject* self, int32_t value) {
    if (AdvertisingMetadata* settings = SettingsOf(self)) settings->adBreakAsWatched = value;
}

bool AdvertisingMetadata_getHasLivePreroll(ZvmCore*, ScriptObject* self) {
    AdvertisingMetadata* settings = SettingsOf(self);
    return settings != nullptr && settings->livePreroll;
}

void AdvertisingMetadata_setLivePreroll(ZvmCore*, ScriptObject* self, bool value) {
    if (AdvertisingMetadata* settings = SettingsOf(self)) settings->livePreroll = value;
}

bool AdvertisingMetadata_getHasPreroll(ZvmCore*, ScriptObject* self) {
    AdvertisingMetadata* settings = SettingsOf(self);
    return settings != nullptr && settings->preroll;
}

void AdvertisingMetadata_setPreroll(ZvmCore*, ScriptObject* self, bool value) {
    if (AdvertisingMetadata* settings = SettingsOf(self)) settings->preroll = value;
}

bool AdvertisingMetadata_getHasDelayAdLoading(ZvmCore*, ScriptObject* self) {
    AdvertisingMetadata* settings = SettingsOf(self);
    return settings != nullptr && settings->delayAdLoading;
}

void AdvertisingMetadata_setDelayAdLoading(ZvmCore*, ScriptObject* self, bool value) {
    if (AdvertisingMetadata* settings = SettingsOf(self)) settings->delayAdLoading = value;
}

}  // namespace zvmglue

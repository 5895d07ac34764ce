// MediaPlayerItemConfig: how an item is to be loaded (ad and subscribed tags, ad signalling, ad
// settings, network configuration, custom ranges, hardware decoding, billing). The configuration
// is shared with the items and loaders that use it, so a change made here reaches them.
#include <cstdint>

#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/UsageMetrics.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/MediaPlayerGlue.h"
#include "zvmglue/mediasdk/ResolverGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::KSDKStringVector;
using mediasdk::MediaPlayerItemConfig;

namespace {

MediaPlayerItemConfig* ConfigOf(ScriptObject* self) {
    return static_cast<MediaPlayerItemConfig*>(glue(self)->require());
}

// The stored object lets go of the old value and holds the new one (null allowed).
template <class T>
void Replace(T*& slot, T* value) {
    if (value != nullptr) value->addRef();
    T* old = slot;
    slot = value;
    if (old != nullptr) old->release();
}

mediasdk::AdvertisingMetadata* AdSettingsOf(ScriptObject* argument) {
    auto* metadata = static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(argument));
    return metadata != nullptr ? dynamic_cast<mediasdk::AdvertisingMetadata*>(metadata) : nullptr;
}

// The script object of a counted object the configuration holds; kinds whose wrapping hands the
// root its information providers do that once a wrapper was made.
template <class T>
ScriptObject* HeldObject(ZvmCore* core, int32_t classId, T* held, bool providers) {
    if (held == nullptr) return nullptr;
    const bool wrapped = held->getUserData() == nullptr;
    ScriptObject* object = toScriptObject(core, classId, held);
    if (wrapped && providers) registerInformationProviders(core);
    return object;
}

}  // namespace

namespace zvmglue::ksdk {

ScriptObject* itemConfigObject(ZvmCore* core, MediaPlayerItemConfig* config) {
    return HeldObject(core, kMediaPlayerItemConfigClassId, config, true);
}

}  // namespace zvmglue::ksdk

namespace zvmglue {

void MediaPlayerItemConfig_ctor(ZvmCore* core, ScriptObject* self, ScriptObject* adTags, ScriptObject* subscribeTags,
                                ScriptObject* advertisingFactory, ScriptObject* networkConfiguration,
                                ScriptObject* advertisingMetadata, ScriptObject* customRangeMetadata,
                                int32_t adSignalingMode) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    KSDKStringVector* ads = stringListOf(core, self, adTags);
    // The first list goes if the second conversion throws.
    KSDKStringVector* subscribed = stringListOf(core, self, subscribeTags, ads);
    mediasdk::ContentFactory* factory = contentFactoryOf(core, advertisingFactory);
    MediaPlayerItemConfig* made = nullptr;
    root->createMediaPlayerItemConfig(
        subscribed, ads, factory, static_cast<mediasdk::NetworkConfiguration*>(sdkObjectOf(networkConfiguration)),
        AdSettingsOf(advertisingMetadata),
        static_cast<mediasdk::CustomRangeMetadata*>(sdkObjectOf(customRangeMetadata)), adSignalingMode, &made);
    ads->release();
    subscribed->release();
    if (factory != nullptr) factory->release();
    if (made == nullptr) return;
    made->networkSessionOwner = MediaPlayerGlue::mediaHost(core);
    // Script-made configurations are not named by their SDK object.
    glue(self)->attachCounted(made, false);
    made->release();
}

ScriptObject* MediaPlayerItemConfig_adTagList(ZvmCore* core, ScriptObject* self) {
    return stringArrayOf(core, self, ConfigOf(self)->adTags);
}

void MediaPlayerItemConfig_storeAdTags(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    MediaPlayerItemConfig* config = ConfigOf(self);
    KSDKStringVector* list = stringListOf(core, self, value);
    Replace(config->adTags, list);
    list->release();
}

ScriptObject* MediaPlayerItemConfig_subscribeTagList(ZvmCore* core, ScriptObject* self) {
    return stringArrayOf(core, self, ConfigOf(self)->subscribeTags);
}

void MediaPlayerItemConfig_storeSubscribeTags(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    MediaPlayerItemConfig* config = ConfigOf(self);
    KSDKStringVector* list = stringListOf(core, self, value);
    Replace(config->subscribeTags, list);
    list->release();
}

// A factory stored here names no script object, so it reads back as a ShimContentFactory over
// what the SDK holds (the same one at every read).
ScriptObject* MediaPlayerItemConfig_getAdvertisingFactory(ZvmCore* core, ScriptObject* self) {
    auto* factory = dynamic_cast<mediasdk::ContentFactory*>(ConfigOf(self)->advertisingFactory);
    return HeldObject(core, kShimContentFactoryClassId, factory, true);
}

void MediaPlayerItemConfig_setAdvertisingFactory(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    MediaPlayerItemConfig* config = ConfigOf(self);
    mediasdk::ContentFactory* factory = contentFactoryOf(core, value);
    mediasdk::KSDKCountedObject* stored = factory;
    Replace(config->advertisingFactory, stored);
    if (factory != nullptr) factory->release();
}

ScriptObject* MediaPlayerItemConfig_getNetworkConfiguration(ZvmCore* core, ScriptObject* self) {
    return HeldObject(core, kNetworkConfigurationClassId, ConfigOf(self)->networkConfiguration, true);
}

void MediaPlayerItemConfig_setNetworkConfiguration(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    MediaPlayerItemConfig* config = ConfigOf(self);
    Replace(config->networkConfiguration, static_cast<mediasdk::NetworkConfiguration*>(sdkObjectOf(value)));
}

ScriptObject* MediaPlayerItemConfig_getAdvertisingMetadata(ZvmCore* core, ScriptObject* self) {
    mediasdk::AdvertisingMetadata* settings = ConfigOf(self)->advertisingMetadata;
    return settings != nullptr ? metadataObject(core, settings) : nullptr;
}

void MediaPlayerItemConfig_setAdvertisingMetadata(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    MediaPlayerItemConfig* config = ConfigOf(self);
    Replace(config->advertisingMetadata, AdSettingsOf(value));
}

ScriptObject* MediaPlayerItemConfig_getCustomRangeMetadata(ZvmCore* core, ScriptObject* self) {
    return HeldObject(core, kCustomRangeMetadataClassId, ConfigOf(self)->customRangeMetadata, true);
}

void MediaPlayerItemConfig_setCustomRangeMetadata(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    MediaPlayerItemConfig* config = ConfigOf(self);
    Replace(config->customRangeMetadata, static_cast<mediasdk::CustomRangeMetadata*>(sdkObjectOf(value)));
}

ScriptObject* MediaPlayerItemConfig_getBillingMetricsConfiguration(ZvmCore* core, ScriptObject* self) {
    return HeldObject(core, kBillingMetricsConfigurationClassId, ConfigOf(self)->billingMetricsConfiguration, true);
}

void MediaPlayerItemConfig_setBillingMetricsConfiguration(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    MediaPlayerItemConfig* config = ConfigOf(self);
    Replace(config->billingMetricsConfiguration,
            static_cast<mediasdk::BillingMetricsConfiguration*>(sdkObjectOf(value)));
}

int32_t MediaPlayerItemConfig_getAdSignalingMode(ZvmCore*, ScriptObject* self) {
    return ConfigOf(self)->adSignalingMode;
}

void MediaPlayerItemConfig_setAdSignalingMode(ZvmCore*, ScriptObject* self, int32_t value) {
    ConfigOf(self)->adSignalingMode = value;
}

bool MediaPlayerItemConfig_getUseHardwareDecoder(ZvmCore*, ScriptObject* self) {
    return ConfigOf(self)->useHardwareDecoder;
}

void MediaPlayerItemConfig_setUseHardwareDecoder(ZvmCore*, ScriptObject* self, bool value) {
    ConfigOf(self)->useHardwareDecoder = value;
}

ScriptObject* KSDK_createMediaPlayerItemConfig(ZvmCore* core, ScriptObject* self, ScriptObject* subscribeTags,
                                               ScriptObject* adTags, ScriptObject* contentFactory,
                                               ScriptObject* networkConfiguration, ScriptObject* advertisingMetadata,
                                               ScriptObject* customRangeMetadata, int32_t adSignalingMode) {
    if (subscribeTags == nullptr || adTags == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    KSDKStringVector* subscribed = stringListOf(core, self, subscribeTags);
    KSDKStringVector* ads = stringListOf(core, self, adTags, subscribed);
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->sdkObject());
    if (root == nullptr) {
        subscribed->release();
        ads->release();
        glue(self)->toplevel()->throwError(kNoSdkObjectError);
    }
    mediasdk::ContentFactory* factory = contentFactoryOf(core, contentFactory);
    MediaPlayerItemConfig* made = nullptr;
    const int32_t code = root->createMediaPlayerItemConfig(
        subscribed, ads, factory, static_cast<mediasdk::NetworkConfiguration*>(sdkObjectOf(networkConfiguration)),
        AdSettingsOf(advertisingMetadata),
        static_cast<mediasdk::CustomRangeMetadata*>(sdkObjectOf(customRangeMetadata)), adSignalingMode, &made);
    subscribed->release();
    ads->release();
    if (factory != nullptr) factory->release();
    // The configuration's ad requests travel on the player's session.
    if (made != nullptr) made->networkSessionOwner = MediaPlayerGlue::mediaHost(core);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? itemConfigObject(core, made) : nullptr;
    if (made != nullptr) made->release();
    throwIfFailed(core, code);
    return result;
}

ScriptObject* KSDK_createDefaultMediaPlayerItemConfig(ZvmCore* core, ScriptObject* self) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    MediaPlayerItemConfig* made = nullptr;
    const int32_t code = root->createDefaultMediaPlayerItemConfig(&made);
    if (made != nullptr) made->networkSessionOwner = MediaPlayerGlue::mediaHost(core);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? itemConfigObject(core, made) : nullptr;
    if (made != nullptr) made->release();
    throwIfFailed(core, code);
    return result;
}

}  // namespace zvmglue

// ZandrelSettings: the ad-server settings an item configuration carries as its advertising
// metadata. The natives act on the settings face of the SDK object; a receiver without one reads
// empty values and ignores writes (only a detached receiver is an error).
#include <cstdint>

#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/sdk/KSDK.h"
#include "vm/core/String.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::MetadataInterface;
using mediasdk::ZandrelSettings;

namespace {

ZandrelSettings* SettingsOf(ScriptObject* self) {
    auto* object = static_cast<MetadataInterface*>(glue(self)->require());
    void* face = nullptr;
    if (object->queryInterface(mediasdk::kIdZandrelSettings, &face) != mediasdk::kSDKSuccess || face == nullptr)
        return nullptr;
    return dynamic_cast<ZandrelSettings*>(static_cast<mediasdk::KSDKObject*>(face));
}

String* Text(ZvmCore* core, ScriptObject* self, mediasdk::kernel::UTF8String ZandrelSettings::*field) {
    ZandrelSettings* settings = SettingsOf(self);
    return settings != nullptr ? scriptStringOf(core, settings->*field) : nullptr;
}

void SetText(ScriptObject* self, mediasdk::kernel::UTF8String ZandrelSettings::*field, String* value) {
    if (ZandrelSettings* settings = SettingsOf(self)) settings->*field = utf8Of(value);
}

bool Flag(ScriptObject* self, bool ZandrelSettings::*field) {
    ZandrelSettings* settings = SettingsOf(self);
    return settings != nullptr && settings->*field;
}

void SetFlag(ScriptObject* self, bool ZandrelSettings::*field, bool value) {
    if (ZandrelSettings* settings = SettingsOf(self)) settings->*field = value;
}

}  // namespace

namespace zvmglue {

void ZandrelSettings_ctor(ZvmCore* core, ScriptObject* self) {
    registerInformationProviders(core);
    KSDKGlueObject* object = glue(self);
    mediasdk::KSDK* root = nullptr;
    mediasdk::AdvertisingMetadata* settings = nullptr;
    if (mediasdk::KSDK::getInstance(&root) == mediasdk::kSDKSuccess && root != nullptr)
        root->createZandrelSettings(&settings);
    // Without settings (no signalling library) the object stays detached rather than posing
    // over the plain advertising metadata the base constructor made.
    if (settings == nullptr) {
        object->attachCountedOnly(nullptr, nullptr);
        return;
    }
    // Replaces the advertising metadata the base constructor made; script-made settings are not
    // named by their SDK object.
    object->attachCountedOnly(static_cast<MetadataInterface*>(settings), settings);
    settings->release();
}

#define ZANDREL_TEXT(Name, field)                                                                                      \
    String* ZandrelSettings_get##Name(ZvmCore* core, ScriptObject* self) {                                             \
        return Text(core, self, &ZandrelSettings::field);                                                              \
    }                                                                                                                  \
    void ZandrelSettings_set##Name(ZvmCore*, ScriptObject* self, String* value) {                                      \
        SetText(self, &ZandrelSettings::field, value);                                                                 \
    }
ZANDREL_TEXT(ZoneId, zoneId)
ZANDREL_TEXT(MediaId, mediaId)
ZANDREL_TEXT(DefaultMediaId, defaultMediaId)
ZANDREL_TEXT(Domain, domain)
ZANDREL_TEXT(AdRequestDomain, adRequestDomain)
ZANDREL_TEXT(UserAgent, userAgent)
ZANDREL_TEXT(CreativeRepackagingFormat, creativeRepackagingFormat)
ZANDREL_TEXT(CreativeRepackagingDomain, creativeRepackagingDomain)
#undef ZANDREL_TEXT

#define ZANDREL_FLAG(Name, field)                                                                                      \
    bool ZandrelSettings_get##Name(ZvmCore*, ScriptObject* self) { return Flag(self, &ZandrelSettings::field); }       \
    void ZandrelSettings_set##Name(ZvmCore*, ScriptObject* self, bool value) {                                         \
        SetFlag(self, &ZandrelSettings::field, value);                                                                 \
    }
ZANDREL_FLAG(CreativeRepackagingEnabled, creativeRepackagingEnabled)
ZANDREL_FLAG(ShowStaticBanners, showStaticBanners)
ZANDREL_FLAG(FallbackOnInvalidCreative, fallbackOnInvalidCreative)
#undef ZANDREL_FLAG

bool ZandrelSettings_getVpaidAdWithLive(ZvmCore*, ScriptObject* self) {
    ZandrelSettings* settings = SettingsOf(self);
    return settings != nullptr && settings->vpaidAdWithLive();
}

void ZandrelSettings_enableVPAIDAdsOnLive(ZvmCore*, ScriptObject* self, bool value) {
    if (ZandrelSettings* settings = SettingsOf(self)) settings->enableVPAIDAdsOnLive(value);
}

ScriptObject* ZandrelSettings_getTargetingInfo(ZvmCore* core, ScriptObject* self) {
    ZandrelSettings* settings = SettingsOf(self);
    return settings != nullptr ? metadataObject(core, settings->targetingInfo()) : nullptr;
}

void ZandrelSettings_setTargetingInfo(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    if (ZandrelSettings* settings = SettingsOf(self))
        settings->setTargetingInfo(static_cast<MetadataInterface*>(sdkObjectOf(value)));
}

ScriptObject* ZandrelSettings_getCustomParameters(ZvmCore* core, ScriptObject* self) {
    ZandrelSettings* settings = SettingsOf(self);
    return settings != nullptr ? metadataObject(core, settings->customParameters()) : nullptr;
}

void ZandrelSettings_setCustomParameters(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    if (ZandrelSettings* settings = SettingsOf(self))
        settings->setCustomParameters(static_cast<MetadataInterface*>(sdkObjectOf(value)));
}

ScriptObject* ZandrelSettings_mimeTypeList(ZvmCore* core, ScriptObject* self) {
    ZandrelSettings* settings = SettingsOf(self);
    return stringArrayOf(core, self, settings != nullptr ? settings->validMimeTypes() : nullptr);
}

void ZandrelSettings_storeMimeTypes(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    glue(self)->require();
    auto* list = stringListOf(core, self, value);
    if (ZandrelSettings* settings = SettingsOf(self)) settings->setValidMimeTypes(list);
    list->release();
}

ScriptObject* KSDK_createZandrelSettings(ZvmCore* core, ScriptObject* self) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::AdvertisingMetadata* settings = nullptr;
    const int32_t code = root->createZandrelSettings(&settings);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? metadataObject(core, settings) : nullptr;
    if (settings != nullptr) settings->release();
    throwIfFailed(core, code);
    return result;
}

}  // namespace zvmglue

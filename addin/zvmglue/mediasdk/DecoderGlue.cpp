// TagDecoder, Track and Version.
#include "mediasdk/adsignal/TagDecoder.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/UsageMetrics.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;

namespace {

// The version numbers of "2,6,0,1442" and of the script API.
constexpr uint32_t kMajor = 2;
constexpr uint32_t kMinor = 6;
constexpr uint32_t kRevision = 0;
constexpr uint32_t kRevisionMinor = 1442;
constexpr uint32_t kApiVersion = 2;

mediasdk::Track* TrackOf(ScriptObject* self) { return static_cast<mediasdk::Track*>(glue(self)->require()); }

}  // namespace

namespace zvmglue {

void TagDecoder_ctor(ZvmCore* core, ScriptObject* self, int32_t type) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    mediasdk::KSDKFullObject* decoder = nullptr;
    // A type without a decoder leaves the object detached (2004 from process).
    root->createTagDecoder(type, &decoder);
    if (decoder == nullptr) return;
    glue(self)->attachCounted(decoder, false);
    decoder->release();
}

ScriptObject* TagDecoder_process(ZvmCore* core, ScriptObject* self, String* tag) {
    auto* object = static_cast<mediasdk::KSDKFullObject*>(glue(self)->require());
    auto* decoder = dynamic_cast<mediasdk::TagDecoder*>(object);
    if (decoder == nullptr) glue(self)->require();
    // The decoder makes the dictionary it fills.
    mediasdk::Metadata* metadata = nullptr;
    int32_t code = decoder != nullptr ? decoder->process(utf8Of(tag), &metadata) : int32_t(mediasdk::kSDKIllegalState);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? metadataObject(core, metadata) : nullptr;
    if (metadata != nullptr) metadata->release();
    throwIfFailed(core, code);
    return result;
}

void Track_ctor(ZvmCore*, ScriptObject* self, String* name, String* language, bool isDefault, bool isAutoSelect) {
    auto* track = new mediasdk::Track();
    track->name = utf8Of(name);
    track->language = utf8Of(language);
    track->isDefault = isDefault;
    track->isAutoSelect = isAutoSelect;
    ownRecord(glue(self), track);
}

String* Track_getName(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, TrackOf(self)->name); }
String* Track_getLanguage(ZvmCore* core, ScriptObject* self) { return scriptStringOf(core, TrackOf(self)->language); }
bool Track_getIsDefault(ZvmCore*, ScriptObject* self) { return TrackOf(self)->isDefault; }
bool Track_getIsAutoSelect(ZvmCore*, ScriptObject* self) { return TrackOf(self)->isAutoSelect; }

String* Version_getVersion(ZvmCore* core, ScriptObject*) { return scriptStringOf(core, mediasdk::sdkVersionText()); }
String* Version_getDescription(ZvmCore* core, ScriptObject*) {
    return scriptStringOf(core, mediasdk::sdkVersionDescription());
}
uint32_t Version_getMajor(ZvmCore*, ScriptObject*) { return kMajor; }
uint32_t Version_getMinor(ZvmCore*, ScriptObject*) { return kMinor; }
uint32_t Version_getRevision(ZvmCore*, ScriptObject*) { return kRevision; }
uint32_t Version_getRevisionMinor(ZvmCore*, ScriptObject*) { return kRevisionMinor; }
uint32_t Version_getApiVersion(ZvmCore*, ScriptObject*) { return kApiVersion; }

}  // namespace zvmglue

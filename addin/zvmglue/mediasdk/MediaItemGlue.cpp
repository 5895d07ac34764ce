// MediaResource (a value record) and MediaPlayerItem, as far as the item loader hands them out.
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;

namespace zvmglue::ksdk {

mediasdk::kernel::UTF8String utf8Of(String* text) {
    if (text == nullptr) return mediasdk::kernel::UTF8String();
    StringUtf8Buffer buffer(text);
    return mediasdk::kernel::UTF8String(uint64_t(buffer.length()), buffer.c_str());
}

String* scriptStringOf(ZvmCore* core, const mediasdk::kernel::UTF8String& text) {
    return core->newStringUTF8(text.c_str(), static_cast<int32_t>(text.length()));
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
    glue(self)->attachValue(record, [](void* r) { delete static_cast<mediasdk::MediaResource*>(r); });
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

}  // namespace zvmglue

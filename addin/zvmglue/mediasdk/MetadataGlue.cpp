// Metadata: the SDK's dictionary of strings and nested dictionaries.
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/Metadata.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::MetadataInterface;
using mediasdk::kernel::UTF8String;

namespace {

MetadataInterface* DictionaryOf(ScriptObject* self) { return static_cast<MetadataInterface*>(glue(self)->require()); }

constexpr uint32_t kMaxBufferBytes = 131072;

void RequireKey(ScriptObject* self, String* key) {
    if (key == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
}

}  // namespace

namespace zvmglue {

void Metadata_ctor(ZvmCore* core, ScriptObject* self) {
    ksdk::registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    mediasdk::Metadata* dictionary = nullptr;
    // A refused dictionary leaves the object detached (2004 from then on).
    root->createMetadata(&dictionary);
    if (dictionary == nullptr) return;
    glue(self)->attachCounted(dictionary, true);
    dictionary->release();
}

bool Metadata_containsKey(ZvmCore*, ScriptObject* self, String* key) {
    RequireKey(self, key);
    MetadataInterface* dictionary = DictionaryOf(self);
    return dictionary->containsKey(utf8Of(key));
}

bool Metadata_getIsEmpty(ZvmCore*, ScriptObject* self) { return DictionaryOf(self)->isEmpty(); }

String* Metadata_getValue(ZvmCore* core, ScriptObject* self, String* key) {
    MetadataInterface* dictionary = DictionaryOf(self);
    UTF8String value = dictionary->getValue(utf8Of(key));
    return scriptStringOf(core, value);
}

void Metadata_setValue(ZvmCore* core, ScriptObject* self, String* key, String* value) {
    MetadataInterface* dictionary = DictionaryOf(self);
    int32_t code = dictionary->setValue(utf8Of(key), utf8Of(value));
    throwIfFailed(core, code);
}

ScriptObject* Metadata_clone(ZvmCore* core, ScriptObject* self) {
    MetadataInterface* dictionary = DictionaryOf(self);
    MetadataInterface* copy = nullptr;
    int32_t code = dictionary->clone(&copy);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? metadataObject(core, copy) : nullptr;
    if (copy != nullptr) copy->release();
    throwIfFailed(core, code);
    return result;
}

ScriptObject* Metadata_getMetadata(ZvmCore* core, ScriptObject* self, String* key) {
    MetadataInterface* dictionary = DictionaryOf(self);
    MetadataInterface* nested = nullptr;
    int32_t code = dictionary->getMetadata(utf8Of(key), &nested);
    ScriptObject* result = code == mediasdk::kSDKSuccess ? metadataObject(core, nested) : nullptr;
    if (nested != nullptr) nested->release();
    throwIfFailed(core, code);
    return result;
}

void Metadata_setMetadata(ZvmCore* core, ScriptObject* self, String* key, ScriptObject* value) {
    RequireKey(self, key);
    if (value == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    MetadataInterface* dictionary = DictionaryOf(self);
    int32_t code = dictionary->setMetadata(utf8Of(key), static_cast<MetadataInterface*>(sdkObjectOf(value)));
    // The nested object keeps its identity while its container lives.
    if (code == mediasdk::kSDKSuccess) glue(self)->keepUnder(key, reinterpret_cast<ZvmObject*>(value)->toAtom());
    throwIfFailed(core, code);
}

// An SDK-backed value goes to the dictionary's object table (true); any other object is the
// script half's to keep (false). A value that is no object, or a null key, is 2004.
bool Metadata_storeSdkObject(ZvmCore* core, ScriptObject* self, String* key, ThunkAtom value) {
    if (atomKind(value) != kObjectType || atomPtr(value) == nullptr)
        glue(self)->toplevel()->throwError(kNoSdkObjectError);
    mediasdk::KSDKCountedObject* stored = storableObject(core, value);
    RequireKey(self, key);
    if (stored == nullptr) return false;
    throwIfFailed(core, DictionaryOf(self)->setObject(utf8Of(key), stored));
    return true;
}

// The script object of what the dictionary's object table holds under the key, or null.
ThunkAtom Metadata_sdkObject(ZvmCore* core, ScriptObject* self, String* key) {
    RequireKey(self, key);
    MetadataInterface* dictionary = DictionaryOf(self);
    mediasdk::KSDKCountedObject* stored = nullptr;
    int32_t code = dictionary->getObject(utf8Of(key), &stored);
    ScriptObject* object = code == mediasdk::kSDKSuccess && stored != nullptr ? storedObject(core, stored) : nullptr;
    if (stored != nullptr) stored->release();
    throwIfFailed(core, code);
    return object != nullptr ? reinterpret_cast<ZvmObject*>(object)->toAtom() : kNullAtom;
}

// Byte buffers and the key list read the dictionary alone, as the advertising settings' do.
ScriptObject* Metadata_getByteArray(ZvmCore* core, ScriptObject* self, String* key) {
    return AdvertisingMetadata_getByteArray(core, self, key);
}

ScriptObject* Metadata_keyList(ZvmCore* core, ScriptObject* self) { return AdvertisingMetadata_keys(core, self); }

void Metadata_setByteArray(ZvmCore* core, ScriptObject* self, String* key, ScriptObject* value) {
    if (value == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    MetadataInterface* dictionary = DictionaryOf(self);
    // The SDK's buffer holds less than 131,072 bytes: a longer array is refused, not stored empty.
    ByteArrayData& data = reinterpret_cast<ByteArrayObject*>(value)->data();
    if (data.length() >= kMaxBufferBytes) throwKSDKError(core, mediasdk::kSDKRangeError);
    auto* copy = new mediasdk::KSDKByteArray();
    copy->addRef();
    bool whole = true;
    for (uint32_t i = 0; i < data.length() && whole; ++i) whole = copy->append(data.bytes()[i]);
    int32_t code = whole ? dictionary->setByteArray(utf8Of(key), copy) : mediasdk::kSDKRangeError;
    copy->release();
    throwIfFailed(core, code);
}

}  // namespace zvmglue

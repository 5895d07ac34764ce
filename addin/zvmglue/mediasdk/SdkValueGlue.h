#pragma once
// The SDK's value records and the objects that stand for SDK objects by their kind: the shared
// makers of the event classes, the timeline values and the metadata that hold them.

#include <cstdint>

#include "zvmglue/mediasdk/KSDKGlueObject.h"

class ScriptObject;
class ZvmCore;
namespace mediasdk {
class KSDKObject;
class MetadataInterface;
class Notification;
class Profile;
struct TimeRange;
}  // namespace mediasdk

namespace zvmglue::ksdk {

// The object owns the record and frees it with itself.
template <class T>
void ownRecord(KSDKGlueObject* object, T* record) {
    object->attachValue(record, [](void* owned) { delete static_cast<T*>(owned); });
}

// A new object of the class owning a copy of the record.
template <class T>
ScriptObject* newValueObject(ZvmCore* core, int32_t classId, const T& record) {
    KSDKGlueObject* object = newGlueInstance(core, classId);
    ownRecord(object, new T(record));
    return asScript(object);
}

// Hands the SDK root a new device-information provider over the runtime's capabilities.
void registerInformationProviders(ZvmCore* core);

// The script object of an SDK ad, ad break or cue: the one it names, else a new wrapper that
// becomes its user data and hands the root new information providers, as a constructed one does.
template <class T>
ScriptObject* toScriptObjectWithProviders(ZvmCore* core, int32_t classId, T* object) {
    if (object == nullptr) return nullptr;
    auto* userData = static_cast<mediasdk::KSDKUserDataObject*>(object);
    if (void* existing = userData->getUserData()) return asScript(static_cast<ZvmObject*>(existing));
    ScriptObject* made = asScript(wrapCounted(core, classId, object));
    registerInformationProviders(core);
    return made;
}

// The script object of what a root factory made; the factory's reference goes before a failure
// is thrown, and the SDK is handed the device information once an object was made.
template <class T>
ScriptObject* madeObject(ZvmCore* core, int32_t code, T* made, int32_t classId) {
    ScriptObject* result = code == 0 ? toScriptObject(core, classId, made) : nullptr;
    if (made != nullptr) made->release();
    throwIfFailed(core, code);
    if (result != nullptr) registerInformationProviders(core);
    return result;
}

// The profile record of a Profile made without one: no profile (-1 throughout), no flags.
mediasdk::Profile defaultProfile();
ScriptObject* newProfileObject(ZvmCore* core, const mediasdk::Profile& profile);
ScriptObject* newTimeRangeObject(ZvmCore* core, const mediasdk::TimeRange& range);
// A metadata object's script object: the one it names, else a new one by its kind (plain or
// advertising metadata, ad-server settings); null for null and other kinds.
ScriptObject* metadataObject(ZvmCore* core, mediasdk::MetadataInterface* metadata);
constexpr int32_t kIdDeviceInformation = 14;
// The script object of a device-information object (null for another object).
ScriptObject* deviceInformationObject(ZvmCore* core, mediasdk::KSDKObject* object);
// The SDK object of a script value that the stores keep by their SDK object (null for any other
// value, or one that holds none); the result is borrowed.
mediasdk::KSDKCountedObject* storableObject(ZvmCore* core, Atom value);
// A stored SDK object's script object: the one it names, else a new one of the class its kind
// selects; null for other kinds.
ScriptObject* storedObject(ZvmCore* core, mediasdk::KSDKCountedObject* stored);
// The script object a notification names, else a new Notification over it; null for null.
ScriptObject* notificationObject(ZvmCore* core, mediasdk::Notification* notification);
// The script object of the device information an operation answered with its reference (null
// for none or another kind), which is released; a failure code is thrown after that.
ScriptObject* takeDeviceInformation(ZvmCore* core, int32_t code, mediasdk::KSDKCountedObject* stored);

}  // namespace zvmglue::ksdk

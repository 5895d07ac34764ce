#pragma once
// The script object of a media SDK class and the conventions its natives share: the receiver
// check (Error 2004 for an object without SDK object), SDK result codes as KSDKError, and the
// wrapping of SDK objects, whose user data names their script object.

#include <cstdint>

#include "mediasdk/sdk/KSDKObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class ScriptObject;
class String;

class KSDKGlueObject : public ZvmObject {
public:
    // counted: one reference, given up by the finalizer; borrowed: points into an object someone
    // else owns; root: the process-wide SDK root, never counted; value: a record this object
    // owns and frees.
    enum class Ownership : uint8_t { kNone, kCounted, kBorrowed, kRoot, kValue };
    using ValueDeleter = void (*)(void*);

    KSDKGlueObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    // The finalizer: the SDK object forgets this wrapper and loses its reference.
    ~KSDKGlueObject() override;

    // The SDK object or Error 2004.
    void* require();
    void* sdkObject() const { return m_sdkObject; }
    // The counted face of an object this wrapper holds a reference to, else null.
    mediasdk::KSDKCountedObject* countedObject() const {
        return m_ownership == Ownership::kCounted ? m_counted : nullptr;
    }
    template <class T>
    T* as() const {
        return static_cast<T*>(m_sdkObject);
    }

    // Takes one reference and becomes the object's user data (what was held before lets go).
    template <class T>
    void attachCounted(T* object, bool setUserData) {
        attach(object, static_cast<mediasdk::KSDKCountedObject*>(object),
               setUserData ? static_cast<mediasdk::KSDKUserDataObject*>(object) : nullptr);
    }
    // A counted object given by its faces; without a user-data face (a resolver's client) this
    // object is not named by it.
    void attachCountedOnly(void* object, mediasdk::KSDKCountedObject* counted,
                           mediasdk::KSDKUserDataObject* userData = nullptr) {
        attach(object, counted, userData);
    }
    void attachRoot(void* root, mediasdk::KSDKUserDataObject* userData);
    // Points into a record the owner holds (an element of its list); the owner keeps one
    // reference so the record outlives every read through this object.
    void attachBorrowed(void* record, mediasdk::KSDKCountedObject* owner);
    // Owns a value record (freed by the deleter with this object).
    void attachValue(void* record, ValueDeleter deleter);
    // Keeps another script object alive as long as this one (a player its dispatcher).
    void keep(ZvmObject* other) { m_kept = other; }
    // Keeps a script value under a key for as long as this object (a dictionary's nested ones).
    void keepUnder(String* key, Atom value);
    // Appends a script value to the list kept under the key (made on first use, never trimmed).
    void keepAppended(String* key, Atom value);
    // What is kept under the key; undefined for nothing.
    Atom keptUnder(String* key);

private:
    void attach(void* object, mediasdk::KSDKCountedObject* counted, mediasdk::KSDKUserDataObject* userData);
    void detach();

    void* m_sdkObject = nullptr;
    mediasdk::KSDKCountedObject* m_counted = nullptr;
    mediasdk::KSDKUserDataObject* m_userData = nullptr;
    Ownership m_ownership = Ownership::kNone;
    ValueDeleter m_deleter = nullptr;
#define KSDK_GLUE_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_kept) F(zvm::RCMember<ZvmObject>, m_keptByKey)
    ZVM_GC_FIELDS(ZvmObject, KSDK_GLUE_OBJECT_FIELDS)
};

class KSDKGlueClass : public ClassClosure {
public:
    explicit KSDKGlueClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

namespace zvmglue::ksdk {

constexpr int32_t kNoSdkObjectError = 2004;

// 0 and 7 return; any other code is thrown as a new KSDKError carrying it.
void throwIfFailed(ZvmCore* core, int32_t code);
[[noreturn]] void throwKSDKError(ZvmCore* core, int32_t code);
// Error 2004 whose text names an SDK code: what the list-returning natives throw for a failure.
[[noreturn]] void throwNoSdkObjectWithCode(ZvmCore* core, ScriptObject* self, int32_t code);
KSDKGlueObject* glue(ScriptObject* self);
// The SDK object of a script argument of an SDK class (null for null or a detached object).
void* sdkObjectOf(ScriptObject* argument);

// A new wrapper of the class over a counted object, without running the script constructor;
// it takes its own reference and becomes the object's user data.
template <class T>
KSDKGlueObject* wrapCounted(ZvmCore* core, int32_t classId, T* object);
// The script object of a counted SDK object an operation handed out: the one in its user data,
// else a new wrapper of the class. Null for null. The caller keeps the reference it was handed.
template <class T>
ScriptObject* toScriptObject(ZvmCore* core, int32_t classId, T* object);

// A new wrapper of the class over a record inside the owner (which gets a reference).
KSDKGlueObject* wrapBorrowed(ZvmCore* core, int32_t classId, void* record, mediasdk::KSDKCountedObject* owner);

// Non-template parts.
ClassClosure* playerClass(ZvmCore* core, int32_t classId);
KSDKGlueObject* newGlueInstance(ZvmCore* core, int32_t classId);
ScriptObject* asScript(ZvmObject* object);

template <class T>
KSDKGlueObject* wrapCounted(ZvmCore* core, int32_t classId, T* object) {
    KSDKGlueObject* wrapper = newGlueInstance(core, classId);
    wrapper->attachCounted(object, true);
    return wrapper;
}

template <class T>
ScriptObject* toScriptObject(ZvmCore* core, int32_t classId, T* object) {
    if (object == nullptr) return nullptr;
    auto* userData = static_cast<mediasdk::KSDKUserDataObject*>(object);
    if (void* existing = userData->getUserData()) return asScript(static_cast<ZvmObject*>(existing));
    return asScript(wrapCounted(core, classId, object));
}

}  // namespace zvmglue::ksdk

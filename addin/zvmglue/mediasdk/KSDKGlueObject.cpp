// The shared conventions of the media SDK's natives: wrappers, their finalizer and the errors.
#include "zvmglue/mediasdk/KSDKGlueObject.h"

#include <cstdio>

#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/MediaPlayerGlue.h"
#include "zvmglueNatives.h"

KSDKGlueObject::~KSDKGlueObject() { detach(); }

void* KSDKGlueObject::require() {
    if (m_sdkObject == nullptr) toplevel()->throwError(zvmglue::ksdk::kNoSdkObjectError);
    return m_sdkObject;
}

void KSDKGlueObject::attach(void* object, mediasdk::KSDKCountedObject* counted,
                            mediasdk::KSDKUserDataObject* userData) {
    if (counted != nullptr) counted->addRef();
    detach();
    m_sdkObject = object;
    m_counted = counted;
    m_userData = userData;
    m_ownership = object == nullptr ? Ownership::kNone : Ownership::kCounted;
    if (userData != nullptr) userData->setUserData(static_cast<ZvmObject*>(this));
}

void KSDKGlueObject::attachRoot(void* root, mediasdk::KSDKUserDataObject* userData) {
    detach();
    m_sdkObject = root;
    m_userData = userData;
    m_ownership = Ownership::kRoot;
    userData->setUserData(static_cast<ZvmObject*>(this));
}

void KSDKGlueObject::attachBorrowed(void* record, mediasdk::KSDKCountedObject* owner) {
    if (owner != nullptr) owner->addRef();
    detach();
    m_sdkObject = record;
    m_counted = owner;
    m_ownership = record == nullptr ? Ownership::kNone : Ownership::kBorrowed;
    if (record == nullptr && owner != nullptr) {
        m_counted = nullptr;
        owner->release();
    }
}

void KSDKGlueObject::keepUnder(String* key, Atom value) {
    Toplevel* top = toplevel();
    if (m_keptByKey == nullptr) m_keptByKey = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    top->setPublicProperty(m_keptByKey->toAtom(), key, value);
}

Atom KSDKGlueObject::keptUnder(String* key) {
    if (m_keptByKey == nullptr) return kUndefinedAtom;
    return toplevel()->getPublicProperty(m_keptByKey->toAtom(), key);
}

void KSDKGlueObject::keepAppended(String* key, Atom value) {
    Toplevel* top = toplevel();
    ClassClosure* arrays = top->getBuiltinClass(Toplevel::kArrayClassIndex);
    if (m_keptByKey == nullptr) m_keptByKey = ArrayClass::newArray(arrays, 0);
    Atom list = keptUnder(key);
    if (!arrays->isInstance(list)) {
        list = ArrayClass::newArray(arrays, 0)->toAtom();
        top->setPublicProperty(m_keptByKey->toAtom(), key, list);
    }
    auto* array = static_cast<ArrayObject*>(static_cast<ZvmObject*>(atomPtr(list)));
    array->set(array->getLength(), value);
}

void KSDKGlueObject::attachValue(void* record, ValueDeleter deleter) {
    detach();
    m_sdkObject = record;
    m_deleter = deleter;
    m_ownership = Ownership::kValue;
}

void KSDKGlueObject::detach() {
    // Only the wrapper the object names forgets itself: a newer one may have taken its place.
    if (m_userData != nullptr && m_userData->getUserData() == static_cast<ZvmObject*>(this))
        m_userData->setUserData(nullptr);
    const bool holdsReference = m_ownership == Ownership::kCounted || m_ownership == Ownership::kBorrowed;
    mediasdk::KSDKCountedObject* counted = holdsReference ? m_counted : nullptr;
    ValueDeleter deleter = m_ownership == Ownership::kValue ? m_deleter : nullptr;
    void* record = m_sdkObject;
    m_sdkObject = nullptr;
    m_deleter = nullptr;
    m_counted = nullptr;
    m_userData = nullptr;
    m_ownership = Ownership::kNone;
    if (counted != nullptr) counted->release();
    if (deleter != nullptr) deleter(record);
}

KSDKGlueClass::KSDKGlueClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* KSDKGlueClass::create(VTable* cvtable) { return createNative<KSDKGlueClass>(cvtable); }

ZvmObject* KSDKGlueClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<KSDKGlueObject>(cls); }

namespace zvmglue::ksdk {

void throwKSDKError(ZvmCore* core, int32_t code) {
    ClassClosure* cls = playerClass(core, kKSDKErrorClassId);
    Atom argv[2] = {cls->toAtom(), ZvmCore::intToAtom(code)};
    core->throwAtom(cls->construct(1, argv));
}

void throwNoSdkObjectWithCode(ZvmCore* core, ScriptObject* self, int32_t code) {
    char text[40];
    const int length = std::snprintf(text, sizeof text, "KSDK Error Number %d", code);
    glue(self)->toplevel()->throwErrorArg(kNoSdkObjectError, core->newStringUTF8(text, length));
}

void throwIfFailed(ZvmCore* core, int32_t code) {
    if (code == mediasdk::kSDKSuccess || code == mediasdk::kSDKDataNotAvailable) return;
    throwKSDKError(core, code);
}

KSDKGlueObject* glue(ScriptObject* self) { return static_cast<KSDKGlueObject*>(reinterpret_cast<ZvmObject*>(self)); }

void* sdkObjectOf(ScriptObject* argument) { return argument == nullptr ? nullptr : glue(argument)->sdkObject(); }

ClassClosure* playerClass(ZvmCore* core, int32_t classId) {
    return PlayerCoreOf(core)->GetPlayerClass(static_cast<uint32_t>(classId));
}

KSDKGlueObject* newGlueInstance(ZvmCore* core, int32_t classId) {
    // Direct creation: natives make instances of classes script may not construct.
    ClassClosure* cls = playerClass(core, classId);
    // (A refusing class's own creator would raise 2012.) A media player is its own kind.
    if (classId == zvmglue::kMediaPlayerClassId)
        return static_cast<KSDKGlueObject*>(KSDKMediaPlayerClass::createInstanceProc(cls));
    return static_cast<KSDKGlueObject*>(KSDKGlueClass::createInstanceProc(cls));
}

KSDKGlueObject* wrapBorrowed(ZvmCore* core, int32_t classId, void* record, mediasdk::KSDKCountedObject* owner) {
    KSDKGlueObject* wrapper = newGlueInstance(core, classId);
    wrapper->attachBorrowed(record, owner);
    return wrapper;
}

ScriptObject* asScript(ZvmObject* object) { return reinterpret_cast<ScriptObject*>(object); }

}  // namespace zvmglue::ksdk

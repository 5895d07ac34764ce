// The least event dispatcher's class object and its listener table.
#include "zvmglue/EventDispatcherGlue.h"

#include "zvmglueNatives.h"

EventDispatcherClass::EventDispatcherClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* EventDispatcherClass::create(VTable* cvtable) { return createNative<EventDispatcherClass>(cvtable); }

ZvmObject* EventDispatcherClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<EventDispatcherObject>(cls);
}

namespace zvmglue {

ThunkAtom EventDispatcher_getListeners(ZvmCore*, ScriptObject* self) {
    ZvmObject* listeners = reinterpret_cast<EventDispatcherObject*>(self)->listeners();
    return listeners != nullptr ? listeners->toAtom() : kNullAtom;
}

void EventDispatcher_setListeners(ZvmCore*, ScriptObject* self, ThunkAtom value) {
    auto* object = atomKind(value) == kObjectType ? static_cast<ZvmObject*>(atomPtr(value)) : nullptr;
    reinterpret_cast<EventDispatcherObject*>(self)->setListeners(object);
}

}  // namespace zvmglue

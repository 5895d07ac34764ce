#pragma once
// The least event dispatcher that the network, media and text classes of this folder derive
// from: its listener table lives in the native instance, so that native subclasses lay their own
// fields after it. The display classes' full dispatcher replaces it.

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class EventDispatcherObject : public ZvmObject {
public:
    EventDispatcherObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ZvmObject* listeners() const { return m_listeners; }
    void setListeners(ZvmObject* listeners) { m_listeners = listeners; }

#define EVENT_DISPATCHER_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_listeners)
    ZVM_GC_FIELDS(ZvmObject, EVENT_DISPATCHER_OBJECT_FIELDS)
};

class EventDispatcherClass final : public ClassClosure {
public:
    explicit EventDispatcherClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

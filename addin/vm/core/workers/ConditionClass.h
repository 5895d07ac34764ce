#pragma once
// The script Condition: ConditionScriptObject is a worker's script object for one shared
// condition over a Mutex (the native side, ConditionObject, holds the counted state); it keeps
// this world's Mutex wrapper alive through a traced reference. ConditionClass is its class
// object.

#include "vm/core/ClassClosure.h"
#include "vm/core/workers/ConditionObject.h"

class ConditionScriptObject : public ZvmObject {
public:
    ConditionScriptObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ~ConditionScriptObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    ConditionObject& native() { return m_native; }

    // The constructor's native: Error 1519 when workers are unsupported, ArgumentError 2007 for
    // a null or non-Mutex argument.
    void ctor(Atom mutex);
    // This world's Mutex wrapper, made on first use for a condition from another world.
    Atom get_mutex();
    // True when the limit (ms; -1 none) passed without a notification.
    bool wait(double timeout);
    void notify();
    void notifyAll();

private:
    // Keeps the native side's mutex wrapper reachable once it has one.
    void holdMutexWrapper();

    ConditionObject m_native;
#define CONDITION_SCRIPT_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_mutex)
    CONDITION_SCRIPT_OBJECT_FIELDS(ZVM_GC_DECLARE_FIELD)
};

class ConditionClass : public ClassClosure {
public:
    explicit ConditionClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    bool get_isSupported();
};

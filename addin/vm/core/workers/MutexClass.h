#pragma once
// The script Mutex: MutexScriptObject is a worker's script object for one shared lock (the
// native side, MutexObject, holds the counted state); MutexClass is its class object. The
// natives are the members below, run in the object's world through its toplevel's worker host.
// The collector's finalizer releases the holds the destroying thread still has.

#include "vm/core/ClassClosure.h"
#include "vm/core/workers/MutexObject.h"

class MutexScriptObject : public ZvmObject {
public:
    MutexScriptObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    MutexObject& native() { return m_native; }

    // The constructor's native: a new shared lock (Error 1520 when workers are unsupported).
    void ctor();
    void lock();
    bool tryLock();
    // IllegalOperationError 1514 unless the calling thread holds the lock.
    void unlock();

private:
    MutexObject m_native;
};

class MutexClass : public ClassClosure {
public:
    explicit MutexClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    // A wrapper without a state yet (the constructor or adopt gives it one).
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    // The static getter isSupported.
    bool get_isSupported();
};

#include "vm/core/workers/MutexClass.h"

#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/workers/ToplevelWorkerHost.h"

void MutexScriptObject::ctor() { m_native.ctor(workerHostOf(toplevel()), toAtom()); }
void MutexScriptObject::lock() { m_native.lock(workerHostOf(toplevel())); }
bool MutexScriptObject::tryLock() { return m_native.tryLock(workerHostOf(toplevel())); }
void MutexScriptObject::unlock() { m_native.unlock(workerHostOf(toplevel())); }

MutexClass::MutexClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* MutexClass::create(VTable* cvtable) { return createNative<MutexClass>(cvtable); }

ZvmObject* MutexClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<MutexScriptObject>(cls); }

bool MutexClass::get_isSupported() { return workerHostOf(toplevel()).workersSupported(); }

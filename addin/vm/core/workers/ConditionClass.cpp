#include "vm/core/workers/ConditionClass.h"

#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/workers/ToplevelWorkerHost.h"

ConditionScriptObject::~ConditionScriptObject() { m_mutex = nullptr; }

bool ConditionScriptObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    CONDITION_SCRIPT_OBJECT_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

void ConditionScriptObject::holdMutexWrapper() {
    Atom wrapper = m_native.mutex(workerHostOf(toplevel()));
    if (atomKind(wrapper) == kObjectType && !atomIsNull(wrapper)) m_mutex = static_cast<ZvmObject*>(atomPtr(wrapper));
}

void ConditionScriptObject::ctor(Atom mutex) {
    m_native.ctor(workerHostOf(toplevel()), toAtom(), mutex);
    holdMutexWrapper();
}

Atom ConditionScriptObject::get_mutex() {
    if (m_mutex == nullptr) holdMutexWrapper();
    return m_mutex != nullptr ? m_mutex->toAtom() : kNullAtom;
}

bool ConditionScriptObject::wait(double timeout) { return m_native.wait(workerHostOf(toplevel()), timeout); }
void ConditionScriptObject::notify() { m_native.notify(workerHostOf(toplevel())); }
void ConditionScriptObject::notifyAll() { m_native.notifyAll(workerHostOf(toplevel())); }

ConditionClass::ConditionClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* ConditionClass::create(VTable* cvtable) { return createNative<ConditionClass>(cvtable); }

ZvmObject* ConditionClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ConditionScriptObject>(cls);
}

bool ConditionClass::get_isSupported() { return workerHostOf(toplevel()).workersSupported(); }

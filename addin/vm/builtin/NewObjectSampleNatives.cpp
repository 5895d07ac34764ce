// NewObjectSample's class object, its instances and their two getters.
#include "vm/builtin/NewObjectSampleNatives.h"

#include "vm/memory/GC.h"
#include "vm/memory/GCBlockHeader.h"
#include "zvmbuiltinNatives.h"

NewObjectSampleClass::NewObjectSampleClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* NewObjectSampleClass::create(VTable* cvtable) { return createNative<NewObjectSampleClass>(cvtable); }

ZvmObject* NewObjectSampleClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<NewObjectSampleObject>(cls);
}

void NewObjectSampleObject::SetSampled(ZvmObject* object, double size) {
    m_weak = object != nullptr ? zvm::GC::GetGC(this)->getWeakRef(object) : nullptr;
    m_size = size;
}

Atom NewObjectSampleObject::object() const {
    void* target = m_weak != nullptr ? m_weak->get() : nullptr;
    return target != nullptr ? static_cast<ZvmObject*>(target)->toAtom() : kUndefinedAtom;
}

double NewObjectSampleObject::size() const {
    if (m_size != 0) return m_size;
    void* target = m_weak != nullptr ? m_weak->get() : nullptr;
    return target != nullptr ? static_cast<double>(zvm::GCBlockHeaderBase::of(target)->size) : 0;
}

namespace zvmbuiltin {

ThunkAtom NewObjectSample_getObject(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<NewObjectSampleObject*>(self)->object();
}

double NewObjectSample_getSize(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<NewObjectSampleObject*>(self)->size();
}

}  // namespace zvmbuiltin

#pragma once
// NewObjectSample: one object the sampler saw made. It holds the object weakly, so a sample
// never keeps its object alive. The runtime's sampler makes none.

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GCWeakRef.h"

class NewObjectSampleObject final : public ZvmObject {
public:
    NewObjectSampleObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    // What the sampler records: the object and its size (0: the object's own size is read).
    void SetSampled(ZvmObject* object, double size);
    // The object while it lives, else undefined.
    Atom object() const;
    // The recorded size, else the collector's size of the living object, else 0.
    double size() const;

private:
#define NEW_OBJECT_SAMPLE_FIELDS(F)                                                                                    \
    F(zvm::GCMember<zvm::GCWeakRef>, m_weak)                                                                           \
    F(double, m_size)
    ZVM_GC_FIELDS(ZvmObject, NEW_OBJECT_SAMPLE_FIELDS)
};

class NewObjectSampleClass final : public ClassClosure {
public:
    explicit NewObjectSampleClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

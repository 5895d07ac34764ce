#pragma once
// A class object: a script object whose VTable describes the class side, holding the class's
// prototype and the routine that allocates its instances. The instance VTable starts armed with
// a trampoline that installs the default prototype (Object's) and the real routine on first use.

#include <cstdint>

#include "vm/core/VTable.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GC.h"

class ClassClosure : public ZvmObject {
public:
    explicit ClassClosure(VTable* cvtable);
    ClassClosure(VTable* cvtable, VTable::CreateInstanceProc start);
    ~ClassClosure() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // The class object of a class being defined, for a type without a native class.
    static ClassClosure* createClassClosure(VTable* cvtable);
    static ZvmObject* createInstanceTrampoline(ClassClosure* cls);
    static ZvmObject* createPlainInstance(ClassClosure* cls);
    static ZvmObject* createInstanceFails(ClassClosure* cls);
    // Allocates bytes for an object of the type, at least the C++ size and zeroed.
    static void* allocateFor(zvm::GC* gc, size_t cppSize, const Traits* traits);
    // The creator of a native class object of C++ type C over the class table (a native class
    // record's createClassClosure).
    template <class C>
    static ClassClosure* createNative(VTable* cvtable);
    // A new instance of C++ type O of the class, with the class's prototype as delegate: the body
    // of an instance routine.
    template <class O>
    static O* newNativeInstance(ClassClosure* cls);

    VTable* ivtable() const;
    Traits* itraits() const;
    ZvmObject* prototypePtr() const { return m_prototype; }
    Atom getPrototype() const;
    void setPrototypeAtom(Atom value);
    void setPrototype(ZvmObject* prototype);
    void createPrototypeObject();
    void defineConstructorProperty();
    VTable::CreateInstanceProc instanceProc() const { return m_createInstanceProc; }
    // Script may not construct the class (nor its subclasses, which take their base's routine):
    // its instance routine becomes ArgumentError 2012 naming the class.
    void refuseInstances();

    Atom construct(int32_t argc, Atom* argv) override;
    ZvmObject* constructNoArgs();
    Atom constructWithFactory(VTable::CreateInstanceProc factory, int32_t argc, Atom* argv);
    Atom call(int32_t argc, Atom* argv) override;
    Atom coerce(Atom value);
    bool isInstance(Atom value);
    Atom asType(Atom value);
    String* toString() override;
    ClassClosure* asClassClosure() override { return this; }

protected:
    // The builtin classes record themselves in the toplevel's fast references.
    void armTrampoline();

private:
    void chooseInstanceProc(VTable::CreateInstanceProc start);

#define CLASS_CLOSURE_FIELDS(F)                                                                                        \
    F(zvm::RCMember<ZvmObject>, m_prototype) F(VTable::CreateInstanceProc, m_createInstanceProc)
    CLASS_CLOSURE_FIELDS(ZVM_GC_DECLARE_FIELD)
};

template <class C>
ClassClosure* ClassClosure::createNative(VTable* cvtable) {
    void* memory = allocateFor(zvm::GC::GetGC(cvtable), sizeof(C), cvtable->traits());
    return ::new (memory) C(cvtable);
}

template <class O>
O* ClassClosure::newNativeInstance(ClassClosure* cls) {
    VTable* iv = cls->ivtable();
    void* memory = allocateFor(zvm::GC::GetGC(iv), sizeof(O), iv->traits());
    return ::new (memory) O(iv, cls->prototypePtr());
}

// The class object of Class: cannot be constructed (TypeError 1115).
class ClassClass : public ClassClosure {
public:
    explicit ClassClass(VTable* cvtable);
    Atom construct(int32_t argc, Atom* argv) override;
};

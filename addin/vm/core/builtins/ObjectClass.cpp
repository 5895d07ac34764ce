#include "vm/core/builtins/ObjectClass.h"

#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

ObjectClass::ObjectClass(VTable* cvtable) : ClassClosure(cvtable, &ObjectClass::createInstanceProc) {
    toplevel()->setObjectClass(this);
    // Object's prototype ends every prototype chain.
    createPrototypeObject();
}

ClassClosure* ObjectClass::create(VTable* cvtable) {
    void* memory = allocateFor(cvtable->traits()->core()->gc(), sizeof(ObjectClass), cvtable->traits());
    return ::new (memory) ObjectClass(cvtable);
}

ZvmObject* ObjectClass::createInstance(int32_t capacity) {
    VTable* iv = ivtable();
    void* memory = allocateFor(core()->gc(), sizeof(ZvmObject), iv->traits());
    return ::new (memory) ZvmObject(iv, prototypePtr(), capacity);
}

ZvmObject* ObjectClass::createInstanceProc(ClassClosure* cls) {
    VTable* iv = cls->ivtable();
    void* memory = allocateFor(cls->core()->gc(), sizeof(ZvmObject), iv->traits());
    return ::new (memory) ZvmObject(iv, cls->prototypePtr());
}

Atom ObjectClass::construct(int32_t argc, Atom* argv) {
    // An object argument is its own Object; anything else gives a new plain one.
    if (argc >= 1 && atomKind(argv[1]) == kObjectType && !atomIsNull(argv[1])) return argv[1];
    return createInstance()->toAtom();
}

Atom ObjectClass::call(int32_t argc, Atom* argv) { return construct(argc, argv); }

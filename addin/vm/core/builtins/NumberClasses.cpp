#include "vm/core/builtins/NumberClasses.h"

#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {
template <class C>
ClassClosure* make(VTable* cvtable) {
    void* memory = ClassClosure::allocateFor(cvtable->traits()->core()->gc(), sizeof(C), cvtable->traits());
    return ::new (memory) C(cvtable);
}
}  // namespace

NumberClass::NumberClass(VTable* cvtable) : ClassClosure(cvtable) {
    toplevel()->setNumberClass(this);
    createPrototypeObject();
}
ClassClosure* NumberClass::create(VTable* cvtable) { return make<NumberClass>(cvtable); }
Atom NumberClass::construct(int32_t argc, Atom* argv) {
    return argc == 0 ? ZvmCore::intToAtom(0) : core()->numberAtom(argv[1]);
}

IntClass::IntClass(VTable* cvtable) : ClassClosure(cvtable) {
    toplevel()->setIntClass(this);
    createPrototypeObject();
}
ClassClosure* IntClass::create(VTable* cvtable) { return make<IntClass>(cvtable); }
Atom IntClass::construct(int32_t argc, Atom* argv) {
    return ZvmCore::intToAtom(argc == 0 ? 0 : core()->integer(argv[1]));
}

UIntClass::UIntClass(VTable* cvtable) : ClassClosure(cvtable) {
    toplevel()->setUintClass(this);
    createPrototypeObject();
}
ClassClosure* UIntClass::create(VTable* cvtable) { return make<UIntClass>(cvtable); }
Atom UIntClass::construct(int32_t argc, Atom* argv) {
    return ZvmCore::uintToAtom(argc == 0 ? 0u : static_cast<uint32_t>(core()->integer(argv[1])));
}

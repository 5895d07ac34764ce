#include "vm/core/builtins/NumberClasses.h"

#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

NumberClass::NumberClass(VTable* cvtable) : NumericClass(cvtable) {
    toplevel()->setNumberClass(this);
    createPrototypeObject();
}
ClassClosure* NumberClass::create(VTable* cvtable) { return createNative<NumberClass>(cvtable); }
Atom NumberClass::construct(int32_t argc, Atom* argv) {
    return argc == 0 ? ZvmCore::intToAtom(0) : core()->numberAtom(argv[1]);
}

IntClass::IntClass(VTable* cvtable) : NumericClass(cvtable) {
    toplevel()->setIntClass(this);
    createPrototypeObject();
}
ClassClosure* IntClass::create(VTable* cvtable) { return createNative<IntClass>(cvtable); }
Atom IntClass::construct(int32_t argc, Atom* argv) {
    return ZvmCore::intToAtom(argc == 0 ? 0 : core()->integer(argv[1]));
}

UIntClass::UIntClass(VTable* cvtable) : NumericClass(cvtable) {
    toplevel()->setUintClass(this);
    createPrototypeObject();
}
ClassClosure* UIntClass::create(VTable* cvtable) { return createNative<UIntClass>(cvtable); }
Atom UIntClass::construct(int32_t argc, Atom* argv) {
    return ZvmCore::uintToAtom(argc == 0 ? 0u : static_cast<uint32_t>(core()->integer(argv[1])));
}

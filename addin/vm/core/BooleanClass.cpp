#include "vm/core/BooleanClass.h"

#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

BooleanClass::BooleanClass(VTable* cvtable) : ClassClosure(cvtable) {
    toplevel()->setBooleanClass(this);
    createPrototypeObject();
}

ClassClosure* BooleanClass::create(VTable* cvtable) { return ClassClosure::createNative<BooleanClass>(cvtable); }

Atom BooleanClass::construct(int32_t argc, Atom* argv) {
    return argc == 0 ? kFalseAtom : ZvmCore::booleanAtom(argv[1]);
}

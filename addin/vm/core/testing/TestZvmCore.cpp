#include "vm/core/testing/TestZvmCore.h"

#include "vm/core/Toplevel.h"

void TestZvmCore::interrupt(Toplevel*, uint32_t reason) {
    ++interrupts;
    lastReason = reason;
    if (throwOnInterrupt) throwAtom(intToAtom(static_cast<int32_t>(reason)));
}

void TestZvmCore::stackOverflow(Toplevel*) {
    ++overflows;
    if (throwOnOverflow) throwAtom(intToAtom(-1));
}

Toplevel* TestZvmCore::createToplevel(AbcScope* scope) { return new (gc()) Toplevel(scope); }

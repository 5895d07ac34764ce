// PrintJob's natives.
#include "zvmglue/PrintJobClassGlue.h"

#include "vm/core/Toplevel.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

PrintJobClass::PrintJobClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* PrintJobClass::create(VTable* cvtable) { return createNative<PrintJobClass>(cvtable); }
ZvmObject* PrintJobClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<PrintJobObject>(cls); }

namespace zvmglue {

// Only the primordial player prints; a worker's does not.
bool PrintJob_checkSupported(ZvmCore* core, ScriptObject*) { return PlayerCoreOf(core)->settings().mainPlayer; }

void PrintJob_refusePage(ZvmCore* core, ScriptObject*) {
    PlayerCoreOf(core)->toplevel()->throwError(PrintJobObject::kPageRefusedError);
}

void PrintJob_construct(ZvmCore* core, ScriptObject*) {
    if (!PlayerCoreOf(core)->settings().mainPlayer)
        PlayerCoreOf(core)->toplevel()->throwIllegalOperationError(PrintJobObject::kNotPrimordialError);
}

// Without a peer every call answers undefined.
ThunkAtom PrintJob_invoke(ZvmCore*, ScriptObject*, uint32_t) { return kUndefinedAtom; }

ThunkAtom PrintJob_invokeWith(ZvmCore*, ScriptObject*, double, ThunkAtom, ThunkAtom, ThunkAtom, int32_t) {
    return kUndefinedAtom;
}

}  // namespace zvmglue

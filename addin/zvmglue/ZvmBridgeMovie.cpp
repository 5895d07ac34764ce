// ZVM1Movie's natives: interop is never available, and the calls it would make do nothing.
#include "zvmglue/ZvmBridgeMovie.h"

#include "zvmglue/DisplayObjectGlue.h"
#include "zvmglueNatives.h"

ZVM1MovieClass::ZVM1MovieClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ZVM1MovieClass::create(VTable* cvtable) { return createNative<ZVM1MovieClass>(cvtable); }
ZvmObject* ZVM1MovieClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<DisplayObject>(cls); }

namespace zvmglue {

bool ZVM1Movie_getInteropAvailable(ZvmCore*, ScriptObject*) { return false; }
ThunkAtom ZVM1Movie__callAS2(ZvmCore*, ScriptObject*, ThunkAtom, ThunkAtom) { return kUndefinedAtom; }
void ZVM1Movie__setCallAS3(ZvmCore*, ScriptObject*, ThunkAtom) {}

}  // namespace zvmglue

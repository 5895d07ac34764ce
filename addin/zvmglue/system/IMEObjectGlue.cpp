// The input method's class: instances are plain event dispatchers that System.ime makes.
#include "zvmglue/system/IMEObjectGlue.h"

#include "zvmglueNatives.h"

IMEClass::IMEClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* IMEClass::create(VTable* cvtable) { return createNative<IMEClass>(cvtable); }

ZvmObject* IMEClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<IMEObject>(cls); }

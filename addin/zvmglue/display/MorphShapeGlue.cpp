// MorphShape's and XMLUI's class objects.
#include "zvmglue/display/MorphShapeGlue.h"

#include "vm/core/Toplevel.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglueNatives.h"

MorphShapeClass::MorphShapeClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* MorphShapeClass::create(VTable* cvtable) { return createNative<MorphShapeClass>(cvtable); }
ZvmObject* MorphShapeClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<DisplayObject>(cls); }
ClassClosure* XMLUIClass::create(VTable* cvtable) { return createNative<XMLUIClass>(cvtable); }

namespace {

[[noreturn]] void RefuseAuthoringCall(ScriptObject* self) {
    reinterpret_cast<ZvmObject*>(self)->toplevel()->throwIllegalOperationError(XMLUIClass::kAuthoringOnlyError);
}

}  // namespace

namespace zvmglue {

String* XMLUI_getProperty(ZvmCore*, ScriptObject* self, String*) { RefuseAuthoringCall(self); }
void XMLUI_setProperty(ZvmCore*, ScriptObject* self, String*, String*) { RefuseAuthoringCall(self); }
void XMLUI_accept(ZvmCore*, ScriptObject* self) { RefuseAuthoringCall(self); }
void XMLUI_cancel(ZvmCore*, ScriptObject* self) { RefuseAuthoringCall(self); }

}  // namespace zvmglue

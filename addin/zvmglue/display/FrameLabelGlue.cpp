// FrameLabel's class object and natives.
#include "zvmglue/display/FrameLabelGlue.h"

#include "zvmglueNatives.h"

FrameLabelClass::FrameLabelClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* FrameLabelClass::create(VTable* cvtable) { return createNative<FrameLabelClass>(cvtable); }

ZvmObject* FrameLabelClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<FrameLabelObject>(cls); }

namespace zvmglue {

namespace {
FrameLabelObject* LabelOf(ScriptObject* self) { return reinterpret_cast<FrameLabelObject*>(self); }
}  // namespace

void FrameLabel_ctor(ZvmCore*, ScriptObject* self, String* name, int32_t frame) {
    LabelOf(self)->Construct(name, frame);
}

String* FrameLabel_getName(ZvmCore*, ScriptObject* self) { return LabelOf(self)->name(); }

int32_t FrameLabel_getFrame(ZvmCore*, ScriptObject* self) { return LabelOf(self)->frame(); }

}  // namespace zvmglue

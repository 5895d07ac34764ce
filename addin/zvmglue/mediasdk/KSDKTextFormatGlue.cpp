// The caption format's class: instances are glue objects whose constructor gives them their record.
#include "zvmglue/mediasdk/KSDKTextFormatGlue.h"

#include "zvmglueNatives.h"

KSDKTextFormatClass::KSDKTextFormatClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* KSDKTextFormatClass::create(VTable* cvtable) { return createNative<KSDKTextFormatClass>(cvtable); }

ZvmObject* KSDKTextFormatClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<KSDKTextFormatObject>(cls);
}

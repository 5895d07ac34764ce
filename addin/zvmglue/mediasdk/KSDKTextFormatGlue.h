#pragma once
// The caption format's native class and instance: the SDK glue object (its owned caption format
// record in sdkObject) under the script class's own native names.

#include "zvmglue/mediasdk/KSDKGlueObject.h"

class KSDKTextFormatObject final : public KSDKGlueObject {
public:
    KSDKTextFormatObject(VTable* vtable, ZvmObject* delegate) : KSDKGlueObject(vtable, delegate) {}
};

class KSDKTextFormatClass final : public ClassClosure {
public:
    explicit KSDKTextFormatClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

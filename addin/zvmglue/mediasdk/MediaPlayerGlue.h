#pragma once
// MediaPlayer's native class and instance: the SDK glue object (its SDK player in sdkObject)
// under the script class's own native names.

#include "zvmglue/mediasdk/KSDKGlueObject.h"

class KSDKMediaPlayerObject final : public KSDKGlueObject {
public:
    KSDKMediaPlayerObject(VTable* vtable, ZvmObject* delegate) : KSDKGlueObject(vtable, delegate) {}
};

class KSDKMediaPlayerClass final : public ClassClosure {
public:
    explicit KSDKMediaPlayerClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

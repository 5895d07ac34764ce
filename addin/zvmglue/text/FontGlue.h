#pragma once
// Font's class object and instances: the device fonts script may list.

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class FontObject : public ZvmObject {
public:
    FontObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
};

class FontClass final : public ClassClosure {
public:
    explicit FontClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

#pragma once
// PrintJob's class object and instance. The instance would carry the job's peer (the legacy
// engine's print job); this platform has none, so every numbered call answers undefined.

#include "vm/core/ClassClosure.h"
#include "zvmglue/EventDispatcherGlue.h"

class PrintJobObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kNotPrimordialError = 3731;
    static constexpr int32_t kPageRefusedError = 2057;
    PrintJobObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
};

class PrintJobClass final : public ClassClosure {
public:
    explicit PrintJobClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

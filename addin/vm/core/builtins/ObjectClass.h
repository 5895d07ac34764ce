#pragma once
// The class object of Object: it records itself with its toplevel and makes plain objects.

#include "vm/core/ClassClosure.h"

class ObjectClass : public ClassClosure {
public:
    explicit ObjectClass(VTable* cvtable);
    // A plain Object sized from the class's instance type, with Object's prototype as delegate.
    ZvmObject* createInstance(int32_t capacity = 0);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    static ClassClosure* create(VTable* cvtable);
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override;
};

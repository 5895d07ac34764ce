#pragma once
// The class object of Boolean: booleans are atoms, so it only records itself with its toplevel
// and turns its argument into a boolean atom when called or constructed.

#include "vm/core/ClassClosure.h"

class BooleanClass : public ClassClosure {
public:
    explicit BooleanClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    Atom construct(int32_t argc, Atom* argv) override;
    // Boolean(x) is new Boolean(x).
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
};

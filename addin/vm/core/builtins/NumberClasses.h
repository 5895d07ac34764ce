#pragma once
// The class objects of Number, int and uint: numbers are atoms, so constructing converts the
// argument (none gives 0), and a call is the same construction.

#include "vm/core/ClassClosure.h"

class NumberClass : public ClassClosure {
public:
    explicit NumberClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
};

class IntClass : public ClassClosure {
public:
    explicit IntClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
};

class UIntClass : public ClassClosure {
public:
    explicit UIntClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
};

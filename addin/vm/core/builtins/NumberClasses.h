#pragma once
// The class objects of Number, int and uint: numbers are atoms, so constructing converts the
// argument (none gives 0), and a call is the same construction.

#include "vm/core/ClassClosure.h"

// What the three share: calling the class converts, as constructing does.
class NumericClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
};

class NumberClass : public NumericClass {
public:
    explicit NumberClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    Atom construct(int32_t argc, Atom* argv) override;
};

class IntClass : public NumericClass {
public:
    explicit IntClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    Atom construct(int32_t argc, Atom* argv) override;
};

class UIntClass : public NumericClass {
public:
    explicit UIntClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    Atom construct(int32_t argc, Atom* argv) override;
};

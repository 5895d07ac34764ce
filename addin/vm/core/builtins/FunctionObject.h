#pragma once
// A function value: a method binding called with the receiver it is given, and its own prototype
// object for the objects it constructs. FunctionClass is the class object of Function.

#include "vm/core/ClassClosure.h"

class MethodBinding;

class FunctionObject : public ZvmObject {
public:
    FunctionObject(VTable* vtable, ZvmObject* delegate, MethodBinding* binding);
    ~FunctionObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    MethodBinding* binding() const { return m_binding; }
    // Where compiled code reads the binding pointer (null for the empty function).
    static int32_t compiledBindingOffset();
    ZvmObject* prototypeObject() const { return m_prototype; }
    void setPrototypeObject(ZvmObject* prototype) { m_prototype = prototype; }

    // The call entry: argument 0 is the receiver, coerced first.
    Atom call(int32_t argc, Atom* argv) override;
    // A new object whose delegate is this function's prototype is the receiver; the result is
    // the body's when that is an object or a null, else the new object.
    Atom construct(int32_t argc, Atom* argv) override;
    // The AS3 call and apply: an explicit receiver and arguments (apply: an Array, or null or
    // undefined for none; TypeError 1116 otherwise).
    Atom call(Atom receiver, int32_t argc, const Atom* args);
    Atom apply(Atom receiver, Atom argArray);
    // Null or undefined becomes the global object of the function's scope; then a receiver that
    // is not of the body's declared receiver type is coerced to it (TypeError when it cannot be).
    Atom coerceReceiver(Atom receiver);
    // The declared parameters, optional ones included.
    int32_t get_length();
    ExecContext* functionCodeContext() const override;
    String* toString() override;

private:
#define FUNCTION_OBJECT_FIELDS(F) F(zvm::GCMember<MethodBinding>, m_binding) F(zvm::RCMember<ZvmObject>, m_prototype)
    FUNCTION_OBJECT_FIELDS(ZVM_GC_DECLARE_FIELD)
    // The declared receiver type's builtin code plus 2 (1: no type), read from the signature once:
    // every call checks its receiver against it.
    uint8_t m_receiverCheck = 0;
};

class FunctionClass : public ClassClosure {
public:
    explicit FunctionClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    // Function() and new Function() make the empty function, which answers undefined; with an
    // argument (a body's text) EvalError 1066.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
};

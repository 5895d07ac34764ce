#pragma once
// A method bound to its receiver: calling it enters the binding with the saved receiver in
// argv[0], whatever receiver the caller gives. One live closure per binding and receiver.

#include "vm/core/ZvmObject.h"

class MethodBinding;
class Toplevel;

class MethodClosure : public ZvmObject {
public:
    MethodClosure(VTable* vtable, ZvmObject* delegate, MethodBinding* binding, Atom receiver);
    ~MethodClosure() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // The binding's closure over the receiver: the live one, or a new one remembered weakly.
    static MethodClosure* create(Toplevel* toplevel, MethodBinding* binding, Atom receiver);

    MethodBinding* binding() const { return m_binding; }
    Atom receiver() const { return m_receiver; }
    Atom call(int32_t argc, Atom* argv) override;
    // TypeError 1064: a method is not a constructor.
    Atom construct(int32_t argc, Atom* argv) override;
    MethodClosure* asMethodClosure() override { return this; }
    ExecContext* functionCodeContext() const override;

private:
    zvm::GCMember<MethodBinding> m_binding;
    Atom m_receiver;
};

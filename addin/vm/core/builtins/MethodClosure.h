#pragma once
// A method bound to its receiver: calling it enters the binding with the saved receiver in
// argv[0], whatever receiver the caller gives. One live closure per binding and receiver. The
// weak variant holds binding and receiver through weak references; once either is collected,
// calling it answers undefined.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GCWeakRef.h"

class MethodBinding;
class Toplevel;

class MethodClosure : public ZvmObject {
public:
    MethodClosure(VTable* vtable, ZvmObject* delegate, MethodBinding* binding, Atom receiver);
    ~MethodClosure() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // The binding's closure over the receiver: the live one, or a new one remembered weakly.
    static MethodClosure* create(Toplevel* toplevel, MethodBinding* binding, Atom receiver);

    // The binding and receiver the closure runs with (null while a weak one's are collected).
    MethodBinding* binding() const;
    Atom receiver() const;
    bool isWeak() const { return m_weakBinding != nullptr; }
    // Whether a weak closure's receiver still lives; a strong one's always does.
    bool receiverAlive() const;
    // A weak closure over the same binding and an object receiver; this one for a primitive one.
    MethodClosure* makeWeak();
    // By binding and receiver, so a weak closure equals the strong one it was made from.
    bool equals(const MethodClosure* other) const;
    uintptr_t hashCode() const;

    Atom call(int32_t argc, Atom* argv) override;
    // TypeError 1064: a method is not a constructor.
    Atom construct(int32_t argc, Atom* argv) override;
    MethodClosure* asMethodClosure() override { return this; }
    ExecContext* functionCodeContext() const override;

private:
    zvm::GCMember<MethodBinding> m_binding;
    Atom m_receiver;
    zvm::GCMember<zvm::GCWeakRef> m_weakBinding;
    zvm::GCMember<zvm::GCWeakRef> m_weakReceiver;
};

// The class of method closures: its prototype is a function of its own, the one Function makes
// when called with no arguments, so a closure answers as a function all the way up its chain.
class MethodClosureClass final : public ClassClosure {
public:
    explicit MethodClosureClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
};

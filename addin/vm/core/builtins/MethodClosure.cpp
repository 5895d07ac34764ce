#include "vm/core/builtins/MethodClosure.h"

#include "vm/core/AbcScope.h"
#include "vm/core/AtomHashTable.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {
constexpr int32_t kMethodNotConstructor = 1064;
}  // namespace

MethodClosure::MethodClosure(VTable* vtable, ZvmObject* delegate, MethodBinding* binding, Atom receiver)
    : ZvmObject(vtable, delegate), m_receiver(kEmptyAtom) {
    m_binding = binding;
    ZvmCore::atomWriteBarrierInit(zvm::GC::GetGC(this), this, &m_receiver, receiver);
}

MethodClosure::~MethodClosure() {
    ZvmCore::clearAtomSlot(&m_receiver);
    m_binding = nullptr;
    m_weakBinding = nullptr;
    m_weakReceiver = nullptr;
}

bool MethodClosure::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    m_binding.gcTrace(gc);
    if (atomIsPointer(m_receiver)) gc->markItem(atomPtr(m_receiver));
    m_weakBinding.gcTrace(gc);
    m_weakReceiver.gcTrace(gc);
    return false;
}

MethodBinding* MethodClosure::binding() const {
    if (!isWeak()) return m_binding;
    return static_cast<MethodBinding*>(m_weakBinding->get());
}

Atom MethodClosure::receiver() const {
    if (!isWeak()) return m_receiver;
    void* object = m_weakReceiver->get();
    return object != nullptr ? static_cast<ZvmObject*>(object)->toAtom() : kNullAtom;
}

bool MethodClosure::receiverAlive() const { return !isWeak() || m_weakReceiver->get() != nullptr; }

MethodClosure* MethodClosure::makeWeak() {
    if (isWeak()) return this;
    if (atomKind(m_receiver) != kObjectType || atomIsNull(m_receiver)) return this;
    zvm::GC* gc = zvm::GC::GetGC(this);
    void* memory = ClassClosure::allocateFor(gc, sizeof(MethodClosure), traits());
    auto* weak = ::new (memory) MethodClosure(vtable(), getDelegate(), nullptr, kNullAtom);
    weak->m_weakBinding = gc->getWeakRef(m_binding.get());
    weak->m_weakReceiver = gc->getWeakRef(atomPtr(m_receiver));
    return weak;
}

bool MethodClosure::equals(const MethodClosure* other) const {
    return other != nullptr && other->binding() == binding() && other->receiver() == receiver();
}

uintptr_t MethodClosure::hashCode() const { return reinterpret_cast<uintptr_t>(binding()) << 8 | receiver() >> 3; }

MethodClosure* MethodClosure::create(Toplevel* toplevel, MethodBinding* binding, Atom receiver) {
    // Keyed by the receiver's weak reference, so the table keeps neither the receiver nor the
    // closure alive.
    AtomHashTable* closures = binding->closureTable();
    Atom key = AtomHashTable::weakAtom(receiver);
    Atom found = closures->get(key);
    if (atomKind(found) == kObjectType && !atomIsNull(found)) return static_cast<MethodClosure*>(atomPtr(found));
    ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kMethodClosureClassIndex);
    VTable* iv = cls->ivtable();
    void* memory = ClassClosure::allocateFor(toplevel->core()->gc(), sizeof(MethodClosure), iv->traits());
    auto* closure = ::new (memory) MethodClosure(iv, cls->prototypePtr(), binding, receiver);
    closures->add(key, closure->toAtom());
    return closure;
}

Atom MethodClosure::call(int32_t argc, Atom* argv) {
    MethodBinding* target = binding();
    // A weak closure whose binding or receiver was collected has nothing left to run.
    if (target == nullptr || !receiverAlive()) return kUndefinedAtom;
    argv[0] = receiver();
    return target->invoke(argc, argv);
}

Atom MethodClosure::construct(int32_t, Atom*) {
    MethodBinding* target = binding();
    toplevel()->throwTypeError(kMethodNotConstructor,
                               target != nullptr ? core()->methodName(target->method()) : nullptr);
}

ExecContext* MethodClosure::functionCodeContext() const {
    MethodBinding* target = binding();
    AbcScope* scope = target != nullptr ? target->abcScope() : nullptr;
    return scope != nullptr ? scope->execContext() : nullptr;
}

MethodClosureClass::MethodClosureClass(VTable* cvtable) : ClassClosure(cvtable) {
    ClassClosure* functionClass = toplevel()->functionClass();
    if (functionClass == nullptr) {
        createPrototypeObject();
        return;
    }
    Atom argv[1] = {functionClass->toAtom()};
    const Atom made = functionClass->call(0, argv);
    setPrototype(static_cast<ZvmObject*>(atomPtr(made)));
}

ClassClosure* MethodClosureClass::create(VTable* cvtable) { return createNative<MethodClosureClass>(cvtable); }

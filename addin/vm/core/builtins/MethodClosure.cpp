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
}

bool MethodClosure::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    m_binding.gcTrace(gc);
    if (atomIsPointer(m_receiver)) gc->markItem(atomPtr(m_receiver));
    return false;
}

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
    argv[0] = m_receiver;
    return m_binding->invoke(argc, argv);
}

Atom MethodClosure::construct(int32_t, Atom*) {
    toplevel()->throwTypeError(kMethodNotConstructor, core()->methodName(m_binding->method()));
}

ExecContext* MethodClosure::functionCodeContext() const {
    AbcScope* scope = m_binding->abcScope();
    return scope != nullptr ? scope->execContext() : nullptr;
}

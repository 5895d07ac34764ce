// The typed forms of two bound calls: an interface method entered directly through the binding
// the receiver's dispatch table gives, and the construction of a known class whose object
// constructs plainly (create the instance, then enter its init). Arguments travel in a block
// typed by the callee's signature and the result comes back in its register class; anything
// the typed form cannot serve takes the atom path, which raises the interpreter's errors.
#include "vm/jit/LirTranslator.h"

#include "vm/core/MethodInfo.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/InterfaceDispatch.h"
#include "vm/jit/JitEarlyCallHelpers.h"
#include "vm/jit/JitHelpers.h"

namespace {

using Op = LirOpcode;

// The signature when the method's is resolved and takes argc arguments without a count error.
MethodSignature* typedSignature(MethodInfo* m, uint32_t argc) {
    MethodSignature* sig = m != nullptr && m->isResolved() ? m->getMethodSignature() : nullptr;
    if (sig == nullptr) return nullptr;
    const bool inRange = argc >= static_cast<uint32_t>(sig->requiredParamCount()) &&
                         (sig->allowExtraArgs() || argc <= static_cast<uint32_t>(sig->paramCount()));
    return inRange ? sig : nullptr;
}

}  // namespace

bool LirTranslator::callInterfaceTyped(FrameState* state, MethodInfo* method, uint32_t receiver, uint32_t argc,
                                       Traits* resultType, bool keep) {
    MethodSignature* sig = typedSignature(method, argc);
    if (sig == nullptr) return false;
    LirIns* binding = interfaceBindingOf(state, receiver, method);
    LirIns* block = argumentBlock(state, receiver, argc, sig);
    // An implementation declares the result type its interface does, so the entry's form is known.
    if (!m_config.inlineObjectReads || storageOf(resultType) != storageOf(sig->returnTraits())) {
        callEarly(binding, block, argc, resultType, receiver, keep);
    } else if (keep) {
        enterBinding(binding, block, argc, resultType, receiver);
    } else if (!m_failed) {
        enterDirect(entryOrHelper(bindingMethod(binding), resultType), binding, block, argc, resultType);
    }
    return true;
}

// A receiver the verifier has checked for null whose slot holds the binding itself gives it with
// two loads; a slot still resolving, a collision table and a receiver that may be null (and must
// raise the dispatch's error) ask the helper.
LirIns* LirTranslator::interfaceBindingOf(FrameState* state, uint32_t receiver, MethodInfo* method) {
    const uint64_t methodId = InterfaceDispatch::methodId(method);
    LirIns* id = quad(static_cast<int64_t>(methodId));
    LirIns* object =
        m_config.inlineObjectReads && state->value(receiver).notNull != 0 ? objectAt(state, receiver) : nullptr;
    if (object == nullptr) return call(JitEarlyCalls::interfaceBinding, {loadAtom(state, receiver), id});
    LirIns* atom = loadAtom(state, receiver);
    suspendReuse();
    LirIns* vtable = head().putLoad(Op::LoadQuad, object, ZvmObject::compiledVTableOffset(), kRegionOther, kLoadNormal);
    const auto at = static_cast<int32_t>(VTable::compiledInterfaceBindingsOffset() +
                                         (methodId % VTable::kInterfaceSlotCount) * sizeof(MethodBinding*));
    LirIns* cached = head().putLoad(Op::LoadQuad, vtable, at, kRegionOther, kLoadNormal);
    LirIns* cell = head().putStackAlloc(kCellSize);
    head().putStore(Op::StoreQuad, cached, cell, 0, kRegionOther);
    LirIns* found = head().putBranch(Op::JumpIfFalse, head().put2(Op::EqQuad, cached, quad(0)), nullptr);
    head().putStore(Op::StoreQuad, call(JitEarlyCalls::interfaceBinding, {atom, id}), cell, 0, kRegionOther);
    m_tracker->forgetValues();
    LirIns* foundLabel = head().put0(Op::Label);
    if (found != nullptr) found->setOperand(2, foundLabel);
    resumeReuse();
    return head().putLoad(Op::LoadQuad, cell, 0, kRegionOther, kLoadNormal);
}

bool LirTranslator::lowerEarlyConstruct(FrameState* state, uint32_t argc, Traits* classType) {
    MethodSignature* sig = earlyConstructSignature(classType, argc);
    if (sig == nullptr) return false;
    const uint32_t ctor = state->topIndex() - argc;
    emitEarlyConstruct(state, ctor, argc, classType, sig, loadAtom(state, ctor), [&] {
        LirIns* argv = atomBlock(state, ctor, argc + 1);
        LirIns* r = call(JitHelperCalls::construct, {m_env, head().putImmI32(static_cast<int32_t>(argc), true), argv});
        head().put1(Op::KeepQuad, argv);
        return r;
    });
    return true;
}

// The init's signature when a new instance of the class can be made and its init called with the
// arguments in their declared forms; null where the engine's construction must run.
MethodSignature* LirTranslator::earlyConstructSignature(Traits* classType, uint32_t argc) {
    Traits* instance = classType != nullptr ? classType->itraits() : nullptr;
    if (instance == nullptr) return nullptr;
    MethodSignature* sig = typedSignature(instance->init(), argc);
    // A class whose flag asks for its own construction stays on the engine's path.
    if (sig == nullptr || (classType->flags() & Traits::kNativeOptionA) != 0) return nullptr;
    return storageOf(instance) == Traits::kStoreObject ? sig : nullptr;
}

// The instance made and its init called, the arguments at at + 1 ... at + argc; a constructor
// that is not this class's own kind of class object takes generic, which gives the new object's
// atom. The result replaces the cell at at.
void LirTranslator::emitEarlyConstruct(FrameState* state, uint32_t at, uint32_t argc, Traits* classType,
                                       MethodSignature* sig, LirIns* constructor,
                                       const std::function<LirIns*()>& generic) {
    Traits* instance = classType->itraits();
    const uint8_t s = Traits::kStoreObject;
    suspendReuse();
    LirIns* created =
        call(JitEarlyCalls::createInstance, {constructor, quad(reinterpret_cast<int64_t>(instance->init()))});
    LirIns* cell = head().putStackAlloc(kCellSize);
    LirIns* genericBranch = head().putBranch(Op::JumpIfTrue, head().put2(Op::EqQuad, created, quad(0)), nullptr);
    // The instance is the init's receiver, its arguments converted to the init's parameters.
    head().putStore(Op::StoreQuad, created, cell, 0, kRegionOther);
    LirIns* binding = call(JitEarlyCalls::initBinding, {created});
    LirIns* block = argumentBlock(state, at, argc, sig, created);
    if (m_failed) return resumeReuse();
    if (m_config.inlineObjectReads) {
        enterDirect(entryOrHelper(bindingMethod(binding), nullptr), binding, block, argc, nullptr);
    } else {
        call(JitCallHelpers::callBinding, {binding, head().putImmI32(static_cast<int32_t>(argc), true), block});
        head().put1(Op::KeepQuad, block);
    }
    head().put1(Op::KeepQuad, cell);
    LirIns* done = head().putBranch(Op::Jump, nullptr, nullptr);
    m_tracker->forgetValues();
    LirIns* genericLabel = head().put0(Op::Label);
    if (genericBranch != nullptr) genericBranch->setOperand(2, genericLabel);
    // The engine's construction: its errors, and the classes that construct in their own way.
    head().putStore(Op::StoreQuad, atomToNative(generic(), s), cell, 0, kRegionOther);
    m_tracker->forgetValues();
    LirIns* doneLabel = head().put0(Op::Label);
    if (done != nullptr) done->setOperand(2, doneLabel);
    resumeReuse();
    store(at, head().putLoad(Op::LoadQuad, cell, 0, kRegionOther, kLoadNormal), s);
}

// The typed forms of two bound calls: an interface method entered directly through the binding
// the receiver's dispatch table gives, and the construction of a known class whose object
// constructs plainly (create the instance, then enter its init). Arguments travel in a block
// typed by the callee's signature and the result comes back in its register class; anything
// the typed form cannot serve takes the atom path, which raises the interpreter's errors.
#include "vm/jit/LirTranslator.h"

#include "vm/core/MethodInfo.h"
#include "vm/core/Traits.h"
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
    LirIns* id = quad(static_cast<int64_t>(InterfaceDispatch::methodId(method)));
    LirIns* binding = call(JitEarlyCalls::interfaceBinding, {loadAtom(state, receiver), id});
    LirIns* block = argumentBlock(state, receiver, argc, sig);
    callEarly(binding, block, argc, resultType, receiver, keep);
    return true;
}

bool LirTranslator::lowerEarlyConstruct(FrameState* state, uint32_t argc, Traits* classType) {
    Traits* instance = classType->itraits();
    MethodInfo* init = instance->init();
    MethodSignature* sig = typedSignature(init, argc);
    // A class whose flag asks for its own construction stays on the engine's path.
    if (sig == nullptr || (classType->flags() & Traits::kNativeOptionA) != 0) return false;
    const uint32_t ctor = state->topIndex() - argc;
    const uint8_t s = storageOf(instance);
    if (s != Traits::kStoreObject) return false;
    LirIns* constructor = loadAtom(state, ctor);
    LirIns* created = call(JitEarlyCalls::createInstance, {constructor, quad(reinterpret_cast<int64_t>(init))});
    LirIns* cell = head().putStackAlloc(kCellSize);
    LirIns* generic = head().putBranch(Op::JumpIfTrue, head().put2(Op::EqQuad, created, quad(0)), nullptr);
    // The instance is the init's receiver, its arguments converted to the init's parameters.
    head().putStore(Op::StoreQuad, created, cell, 0, kRegionOther);
    LirIns* binding = call(JitEarlyCalls::initBinding, {created});
    LirIns* block = argumentBlock(state, ctor, argc, sig, created);
    if (m_failed) return true;
    call(JitCallHelpers::callBinding, {binding, head().putImmI32(static_cast<int32_t>(argc), true), block});
    head().put1(Op::KeepQuad, block);
    head().put1(Op::KeepQuad, cell);
    LirIns* done = head().putBranch(Op::Jump, nullptr, nullptr);
    m_tracker->forgetValues();
    LirIns* genericLabel = head().put0(Op::Label);
    if (generic != nullptr) generic->setOperand(2, genericLabel);
    // The engine's construction: its errors, and the classes that construct in their own way.
    LirIns* argv = atomBlock(state, ctor, argc + 1);
    LirIns* r = call(JitHelperCalls::construct, {m_env, head().putImmI32(static_cast<int32_t>(argc), true), argv});
    head().put1(Op::KeepQuad, argv);
    head().putStore(Op::StoreQuad, fromAtom(r, s), cell, 0, kRegionOther);
    m_tracker->forgetValues();
    LirIns* doneLabel = head().put0(Op::Label);
    if (done != nullptr) done->setOperand(2, doneLabel);
    store(ctor, head().putLoad(Op::LoadQuad, cell, 0, kRegionOther, kLoadNormal), s);
    return true;
}

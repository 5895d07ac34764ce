// A script's global function lives in an untyped slot of the global object, so every call of it
// by name goes through the call record, the function object's receiver check and the atom
// invoker, with each argument boxed and unboxed. When the pool has one closure method of the
// slot's name, the call checks that the slot holds a closure of that method and enters its
// binding with the arguments in their declared forms; any other value takes the record's way,
// which gives the engine's results and errors.
#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/JitEarlyCallHelpers.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {

using Op = LirOpcode;

Traits* functionTraitsOf(AbcPool* pool) { return pool->core()->builtinTraits(kBuiltinFunction); }

}  // namespace

MethodInfo* LirTranslator::closureNamed(const String* name) {
    AbcPool* pool = m_method->pool();
    Traits* function = functionTraitsOf(pool);
    if (!m_closuresGathered) {
        m_closuresGathered = true;
        // A closure's declarer is the Function type, recorded when its newfunction was verified.
        for (uint32_t i = 0; i < pool->methods().length(); ++i) {
            MethodInfo* m = pool->methods().get(i);
            if (m != nullptr && m->declaringScope() != nullptr && m->declaringTraits() == function) {
                m_closures.push_back(m);
            }
        }
    }
    MethodInfo* found = nullptr;
    for (MethodInfo* m : m_closures) {
        if (m->methodIndex() < 0) continue;
        const String* own = pool->getMethodInfoName(static_cast<uint32_t>(m->methodIndex()));
        if (own == nullptr || !own->equals(*name)) continue;
        if (found != nullptr) return nullptr;  // two of that name: no guess
        found = m;
    }
    return found != nullptr && found->isResolved() ? found : nullptr;
}

bool LirTranslator::lowerSlotFunctionCall(FrameState* state, uint8_t opcode, uint32_t index, uint32_t argc) {
    if (!m_config.inlineObjectReads || (opcode != kOp_callproperty && opcode != kOp_callpropvoid)) return false;
    const Multiname* name = fixedName(index);
    if (name == nullptr || name->name() == nullptr) return false;
    const uint32_t receiver = state->topIndex() - argc;
    Traits* holderType = state->value(receiver).traits;
    LirIns* holder = objectAt(state, receiver);
    if (holder == nullptr || holderType == nullptr) return false;
    TraitsBindings* tb = holderType->getTraitsBindings();
    Traits* declarer = nullptr;
    const uintptr_t b = tb != nullptr ? tb->findBindingAndDeclarer(*name, &declarer) : 0;
    const uint8_t kind = TraitsBindings::bindingKind(b);
    if (b == 0 || b == TraitsBindings::kAmbiguousBinding || (kind != Traits::kBindVar && kind != Traits::kBindConst))
        return false;
    const TraitsBindings::SlotInfo* slot = slotOf(holderType, TraitsBindings::bindingId(b), nullptr);
    if (slot == nullptr) return false;
    MethodInfo* callee = closureNamed(name->name());
    MethodSignature* sig = callee != nullptr ? callee->getMethodSignature() : nullptr;
    const bool inRange = sig != nullptr && argc >= static_cast<uint32_t>(sig->requiredParamCount()) &&
                         (sig->allowExtraArgs() || argc <= static_cast<uint32_t>(sig->paramCount()));
    // The holder, an object that is not null, passes a receiver check of Object or any; another
    // receiver type would need the function object's coercion.
    Traits* receiverType = inRange ? sig->paramTraits(0) : nullptr;
    if (!inRange || (receiverType != nullptr && receiverType->builtinType() != kBuiltinObject)) return false;

    const bool keep = opcode == kOp_callproperty;
    suspendReuse();
    std::vector<LirIns*> generic;
    auto branchToGeneric = [&](Op op, LirIns* condition) {
        if (LirIns* branch = head().putBranch(op, condition, nullptr)) generic.push_back(branch);
    };
    auto genericUnless = [&](LirIns* condition) { branchToGeneric(Op::JumpIfFalse, condition); };
    auto genericIfNull = [&](LirIns* pointer) {
        branchToGeneric(Op::JumpIfTrue, head().put2(Op::EqQuad, pointer, quad(0)));
    };
    LirIns* cell = head().putStackAlloc(kCellSize);
    // A null receiver raises the record's error.
    if (state->value(receiver).notNull == 0) genericIfNull(holder);
    LirIns* value =
        head().putLoad(Op::LoadQuad, holder, static_cast<int32_t>(slot->offset()), kRegionOther, kLoadNormal);
    // An object (not null) whose type is Function: only function objects have it.
    genericUnless(head().put2(Op::EqQuad, head().put2(Op::AndQuad, value, quad(static_cast<int64_t>(kAtomTagMask))),
                              quad(kObjectType)));
    LirIns* object = head().put2(Op::AndQuad, value, quad(~static_cast<int64_t>(kAtomTagMask)));
    genericIfNull(object);
    LirIns* vtable = head().putLoad(Op::LoadQuad, object, ZvmObject::compiledVTableOffset(), kRegionOther, kLoadNormal);
    LirIns* traits = head().putLoad(Op::LoadQuad, vtable, VTable::compiledTraitsOffset(), kRegionOther, kLoadNormal);
    genericUnless(head().put2(Op::EqQuad, traits, quad(reinterpret_cast<int64_t>(functionTraitsOf(m_method->pool())))));
    // The empty function has no binding; a closure of another method is not this call's.
    LirIns* binding =
        head().putLoad(Op::LoadQuad, object, FunctionObject::compiledBindingOffset(), kRegionOther, kLoadNormal);
    genericIfNull(binding);
    LirIns* method =
        head().putLoad(Op::LoadQuad, binding, MethodBinding::compiledMethodOffset(), kRegionOther, kLoadNormal);
    genericUnless(head().put2(Op::EqQuad, method, quad(reinterpret_cast<int64_t>(callee))));

    LirIns* block = argumentBlock(state, receiver, argc, sig);
    if (m_failed) {
        resumeReuse();
        return true;
    }
    Traits* returns = sig->returnTraits();
    const uint8_t s = storageOf(returns);
    LirIns* r =
        enterDirect(entryOrHelper(quad(reinterpret_cast<int64_t>(callee)), returns), binding, block, argc, returns);
    const bool returnsVoid = returns != nullptr && returns->builtinType() == kBuiltinVoid;
    head().putStore(Op::StoreQuad, returnsVoid ? quad(static_cast<int64_t>(kUndefinedAtom)) : nativeToAtom(r, s), cell,
                    0, kRegionOther);
    std::vector<LirIns*> done;
    if (LirIns* jump = head().putBranch(Op::Jump, nullptr, nullptr)) done.push_back(jump);

    bindBranches(generic);
    head().putStore(Op::StoreQuad, cachedPropertyCall(state, name, receiver, argc), cell, 0, kRegionOther);
    bindBranches(done);
    resumeReuse();
    if (keep) store(receiver, head().putLoad(Op::LoadQuad, cell, 0, kRegionOther, kLoadNormal), Traits::kStoreAtom);
    return true;
}

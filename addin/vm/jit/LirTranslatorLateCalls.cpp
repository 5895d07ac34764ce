// instanceof, and the super calls and constructprop whose name has run-time parts. The name
// parts sit between the receiver and the arguments; the fill helper resolves them into a block
// on the native stack and the engine's own operations take it, so the values and the errors are
// the interpreter's (TypeError 1040 for a right side that is no class or function, 1010 for
// undefined on the left, 1007 for a value that does not construct).
#include "vm/jit/LirTranslator.h"

#include "vm/core/Atom.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/HelperDescriptorTable.h"
#include "vm/jit/JitHelpers.h"
#include "vm/lir/HelperSignature.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {

using Op = LirOpcode;

int32_t instanceOfHelper(MethodBinding* env, Atom value, Atom type) {
    return env->toplevel()->instanceOf(value, type) == kTrueAtom ? 1 : 0;
}

// It throws and may run a proxy's code: not pure.
const HelperSignature kInstanceOf = HelperSignature::impure(&instanceOfHelper);

}  // namespace

// The descriptor table's rows of this file's helpers.
HELPER_ROWS(lateCallHelperRows, HELPER_ROW(kInstanceOf, instanceOfHelper))

void LirTranslator::lowerInstanceOf(FrameState* state) {
    const uint32_t type = state->topIndex();
    const uint32_t value = type - 1;
    LirIns* r = call(kInstanceOf, {m_env, loadAtom(state, value), loadAtom(state, type)});
    store(value, r, Traits::kStoreBool);
}

LirIns* LirTranslator::receiverAndArguments(FrameState* state, uint32_t receiver, uint32_t argc) {
    const uint32_t top = state->topIndex();
    LirIns* argv = head().putStackAlloc(8 * (argc + 1));
    head().putStore(Op::StoreQuad, loadAtom(state, receiver), argv, 0, kRegionOther);
    for (uint32_t k = 1; k <= argc; ++k) {
        head().putStore(Op::StoreQuad, loadAtom(state, top - argc + k), argv, static_cast<int32_t>(8 * k),
                        kRegionOther);
    }
    return argv;
}

bool LirTranslator::lowerRuntimeNameCall(FrameState* state, uint8_t opcode, uint32_t index, uint32_t argc,
                                         Traits* type) {
    if (opcode != kOp_callsuper && opcode != kOp_callsupervoid && opcode != kOp_constructprop) return false;
    const Multiname* entry = poolEntry(index);
    if (entry == nullptr || (!entry->isRuntimeName() && !entry->isRuntimeNamespace())) return false;
    const uint32_t parts = (entry->isRuntimeName() ? 1u : 0u) + (entry->isRuntimeNamespace() ? 1u : 0u);
    const uint32_t top = state->topIndex();
    const uint32_t receiver = top - argc - parts;
    LirIns* argv = receiverAndArguments(state, receiver, argc);
    LirIns* name = resolvedName(state, entry, top - argc, false);
    LirIns* count = head().putImmI32(static_cast<int32_t>(argc), true);
    if (opcode == kOp_constructprop) {
        LirIns* r = call(JitCallHelpers::constructPropLate, {m_env, name, count, argv});
        head().put1(Op::KeepQuad, argv);
        // The verifier's result: an instance of the class the property holds, else any.
        Traits* instance = type != nullptr ? type->itraits() : nullptr;
        const uint8_t s = storageOf(instance);
        store(receiver, atomToNative(r, s), s);
        return true;
    }
    // A name with run-time parts binds to nothing the verifier can see: the result is any.
    LirIns* r = call(JitCallHelpers::callSuperLate, {m_env, name, count, argv});
    head().put1(Op::KeepQuad, argv);
    if (opcode == kOp_callsuper) store(receiver, r, Traits::kStoreAtom);
    return true;
}

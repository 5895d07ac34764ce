// Type tests against a class value known only at run time, and the coercions whose target form
// only the engine's coercion gives (Namespace, void). Each calls the operation the interpreter
// uses, so the values and the errors are the interpreter's: TypeError 1009, 1010 or 1041 for a
// type operand that is not a class, 1034 for a failed coercion.
#include "vm/jit/LirTranslator.h"

#include "vm/core/Atom.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/HelperDescriptorTable.h"
#include "vm/jit/JitHelpers.h"
#include "vm/lir/HelperSignature.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {

using Op = LirOpcode;

// The atom unchanged when its kind already is the type, else the engine's coercion.
Atom jitCoerceAtom(MethodBinding* env, Atom value, Traits* type) {
    if (type == nullptr || ZvmCore::kindIsType(value, type->builtinType())) return value;
    return env->toplevel()->coerce(value, type);
}

int32_t jitIsTypeLate(MethodBinding* env, Atom value, Atom type) {
    Traits* itraits = env->toplevel()->toClassITraits(type);
    return env->core()->istype(value, itraits) ? 1 : 0;
}

Atom asTypeLateHelper(MethodBinding* env, Atom value, Atom type) {
    Traits* itraits = env->toplevel()->toClassITraits(type);
    return env->core()->istype(value, itraits) ? value : kNullAtom;
}

// All three may throw, so none is pure: the filters must neither drop nor share them.
const HelperSignature kCoerceAtom = HelperSignature::impure(&jitCoerceAtom);
const HelperSignature kIsTypeLate = HelperSignature::impure(&jitIsTypeLate);
const HelperSignature kAsTypeLate = HelperSignature::impure(&asTypeLateHelper);

}  // namespace

// The descriptor table's rows of the late type tests' helpers.
HELPER_ROWS(typeTestHelperRows, HELPER_ROW(kCoerceAtom, jitCoerceAtom), HELPER_ROW(kIsTypeLate, jitIsTypeLate),
            HELPER_ROW(kAsTypeLate, asTypeLateHelper))

void LirTranslator::lowerLateTypeTest(FrameState* state, uint8_t opcode, Traits* result) {
    const uint32_t type = state->topIndex();
    const uint32_t value = type - 1;
    const FrameValue& classValue = state->value(type);
    Traits* known = classValue.traits != nullptr && !mixedAt(state, type) ? classValue.traits->itraits() : nullptr;
    if (opcode == kOp_istypelate && known != nullptr && classValue.notNull != 0) {
        // A class the verifier knows, and not null: the test against its instance type needs no
        // look at the class value.
        LirIns* t = quad(reinterpret_cast<int64_t>(known));
        store(value, call(JitHelperCalls::isType, {core(), loadAtom(state, value), t}), Traits::kStoreBool);
        return;
    }
    LirIns* v = loadAtom(state, value);
    LirIns* c = loadAtom(state, type);
    if (opcode == kOp_istypelate) {
        store(value, call(kIsTypeLate, {m_env, v, c}), Traits::kStoreBool);
        return;
    }
    // The value or null: an atom for the untyped and machine forms, else the class's pointer.
    LirIns* r = call(kAsTypeLate, {m_env, v, c});
    const uint8_t form = storageOf(result);
    if (form == Traits::kStoreAtom || isInt32Storage(form) || form == Traits::kStoreDouble) {
        store(value, r, Traits::kStoreAtom);
    } else {
        store(value, head().put2(Op::AndQuad, r, quad(~static_cast<int64_t>(kAtomTagMask))), form);
    }
}

LirIns* LirTranslator::coerceThroughAtom(FrameState* state, uint32_t i, Traits* type) {
    const uint8_t form = storageOf(type);
    if (form != Traits::kStoreAtom && form != Traits::kStoreNamespace) return nullptr;
    LirIns* r = call(kCoerceAtom, {m_env, loadAtom(state, i), quad(reinterpret_cast<int64_t>(type))});
    // A Namespace is its pointer; the null namespace atom gives the null pointer.
    if (form == Traits::kStoreNamespace) return head().put2(Op::AndQuad, r, quad(~static_cast<int64_t>(kAtomTagMask)));
    return r;
}

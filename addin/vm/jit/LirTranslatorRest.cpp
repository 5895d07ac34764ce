// The rest array or arguments object a method leaves uncreated while its code reads only the
// length and elements by a computed name: the entry keeps the count of those arguments and the
// address of the first, the frame's local holds null until a read needs the object, and the two
// reads go to helpers that answer from the argument words as long as they can.
#include "vm/jit/LirTranslator.h"

#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/RuntimeHelpers.h"
#include "vm/lir/HelperSignature.h"

namespace {

using Op = LirOpcode;

Atom jitLazyRestElement(MethodBinding* env, const Multiname* multiname, Atom name, ZvmObject** cell, uint32_t count,
                        const Atom* rest) {
    return jitRestElement(env->toplevel(), multiname, name, cell, count, rest);
}

// Not pure: the element read may make the object and store it in the frame, and the length
// follows the object once it is made.
const HelperSignature kRestLength = HelperSignature::impure(&jitRestLength);
const HelperSignature kRestElement = HelperSignature::impure(&jitLazyRestElement);
const HelperSignature kArgumentsElement = HelperSignature::impure(&jitArgumentsElement);

}  // namespace

void LirTranslator::beginLazyRest(uint32_t index, LirIns* area, LirIns* argc) {
    m_restIndex = index;
    m_lazyArguments = (m_method->flags() & MethodInfo::kNeedRest) == 0;
    const auto declared = static_cast<int32_t>(m_signature->paramCount());
    if (m_lazyArguments) {
        // Every argument is an element of the arguments object.
        m_restCount = argc;
        m_restArguments = head().put2(Op::AddQuad, area, quad(kCellSize));
    } else {
        // Arguments past the declared ones; none when optional parameters were left out.
        LirIns* extra = head().put2(Op::SubI32, argc, imm(declared));
        m_restCount = head().putChoose(head().put2(Op::LtI32, extra, imm(0)), imm(0), extra, true);
        m_restArguments = head().put2(Op::AddQuad, area, quad(int64_t{kCellSize} * (declared + 1)));
    }
    store(index, quad(0), Traits::kStoreObject);
}

void LirTranslator::lowerRestLength(FrameState* state) {
    if (m_restIndex == kNoRestIndex) return fail();
    LirIns* array = loadAs(state, m_restIndex, Traits::kStoreObject);
    store(state->topIndex(), call(kRestLength, {array, m_restCount}), Traits::kStoreUint);
}

void LirTranslator::lowerRestElement(FrameState* state, uint32_t nameIndex) {
    const Multiname* entry = poolEntry(nameIndex);
    if (m_restIndex == kNoRestIndex || entry == nullptr || state->stackDepth < 2) return fail();
    const uint32_t top = state->topIndex();
    LirIns* cell = head().put2(Op::AddQuad, m_frame, quad(int64_t{kCellSize} * m_restIndex));
    LirIns* value =
        call(m_lazyArguments ? kArgumentsElement : kRestElement,
             {m_env, quad(reinterpret_cast<int64_t>(entry)), loadAtom(state, top), cell, m_restCount, m_restArguments});
    // The helper may have stored the object it made into the rest local.
    m_tracker->forgetValues();
    store(top - 1, value, Traits::kStoreAtom);
}

void LirTranslator::keepLazyRest() {
    if (m_failed || m_restIndex == kNoRestIndex) return;
    // Both come from the entry and are read anywhere in the body, loops included.
    head().put1(Op::KeepI32, m_restCount);
    head().put1(Op::KeepQuad, m_restArguments);
}

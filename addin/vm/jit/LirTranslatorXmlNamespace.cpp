// The method frame record of compiled code and the default XML namespace it holds. Every compiled
// method links a MethodFrame in its native frame at the head of the engine's frame chain in the
// prologue, as an interpreted one does: the XML code it reaches finds the namespace its dxns or
// dxnslate set there, and a method that set none answers its own scope's, not its caller's. Each
// return unlinks the record; a throw leaving the method unlinks it through the catching exception
// frame, which restores the chain it saved.
#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/HelperDescriptorTable.h"
#include "vm/lir/HelperSignature.h"
#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"

#include <cstddef>

namespace {

using Op = LirOpcode;

// The record's words, as the engine reads them.
constexpr int32_t kFrameNext = 0;
constexpr int32_t kFrameEnv = 8;
constexpr uint32_t kFrameSize = 32;
static_assert(sizeof(MethodFrame) == kFrameSize && offsetof(MethodFrame, next) == kFrameNext &&
                  offsetof(MethodFrame, envOrContext) == kFrameEnv &&
                  offsetof(MethodFrame, line) == LirTranslator::kFrameLine &&
                  offsetof(MethodFrame, file) == LirTranslator::kFrameFile,
              "compiled code writes the engine's MethodFrame layout");

void jitSetDxns(ZvmCore* core, MethodFrame* frame, String* uri) { core->setDxns(frame, uri); }
// The value's string form (its conversion may run script code and throw).
void jitSetDxnsLate(ZvmCore* core, MethodFrame* frame, Atom uri) { core->setDxnsLate(frame, uri); }

// After a replacement entry: the loop ran interpreted under the interpreter's record of the same
// call, which holds the namespace its code set before the loop. The compiled record takes it over
// and stands in for that record, so that the call is on the chain once.
int32_t jitTakeInterpretedFrame(MethodFrame* frame, int32_t adapted) {
    const MethodFrame* interpreted = frame->next;
    if (adapted == 0 || interpreted == nullptr || interpreted->env() != frame->env()) return adapted;
    if (interpreted->hasDxns()) {
        frame->dxns = interpreted->dxns;
        frame->envOrContext |= MethodFrame::kHasDxns;
    }
    frame->line = interpreted->line;
    frame->file = interpreted->file;
    frame->next = interpreted->next;
    return adapted;
}

const HelperSignature kSetDxns = HelperSignature::impure(&jitSetDxns);
const HelperSignature kSetDxnsLate = HelperSignature::impure(&jitSetDxnsLate);
const HelperSignature kTakeInterpretedFrame = HelperSignature::impure(&jitTakeInterpretedFrame);

}  // namespace

// The descriptor table's rows of the default namespace's helpers.
HELPER_ROWS(xmlNamespaceHelperRows, HELPER_ROW(kSetDxns, jitSetDxns), HELPER_ROW(kSetDxnsLate, jitSetDxnsLate),
            HELPER_ROW(kTakeInterpretedFrame, jitTakeInterpretedFrame))

void LirTranslator::linkMethodFrame() {
    if (m_failed) return;
    m_methodFrame = head().putStackAlloc(kFrameSize);
    LirIns* field = quad(reinterpret_cast<int64_t>(m_method->pool()->core()->currentMethodFrameAddress()));
    LirIns* previous = head().putLoad(Op::LoadQuad, field, 0, kRegionOther, kLoadNormal);
    // No namespace yet: the flag bits of the environment word are clear.
    head().putStore(Op::StoreQuad, m_env, m_methodFrame, kFrameEnv, kRegionOther);
    head().putStore(Op::StoreQuad, previous, m_methodFrame, kFrameNext, kRegionOther);
    // Line and file in one word: none announced yet, or the ones the code begins by announcing
    // (a small method pays one store for its position).
    static_assert(LirTranslator::kFrameFile == LirTranslator::kFrameLine + 4);
    uint32_t position[2] = {0, 0};  // file, line
    const MethodSignature* signature = m_method->getMethodSignature();
    const uint8_t* end = signature != nullptr ? signature->codeStart() + signature->codeLength() : m_codeStart;
    m_positionStoredUntil = m_codeStart;
    for (uint32_t i = 0; i < 2; ++i) {
        const uint8_t* at = m_positionStoredUntil;
        uint32_t value = 0;
        if (at >= end || *at != (i == 0 ? kOp_debugfile : kOp_debugline)) break;
        ++at;
        if (!readU30(&at, end, &value)) break;
        position[i] = value;
        m_positionStoredUntil = at;
    }
    const uint32_t file = position[0];
    const uint32_t line = position[1];
    head().putStore(Op::StoreQuad, quad(static_cast<int64_t>((uint64_t{file} << 32) | line)), m_methodFrame, kFrameLine,
                    kRegionSourcePosition);
    head().putStore(Op::StoreQuad, m_methodFrame, field, 0, kRegionOther);
}

void LirTranslator::unlinkMethodFrame() {
    if (m_methodFrame == nullptr) return;
    LirIns* field = quad(reinterpret_cast<int64_t>(m_method->pool()->core()->currentMethodFrameAddress()));
    LirIns* previous = head().putLoad(Op::LoadQuad, m_methodFrame, kFrameNext, kRegionOther, kLoadNormal);
    head().putStore(Op::StoreQuad, previous, field, 0, kRegionOther);
}

void LirTranslator::keepMethodFrame() {
    // The engine's chain points into the record while the method runs: its stack space is held
    // through the code at the method's end too (stubs, the catch dispatcher).
    if (m_methodFrame != nullptr && !m_failed) head().put1(Op::KeepQuad, m_methodFrame);
}

LirIns* LirTranslator::takeInterpretedFrame(LirIns* adapted) {
    if (m_methodFrame == nullptr) return adapted;
    return call(kTakeInterpretedFrame, {m_methodFrame, adapted});
}

void LirTranslator::lowerDefaultNamespace(FrameState* state, uint8_t opcode, uint32_t operand) {
    if (m_methodFrame == nullptr) return fail();
    if (opcode == kOp_dxns) {
        AbcPool* pool = m_method->pool();
        if (operand == 0 || operand >= pool->stringCount()) return fail();
        call(kSetDxns, {core(), m_methodFrame, quad(reinterpret_cast<int64_t>(pool->getString(operand)))});
        return;
    }
    call(kSetDxnsLate, {core(), m_methodFrame, loadAtom(state, state->topIndex())});
}

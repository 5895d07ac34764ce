// The entry of a method compiled while the interpreter runs one of its loops: a pending
// replacement copies the interpreter's frame into the cells and tags (before the entry's sampling
// hook, which the interpreter already called for this call) and, after the ordinary prologue,
// jumps to the loop header; without one the method runs from its start as any call does.
#include "vm/jit/LirTranslator.h"

#include "vm/core/MethodBinding.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/OsrState.h"
#include "vm/exec/Verifier.h"
#include "vm/jit/HelperDescriptorTable.h"
#include "vm/lir/HelperSignature.h"

namespace {

using Op = LirOpcode;

int32_t jitAdaptOsrFrame(MethodBinding* env, uint64_t* cells, uint8_t* tags) {
    ExecManager* manager = ExecManager::fromBinding(env);
    return manager != nullptr && manager->adaptOsrFrame(cells, tags) ? 1 : 0;
}

const HelperSignature kAdaptOsrFrame = HelperSignature::impure(&jitAdaptOsrFrame);

}  // namespace

// The descriptor table's rows of the replacement entry's helper.
HELPER_ROWS(osrHelperRows, HELPER_ROW(kAdaptOsrFrame, jitAdaptOsrFrame))

void LirTranslator::emitOsrFrameCopy(Verifier* verifier) {
    if (m_failed) return;
    if (m_osr == nullptr || m_osr->pc == nullptr || verifier == nullptr || m_osr->frameState != nullptr) return fail();
    const FrameState* at = verifier->blockStateAt(m_osr->pc);
    // The interpreter hands over only at a loop header, where a block starts.
    if (at == nullptr || at->pc != m_osr->pc || at->frameSize != m_frameSize) return fail();
    FrameState* copy = FrameState::create(m_method, at->localCount, at->stackBase - at->scopeBase,
                                          at->frameSize - at->stackBase, at->scopeDepth, at->stackDepth);
    if (copy == nullptr) return fail();
    copy->copyFrom(*at);
    m_osr->frameState = copy;
    m_osrAdapted = call(kAdaptOsrFrame, {m_env, m_frame, m_tags});
    // The helper wrote the cells behind the tracker's back.
    m_tracker->forgetValues();
}

void LirTranslator::emitOsrEntry(Verifier*) {
    if (m_failed) return;
    if (m_osrAdapted == nullptr) return fail();
    LirIns* adapted = takeInterpretedFrame(m_osrAdapted);
    branchTo(Op::JumpIfFalse, head().put2(Op::EqI32, adapted, imm(0)), static_cast<uint32_t>(m_osr->pc - m_codeStart));
}

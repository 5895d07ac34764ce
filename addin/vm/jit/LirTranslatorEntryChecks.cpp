// The checks every compiled method makes as it is entered: the native stack against the engine's
// limit, and the sampling hook at entry and at each return. Compiled code calls compiled code
// through helpers that check nothing, so without the entry check a recursion without end runs the
// thread's stack into its guard page; with it, compiled, mixed and interpreted runs meet the same
// engine handling (which also serves an interrupt request, since a request lifts the limit).
#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ZvmCore.h"
#include "vm/jit/HelperDescriptorTable.h"
#include "vm/lir/HelperSignature.h"

#include <atomic>
#include <cstdint>

namespace {

using Op = LirOpcode;

// Compiled code reads the limit with a plain 64-bit load.
static_assert(std::atomic<uintptr_t>::is_always_lock_free && sizeof(std::atomic<uintptr_t>) == sizeof(uint64_t),
              "the engine's stack limit is one machine word");

// The engine's stack-limit handling: an interrupt pending is served (and the code goes on), a
// stack really past the limit raises the host's stack-overflow error.
void jitStackOverflow(MethodBinding* env) { env->core()->stackOverflowEnv(env); }
void jitSampleHook(ZvmCore* core) { core->sampleCheck(); }

const HelperSignature kStackOverflow = HelperSignature::impure(&jitStackOverflow);
const HelperSignature kSampleHook = HelperSignature::impure(&jitSampleHook);

}  // namespace

// The descriptor table's rows of the entry's helpers.
HELPER_ROWS(entryCheckHelperRows, HELPER_ROW(kStackOverflow, jitStackOverflow), HELPER_ROW(kSampleHook, jitSampleHook))

void LirTranslator::emitSampleHookCall() {
    if (m_failed) return;
    ZvmCore* engine = m_method->pool()->core();
    // Decided when the method is translated: code made without a hook installed never samples.
    if (!engine->hookInstalled()) return;
    // A call entered by replacement belongs to the interpreter, which samples it.
    LirIns* replaced = m_osrAdapted != nullptr
                           ? head().putBranch(Op::JumpIfFalse, head().put2(Op::EqI32, m_osrAdapted, imm(0)), nullptr)
                           : nullptr;
    LirIns* flag = head().putLoad(Op::LoadI32, quad(reinterpret_cast<int64_t>(engine->hookCallFlagAddress())), 0,
                                  kRegionOther, kLoadVolatile);
    LirIns* idle = head().putBranch(Op::JumpIfTrue, head().put2(Op::EqI32, flag, imm(0)), nullptr);
    // Neither path writes the frame: what the cells held before both is known after the label.
    call(kSampleHook, {core()});
    LirIns* past = head().put0(Op::Label);
    if (idle != nullptr) idle->setOperand(2, past);
    if (replaced != nullptr) replaced->setOperand(2, past);
}

void LirTranslator::emitStackCheck() {
    if (m_failed) return;
    if (m_methodFrame == nullptr) return fail();
    ZvmCore* engine = m_method->pool()->core();
    // Volatile: another thread lifts the limit to ask for an interrupt.
    LirIns* limit = head().putLoad(Op::LoadQuad, quad(reinterpret_cast<int64_t>(engine->stackLimitAddress())), 0,
                                   kRegionOther, kLoadVolatile);
    LirIns* room = head().putBranch(Op::JumpIfFalse, head().put2(Op::LtUQuad, m_methodFrame, limit), nullptr);
    // The helper may have served an interrupt and returned: the method runs on, its frame as it was.
    call(kStackOverflow, {m_env});
    LirIns* past = head().put0(Op::Label);
    if (room != nullptr) room->setOperand(2, past);
}

// Exception handlers in compiled code. A method with handlers arms one exception frame in its
// prologue and saves its jump context there; every throw below it long-jumps back to that call,
// whose second return goes to the catch dispatcher at the method's end. The dispatcher matches the
// saved bytecode position against the handler table, writes the thrown value into the first
// operand-stack cell and jumps to the handler's block, which reads everything else back from the
// frame cells (no value is kept in a register across a label). The objects that only such methods
// create (catch scopes, activations, classes) are made here too.
#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/ExceptionHandlerTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/Verifier.h"
#include "vm/jit/HelperDescriptorTable.h"
#include "vm/jit/JitHelpers.h"
#include "vm/lir/HelperSignature.h"
#include "vm/opcodes/OpcodeTable.h"

#include <csetjmp>
#include <cstddef>

namespace {

using Op = LirOpcode;

// The jump context is saved by the compiled method itself: the helper that saves it must be the
// C library's own function, called directly, so that its second return lands in that method.
static_assert(offsetof(ExceptionFrame, jumpBuffer) == 0, "the frame's address is its jump buffer's");

void jitBeginTry(ExceptionFrame* frame, ZvmCore* core) { frame->beginTry(core); }
void jitEndTry(ExceptionFrame* frame) { frame->endTry(); }

// A throw reached the method: the handler for the saved position gets the thrown value in the
// native form of its declared type in the stack-base cell; none rethrows to the caller.
int32_t jitCatchEntry(ZvmCore* core, ExceptionFrame* frame, MethodInfo* method, int64_t position, uint64_t* cell,
                      uint8_t* tag) {
    frame->beginCatch();
    Exception* exception = core->pendingException();
    int32_t index = -1;
    const ExceptionHandler* handler =
        core->findExceptionHandlerNoRethrow(method->exceptions(), static_cast<uint32_t>(position), exception, &index);
    if (handler == nullptr) core->throwException(exception);
    // Armed again: a throw from the handler's own code is matched by the same table.
    frame->beginTry(core);
    const Atom value = exception->value();
    uint8_t storage = Traits::kStoreAtom;
    if (handler->type != nullptr) storage = Traits::valueStorageType(handler->type->builtinType());
    switch (storage) {
    case Traits::kStoreInt:
    case Traits::kStoreUint: *cell = static_cast<uint32_t>(jitInteger(core, value)); break;
    case Traits::kStoreBool: *cell = static_cast<uint32_t>(jitBoolean(value)); break;
    case Traits::kStoreDouble: {
        const double d = jitNumber(core, value);
        static_assert(sizeof d == sizeof *cell);
        __builtin_memcpy(cell, &d, sizeof d);
        break;
    }
    case Traits::kStoreAtom: *cell = value; break;
    default: *cell = value & ~static_cast<uint64_t>(kAtomTagMask); break;
    }
    *tag = storage;
    return index;
}

// The dispatcher was reached though no handler's block was: disarm and pass the exception on.
void jitRethrowPast(ZvmCore* core, ExceptionFrame* frame) {
    frame->endTry();
    core->throwException(core->pendingException());
}

ZvmObject* jitNewCatchScope(MethodBinding* env, Traits* traits) { return env->newCatchScope(traits); }
ZvmObject* jitNewActivation(MethodBinding* env) { return env->newActivation(); }

// The base class value as the interpreter takes it: a Class, or coerced to one.
ZvmObject* jitNewClass(MethodBinding* env, Traits* ctraits, Atom base, Atom* scopes, int32_t count) {
    auto isObject = [](Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); };
    auto objectOf = [](Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); };
    ZvmCore* core = env->core();
    Traits* classType = core->builtinTraits(kBuiltinClass);
    if (!atomIsNull(base) && !(isObject(base) && classType != nullptr && objectOf(base)->traits() != nullptr &&
                               objectOf(base)->traits()->subtypeof(classType))) {
        base = env->toplevel()->coerce(base, classType);
    }
    ClassClosure* baseClass = isObject(base) ? objectOf(base)->asClassClosure() : nullptr;
    return env->newClass(ctraits, baseClass, env->scope(), scopes, count);
}

const HelperSignature kBeginTry = HelperSignature::impure(&jitBeginTry);
const HelperSignature kEndTry = HelperSignature::impure(&jitEndTry);
const HelperSignature kSaveJumpContext = HelperSignature::impure(&_setjmp);
const HelperSignature kCatchEntry = HelperSignature::impure(&jitCatchEntry);
const HelperSignature kRethrowPast = HelperSignature::impure(&jitRethrowPast);
const HelperSignature kNewCatchScope = HelperSignature::impure(&jitNewCatchScope);
const HelperSignature kNewActivation = HelperSignature::impure(&jitNewActivation);
const HelperSignature kNewClass = HelperSignature::impure(&jitNewClass);

}  // namespace

// The descriptor table's rows of the handlers' helpers.
HELPER_ROWS(handlerHelperRows, HELPER_ROW(kBeginTry, jitBeginTry), HELPER_ROW(kEndTry, jitEndTry),
            HELPER_ROW(kSaveJumpContext, _setjmp), HELPER_ROW(kCatchEntry, jitCatchEntry),
            HELPER_ROW(kRethrowPast, jitRethrowPast), HELPER_ROW(kNewCatchScope, jitNewCatchScope),
            HELPER_ROW(kNewActivation, jitNewActivation), HELPER_ROW(kNewClass, jitNewClass))

void LirTranslator::beginHandlers(Verifier* verifier) {
    if (m_failed) return;
    m_handlers = verifier != nullptr ? verifier->exceptionHandlers() : nullptr;
    // An entry by replacement would jump past the saved jump context; the manager never asks.
    if (m_handlers == nullptr || m_osr != nullptr) return fail();
    m_positionCell = head().putStackAlloc(8);
    m_exceptionFrame = head().putStackAlloc(static_cast<uint32_t>(sizeof(ExceptionFrame)));
    // The first instruction may throw before any position is saved.
    head().putStore(Op::StoreQuad, quad(0), m_positionCell, 0, kRegionOther);
    m_lastPosition = 0;
    call(kBeginTry, {m_exceptionFrame, core()});
    LirIns* jumped = call(kSaveJumpContext, {m_exceptionFrame});
    LirIns* entry = head().putBranch(Op::JumpIfFalse, head().put2(Op::EqI32, jumped, imm(0)), nullptr);
    if (entry == nullptr || entry->opcode() != Op::JumpIfFalse) return fail();
    m_catchEntries.push_back(entry);
}

void LirTranslator::savePosition(uint32_t offset, bool always) {
    if (m_positionCell == nullptr || (!always && offset == m_lastPosition)) return;
    head().putStore(Op::StoreQuad, quad(offset), m_positionCell, 0, kRegionOther);
    m_lastPosition = offset;
}

void LirTranslator::beforeInstruction(FrameState*, const uint8_t* pc) {
    // An instruction that throws is matched at its own position; code that cannot be reached
    // stores nothing.
    if (m_failed || !m_open || m_positionCell == nullptr) return;
    savePosition(static_cast<uint32_t>(pc - m_codeStart), false);
}

void LirTranslator::endTryBeforeReturn() {
    if (m_exceptionFrame != nullptr) call(kEndTry, {m_exceptionFrame});
}

void LirTranslator::writeCatchDispatch(FrameState* state) {
    if (m_failed || m_exceptionFrame == nullptr) return;
    LirIns* dispatch = head().put0(Op::Label);
    for (LirIns* entry : m_catchEntries) entry->setOperand(2, dispatch);
    m_catchEntries.clear();
    head().put0(Op::RegisterFence);
    LirIns* position = head().putLoad(Op::LoadQuad, m_positionCell, 0, kRegionOther, kLoadNormal);
    const uint32_t base = state->stackBase;
    LirIns* cell = head().put2(Op::AddQuad, m_frame, quad(static_cast<int64_t>(base) * kCellSize));
    LirIns* tag = head().put2(Op::AddQuad, m_tags, quad(base));
    LirIns* index =
        call(kCatchEntry, {core(), m_exceptionFrame, quad(reinterpret_cast<int64_t>(m_method)), position, cell, tag});
    // Only the handlers whose blocks the verifier reached have labels; the last of them takes
    // whatever index is left.
    auto reached = [&](int32_t i) {
        auto found = m_labels.find(static_cast<uint32_t>(m_handlers->handler(i).target));
        return found != m_labels.end() && found->second.label != nullptr;
    };
    int32_t last = m_handlers->count() - 1;
    while (last >= 0 && !reached(last)) --last;
    if (last < 0) {
        call(kRethrowPast, {core(), m_exceptionFrame});
        head().put0(Op::RegisterRelease);
        return;
    }
    for (int32_t i = 0; i < last; ++i) {
        if (!reached(i)) continue;
        const uint32_t target = static_cast<uint32_t>(m_handlers->handler(i).target);
        branchTo(Op::JumpIfTrue, head().put2(Op::EqI32, index, imm(i)), target);
    }
    branchTo(Op::Jump, nullptr, static_cast<uint32_t>(m_handlers->handler(last).target));
    // The handlers' blocks read these after the jumps back into the method, so they stay live
    // through the whole dispatcher: kept only before the branches, their slots could go to the
    // handler index, whose spill then overwrote the environment.
    for (LirIns* kept : {m_exceptionFrame, m_positionCell, m_frame, m_tags, m_env}) head().put1(Op::KeepQuad, kept);
}

void LirTranslator::lowerScopeObject(FrameState* state, uint8_t opcode, uint32_t operand, Traits* type) {
    const uint8_t form = storageOf(type);
    if (form != Traits::kStoreObject && form != Traits::kStoreAtom) return fail();
    const uint32_t push = state->stackBase + state->stackDepth;
    LirIns* object = nullptr;
    uint32_t to = push;
    if (opcode == kOp_newcatch) {
        if (m_handlers == nullptr || operand >= static_cast<uint32_t>(m_handlers->count())) return fail();
        object = call(
            kNewCatchScope,
            {m_env, quad(reinterpret_cast<int64_t>(m_handlers->handler(static_cast<int32_t>(operand)).scopeTraits))});
    } else if (opcode == kOp_newactivation) {
        object = call(kNewActivation, {m_env});
    } else {
        // newclass: the base class on top becomes the class.
        to = state->topIndex();
        LirIns* base = loadAtom(state, to);
        LirIns* scopes = atomBlock(state, state->scopeBase, state->scopeDepth);
        LirIns* ctraits = quad(reinterpret_cast<int64_t>(m_method->pool()->classes().get(operand)));
        object = call(kNewClass, {m_env, ctraits, base, scopes, imm(static_cast<int32_t>(state->scopeDepth))});
        head().put1(Op::KeepQuad, scopes);
    }
    if (form == Traits::kStoreAtom) object = head().put2(Op::OrQuad, object, quad(kObjectType));
    store(to, object, form);
}

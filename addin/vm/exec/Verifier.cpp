// The verifier's passes, its frame states and the control flow between blocks.

#include "vm/exec/Verifier.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "vm/core/AbcPool.h"
#include "vm/core/ExceptionHandlerTable.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/BlockStateTable.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/VerifyEnvironment.h"
#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"

namespace {

constexpr uint32_t kVersion4615 = 46u << 16 | 15u;

bool restOrArguments(uint32_t flags) { return (flags & (MethodInfo::kNeedArguments | MethodInfo::kNeedRest)) != 0; }

bool restFilterApplies(const MethodInfo* m) {
    uint32_t f = m->flags();
    return (f & MethodInfo::kNeedRest) != 0 ||
           ((f & MethodInfo::kNeedArguments) != 0 && (f & MethodInfo::kAllParamsUntyped) != 0);
}

// The end of the bytes a body may be read to: the file's end, or the few bytes of a body the
// engine made itself.
const uint8_t* bodyEnd(const MethodInfo* m) {
    const uint8_t* at = m->bodyPos();
    const AbcPool* pool = m->pool();
    if (pool != nullptr && at >= pool->abcStart() && at < pool->abcEnd()) return pool->abcEnd();
    return at + 5 * 5;
}

[[noreturn]] void outOfMemory() {
    std::fputs("error: out of memory for the verifier's frame states\n", stderr);
    std::abort();
}

bool endsRun(uint8_t op) {
    return op == kOp_throw || op == kOp_jump || op == kOp_lookupswitch || op == kOp_returnvoid || op == kOp_returnvalue;
}

// Operand kinds encoded as u30.
bool isU30Kind(OperandKind k) {
    return k != kOperandNone && k != kOperandU8 && k != kOperandS8 && k != kOperandOffset && k != kOperandSwitch &&
           k != kOperandDebug;
}

}  // namespace

Verifier::Verifier(MethodInfo* method, MethodSignature* signature, VerifyEnvironment* env)
    : m_method(method), m_signature(signature), m_pool(method->pool()), m_env(env), m_core(env->core()),
      m_paramCount(static_cast<uint32_t>(signature->paramCount())),
      // The header is read first: the filter's marks cover the states' size.
      m_restFilter(&m_nullWriter, env->core(), method, method->pool(), readHeader(),
                   static_cast<uint32_t>(signature->paramCount()) + 1, restFilterApplies(method)),
      m_scopeFilter(nullptr, method, env, this) {}

Verifier::~Verifier() {
    delete m_blocks;
    FrameState::destroy(m_state);
}

uint32_t Verifier::readHeader() {
    m_headerValid = 0;
    const uint8_t* at = m_method->bodyPos();
    if (at == nullptr) return 0;
    const uint8_t* end = bodyEnd(m_method);
    uint32_t codeLength = 0;
    if (!readU30(&at, end, &m_maxStack) || !readU30(&at, end, &m_localCount) || !readU30(&at, end, &m_initScope) ||
        !readU30(&at, end, &m_maxScopeDepth) || !readU30(&at, end, &codeLength)) {
        return 0;
    }
    if (codeLength > static_cast<uint64_t>(end - at) || m_maxScopeDepth < m_initScope) return 0;
    m_codeStart = at;
    m_codeLength = codeLength;
    m_codeEnd = at + codeLength;
    m_handlersPos = m_codeEnd;
    // Every instruction pushes at most one value (net) and a block's entry depth is fixed, so
    // no depth reaches the code length: what the header declares beyond it is never used.
    m_stackCap = std::min(m_maxStack, codeLength);
    m_scopeCap = std::min(m_maxScopeDepth - m_initScope, codeLength);
    // Locals are not capped: an instruction of a few bytes names any local by its index.
    m_headerValid = 1;
    // A frame beyond the states' budget is refused by the limits check; the filter needs no marks.
    const uint64_t frame = uint64_t{m_localCount} + m_scopeCap + m_stackCap;
    return frame <= kMaxBlockStateValues ? static_cast<uint32_t>(frame) : 0;
}

void Verifier::checkLimits() {
    if (m_headerValid == 0) fail(kVerifyMalformed);
    if (m_maxStack > kMaxU30Operand || m_localCount > kMaxU30Operand ||
        m_maxScopeDepth - m_initScope > kMaxU30Operand) {
        fail(kVerifyMalformed);
    }
    // The current state holds the whole frame: it stays within the states' budget, which is
    // below the format's limit (kMaxFrameSize).
    static_assert(kMaxBlockStateValues < kMaxFrameSize);
    if (uint64_t{m_localCount} + m_scopeCap + m_stackCap > kMaxBlockStateValues) fail(kVerifyMalformed);
}

void Verifier::fail(int32_t errorId) { m_env->verifyError(errorId); }
void Verifier::typeError(int32_t errorId) { m_env->throwError(VerifyEnvironment::kTypeError, errorId); }
void Verifier::referenceError(int32_t errorId) { m_env->throwError(VerifyEnvironment::kReferenceError, errorId); }

bool Verifier::isBlockStart(const uint8_t* pc) const { return m_blocks != nullptr && m_blocks->find(pc) != nullptr; }
uint32_t Verifier::blockCount() const { return m_blocks != nullptr ? m_blocks->count() : 0; }
FrameState* Verifier::blockStateAt(const uint8_t* pc) const {
    return m_blocks != nullptr ? m_blocks->find(pc) : nullptr;
}

FrameState* Verifier::newState(uint32_t scopeCapacity, uint32_t stackCapacity) {
    FrameState* s = FrameState::create(m_method, m_localCount, m_scopeCap, m_stackCap, scopeCapacity, stackCapacity);
    if (s == nullptr) outOfMemory();
    return s;
}

void Verifier::verify(CodeWriter* writer) {
    if (m_method->bodyPos() == nullptr) fail(kVerifyNoBody);
    if (m_method->declaringTraits() == nullptr) fail(kVerifyNoDeclarer);

    // First pass: block states to a fixed point, watched only by the rest filter.
    m_secondPass = 0;
    m_restFilter.setNext(&m_nullWriter);
    m_writer = m_restFilter.enabled() ? static_cast<CodeWriter*>(&m_restFilter) : &m_nullWriter;
    checkLimits();
    parseExceptionHandlers();
    initFrameState();
    m_writer->beginMethod(m_state, m_codeStart, this);
    if (m_codeLength > 0 && *m_codeStart == kOp_label) {
        checkTarget(m_codeStart - 1, m_codeStart, false);
    } else {
        verifyBlock(m_codeStart);
    }
    while (m_worklist != nullptr) {
        FrameState* block = m_worklist;
        m_worklist = block->next;
        block->next = nullptr;
        block->inWorklist = 0;
        m_state->copyFrom(*block);
        m_state->pc = block->pc;
        m_writer->beginBlock(m_state);
        verifyBlock(block->pc);
    }
    m_writer->endMethod(m_state);
    FrameState::destroy(m_state);
    m_state = nullptr;

    if (m_restFilter.enabled()) m_method->setFlags(m_method->flags() | kLazyRest);

    // Second pass: every reached run once, in address order, with its final state.
    m_restFilter.setNext(writer);
    m_scopeFilter.setNext(m_restFilter.enabled() ? static_cast<CodeWriter*>(&m_restFilter) : writer);
    m_writer = &m_scopeFilter;
    m_secondPass = 1;
    checkLimits();
    initFrameState();
    m_writer->beginMethod(m_state, m_codeStart, this);
    const uint8_t* end = m_codeStart;
    if (!isBlockStart(m_codeStart)) end = verifyBlock(m_codeStart);
    for (uint32_t i = 0; i < blockCount(); ++i) {
        m_state->copyFrom(*m_blocks->stateAt(i));
        m_state->pc = m_blocks->pcAt(i);
        m_writer->beginBlock(m_state);
        if (m_blocks->pcAt(i) < end) fail(kVerifyBadTarget);
        end = verifyBlock(m_blocks->pcAt(i));
    }
    m_state->pc = m_codeEnd;
    m_writer->endMethod(m_state);
}

void Verifier::widenHandlerRange(int32_t from, int32_t to) {
    if (m_handlerStart == nullptr || m_codeStart + from < m_handlerStart) m_handlerStart = m_codeStart + from;
    if (m_handlerEnd == nullptr || m_codeStart + to > m_handlerEnd) m_handlerEnd = m_codeStart + to;
}

void Verifier::parseExceptionHandlers() {
    // Once per method: a closure made in a catch block records a declaring scope that holds the
    // catch scope's type, so every later verification (a compile after interpreted calls, a call
    // after a VerifyError) must meet that same type. A table an error cut short (its last catch
    // scope still unset) is read again; none of its types can have been recorded.
    ExceptionHandlerTable* kept = m_method->exceptions();
    if (kept != nullptr && kept->count() > 0 && kept->handler(kept->count() - 1).scopeTraits != nullptr) {
        m_handlers = kept;
        for (int32_t i = 0; i < kept->count(); ++i) widenHandlerRange(kept->handler(i).from, kept->handler(i).to);
        return;
    }
    const uint8_t* at = m_handlersPos;
    const uint8_t* end = bodyEnd(m_method);
    uint32_t count = 0;
    if (!readU30(&at, end, &count) || count >= (1u << 30)) fail(kVerifyMalformed);
    if (count == 0) return;
    // A record takes four bytes at least: a count beyond the bytes is no table.
    if (count > static_cast<uint64_t>(end - at) / 4) fail(kVerifyMalformed);
    m_handlers = ExceptionHandlerTable::create(m_core->gc(), static_cast<int32_t>(count));
    // The verifier lives in system memory, which the collector does not scan: the method holds
    // the table (and the catch scopes it names) from here on.
    m_method->setExceptions(m_handlers);
    const bool withNames = m_pool->version() != kVersion4615;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t from = 0, to = 0, target = 0, typeIndex = 0, nameIndex = 0;
        if (!readU30(&at, end, &from) || !readU30(&at, end, &to) || !readU30(&at, end, &target)) {
            fail(kVerifyMalformed);
        }
        const uint8_t* typePos = at;
        if (!readU30(&at, end, &typeIndex)) fail(kVerifyMalformed);
        Traits* type = typeIndex != 0 ? resolveTypeName(typeIndex) : nullptr;
        Multiname name;
        if (withNames) {
            if (!readU30(&at, end, &nameIndex)) fail(kVerifyMalformed);
            if (nameIndex != 0) {
                if (nameIndex >= m_pool->multinameCount()) fail(kVerifyMalformed);
                m_pool->parseMultiname(m_pool->multinameOffsets().get(nameIndex), name);
                if (name.isAttribute() || name.isRuntimeNamespace() || name.isRuntimeName() || name.name() == nullptr ||
                    name.namespaceCount() == 0 || name.getNamespace(0) == nullptr) {
                    fail(kVerifyMalformed);
                }
            }
        }
        if (!(from <= to && to <= target && target < m_codeLength)) fail(kVerifyBadHandlerRange);
        widenHandlerRange(static_cast<int32_t>(from), static_cast<int32_t>(to));
        Traits* scope = nameIndex != 0 ? Traits::newCatchTraits(m_env->toplevel(), m_pool, typePos,
                                                                name.getNamespace(0), name.name())
                                       : builtin(kBuiltinObject);
        m_handlers->setHandler(static_cast<int32_t>(i), type, scope, static_cast<int32_t>(target),
                               static_cast<int32_t>(from), static_cast<int32_t>(to));
    }
}

void Verifier::initFrameState() {
    if (m_paramCount >= m_localCount) fail(kVerifyMalformed);
    Traits* declarer = m_method->declaringTraits();
    if (declarer->init() != m_method && declaringScope() == nullptr) fail(kVerifyNoScopeChain);
    FrameState::destroy(m_state);
    m_state = nullptr;
    m_state = newState(m_scopeCap, m_stackCap);
    m_state->pc = m_codeStart;
    for (uint32_t i = 0; i <= m_paramCount; ++i) {
        setType(m_state->local(i), m_signature->paramTraits(static_cast<int32_t>(i)), i == 0);
    }
    uint32_t first = m_paramCount + 1;
    if (restOrArguments(m_method->flags())) {
        if (m_paramCount + 1 >= m_localCount) fail(kVerifyBadLocal);
        setType(m_state->local(m_paramCount + 1), builtin(kBuiltinArray), true);
        ++first;
    }
    for (uint32_t i = first; i < m_localCount; ++i) setType(m_state->local(i), nullptr, false);
    m_state->scopeDepth = 0;
    m_state->stackDepth = 0;
    m_state->withBase = -1;
}

void Verifier::checkStack(uint32_t pop, uint32_t push) {
    if (m_state->stackDepth < pop) fail(kVerifyStackUnderflow);
    if (uint64_t{m_state->stackDepth} - pop + push > m_stackCap) fail(kVerifyStackOverflow);
}

void Verifier::handlerEdges(const uint8_t* pc) {
    const int32_t offset = static_cast<int32_t>(pc - m_codeStart);
    bool any = false;
    for (int32_t i = 0; i < m_handlers->count(); ++i) {
        const ExceptionHandler& h = m_handlers->handler(i);
        if (offset < h.from || offset >= h.to) continue;
        any = true;
        const uint32_t scopeDepth = m_state->scopeDepth;
        const uint32_t stackDepth = m_state->stackDepth;
        const int32_t withBase = m_state->withBase;
        if (m_stackCap == 0) fail(kVerifyStackOverflow);
        const FrameValue saved = m_state->stackValue(0);
        m_state->scopeDepth = 0;
        m_state->stackDepth = 0;
        m_state->withBase = -1;
        push(h.type, isValueType(h.type));
        checkTarget(pc, m_codeStart + h.target, true);
        m_state->scopeDepth = scopeDepth;
        m_state->stackDepth = stackDepth;
        m_state->withBase = withBase;
        m_state->stackValue(0) = saved;
    }
    if (any) m_handlerEdgeSeen = 1;
}

const uint8_t* Verifier::verifyBlock(const uint8_t* start) {
    const bool backwardTarget = m_state->targetOfBackwardBranch != 0;
    m_state->targetOfBackwardBranch = 0;
    m_state->catchTarget = 0;
    const uint8_t* pc = start;
    for (;;) {
        if (pc >= m_codeEnd) fail(kVerifyFallsOffEnd);
        m_writer->beforeInstruction(m_state, pc);
        const uint8_t op = *pc;
        const OpcodeInfo& info = kOpcodeInfo[op];
        if (info.operandCount < 0) fail(kVerifyIllegalOpcode);
        m_state->pc = pc;
        if (pc != start && (op == kOp_label || isBlockStart(pc))) {
            checkTarget(pc - 1, pc, false);
            return pc;
        }
        if (m_handlers != nullptr && pc >= m_handlerStart && pc < m_handlerEnd &&
            ((pc == start && backwardTarget) || info.canThrow != 0)) {
            handlerEdges(pc);
        }
        const uint8_t* next = pc;
        uint32_t imm30 = 0, imm30b = 0;
        int32_t imm24 = 0;
        uint8_t imm8 = 0;
        if (op == kOp_lookupswitch ? !skipInstruction(&next, m_codeEnd)
                                   : !readInstructionOperands(&next, m_codeEnd, &imm30, &imm24, &imm30b, &imm8)) {
            fail(kVerifyBeyondCodeEnd);
        }
        if (op == kOp_lookupswitch) {
            const uint8_t* at = pc;
            readInstructionOperands(&at, m_codeEnd, &imm30, &imm24, &imm30b, &imm8);
        }
        if (op != kOp_pushshort) {
            if (info.operandCount >= 1 && isU30Kind(info.operands[0]) && imm30 > kMaxU30Operand) fail(kVerifyMalformed);
            if (info.operandCount >= 2 && isU30Kind(info.operands[1]) && imm30b > kMaxU30Operand)
                fail(kVerifyMalformed);
            if ((op == kOp_lookupswitch && imm30b > kMaxU30Operand) || (op == kOp_debug && imm30 > kMaxU30Operand)) {
                fail(kVerifyMalformed);
            }
        }
        verifyInstruction(Instruction{pc, next, imm30, imm24, imm30b, op, imm8});
        m_writer->afterInstruction(m_state, pc, op);
        if (endsRun(op)) return next;
        if (next >= m_codeEnd) fail(kVerifyFallsOffEnd);
        pc = next;
    }
}

void Verifier::checkTargetOffset(const uint8_t* from, int64_t offset) {
    if (offset < 0 || offset >= m_codeLength) fail(kVerifyBadTarget);
    checkTarget(from, m_codeStart + offset, false);
}

void Verifier::checkTarget(const uint8_t* from, const uint8_t* to, bool handlerEdge) {
    if (m_secondPass != 0) return;
    if (to < m_codeStart || to >= m_codeEnd) fail(kVerifyBadTarget);
    if (to <= from && !isBlockStart(to) && *to != kOp_label) fail(kVerifyBadTarget);
    FrameState* target = m_blocks != nullptr ? m_blocks->find(to) : nullptr;
    bool changed = false;
    if (target != nullptr) {
        changed = mergeState(target);
    } else {
        if (to > from && m_blocks != nullptr) {
            // A block whose run went through the new start must now stop there.
            int32_t i = m_blocks->lastAtOrBefore(to);
            if (i >= 0 && m_blocks->pcAt(i) > from && m_blocks->pcAt(i) < to && m_blocks->stateAt(i)->inWorklist == 0) {
                addToWorklist(m_blocks->stateAt(i));
            }
        }
        if (m_blocks == nullptr) m_blocks = new BlockStateTable();
        // Many blocks over a wide frame would still cost the product of the two.
        m_blockValues += uint64_t{m_localCount} + m_state->scopeDepth + m_state->stackDepth;
        if (m_blockValues > kMaxBlockStateValues) fail(kVerifyMalformed);
        target = newState(m_state->scopeDepth, m_state->stackDepth);
        target->copyFrom(*m_state);
        target->pc = to;
        if (!m_blocks->insert(to, target)) {
            FrameState::destroy(target);
            outOfMemory();
        }
        changed = true;
    }
    bool flagChanged = false;
    if (to <= from && target->targetOfBackwardBranch == 0) {
        target->targetOfBackwardBranch = 1;
        flagChanged = true;
    }
    if (handlerEdge && target->catchTarget == 0) {
        target->catchTarget = 1;
        flagChanged = true;
    }
    if ((changed || flagChanged) && target->inWorklist == 0) addToWorklist(target);
}

void Verifier::addToWorklist(FrameState* state) {
    FrameState** link = &m_worklist;
    while (*link != nullptr && (*link)->pc < state->pc) link = &(*link)->next;
    state->next = *link;
    *link = state;
    state->inWorklist = 1;
}

Traits* Verifier::commonBase(Traits* a, Traits* b) {
    if (a == nullptr || b == nullptr) return nullptr;
    for (Traits* y = b; y != nullptr; y = y->base()) {
        for (Traits* x = a; x != nullptr; x = x->base()) {
            if (x == y) return x;
        }
    }
    return nullptr;
}

bool Verifier::mergeState(FrameState* target) {
    FrameState* cur = m_state;
    if (cur->stackDepth != target->stackDepth) fail(kVerifyStackMismatch);
    if (cur->scopeDepth != target->scopeDepth) fail(kVerifyScopeMismatch);
    bool changed = false;
    const uint32_t count = m_localCount + m_scopeCap + cur->stackDepth;
    for (uint32_t i = 0; i < count; ++i) {
        // Scope slots above the depth hold nothing.
        if (i >= cur->scopeBase + cur->scopeDepth && i < cur->stackBase) continue;
        FrameValue& t = target->value(i);
        const FrameValue& c = cur->value(i);
        if (t.isWith != c.isWith) fail(kVerifyWithMismatch);
        Traits* type = t.traits;
        if (t.traits != c.traits) {
            Traits* a = t.traits != nullptr ? t.traits : c.traits;
            Traits* b = a == t.traits ? c.traits : t.traits;
            Traits* nullT = nullType();
            if (b == nullT && !isNonNullable(a)) {
                type = a;
            } else if (a == nullT && !isNonNullable(b)) {
                type = b;
            } else {
                type = commonBase(a, b);
            }
        }
        const uint8_t notNull = (t.notNull != 0 && c.notNull != 0) ? 1 : 0;
        uint16_t storage = static_cast<uint16_t>(t.storage | c.storage);
        const BuiltinType code = type != nullptr ? type->builtinType() : kBuiltinAny;
        constexpr uint16_t kObjectBit = 1u << Traits::kStoreObject;
        if (code == kBuiltinString && storage == ((1u << Traits::kStoreString) | kObjectBit)) storage &= ~kObjectBit;
        if (code == kBuiltinNamespace && storage == ((1u << Traits::kStoreNamespace) | kObjectBit)) {
            storage &= ~kObjectBit;
        }
        if (type != t.traits || notNull != t.notNull || storage != t.storage) {
            changed = true;
            t.traits = type;
            t.notNull = notNull;
            t.storage = storage;
        }
    }
    return changed;
}

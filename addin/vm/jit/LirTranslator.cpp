#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/Verifier.h"
#include "vm/jit/JitElementHelpers.h"
#include "vm/jit/JitHelpers.h"
#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

using Op = LirOpcode;

constexpr int64_t kUndefinedAtomBits = 4;
// Branch instructions: opcode and a signed 24-bit offset from the next instruction.
constexpr uint32_t kBranchLength = 4;

bool isNumeric(uint8_t s) { return s == Traits::kStoreInt || s == Traits::kStoreUint || s == Traits::kStoreDouble; }

}  // namespace

LirTranslator::LirTranslator(MethodInfo* method, MethodSignature* signature, const LirConfig& config)
    : m_method(method), m_signature(signature), m_config(config), m_buffer(m_arena) {
    m_recordLines = method->pool()->core()->debuggerSupport().recordsLines();
}

LirTranslator::~LirTranslator() = default;

uint8_t LirTranslator::storageOf(const Traits* t) {
    return t == nullptr ? Traits::kStoreAtom : Traits::valueStorageType(t->builtinType());
}

uint8_t LirTranslator::storageAt(FrameState* state, uint32_t i) const { return storageOf(state->value(i).traits); }

LirIns* LirTranslator::loadAs(FrameState*, uint32_t i, uint8_t storage) {
    const int32_t at = static_cast<int32_t>(i) * kCellSize;
    Op op = isInt32Storage(storage) ? Op::LoadI32 : storage == Traits::kStoreDouble ? Op::LoadDouble : Op::LoadQuad;
    return head().putLoad(op, m_frame, at, kRegionFrameValues, kLoadNormal);
}

LirIns* LirTranslator::loadTyped(FrameState* state, uint32_t i) { return loadAs(state, i, storageAt(state, i)); }

void LirTranslator::store(uint32_t i, LirIns* value, uint8_t storage) {
    if (i >= m_frameSize) {
        fail();
        return;
    }
    head().putTypedStore(value, m_frame, static_cast<int32_t>(i) * kCellSize, kRegionFrameValues);
    head().putStore(Op::StoreI8, imm(storage), m_tags, static_cast<int32_t>(i), kRegionFrameTags);
}

LirIns* LirTranslator::labelFor(uint32_t offset) { return m_labels[offset].label; }

void LirTranslator::branchTo(LirOpcode op, LirIns* condition, uint32_t target) {
    LabelInfo& info = m_labels[target];
    LirIns* branch = head().putBranch(op, condition, info.label);
    // A folded condition may leave no branch, or an unconditional one.
    if (branch != nullptr && info.label == nullptr) {
        info.waiting.push_back(branch);
        mergeEdge(target);
    }
    if (op == Op::Jump) m_open = false;
}

void LirTranslator::beginMethod(FrameState* state, const uint8_t* codeStart, Verifier* verifier) {
    m_codeStart = codeStart;
    m_frameSize = state->frameSize;
    setSpeculate(state);
    // The tracker hands a load of a cell the value last stored there in straight-line code.
    m_tracker = std::make_unique<LocalValueTracker>(nullptr, m_arena, m_frameSize, state->scopeBase, state->stackBase,
                                                    m_frameSize, m_method->codeLength());
    m_pipeline = std::make_unique<LirPipeline>(m_arena, m_buffer, &m_config, m_tracker.get());
    head().put0(Op::Start);
    // The cell array and the tag array, at least 8 bytes each.
    m_frame = head().putStackAlloc(std::max<uint32_t>(m_frameSize * kCellSize, 8));
    m_tags = head().putStackAlloc(std::max<uint32_t>((m_frameSize + 7) & ~7u, 8));
    m_tracker->setBases(m_frame, m_tags, 0);
    m_core = quad(reinterpret_cast<int64_t>(m_method->pool()->core()));
    m_env = head().putParam(0, 0);
    LirIns* area = head().putParam(kParamArea, 0);
    // The receiver and the declared parameters come in the argument area, one word each, in the
    // representation of their declared type.
    const uint32_t params = static_cast<uint32_t>(m_signature->paramCount()) + 1;
    const uint32_t optional =
        (m_method->flags() & MethodInfo::kHasOptional) != 0 ? static_cast<uint32_t>(m_signature->optionalCount()) : 0;
    const uint32_t required = params - 1 - optional;
    // The count is read here, once: a parameter's register holds it only at the entry, and the
    // back end gives that register to other values above any later read of the parameter (the
    // optional parameters' loads before the rest array's count, say).
    const bool rest = (m_method->flags() & (MethodInfo::kNeedRest | MethodInfo::kNeedArguments)) != 0;
    LirIns* argc = optional > 0 || rest ? head().put1(Op::QuadToI32, head().putParam(1, 0)) : nullptr;
    auto copyArgument = [&](uint32_t i) {
        const uint8_t s = storageAt(state, i);
        Op op = isInt32Storage(s) ? Op::LoadI32 : s == Traits::kStoreDouble ? Op::LoadDouble : Op::LoadQuad;
        LirIns* value = head().putLoad(op, area, static_cast<int32_t>(i) * kCellSize, kRegionOther, kLoadInvariant);
        // An override of a method whose receiver is Object is called with the receiver as an
        // atom; its own receiver type wants the pointer. The whole word is read: an atom of a
        // 64-bit pointer does not fit 32 bits.
        if (i == 0 && (m_method->flags() & MethodInfo::kUnboxThis) != 0 && op == Op::LoadQuad) {
            value = atomToNative(value, s);
        }
        store(i, value, s);
    };
    for (uint32_t i = 0; i < state->localCount; ++i) {
        if (i <= required) {
            copyArgument(i);
        } else if (i < params) {
            // An optional parameter: its default, overwritten by the argument when one was passed.
            const uint32_t k = i - required - 1;
            LirIns* value = constantIn(m_signature->getDefaultValue(static_cast<int32_t>(k)), storageAt(state, i));
            if (value == nullptr) return fail();
            store(i, value, storageAt(state, i));
            LirIns* missing = head().putBranch(
                Op::JumpIfTrue, head().put2(Op::LeI32, argc, imm(static_cast<int32_t>(required + k))), nullptr);
            copyArgument(i);
            m_tracker->forgetValues();
            LirIns* passed = head().put0(Op::Label);
            if (missing != nullptr) missing->setOperand(2, passed);
        } else if (rest && i == params) {
            // The rest array or the arguments object, made now from the native argument words.
            if ((m_method->flags() & Verifier::kLazyRest) != 0) {
                beginLazyRest(i, area, argc);
                continue;
            }
            const bool restArray = (m_method->flags() & MethodInfo::kNeedRest) != 0;
            store(i,
                  call(restArray ? JitHelperCalls::createRest : JitHelperCalls::createArguments, {m_env, argc, area}),
                  storageAt(state, i));
        } else {
            store(i, head().putImmQuad(kUndefinedAtomBits, false), Traits::kStoreAtom);
        }
    }
    // After the parameters: the entry's argument registers are read first.
    if (m_osr != nullptr) emitOsrFrameCopy(verifier);
    emitSampleHookCall();
    linkMethodFrame();
    emitStackCheck();
    if (m_osr != nullptr) emitOsrEntry(verifier);
    // Skipped on entry by OSR: the interpreter gave the slots their values already.
    // An initializer gives the object's slots their first values before its code runs.
    if (m_method->isClassInitializerOf() && !m_method->declaringTraits()->initSetsNoSlot()) {
        call(JitHelperCalls::initSlots, {m_env, loadAtom(state, 0)});
    }
    if ((m_method->flags() & MethodInfo::kHasExceptions) != 0 ||
        (verifier != nullptr && verifier->exceptionHandlers() != nullptr)) {
        beginHandlers(verifier);
    }
}

void LirTranslator::beginBlock(FrameState* state) {
    if (m_failed) return;
    const uint32_t offset = static_cast<uint32_t>(state->pc - m_codeStart);
    LabelInfo& info = m_labels[offset];
    // Other edges join here: only what they all agree on is known.
    placeBlockLabel(state, offset);
    info.label = head().put0(Op::Label);
    for (LirIns* branch : info.waiting) branch->setOperand(2, info.label);
    info.waiting.clear();
    for (const auto& [table, entry] : info.tableEntries) table->jumpTableTargets()[entry] = info.label;
    // Registers are not carried along a table's edges.
    if (!info.tableEntries.empty()) head().put0(Op::RegisterFence);
    info.tableEntries.clear();
    m_open = true;
    // Other edges saved other positions.
    savePosition(offset, true);
    if (state->targetOfBackwardBranch != 0) {
        // A loop head: a pending interrupt is handled here, in a stub shared by the method.
        LirIns* word = head().putLoad(Op::LoadI32,
                                      quad(reinterpret_cast<int64_t>(m_method->pool()->core()->interruptWordAddress())),
                                      0, kRegionOther, kLoadVolatile);
        LirIns* check = head().putBranch(Op::CallStubIfSet, word, nullptr);
        if (check == nullptr || check->opcode() != Op::CallStubIfSet) return fail();
        m_interruptChecks.push_back(check);
    }
}

void LirTranslator::endMethod(FrameState* state) {
    for (const auto& [offset, info] : m_labels) {
        // A branch to a position no block starts at.
        if (!info.waiting.empty() || !info.tableEntries.empty()) fail();
    }
    if (m_open && !m_failed) fail();  // the verifier refuses code that runs off its end
    // The error exits: the helpers throw and do not return.
    auto writeExit = [&](std::vector<LirIns*>& exits, const HelperSignature& thrower) {
        if (m_failed || exits.empty()) return;
        LirIns* exit = head().put0(Op::Label);
        for (LirIns* branch : exits) branch->setOperand(2, exit);
        head().put0(Op::RegisterFence);
        call(thrower, {m_env});
        head().put0(Op::RegisterRelease);
    };
    writeExit(m_nullExits, JitHelperCalls::throwNull);
    writeExit(m_undefinedExits, JitHelperCalls::throwUndefined);
    writeExit(m_domainRangeExits, JitElementCalls::throwDomainMemoryRange);
    if (!m_failed && !m_interruptChecks.empty()) {
        LirIns* stub = head().put0(Op::Label);
        for (LirIns* check : m_interruptChecks) check->setOperand(2, stub);
        head().put0(Op::SaveAllRegisters);
        head().put0(Op::RegisterFence);
        call(JitHelperCalls::handleInterrupt, {core(), m_env});
        head().put0(Op::RestoreAllRegisters);
        head().put0(Op::ResumeAfterCallSite);
        head().put0(Op::RegisterRelease);
    }
    LirIns* catchBranch = m_catchEntries.empty() ? nullptr : m_catchEntries.front();
    writeCatchDispatch(state);
    keepMethodFrame();
    keepLazyRest();
    if (!m_failed) removeDeadFrameStores(catchBranch != nullptr ? catchBranch->operand(2) : nullptr);
    m_ended = true;
}

void LirTranslator::releaseResources() { m_failed = true; }

// The lowerings by byte and form, from the lists (what the coverage check reads).
constexpr std::array<LirTranslator::LoweringRow, 256> LirTranslator::makeLoweringTable() {
    std::array<LoweringRow, 256> table{};
#define ZVM_LIR_SET_NO_OPERAND(name) table[kOp_##name].noOperand = &LirTranslator::lower_##name;
#define ZVM_LIR_SET_ONE_OPERAND(name) table[kOp_##name].oneOperand = &LirTranslator::lower_##name;
#define ZVM_LIR_SET_TWO_OPERANDS(name) table[kOp_##name].twoOperands = &LirTranslator::lower_##name;
    ZVM_LIR_NO_OPERAND_ROWS(ZVM_LIR_SET_NO_OPERAND)
    ZVM_LIR_ONE_OPERAND_ROWS(ZVM_LIR_SET_ONE_OPERAND)
    ZVM_LIR_TWO_OPERAND_ROWS(ZVM_LIR_SET_TWO_OPERANDS)
#undef ZVM_LIR_SET_NO_OPERAND
#undef ZVM_LIR_SET_ONE_OPERAND
#undef ZVM_LIR_SET_TWO_OPERANDS
    return table;
}

constexpr std::array<bool, 256> LirTranslator::loweredBytes(const std::array<LoweringRow, 256>& table) {
    std::array<bool, 256> lowered{};
    for (int code = 0; code < 256; ++code) {
        const LoweringRow& row = table[code];
        lowered[code] = row.noOperand != nullptr || row.oneOperand != nullptr || row.twoOperands != nullptr;
    }
    return lowered;
}

bool LirTranslator::lowers(uint8_t byte) {
    static_assert(firstLoweringMismatch(loweredBytes(makeLoweringTable())) < 0,
                  "a row of the opcode table marked Jit has no lowering, or one marked otherwise has one");
    static constexpr std::array<bool, 256> kLowered = loweredBytes(makeLoweringTable());
    return kLowered[byte];
}

// The writer calls switch over the rows of their list (a jump table the compiler may inline the
// lowerings into); a byte that is not in the list fails the translation.
void LirTranslator::emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) {
    if (m_failed) return;
    const uint32_t top = state->stackDepth > 0 ? state->topIndex() : state->stackBase - 1;
    const NoOperand in{state, pc, opcode, type, top, state->stackBase + state->stackDepth};
    // clang-format off
    switch (opcode) {
#define ZVM_LIR_CASE(name) case kOp_##name: return lower_##name(in);
        ZVM_LIR_NO_OPERAND_ROWS(ZVM_LIR_CASE)
        default:
            return fail();
    }
    // clang-format on
}

void LirTranslator::emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                                      Traits* type) {
    if (m_failed) return;
    const OneOperand in{state, pc, opcode, operand, type, state->stackBase + state->stackDepth};
    // clang-format off
    switch (opcode) {
        ZVM_LIR_ONE_OPERAND_ROWS(ZVM_LIR_CASE)
        default:
            return fail();
    }
    // clang-format on
}

void LirTranslator::emitOpWithTwoOperands(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand1,
                                          uint32_t operand2, Traits* type) {
    if (m_failed) return;
    const TwoOperands in{state, pc, opcode, operand1, operand2, type};
    // clang-format off
    switch (opcode) {
        ZVM_LIR_TWO_OPERAND_ROWS(ZVM_LIR_CASE)
#undef ZVM_LIR_CASE
        default:
            return fail();
    }
    // clang-format on
}

LirIns* LirTranslator::lowerCompare(FrameState* state, uint8_t opcode) {
    const uint32_t top = state->topIndex();
    uint32_t ia = top - 1, ib = top;
    // a > b as b < a, a >= b as b <= a: the operands keep their order of evaluation.
    if (opcode == kOp_greaterthan || opcode == kOp_greaterequals) std::swap(ia, ib);
    const bool equality = opcode == kOp_equals || opcode == kOp_strictequals;
    const bool strict = opcode == kOp_lessthan || opcode == kOp_greaterthan;
    LirIns* typed = equality ? typedCompare(state, ia, ib, Op::EqI32, Op::EqI32, Op::EqDouble, true)
                    : strict ? typedCompare(state, ia, ib, Op::LtI32, Op::LtU32, Op::LtDouble, false)
                             : typedCompare(state, ia, ib, Op::LeI32, Op::LeU32, Op::LeDouble, false);
    if (typed != nullptr) return typed;
    // null beside a String cell: equal exactly when the cell holds null.
    auto isNullType = [&](uint32_t i) {
        const Traits* t = state->value(i).traits;
        return !mixedAt(state, i) && t != nullptr && t->builtinType() == kBuiltinNull;
    };
    auto isStringCell = [&](uint32_t i) { return !mixedAt(state, i) && storageAt(state, i) == Traits::kStoreString; };
    if (equality && ((isNullType(ia) && isStringCell(ib)) || (isStringCell(ia) && isNullType(ib)))) {
        LirIns* a = loadTyped(state, ia);
        LirIns* b = loadTyped(state, ib);
        return head().put2(Op::EqQuad, a, b);
    }
    if (equality && storageAt(state, ia) == Traits::kStoreObject && storageAt(state, ib) == Traits::kStoreObject &&
        !mixedAt(state, ia) && !mixedAt(state, ib)) {
        return objectEquality(state, opcode, ia, ib);
    }
    // The engine's operators on atoms; the atoms are made in the order of the operands.
    const bool swapped = ia > ib;
    LirIns* first = loadAtom(state, swapped ? ib : ia);
    LirIns* second = loadAtom(state, swapped ? ia : ib);
    LirIns* a = swapped ? second : first;
    LirIns* b = swapped ? first : second;
    LirIns* r = opcode == kOp_strictequals ? call(JitHelperCalls::strictEquals, {a, b})
                : opcode == kOp_equals     ? call(JitHelperCalls::equals, {core(), a, b})
                : strict                   ? call(JitHelperCalls::lessThan, {core(), a, b})
                                           : call(JitHelperCalls::lessEquals, {core(), a, b});
    // A Boolean as a comparison, so that branches test it as they test compares.
    return head().put2(Op::EqI32, head().put2(Op::EqI32, r, imm(0)), imm(0));
}

LirIns* LirTranslator::typedCompare(FrameState* state, uint32_t ia, uint32_t ib, LirOpcode intOp, LirOpcode unsignedOp,
                                    LirOpcode doubleOp, bool equality) {
    const uint8_t sa = storageAt(state, ia), sb = storageAt(state, ib);
    if (equality && sa == Traits::kStoreBool && sb == Traits::kStoreBool) {
        return head().put2(Op::EqI32, loadTyped(state, ia), loadTyped(state, ib));
    }
    if (mixedAt(state, ia) || mixedAt(state, ib)) return nullptr;
    if (sa == Traits::kStoreString && sb == Traits::kStoreString) {
        return charAtCompare(loadTyped(state, ia), loadTyped(state, ib), intOp);
    }
    if (!isNumeric(sa) || !isNumeric(sb)) return nullptr;
    if (sa == sb && sa != Traits::kStoreDouble) {
        return head().put2(sa == Traits::kStoreUint ? unsignedOp : intOp, loadTyped(state, ia), loadTyped(state, ib));
    }
    if (sa != Traits::kStoreDouble && sb != Traits::kStoreDouble) {
        // An int beside a uint: both fit a 64-bit signed integer.
        auto wide = [&](uint32_t i, uint8_t s) {
            return head().put1(s == Traits::kStoreUint ? Op::U32ToQuad : Op::I32ToQuad, loadTyped(state, i));
        };
        LirIns* a = wide(ia, sa);
        LirIns* b = wide(ib, sb);
        const Op quadOp = intOp == Op::EqI32 ? Op::EqQuad : intOp == Op::LtI32 ? Op::LtQuad : Op::LeQuad;
        return head().put2(quadOp, a, b);
    }
    auto widen = [&](uint32_t i, uint8_t s) {
        LirIns* v = loadTyped(state, i);
        return s == Traits::kStoreDouble ? v
                                         : head().put1(s == Traits::kStoreUint ? Op::U32ToDouble : Op::I32ToDouble, v);
    };
    LirIns* a = widen(ia, sa);
    LirIns* b = widen(ib, sb);
    if ((sa == Traits::kStoreDouble) != (sb == Traits::kStoreDouble)) {
        if (LirIns* r = charCodeAtCompare(a, b, intOp)) return r;
    }
    return head().put2(doubleOp, a, b);
}

namespace {

bool callsOneOf(const LirIns* v, std::initializer_list<const HelperSignature*> helpers) {
    return lirIsCall(v->opcode()) && std::find(helpers.begin(), helpers.end(), v->callSignature()) != helpers.end();
}

}  // namespace

// A character code (a double, NaN past the end) compared with an int constant c: where NaN and 0
// give the comparison the same answer, the int read (0 past the end) stands in for it. Operands
// stay in source order: code op c or c op code.
LirIns* LirTranslator::charCodeAtCompare(LirIns* a, LirIns* b, LirOpcode intOp) {
    std::initializer_list<const HelperSignature*> reads = {
        &JitCallHelpers::charCodeAtInt, &JitCallHelpers::charCodeAtUint, &JitCallHelpers::charCodeAtNumber};
    const bool codeLeft = callsOneOf(a, reads);
    LirIns* constant = codeLeft ? b : a;
    if (!(codeLeft || callsOneOf(b, reads))) return nullptr;
    int32_t c = 0;
    // The int side widened: its conversion, or the constant the folder made of it.
    if (constant->opcode() == Op::I32ToDouble && constant->operand(1)->opcode() == Op::ImmI32) {
        c = constant->operand(1)->immI32();
    } else if (!exactInt(constant, c)) {
        return nullptr;
    }
    const bool applies = intOp == Op::EqI32   ? c != 0
                         : intOp == Op::LtI32 ? (codeLeft ? c <= 0 : c >= 0)
                                              : (codeLeft ? c < 0 : c >= 1);
    if (!applies) return nullptr;
    LirIns* code = intFormOfCall(codeLeft ? a : b);
    return codeLeft ? head().put2(intOp, code, imm(c)) : head().put2(intOp, imm(c), code);
}

// A character read (the empty string past the end) compared with a constant of one character
// other than 0: the read's code (0 past the end) against the constant's. Two other Strings are
// equal when their texts are, or both are null.
LirIns* LirTranslator::charAtCompare(LirIns* a, LirIns* b, LirOpcode intOp) {
    auto read = [](const LirIns* v) -> const HelperSignature* {
        if (v->callSignature() == &JitCallHelpers::charAtNumber) return &JitCallHelpers::charCodeAtNumberToInt;
        return &JitCallHelpers::charCodeAtUintToInt;
    };
    auto character = [](const LirIns* v) -> int32_t {
        if (v->opcode() != Op::ImmQuad || v->immQuad() == 0) return 0;
        const auto* text = reinterpret_cast<const String*>(v->immQuad());
        return text->length() == 1 ? text->charCodeAtIntU(0) : 0;
    };
    std::initializer_list<const HelperSignature*> reads = {&JitCallHelpers::charAtInt, &JitCallHelpers::charAtUint,
                                                           &JitCallHelpers::charAtNumber};
    const bool readLeft = callsOneOf(a, reads);
    const int32_t c = character(readLeft ? b : a);
    if ((readLeft || callsOneOf(b, reads)) && c != 0) {
        LirIns* call = readLeft ? a : b;
        LirIns* const* arguments = call->callArguments();
        // The arguments are kept last first: the index, then the string.
        LirIns* code = this->call(*read(call), {arguments[1], arguments[0]});
        return readLeft ? head().put2(intOp, code, imm(c)) : head().put2(intOp, imm(c), code);
    }
    if (intOp != Op::EqI32) return nullptr;
    return head().put2(Op::EqI32, call(JitHelperCalls::stringEquals, {a, b}), imm(1));
}

// Two cells of class types (null among them, as the pointer 0). Identity decides strict equality
// unless both cells are XML (two objects of one node are one value), and loose equality where the
// two are the same or one is null (no object equals null, an XMLList neither); two distinct
// objects, which may be XML values or qualified names, go to the engine.
LirIns* LirTranslator::objectEquality(FrameState* state, uint8_t opcode, uint32_t ia, uint32_t ib) {
    LirIns* a = loadTyped(state, ia);
    LirIns* b = loadTyped(state, ib);
    LirIns* same = head().put2(Op::EqQuad, a, b);
    auto isNull = [](LirIns* v) { return v->opcode() == Op::ImmQuad && v->immQuad() == 0; };
    // XML is final: a cell of any other class type never holds one.
    auto isXML = [&](uint32_t i) {
        const Traits* t = state->value(i).traits;
        return t != nullptr && t->builtinType() == kBuiltinXML;
    };
    const bool strictIdentity = opcode == kOp_strictequals && !(isXML(ia) && isXML(ib));
    if (strictIdentity || isNull(a) || isNull(b)) return same;
    LirIns* atomA = nativeToAtom(a, Traits::kStoreObject);
    LirIns* atomB = nativeToAtom(b, Traits::kStoreObject);
    suspendReuse();
    LirIns* cell = head().putStackAlloc(kCellSize);
    head().putStore(Op::StoreI32, same, cell, 0, kRegionOther);
    std::vector<LirIns*> done;
    for (LirIns* decided : {same, head().put2(Op::EqQuad, a, quad(0)), head().put2(Op::EqQuad, b, quad(0))}) {
        if (LirIns* branch = head().putBranch(Op::JumpIfTrue, decided, nullptr)) done.push_back(branch);
    }
    LirIns* decided = opcode == kOp_strictequals ? call(JitHelperCalls::strictEquals, {atomA, atomB})
                                                 : call(JitHelperCalls::equals, {core(), atomA, atomB});
    head().putStore(Op::StoreI32, decided, cell, 0, kRegionOther);
    bindBranches(done);
    resumeReuse();
    LirIns* equal = head().putLoad(Op::LoadI32, cell, 0, kRegionOther, kLoadNormal);
    // A Boolean as a comparison, so that branches test it as they test compares.
    return head().put2(Op::EqI32, head().put2(Op::EqI32, equal, imm(0)), imm(0));
}

void LirTranslator::lowerCompareBranch(FrameState* state, uint8_t opcode, uint32_t target) {
    // The negated forms jump when the comparison is false, NaN included.
    struct Form {
        uint8_t branch;
        uint8_t compare;
        bool whenTrue;
    };
    static constexpr Form kForms[] = {
        {kOp_iflt, kOp_lessthan, true},
        {kOp_ifnlt, kOp_lessthan, false},
        {kOp_ifle, kOp_lessequals, true},
        {kOp_ifnle, kOp_lessequals, false},
        {kOp_ifgt, kOp_greaterthan, true},
        {kOp_ifngt, kOp_greaterthan, false},
        {kOp_ifge, kOp_greaterequals, true},
        {kOp_ifnge, kOp_greaterequals, false},
        {kOp_ifeq, kOp_equals, true},
        {kOp_ifne, kOp_equals, false},
        {kOp_ifstricteq, kOp_strictequals, true},
        {kOp_ifstrictne, kOp_strictequals, false},
    };
    for (const Form& f : kForms) {
        if (f.branch != opcode) continue;
        LirIns* condition = lowerCompare(state, f.compare);
        if (condition != nullptr) branchTo(f.whenTrue ? Op::JumpIfTrue : Op::JumpIfFalse, condition, target);
        return;
    }
    fail();
}

void LirTranslator::lowerLookupswitch(FrameState* state, const uint8_t* pc) {
    // The verifier has checked the operands and every target.
    const uint8_t* end = m_codeStart + m_method->codeLength();
    const uint8_t* at = pc + 1;
    const uint32_t base = static_cast<uint32_t>(pc - m_codeStart);
    int32_t offset = 0;
    uint32_t count = 0;
    if (!readS24(&at, end, &offset) || !readU30(&at, end, &count)) return fail();
    const uint32_t defaultTarget = base + static_cast<uint32_t>(offset);
    std::vector<uint32_t> cases;
    for (uint64_t k = 0; k <= count; ++k) {
        if (!readS24(&at, end, &offset)) return fail();
        cases.push_back(base + static_cast<uint32_t>(offset));
    }
    // Trailing cases that go where the default goes need no entries.
    while (!cases.empty() && cases.back() == defaultTarget) cases.pop_back();
    if (cases.empty()) return branchTo(Op::Jump, nullptr, defaultTarget);
    const uint32_t top = state->topIndex();
    LirIns* x = loadTyped(state, top);
    branchTo(Op::JumpIfFalse, head().put2(Op::LtU32, x, imm(static_cast<int32_t>(cases.size()))), defaultTarget);
    if (cases.size() == 1) {
        branchTo(Op::JumpIfTrue, head().put2(Op::EqI32, x, imm(0)), cases[0]);
        branchTo(Op::Jump, nullptr, defaultTarget);  // not reached: the index is 0 here
        return;
    }
    LirIns* table = head().putJumpTable(x, static_cast<uint32_t>(cases.size()));
    if (table == nullptr || table->opcode() != Op::JumpTable) return fail();
    for (uint32_t k = 0; k < cases.size(); ++k) {
        LabelInfo& info = m_labels[cases[k]];
        if (info.label != nullptr) {
            table->jumpTableTargets()[k] = info.label;
        } else {
            info.tableEntries.push_back({table, k});
            mergeEdge(cases[k]);
        }
    }
    m_open = false;
}

// A label only starts a block; debug is for the debugger's records only.
void LirTranslator::lowerNoCode(const NoOperand&) {}
ZVM_SHARED_LOWERING(nop, NoOperand, lowerNoCode)
ZVM_SHARED_LOWERING(label, NoOperand, lowerNoCode)
ZVM_SHARED_LOWERING(debug, NoOperand, lowerNoCode)

void LirTranslator::lowerGetLocalN(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    emitOpWithOperand(state, nullptr, kOp_getlocal, opcode - kOp_getlocal_0, nullptr);
}
ZVM_SHARED_LOWERING(getlocal_0, NoOperand, lowerGetLocalN)
ZVM_SHARED_LOWERING(getlocal_1, NoOperand, lowerGetLocalN)
ZVM_SHARED_LOWERING(getlocal_2, NoOperand, lowerGetLocalN)
ZVM_SHARED_LOWERING(getlocal_3, NoOperand, lowerGetLocalN)

void LirTranslator::lowerSetLocalN(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    emitOpWithOperand(state, nullptr, kOp_setlocal, opcode - kOp_setlocal_0, nullptr);
}
ZVM_SHARED_LOWERING(setlocal_0, NoOperand, lowerSetLocalN)
ZVM_SHARED_LOWERING(setlocal_1, NoOperand, lowerSetLocalN)
ZVM_SHARED_LOWERING(setlocal_2, NoOperand, lowerSetLocalN)
ZVM_SHARED_LOWERING(setlocal_3, NoOperand, lowerSetLocalN)

void LirTranslator::lowerPushBoolean(const NoOperand& in) {
    const uint8_t opcode = in.opcode;
    const uint32_t push = in.push;
    store(push, imm(opcode == kOp_pushtrue ? 1 : 0), Traits::kStoreBool);
}
ZVM_SHARED_LOWERING(pushtrue, NoOperand, lowerPushBoolean)
ZVM_SHARED_LOWERING(pushfalse, NoOperand, lowerPushBoolean)

void LirTranslator::lower_pushnan(const NoOperand& in) {
    const uint32_t push = in.push;
    store(push, head().putImmDouble(std::numeric_limits<double>::quiet_NaN(), false), Traits::kStoreDouble);
}

void LirTranslator::lower_pushundefined(const NoOperand& in) {
    const uint32_t push = in.push;
    store(push, head().putImmQuad(kUndefinedAtomBits, false), Traits::kStoreAtom);
}

void LirTranslator::lower_pushnull(const NoOperand& in) {
    Traits* const type = in.type;
    const uint32_t push = in.push;
    // The null type's cell is a null pointer, or the null atom where it is held as one.
    const uint8_t s = storageOf(type);
    store(push, quad(s == Traits::kStoreAtom ? static_cast<int64_t>(kNullAtom) : 0), s);
}

void LirTranslator::lower_typeof(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint32_t top = in.top;
    store(top, call(JitHelperCalls::typeOf, {core(), loadAtom(state, top)}), Traits::kStoreString);
}

void LirTranslator::lower_convert_s(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint32_t top = in.top;
    if (storageAt(state, top) == Traits::kStoreString && state->value(top).notNull != 0 && !mixedAt(state, top)) {
        return;
    }
    store(top, localToString(state, top, false), Traits::kStoreString);
}

void LirTranslator::lowerConversion(const NoOperand& in) {
    FrameState* const state = in.state;
    Traits* const type = in.type;
    const uint32_t top = in.top;
    emitConvert(state, top, type);
}
ZVM_SHARED_LOWERING(convert_i, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(coerce_i, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(convert_u, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(coerce_u, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(convert_d, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(coerce_d, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(convert_b, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(coerce_b, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(coerce_a, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(coerce_s, NoOperand, lowerConversion)
ZVM_SHARED_LOWERING(coerce_o, NoOperand, lowerConversion)

void LirTranslator::lowerLeftAsIs(const NoOperand&) {
    return;  // the null check comes through emitNullCheck; a popped entry is left as it is
}
ZVM_SHARED_LOWERING(convert_o, NoOperand, lowerLeftAsIs)
ZVM_SHARED_LOWERING(popscope, NoOperand, lowerLeftAsIs)

void LirTranslator::lowerXmlEscape(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t top = in.top;
    const HelperSignature& escape =
        opcode == kOp_esc_xelem ? JitHelperCalls::escapeXmlElement : JitHelperCalls::escapeXmlAttribute;
    store(top, call(escape, {core(), loadAtom(state, top)}), Traits::kStoreString);
}
ZVM_SHARED_LOWERING(esc_xelem, NoOperand, lowerXmlEscape)
ZVM_SHARED_LOWERING(esc_xattr, NoOperand, lowerXmlEscape)

void LirTranslator::lowerSignExtension(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t top = in.top;
    if (!isInt32Storage(storageAt(state, top))) return fail();
    LirIns* v = loadTyped(state, top);
    // The cell of a sign-extending load already holds the extended value.
    if (storageAt(state, top) == Traits::kStoreInt &&
        ((opcode == kOp_sxi8 && v->opcode() == Op::LoadI8) || (opcode == kOp_sxi16 && v->opcode() == Op::LoadI16))) {
        return;
    }
    LirIns* k = imm(opcode == kOp_sxi1 ? 31 : opcode == kOp_sxi8 ? 24 : 16);
    store(top, head().put2(Op::SarI32, head().put2(Op::ShlI32, v, k), k), Traits::kStoreInt);
}
ZVM_SHARED_LOWERING(sxi1, NoOperand, lowerSignExtension)
ZVM_SHARED_LOWERING(sxi8, NoOperand, lowerSignExtension)
ZVM_SHARED_LOWERING(sxi16, NoOperand, lowerSignExtension)

void LirTranslator::lower_modulo(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint32_t top = in.top;
    LirIns* a = localToNumber(state, top - 1);
    LirIns* b = localToNumber(state, top);
    int32_t c = 0;
    // An int by a constant other than 0 and -1 (whose quotient of -2^31 overflows): the integer
    // remainder is the double one, but for the zero remainder of a negative dividend, which is -0.
    if (a->opcode() == Op::I32ToDouble && exactInt(b, c) && c != 0 && c != -1) {
        LirIns* x = a->operand(1);
        LirIns* r = head().put1(Op::ModI32, head().put2(Op::DivI32, x, imm(c)));
        LirIns* cell = head().putStackAlloc(8);
        head().putStore(Op::StoreDouble, head().put1(Op::I32ToDouble, r), cell, 0, kRegionOther);
        LirIns* nonNegative = head().putBranch(Op::JumpIfFalse, head().put2(Op::LtI32, x, imm(0)), nullptr);
        LirIns* nonZero = head().putBranch(Op::JumpIfFalse, head().put2(Op::EqI32, r, imm(0)), nullptr);
        head().putStore(Op::StoreDouble, head().putImmDouble(-0.0, false), cell, 0, kRegionOther);
        m_tracker->forgetValues();
        LirIns* done = head().put0(Op::Label);
        if (nonNegative != nullptr) nonNegative->setOperand(2, done);
        if (nonZero != nullptr) nonZero->setOperand(2, done);
        store(top - 1, head().putLoad(Op::LoadDouble, cell, 0, kRegionOther, kLoadNormal), Traits::kStoreDouble);
        return;
    }
    store(top - 1, call(JitHelperCalls::modulo, {a, b}), Traits::kStoreDouble);
}

void LirTranslator::lowerEnumeration(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t top = in.top;
    if (storageAt(state, top) != Traits::kStoreInt) return fail();
    LirIns* object = loadAtom(state, top - 1);
    LirIns* index = loadTyped(state, top);
    if (opcode == kOp_hasnext) {
        store(top - 1, call(JitHelperCalls::hasNext, {m_env, object, index}), Traits::kStoreInt);
    } else {
        const HelperSignature& next = opcode == kOp_nextname ? JitHelperCalls::nextName : JitHelperCalls::nextValue;
        store(top - 1, call(next, {m_env, object, index}), Traits::kStoreAtom);
    }
}
ZVM_SHARED_LOWERING(hasnext, NoOperand, lowerEnumeration)
ZVM_SHARED_LOWERING(nextname, NoOperand, lowerEnumeration)
ZVM_SHARED_LOWERING(nextvalue, NoOperand, lowerEnumeration)

void LirTranslator::lower_in(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint32_t top = in.top;
    // An int or uint name asks for an element: no atom and no name string for it.
    const uint8_t s = mixedAt(state, top - 1) ? uint8_t{Traits::kStoreAtom} : storageAt(state, top - 1);
    if (s == Traits::kStoreInt || s == Traits::kStoreUint) {
        LirIns* index = loadTyped(state, top - 1);
        const HelperSignature& has =
            s == Traits::kStoreInt ? JitHelperCalls::hasIntProperty : JitHelperCalls::hasUintProperty;
        store(top - 1, call(has, {m_env, loadAtom(state, top), index}), Traits::kStoreBool);
        return;
    }
    LirIns* name = loadAtom(state, top - 1);
    store(top - 1, call(JitHelperCalls::hasProperty, {m_env, name, loadAtom(state, top)}), Traits::kStoreBool);
}

void LirTranslator::lower_throw(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint32_t top = in.top;
    // The value unwinds to the method's own handlers, or past it.
    call(JitHelperCalls::throwValue, {core(), loadAtom(state, top)});
    head().put0(Op::RegisterRelease);
    m_open = false;
}

void LirTranslator::lower_lookupswitch(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t* const pc = in.pc;
    lowerLookupswitch(state, pc);
}

void LirTranslator::lower_newactivation(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    Traits* const type = in.type;
    return lowerScopeObject(state, opcode, 0, type);
}

void LirTranslator::lower_getglobalscope(const NoOperand& in) {
    FrameState* const state = in.state;
    Traits* const type = in.type;
    const uint32_t push = in.push;
    bool known = false;
    ScopeTypeChain* chain = declaringChain(&known);
    if (!known) return fail();
    if (chain == nullptr || chain->size() == 0) {
        if (state->scopeDepth == 0) return fail();
        return copyFrameValue(state, state->scopeBase, push);
    }
    LirIns* global = outerScope(0, type);
    if (global == nullptr) return fail();
    return store(push, global, storageOf(type));
}

void LirTranslator::lower_pop(const NoOperand&) {}

void LirTranslator::lower_dup(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint32_t top = in.top;
    copyFrameValue(state, top, top + 1);
}

void LirTranslator::lower_swap(const NoOperand& in) { swapFrameValues(in.state, in.top - 1, in.top); }

void LirTranslator::swapFrameValues(FrameState* state, uint32_t i, uint32_t j) {
    // Each value in its own form; one whose form is only known from its tag is boxed.
    auto valueOf = [&](uint32_t at, uint8_t& form) {
        form = mixedAt(state, at) ? uint8_t{Traits::kStoreAtom} : storageAt(state, at);
        return mixedAt(state, at) ? loadAtom(state, at) : loadTyped(state, at);
    };
    uint8_t fi = 0, fj = 0;
    LirIns* a = valueOf(i, fi);
    LirIns* b = valueOf(j, fj);
    store(i, b, fj);
    store(j, a, fi);
}

void LirTranslator::lowerIntBinary(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t top = in.top;
    const uint8_t sa = storageAt(state, top - 1), sb = storageAt(state, top);
    if (!isInt32Storage(sa) || !isInt32Storage(sb)) return fail();
    Op op = opcode == kOp_add_i        ? Op::AddI32
            : opcode == kOp_subtract_i ? Op::SubI32
            : opcode == kOp_multiply_i ? Op::MulI32
            : opcode == kOp_bitand     ? Op::AndI32
            : opcode == kOp_bitor      ? Op::OrI32
            : opcode == kOp_bitxor     ? Op::XorI32
            : opcode == kOp_lshift     ? Op::ShlI32
            : opcode == kOp_rshift     ? Op::SarI32
                                       : Op::ShrI32;
    LirIns* b = loadTyped(state, top);
    // Shift counts use their low five bits, as x86 does and the language asks.
    if (op == Op::ShlI32 || op == Op::SarI32 || op == Op::ShrI32) b = head().put2(Op::AndI32, b, imm(31));
    LirIns* r = head().put2(op, loadTyped(state, top - 1), b);
    store(top - 1, r, op == Op::ShrI32 ? Traits::kStoreUint : Traits::kStoreInt);
}
ZVM_SHARED_LOWERING(add_i, NoOperand, lowerIntBinary)
ZVM_SHARED_LOWERING(subtract_i, NoOperand, lowerIntBinary)
ZVM_SHARED_LOWERING(multiply_i, NoOperand, lowerIntBinary)
ZVM_SHARED_LOWERING(bitand, NoOperand, lowerIntBinary)
ZVM_SHARED_LOWERING(bitor, NoOperand, lowerIntBinary)
ZVM_SHARED_LOWERING(bitxor, NoOperand, lowerIntBinary)
ZVM_SHARED_LOWERING(lshift, NoOperand, lowerIntBinary)
ZVM_SHARED_LOWERING(rshift, NoOperand, lowerIntBinary)
ZVM_SHARED_LOWERING(urshift, NoOperand, lowerIntBinary)

void LirTranslator::lowerIntUnary(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t top = in.top;
    if (!isInt32Storage(storageAt(state, top))) return fail();
    LirIns* v = loadTyped(state, top);
    LirIns* r = opcode == kOp_increment_i   ? head().put2(Op::AddI32, v, imm(1))
                : opcode == kOp_decrement_i ? head().put2(Op::SubI32, v, imm(1))
                : opcode == kOp_negate_i    ? head().put1(Op::NegI32, v)
                                            : head().put1(Op::NotI32, v);
    store(top, r, Traits::kStoreInt);
}
ZVM_SHARED_LOWERING(increment_i, NoOperand, lowerIntUnary)
ZVM_SHARED_LOWERING(decrement_i, NoOperand, lowerIntUnary)
ZVM_SHARED_LOWERING(negate_i, NoOperand, lowerIntUnary)
ZVM_SHARED_LOWERING(bitnot, NoOperand, lowerIntUnary)

void LirTranslator::lower_checkfilter(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint32_t top = in.top;
    // TypeError 1123 unless an XML or XMLList; the value stays.
    call(JitHelperCalls::checkFilter, {m_env, loadAtom(state, top)});
}

void LirTranslator::lowerNumberUnary(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t top = in.top;
    if (storageAt(state, top) != Traits::kStoreDouble) return fail();
    LirIns* v = loadTyped(state, top);
    LirIns* r = opcode == kOp_negate ? head().put1(Op::NegDouble, v)
                                     : head().put2(opcode == kOp_increment ? Op::AddDouble : Op::SubDouble, v,
                                                   head().putImmDouble(1.0, false));
    store(top, r, Traits::kStoreDouble);
}
ZVM_SHARED_LOWERING(increment, NoOperand, lowerNumberUnary)
ZVM_SHARED_LOWERING(decrement, NoOperand, lowerNumberUnary)
ZVM_SHARED_LOWERING(negate, NoOperand, lowerNumberUnary)

void LirTranslator::lower_not(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint32_t top = in.top;
    if (storageAt(state, top) != Traits::kStoreBool) return fail();
    store(top, head().put2(Op::XorI32, loadTyped(state, top), imm(1)), Traits::kStoreBool);
}

void LirTranslator::lowerNumberBinary(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    Traits* const type = in.type;
    const uint32_t top = in.top;
    const uint8_t sa = storageAt(state, top - 1), sb = storageAt(state, top);
    if (opcode == kOp_add && (!isNumeric(sa) || !isNumeric(sb) || mixedAt(state, top - 1) || mixedAt(state, top))) {
        return lowerAdd(state, type);
    }
    if (!isNumeric(sa) || !isNumeric(sb)) return fail();
    auto widen = [&](uint32_t i, uint8_t s) {
        LirIns* v = loadTyped(state, i);
        return s == Traits::kStoreDouble ? v
                                         : head().put1(s == Traits::kStoreUint ? Op::U32ToDouble : Op::I32ToDouble, v);
    };
    LirIns* a = widen(top - 1, sa);
    LirIns* b = widen(top, sb);
    Op op = opcode == kOp_add        ? Op::AddDouble
            : opcode == kOp_subtract ? Op::SubDouble
            : opcode == kOp_multiply ? Op::MulDouble
                                     : Op::DivDouble;
    store(top - 1, head().put2(op, a, b), Traits::kStoreDouble);
}
ZVM_SHARED_LOWERING(add, NoOperand, lowerNumberBinary)
ZVM_SHARED_LOWERING(subtract, NoOperand, lowerNumberBinary)
ZVM_SHARED_LOWERING(multiply, NoOperand, lowerNumberBinary)
ZVM_SHARED_LOWERING(divide, NoOperand, lowerNumberBinary)

void LirTranslator::lowerComparison(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t top = in.top;
    LirIns* r = lowerCompare(state, opcode);
    if (r != nullptr) store(top - 1, r, Traits::kStoreBool);
}
ZVM_SHARED_LOWERING(lessthan, NoOperand, lowerComparison)
ZVM_SHARED_LOWERING(lessequals, NoOperand, lowerComparison)
ZVM_SHARED_LOWERING(greaterthan, NoOperand, lowerComparison)
ZVM_SHARED_LOWERING(greaterequals, NoOperand, lowerComparison)
ZVM_SHARED_LOWERING(equals, NoOperand, lowerComparison)
ZVM_SHARED_LOWERING(strictequals, NoOperand, lowerComparison)

void LirTranslator::lower_returnvalue(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint32_t top = in.top;
    if (mixedAt(state, top)) return fail();  // the verifier converts to the return type first
    const uint8_t s = storageAt(state, top);
    Op op = isInt32Storage(s) ? Op::RetI32 : s == Traits::kStoreDouble ? Op::RetDouble : Op::RetQuad;
    endTryBeforeReturn();
    emitSampleHookCall();
    unlinkMethodFrame();
    head().put1(op, loadTyped(state, top));
    m_open = false;
}

void LirTranslator::lower_returnvoid(const NoOperand&) {
    endTryBeforeReturn();
    emitSampleHookCall();
    unlinkMethodFrame();
    returnUndefined();
    m_open = false;
}

void LirTranslator::lowerLateTypeTestRow(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    Traits* const type = in.type;
    return lowerLateTypeTest(state, opcode, type);
}
ZVM_SHARED_LOWERING(istypelate, NoOperand, lowerLateTypeTestRow)
ZVM_SHARED_LOWERING(astypelate, NoOperand, lowerLateTypeTestRow)

void LirTranslator::lower_instanceof(const NoOperand& in) {
    FrameState* const state = in.state;
    return lowerInstanceOf(state);
}

void LirTranslator::lower_dxnslate(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    return lowerDefaultNamespace(state, opcode, 0);
}

void LirTranslator::lowerDomainMemoryRow(const NoOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    return lowerDomainMemory(state, opcode);
}
ZVM_SHARED_LOWERING(li8, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(li16, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(li32, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(lf32, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(lf64, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(li8_sxi8, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(li16_sxi16, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(si8, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(si16, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(si32, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(sf32, NoOperand, lowerDomainMemoryRow)
ZVM_SHARED_LOWERING(sf64, NoOperand, lowerDomainMemoryRow)

void LirTranslator::lower_rest_length(const NoOperand& in) {
    FrameState* const state = in.state;
    return lowerRestLength(state);
}

void LirTranslator::lowerDebugRecord(const OneOperand& in) {
    const uint8_t opcode = in.opcode;
    const uint32_t operand = in.operand;
    return lowerDebugLine(in.pc, opcode, operand);
}
ZVM_SHARED_LOWERING(debugline, OneOperand, lowerDebugRecord)
ZVM_SHARED_LOWERING(debugfile, OneOperand, lowerDebugRecord)

void LirTranslator::lower_pushbyte(const OneOperand& in) {
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    store(push, imm(static_cast<int8_t>(operand)), Traits::kStoreInt);
}

void LirTranslator::lower_pushshort(const OneOperand& in) {
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    store(push, imm(static_cast<int16_t>(operand)), Traits::kStoreInt);
}

void LirTranslator::lower_getlocal(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    copyFrameValue(state, operand, push);
}

void LirTranslator::lower_setlocal(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    copyFrameValue(state, state->topIndex(), operand);
}

void LirTranslator::lowerPushScope(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    // The operand is the scope entry's frame index.
    copyFrameValue(state, state->topIndex(), operand);
}
ZVM_SHARED_LOWERING(pushscope, OneOperand, lowerPushScope)
ZVM_SHARED_LOWERING(pushwith, OneOperand, lowerPushScope)

void LirTranslator::lower_getscopeobject(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    copyFrameValue(state, state->scopeBase + operand, push);
}

void LirTranslator::lower_getouterscope(const OneOperand& in) {
    const uint32_t operand = in.operand;
    Traits* const type = in.type;
    const uint32_t push = in.push;
    LirIns* entry = outerScope(operand, type);
    if (entry == nullptr) return fail();
    store(push, entry, storageOf(type));
}

void LirTranslator::lowerFindProperty(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t operand = in.operand;
    Traits* const type = in.type;
    const uint32_t push = in.push;
    // The engine's scope search, over the scope entries as atoms and the outer chain.
    const Multiname* name = fixedName(operand);
    if (name == nullptr || storageOf(type) != Traits::kStoreAtom) return fail();
    const bool strict = opcode == kOp_findpropstrict || opcode == kOp_findpropstrict_global;
    LirIns* scopes = atomBlock(state, state->scopeBase, state->scopeDepth);
    LirIns* found = call(JitHelperCalls::findPropertyLate,
                         {m_env, quad(reinterpret_cast<int64_t>(name)), scopes,
                          imm(static_cast<int32_t>(state->scopeDepth)), imm(strict ? 1 : 0), imm(state->withBase)});
    head().put1(Op::KeepQuad, scopes);
    store(push, found, Traits::kStoreAtom);
}
ZVM_SHARED_LOWERING(findpropstrict, OneOperand, lowerFindProperty)
ZVM_SHARED_LOWERING(findproperty, OneOperand, lowerFindProperty)
ZVM_SHARED_LOWERING(findpropstrict_global, OneOperand, lowerFindProperty)
ZVM_SHARED_LOWERING(findproperty_global, OneOperand, lowerFindProperty)

void LirTranslator::lowerNameOperationRow(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t operand = in.operand;
    return lowerNameOperation(state, opcode, operand, 0);
}
ZVM_SHARED_LOWERING(deleteproperty, OneOperand, lowerNameOperationRow)
ZVM_SHARED_LOWERING(getdescendants, OneOperand, lowerNameOperationRow)

void LirTranslator::lower_dxns(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t operand = in.operand;
    return lowerDefaultNamespace(state, opcode, operand);
}

void LirTranslator::lower_finddef(const OneOperand& in) {
    const uint32_t operand = in.operand;
    Traits* const type = in.type;
    const uint32_t push = in.push;
    if (fixedName(operand) == nullptr) return fail();
    const uint8_t form = storageOf(type);
    // A name of the script whose global object starts the method's outer scope chain (its own
    // global functions and variables): that object, without the search.
    bool known = false;
    ScopeTypeChain* chain = declaringChain(&known);
    if (known && chain != nullptr && chain->size() > 0 && type != nullptr && chain->getScopeTraitsAt(0) == type) {
        if (LirIns* global = outerScope(0, type)) return store(push, global, form);
    }
    LirIns* script = call(JitHelperCalls::findDef, {m_env, imm(static_cast<int32_t>(operand))});
    if (form == Traits::kStoreObject) return store(push, script, form);
    if (form != Traits::kStoreAtom) return fail();
    return store(push, head().put2(Op::OrQuad, script, quad(kObjectType)), form);
}

void LirTranslator::lower_getslot(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    Traits* const type = in.type;
    const uint32_t top = state->topIndex();
    getSlot(objectAt(state, top), state->value(top).traits, operand, type, top);
}

void LirTranslator::lower_setslot(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    Traits* const type = in.type;
    const uint32_t object = state->topIndex() - 1;
    setSlot(state, objectAt(state, object), state->value(object).traits, operand, type);
}

void LirTranslator::lowerGlobalSlot(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t operand = in.operand;
    Traits* const type = in.type;
    const uint32_t push = in.push;
    Traits* global = nullptr;
    LirIns* object = globalObject(state, &global);
    if (opcode == kOp_getglobalslot) return getSlot(object, global, operand, type, push);
    return setSlot(state, object, global, operand, type);
}
ZVM_SHARED_LOWERING(getglobalslot, OneOperand, lowerGlobalSlot)
ZVM_SHARED_LOWERING(setglobalslot, OneOperand, lowerGlobalSlot)

void LirTranslator::lower_pushstring(const OneOperand& in) {
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    store(push, quad(reinterpret_cast<int64_t>(m_method->pool()->getString(operand))), Traits::kStoreString);
}

void LirTranslator::lower_pushint(const OneOperand& in) {
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    store(push, head().putImmI32(m_method->pool()->ints().get(operand), true), Traits::kStoreInt);
}

void LirTranslator::lower_pushuint(const OneOperand& in) {
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    store(push, head().putImmI32(static_cast<int32_t>(m_method->pool()->uints().get(operand)), true),
          Traits::kStoreUint);
}

void LirTranslator::lower_pushdouble(const OneOperand& in) {
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    store(push, head().putImmDouble(ZvmCore::atomToDouble(m_method->pool()->doubles().get(operand)), true),
          Traits::kStoreDouble);
}

void LirTranslator::lower_istype(const OneOperand& in) {
    FrameState* const state = in.state;
    Traits* const type = in.type;
    const uint32_t top = state->topIndex();
    LirIns* t = quad(reinterpret_cast<int64_t>(type));
    store(top, call(JitHelperCalls::isType, {core(), loadAtom(state, top), t}), Traits::kStoreBool);
}

void LirTranslator::lower_coerce(const OneOperand& in) {
    FrameState* const state = in.state;
    Traits* const type = in.type;
    emitConvert(state, state->topIndex(), type);
}

void LirTranslator::lower_astype(const OneOperand& in) {
    FrameState* const state = in.state;
    Traits* const type = in.type;
    // The value or null, as Object for the machine types, else as the named class.
    const uint32_t top = state->topIndex();
    LirIns* r = call(JitHelperCalls::asType, {core(), loadAtom(state, top), quad(reinterpret_cast<int64_t>(type))});
    const uint8_t form = storageOf(type);
    if (form == Traits::kStoreAtom || isInt32Storage(form) || form == Traits::kStoreDouble) {
        store(top, r, Traits::kStoreAtom);
    } else {
        store(top, head().put2(Op::AndQuad, r, quad(~static_cast<int64_t>(kAtomTagMask))), form);
    }
}

void LirTranslator::lower_newfunction(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    Traits* const type = in.type;
    const uint32_t push = in.push;
    LirIns* scopes = atomBlock(state, state->scopeBase, state->scopeDepth);
    LirIns* method = quad(reinterpret_cast<int64_t>(m_method->pool()->methods().get(operand)));
    LirIns* closure = call(JitHelperCalls::newFunction, {m_env, method, scopes});
    head().put1(Op::KeepQuad, scopes);
    store(push, closure, storageOf(type));
}

void LirTranslator::lowerCallOrConstruct(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    // call: the function, then the receiver and the arguments; construct: the constructor
    // and the arguments, the constructor standing where the receiver goes.
    const uint32_t first = push - operand - 1;
    const uint32_t result = opcode == kOp_call ? first - 1 : first;
    LirIns* function = opcode == kOp_call ? loadAtom(state, result) : nullptr;
    LirIns* argv = atomBlock(state, first, operand + 1);
    LirIns* argc = head().putImmI32(static_cast<int32_t>(operand), true);
    LirIns* r = opcode == kOp_call ? call(JitHelperCalls::callValue, {m_env, function, argc, argv})
                                   : call(JitHelperCalls::construct, {m_env, argc, argv});
    head().put1(Op::KeepQuad, argv);
    store(result, r, Traits::kStoreAtom);
}
ZVM_SHARED_LOWERING(call, OneOperand, lowerCallOrConstruct)

void LirTranslator::lower_construct(const OneOperand& in) {
    // A known class is constructed early.
    if (emitConstruct(in.state, in.operand)) return;
    lowerCallOrConstruct(in);
}

void LirTranslator::lower_newobject(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    const uint32_t first = push - 2 * operand;
    LirIns* block = atomBlock(state, first, 2 * operand);
    LirIns* object =
        call(JitHelperCalls::newObject, {m_env, block, head().putImmI32(static_cast<int32_t>(operand), true)});
    head().put1(Op::KeepQuad, block);
    // Object is held as an atom.
    store(first, head().put2(Op::OrQuad, object, quad(kObjectType)), Traits::kStoreAtom);
}

void LirTranslator::lower_newarray(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    const uint32_t first = push - operand;
    LirIns* block = atomBlock(state, first, operand);
    LirIns* array =
        call(JitHelperCalls::newArray, {m_env, head().putImmI32(static_cast<int32_t>(operand), true), block});
    head().put1(Op::KeepQuad, block);
    store(first, array, Traits::kStoreObject);
}

void LirTranslator::lower_applytype(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    // The factory first in the block, its type arguments after it.
    const uint32_t first = push - operand - 1;
    LirIns* block = atomBlock(state, first, operand + 1);
    LirIns* r = call(JitHelperCalls::applyType,
                     {m_env, loadAtom(state, first), head().putImmI32(static_cast<int32_t>(operand), true), block});
    head().put1(Op::KeepQuad, block);
    store(first, r, Traits::kStoreAtom);
}

void LirTranslator::lower_pushnamespace(const OneOperand& in) {
    const uint32_t operand = in.operand;
    const uint32_t push = in.push;
    store(push, quad(reinterpret_cast<int64_t>(m_method->pool()->namespaces().get(operand))), Traits::kStoreNamespace);
}

void LirTranslator::lowerScopeObjectRow(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t operand = in.operand;
    Traits* const type = in.type;
    return lowerScopeObject(state, opcode, operand, type);
}
ZVM_SHARED_LOWERING(newcatch, OneOperand, lowerScopeObjectRow)
ZVM_SHARED_LOWERING(newclass, OneOperand, lowerScopeObjectRow)

void LirTranslator::lower_kill(const OneOperand& in) {
    const uint32_t operand = in.operand;
    store(operand, head().putImmQuad(kUndefinedAtomBits, false), Traits::kStoreAtom);
}

void LirTranslator::lowerIncrementLocal(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t operand = in.operand;
    if (storageAt(state, operand) != Traits::kStoreDouble) return fail();
    LirIns* r = head().put2(opcode == kOp_inclocal ? Op::AddDouble : Op::SubDouble, loadTyped(state, operand),
                            head().putImmDouble(1.0, false));
    store(operand, r, Traits::kStoreDouble);
}
ZVM_SHARED_LOWERING(inclocal, OneOperand, lowerIncrementLocal)
ZVM_SHARED_LOWERING(declocal, OneOperand, lowerIncrementLocal)

void LirTranslator::lowerIncrementLocalInt(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t operand = in.operand;
    if (!isInt32Storage(storageAt(state, operand))) return fail();
    LirIns* r = head().put2(opcode == kOp_inclocal_i ? Op::AddI32 : Op::SubI32, loadTyped(state, operand), imm(1));
    store(operand, r, Traits::kStoreInt);
}
ZVM_SHARED_LOWERING(inclocal_i, OneOperand, lowerIncrementLocalInt)
ZVM_SHARED_LOWERING(declocal_i, OneOperand, lowerIncrementLocalInt)

void LirTranslator::lower_jump(const OneOperand& in) { branchTo(Op::Jump, nullptr, branchTarget(in)); }

void LirTranslator::lowerBooleanBranch(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    const uint32_t top = state->topIndex();
    if (storageAt(state, top) != Traits::kStoreBool) return fail();
    branchTo(opcode == kOp_iftrue ? Op::JumpIfTrue : Op::JumpIfFalse, loadTyped(state, top), branchTarget(in));
}
ZVM_SHARED_LOWERING(iftrue, OneOperand, lowerBooleanBranch)
ZVM_SHARED_LOWERING(iffalse, OneOperand, lowerBooleanBranch)

void LirTranslator::lowerCompareBranchRow(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint8_t opcode = in.opcode;
    lowerCompareBranch(state, opcode, branchTarget(in));
}
ZVM_SHARED_LOWERING(iflt, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifnlt, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifle, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifnle, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifgt, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifngt, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifge, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifnge, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifeq, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifne, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifstricteq, OneOperand, lowerCompareBranchRow)
ZVM_SHARED_LOWERING(ifstrictne, OneOperand, lowerCompareBranchRow)

void LirTranslator::lower_rest_element(const OneOperand& in) {
    FrameState* const state = in.state;
    const uint32_t operand = in.operand;
    return lowerRestElement(state, operand);
}

uint32_t LirTranslator::branchTarget(const OneOperand& in) const {
    return static_cast<uint32_t>((in.pc - m_codeStart) + kBranchLength + static_cast<int32_t>(in.operand));
}

void LirTranslator::lower_setslot(const TwoOperands& in) {
    // A bound property write: the slot, then the object's frame index.
    FrameState* const state = in.state;
    setSlot(state, objectAt(state, in.operand2), state->value(in.operand2).traits, in.operand1, in.type);
}

void LirTranslator::lower_hasnext2(const TwoOperands& in) {
    FrameState* const state = in.state;
    const uint32_t objectLocal = in.operand1, indexLocal = in.operand2;
    if (storageAt(state, indexLocal) != Traits::kStoreInt) return fail();
    // The object and index locals go through two native-stack cells the helper updates.
    LirIns* objectCell = head().putStackAlloc(8);
    LirIns* indexCell = head().putStackAlloc(8);
    head().putStore(Op::StoreQuad, loadAtom(state, objectLocal), objectCell, 0, kRegionOther);
    head().putStore(Op::StoreI32, loadTyped(state, indexLocal), indexCell, 0, kRegionOther);
    LirIns* more = call(JitHelperCalls::hasNext2, {m_env, objectCell, indexCell});
    store(state->stackBase + state->stackDepth, more, Traits::kStoreBool);
    store(objectLocal, head().putLoad(Op::LoadQuad, objectCell, 0, kRegionOther, kLoadNormal), Traits::kStoreAtom);
    store(indexLocal, head().putLoad(Op::LoadI32, indexCell, 0, kRegionOther, kLoadNormal), Traits::kStoreInt);
}

void LirTranslator::emitDropUnderTop(FrameState* state, const uint8_t*, uint32_t count) {
    if (m_failed) return;
    const uint32_t top = state->topIndex();
    copyFrameValue(state, top, top - count);
}

void LirTranslator::exitIf(LirIns* condition, std::vector<LirIns*>& exits) {
    LirIns* branch = head().putBranch(Op::JumpIfTrue, condition, nullptr);
    if (branch != nullptr) exits.push_back(branch);  // null: the value is known not to be null
}

void LirTranslator::emitNullCheck(FrameState* state, uint32_t frameIndex) {
    if (m_failed) return;
    // Unboxed numbers and Booleans are never null, nor are values the verifier knows.
    const uint8_t s = mixedAt(state, frameIndex) ? uint8_t{Traits::kStoreAtom} : storageAt(state, frameIndex);
    if (isInt32Storage(s) || s == Traits::kStoreDouble || state->value(frameIndex).notNull != 0) return;
    nullCheckValue(s != Traits::kStoreAtom ? loadTyped(state, frameIndex) : loadAtom(state, frameIndex), s);
}

void LirTranslator::nullCheckValue(LirIns* value, uint8_t storage) {
    // A value checked before, here or on every edge into this block, is not checked again.
    if (m_tracker->isNonNull(value)) return;
    if (storage != Traits::kStoreAtom) {
        exitIf(head().put2(Op::EqQuad, value, quad(0)), m_nullExits);
    } else {
        // Atoms below 4 are the null of each kind; 4 is undefined.
        exitIf(head().put2(Op::LtUQuad, value, quad(static_cast<int64_t>(kUndefinedAtom))), m_nullExits);
        exitIf(head().put2(Op::EqQuad, value, quad(static_cast<int64_t>(kUndefinedAtom))), m_undefinedExits);
    }
    m_tracker->addNonNull(value);
}

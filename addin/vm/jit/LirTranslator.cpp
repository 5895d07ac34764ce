#include "vm/jit/LirTranslator.h"

#include "vm/core/MethodInfo.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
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
// The verifier's forms of findpropstrict and findproperty for a name searched up to the global
// scope at run time.
constexpr uint8_t kOp_findpropstrictGlobal = 0x5B;
constexpr uint8_t kOp_findpropertyGlobal = 0x5C;
// The verifier's reads of a rest array left uncreated: its length, and an element by a computed name.
constexpr uint8_t kOp_restLength = 0xF4;
constexpr uint8_t kOp_restElement = 0xF5;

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

LirIns* LirTranslator::load(FrameState* state, uint32_t i) { return loadAs(state, i, storageAt(state, i)); }

void LirTranslator::store(uint32_t i, LirIns* value, uint8_t storage) {
    if (i >= m_frameSize) {
        fail();
        return;
    }
    head().putTypedStore(value, m_frame, static_cast<int32_t>(i) * kCellSize, kRegionFrameValues);
    head().putStore(Op::StoreI8, imm(storage), m_tags, static_cast<int32_t>(i), kRegionFrameTags);
}

LirIns* LirTranslator::label(uint32_t offset) { return m_labels[offset].label; }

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
    const uint32_t optional = (m_method->flags() & MethodInfo::kHasOptional) != 0
                                  ? static_cast<uint32_t>(m_signature->optionalCount())
                                  : 0;
    const uint32_t required = params - 1 - optional;
    // The count is read here, once: a parameter's register holds it only at the entry, and the
    // back end gives that register to other values above any later read of the parameter (the
    // optional parameters' loads before the rest array's count, say).
    const bool rest = (m_method->flags() & (MethodInfo::kNeedRest | MethodInfo::kNeedArguments)) != 0;
    LirIns* argc = optional > 0 || rest ? head().put1(Op::QuadToI32, head().putParam(1, 0)) : nullptr;
    auto copyArgument = [&](uint32_t i) {
        const uint8_t s = storageAt(state, i);
        Op op = isInt32Storage(s) ? Op::LoadI32 : s == Traits::kStoreDouble ? Op::LoadDouble : Op::LoadQuad;
        store(i, head().putLoad(op, area, static_cast<int32_t>(i) * kCellSize, kRegionOther, kLoadInvariant), s);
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
            LirIns* missing = head().putBranch(Op::JumpIfTrue, head().put2(Op::LeI32, argc, imm(static_cast<int32_t>(required + k))), nullptr);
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
            store(i, call(restArray ? JitHelperCalls::createRest : JitHelperCalls::createArguments, {m_env, argc, area}),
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
    if (m_method->isClassInitializerOf()) call(JitHelperCalls::initSlots, {m_env, loadAtom(state, 0)});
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
        LirIns* word = head().putLoad(Op::LoadI32, quad(reinterpret_cast<int64_t>(m_method->pool()->core()->interruptWordAddress())),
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

void LirTranslator::emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) {
    if (m_failed) return;
    const uint32_t top = state->stackDepth > 0 ? state->topIndex() : state->stackBase - 1;
    const uint32_t push = state->stackBase + state->stackDepth;
    switch (opcode) {
        case kOp_nop:
        case kOp_label:
        case kOp_debug:  // debugger records only
            return;
        case kOp_getlocal_0:
        case kOp_getlocal_1:
        case kOp_getlocal_2:
        case kOp_getlocal_3:
            emitOpWithOperand(state, nullptr, kOp_getlocal, opcode - kOp_getlocal_0, nullptr);
            return;
        case kOp_setlocal_0:
        case kOp_setlocal_1:
        case kOp_setlocal_2:
        case kOp_setlocal_3:
            emitOpWithOperand(state, nullptr, kOp_setlocal, opcode - kOp_setlocal_0, nullptr);
            return;
        case kOp_pushtrue:
        case kOp_pushfalse:
            store(push, imm(opcode == kOp_pushtrue ? 1 : 0), Traits::kStoreBool);
            return;
        case kOp_pushnan:
            store(push, head().putImmDouble(std::numeric_limits<double>::quiet_NaN(), false), Traits::kStoreDouble);
            return;
        case kOp_pushundefined:
            store(push, head().putImmQuad(kUndefinedAtomBits, false), Traits::kStoreAtom);
            return;
        case kOp_pushnull: {
            // The null type's cell is a null pointer, or the null atom where it is held as one.
            const uint8_t s = storageOf(type);
            store(push, quad(s == Traits::kStoreAtom ? static_cast<int64_t>(kNullAtom) : 0), s);
            return;
        }
        case kOp_typeof:
            store(top, call(JitHelperCalls::typeOf, {core(), loadAtom(state, top)}), Traits::kStoreString);
            return;
        case kOp_convert_s:
            if (storageAt(state, top) == Traits::kStoreString && state->value(top).notNull != 0 && !mixedAt(state, top)) {
                return;
            }
            store(top, localToString(state, top, false), Traits::kStoreString);
            return;
        case kOp_convert_i:
        case kOp_coerce_i:
        case kOp_convert_u:
        case kOp_coerce_u:
        case kOp_convert_d:
        case kOp_coerce_d:
        case kOp_convert_b:
        case kOp_coerce_b:
        case kOp_coerce_a:
        case kOp_coerce_s:
        case kOp_coerce_o:
            emitConvert(state, top, type);
            return;
        case kOp_convert_o:
        case kOp_popscope:
            return;  // the null check comes through emitNullCheck; a popped entry is left as it is
        case kOp_esc_xelem:
        case kOp_esc_xattr: {
            const HelperSignature& escape =
                opcode == kOp_esc_xelem ? JitHelperCalls::escapeXmlElement : JitHelperCalls::escapeXmlAttribute;
            store(top, call(escape, {core(), loadAtom(state, top)}), Traits::kStoreString);
            return;
        }
        case kOp_sxi1:
        case kOp_sxi8:
        case kOp_sxi16: {
            if (!isInt32Storage(storageAt(state, top))) return fail();
            LirIns* k = imm(opcode == kOp_sxi1 ? 31 : opcode == kOp_sxi8 ? 24 : 16);
            store(top, head().put2(Op::SarI32, head().put2(Op::ShlI32, load(state, top), k), k), Traits::kStoreInt);
            return;
        }
        case kOp_modulo: {
            LirIns* a = localToNumber(state, top - 1);
            store(top - 1, call(JitHelperCalls::modulo, {a, localToNumber(state, top)}), Traits::kStoreDouble);
            return;
        }
        case kOp_hasnext:
        case kOp_nextname:
        case kOp_nextvalue: {
            if (storageAt(state, top) != Traits::kStoreInt) return fail();
            LirIns* object = loadAtom(state, top - 1);
            LirIns* index = load(state, top);
            if (opcode == kOp_hasnext) {
                store(top - 1, call(JitHelperCalls::hasNext, {m_env, object, index}), Traits::kStoreInt);
            } else {
                const HelperSignature& next = opcode == kOp_nextname ? JitHelperCalls::nextName : JitHelperCalls::nextValue;
                store(top - 1, call(next, {m_env, object, index}), Traits::kStoreAtom);
            }
            return;
        }
        case kOp_in: {
            LirIns* name = loadAtom(state, top - 1);
            store(top - 1, call(JitHelperCalls::hasProperty, {m_env, name, loadAtom(state, top)}), Traits::kStoreBool);
            return;
        }
        case kOp_throw:
            // The value unwinds to the method's own handlers, or past it.
            call(JitHelperCalls::throwValue, {core(), loadAtom(state, top)});
            head().put0(Op::RegisterRelease);
            m_open = false;
            return;
        case kOp_lookupswitch:
            lowerLookupswitch(state, pc);
            return;
        case kOp_newactivation:
            return lowerScopeObject(state, opcode, 0, type);
        case kOp_getglobalscope: {
            bool known = false;
            ScopeTypeChain* chain = declaringChain(&known);
            if (!known) return fail();
            if (chain == nullptr || chain->size() == 0) {
                if (state->scopeDepth == 0) return fail();
                return copyValue(state, state->scopeBase, push);
            }
            LirIns* global = outerScope(0, type);
            if (global == nullptr) return fail();
            return store(push, global, storageOf(type));
        }
        case kOp_pop:
            return;
        case kOp_dup:
            copyValue(state, top, top + 1);
            return;
        case kOp_swap: {
            // Each value in its own form; one whose form is only known from its tag is boxed.
            auto valueOf = [&](uint32_t i, uint8_t& form) {
                form = mixedAt(state, i) ? uint8_t{Traits::kStoreAtom} : storageAt(state, i);
                return mixedAt(state, i) ? loadAtom(state, i) : load(state, i);
            };
            uint8_t fa = 0, fb = 0;
            LirIns* a = valueOf(top - 1, fa);
            LirIns* b = valueOf(top, fb);
            store(top - 1, b, fb);
            store(top, a, fa);
            return;
        }
        case kOp_add_i:
        case kOp_subtract_i:
        case kOp_multiply_i:
        case kOp_bitand:
        case kOp_bitor:
        case kOp_bitxor:
        case kOp_lshift:
        case kOp_rshift:
        case kOp_urshift: {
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
            LirIns* b = load(state, top);
            // Shift counts use their low five bits, as x86 does and the language asks.
            if (op == Op::ShlI32 || op == Op::SarI32 || op == Op::ShrI32) b = head().put2(Op::AndI32, b, imm(31));
            LirIns* r = head().put2(op, load(state, top - 1), b);
            store(top - 1, r, op == Op::ShrI32 ? Traits::kStoreUint : Traits::kStoreInt);
            return;
        }
        case kOp_increment_i:
        case kOp_decrement_i:
        case kOp_negate_i:
        case kOp_bitnot: {
            if (!isInt32Storage(storageAt(state, top))) return fail();
            LirIns* v = load(state, top);
            LirIns* r = opcode == kOp_increment_i   ? head().put2(Op::AddI32, v, imm(1))
                        : opcode == kOp_decrement_i ? head().put2(Op::SubI32, v, imm(1))
                        : opcode == kOp_negate_i    ? head().put1(Op::NegI32, v)
                                                    : head().put1(Op::NotI32, v);
            store(top, r, Traits::kStoreInt);
            return;
        }
        case kOp_checkfilter:
            // TypeError 1123 unless an XML or XMLList; the value stays.
            call(JitHelperCalls::checkFilter, {m_env, loadAtom(state, top)});
            return;
        case kOp_increment:
        case kOp_decrement:
        case kOp_negate: {
            if (storageAt(state, top) != Traits::kStoreDouble) return fail();
            LirIns* v = load(state, top);
            LirIns* r = opcode == kOp_negate ? head().put1(Op::NegDouble, v)
                                             : head().put2(opcode == kOp_increment ? Op::AddDouble : Op::SubDouble, v,
                                                           head().putImmDouble(1.0, false));
            store(top, r, Traits::kStoreDouble);
            return;
        }
        case kOp_not: {
            if (storageAt(state, top) != Traits::kStoreBool) return fail();
            store(top, head().put2(Op::XorI32, load(state, top), imm(1)), Traits::kStoreBool);
            return;
        }
        case kOp_add:
        case kOp_subtract:
        case kOp_multiply:
        case kOp_divide: {
            const uint8_t sa = storageAt(state, top - 1), sb = storageAt(state, top);
            if (opcode == kOp_add && (!isNumeric(sa) || !isNumeric(sb) || mixedAt(state, top - 1) || mixedAt(state, top))) {
                return lowerAdd(state, type);
            }
            if (!isNumeric(sa) || !isNumeric(sb)) return fail();
            auto widen = [&](uint32_t i, uint8_t s) {
                LirIns* v = load(state, i);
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
            return;
        }
        case kOp_lessthan:
        case kOp_lessequals:
        case kOp_greaterthan:
        case kOp_greaterequals:
        case kOp_equals:
        case kOp_strictequals: {
            LirIns* r = lowerCompare(state, opcode);
            if (r != nullptr) store(top - 1, r, Traits::kStoreBool);
            return;
        }
        case kOp_returnvalue: {
            if (mixedAt(state, top)) return fail();  // the verifier converts to the return type first
            const uint8_t s = storageAt(state, top);
            Op op = isInt32Storage(s) ? Op::RetI32 : s == Traits::kStoreDouble ? Op::RetDouble : Op::RetQuad;
            endTryBeforeReturn();
            emitSampleHookCall();
            unlinkMethodFrame();
            head().put1(op, load(state, top));
            m_open = false;
            return;
        }
        case kOp_returnvoid:
            endTryBeforeReturn();
            emitSampleHookCall();
            unlinkMethodFrame();
            returnUndefined();
            m_open = false;
            return;
        case kOp_istypelate:
        case kOp_astypelate:
            return lowerLateTypeTest(state, opcode, type);
        case kOp_instanceof:
            return lowerInstanceOf(state);
        case kOp_dxnslate:
            return lowerDefaultNamespace(state, opcode, 0);
        case kOp_li8:
        case kOp_li16:
        case kOp_li32:
        case kOp_lf32:
        case kOp_lf64:
        case 0x33:
        case 0x34:
        case kOp_si8:
        case kOp_si16:
        case kOp_si32:
        case kOp_sf32:
        case kOp_sf64:
            return lowerDomainMemory(state, opcode);
        case kOp_restLength:
            return lowerRestLength(state);
        default:
            fail();
    }
}

LirIns* LirTranslator::lowerCompare(FrameState* state, uint8_t opcode) {
    const uint32_t top = state->topIndex();
    uint32_t ia = top - 1, ib = top;
    // a > b as b < a, a >= b as b <= a: the operands keep their order of evaluation.
    if (opcode == kOp_greaterthan || opcode == kOp_greaterequals) std::swap(ia, ib);
    const uint8_t sa = storageAt(state, ia), sb = storageAt(state, ib);
    const bool equality = opcode == kOp_equals || opcode == kOp_strictequals;
    const bool strict = opcode == kOp_lessthan || opcode == kOp_greaterthan;
    if (equality && sa == Traits::kStoreBool && sb == Traits::kStoreBool) {
        return head().put2(Op::EqI32, load(state, ia), load(state, ib));
    }
    if (!isNumeric(sa) || !isNumeric(sb) || mixedAt(state, ia) || mixedAt(state, ib)) {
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
    if (sa == sb && sa != Traits::kStoreDouble) {
        const bool u = sa == Traits::kStoreUint;
        Op op = equality ? Op::EqI32 : strict ? (u ? Op::LtU32 : Op::LtI32) : (u ? Op::LeU32 : Op::LeI32);
        return head().put2(op, load(state, ia), load(state, ib));
    }
    auto widen = [&](uint32_t i, uint8_t s) {
        LirIns* v = load(state, i);
        return s == Traits::kStoreDouble ? v : head().put1(s == Traits::kStoreUint ? Op::U32ToDouble : Op::I32ToDouble, v);
    };
    LirIns* a = widen(ia, sa);
    LirIns* b = widen(ib, sb);
    return head().put2(equality ? Op::EqDouble : strict ? Op::LtDouble : Op::LeDouble, a, b);
}

void LirTranslator::lowerCompareBranch(FrameState* state, uint8_t opcode, uint32_t target) {
    // The negated forms jump when the comparison is false, NaN included.
    struct Form {
        uint8_t branch;
        uint8_t compare;
        bool whenTrue;
    };
    static constexpr Form kForms[] = {
        {kOp_iflt, kOp_lessthan, true},          {kOp_ifnlt, kOp_lessthan, false},
        {kOp_ifle, kOp_lessequals, true},        {kOp_ifnle, kOp_lessequals, false},
        {kOp_ifgt, kOp_greaterthan, true},       {kOp_ifngt, kOp_greaterthan, false},
        {kOp_ifge, kOp_greaterequals, true},     {kOp_ifnge, kOp_greaterequals, false},
        {kOp_ifeq, kOp_equals, true},            {kOp_ifne, kOp_equals, false},
        {kOp_ifstricteq, kOp_strictequals, true}, {kOp_ifstrictne, kOp_strictequals, false},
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
    LirIns* x = load(state, top);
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

void LirTranslator::emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                                      Traits* type) {
    if (m_failed) return;
    const uint32_t push = state->stackBase + state->stackDepth;
    auto target = [&] {
        return static_cast<uint32_t>((pc - m_codeStart) + kBranchLength + static_cast<int32_t>(operand));
    };
    if (opcode == kOp_construct && lowerConstruct(state, operand)) return;
    switch (opcode) {
        case kOp_debugline:
        case kOp_debugfile:
            return lowerDebugLine(opcode, operand);
        case kOp_pushbyte:
            store(push, imm(static_cast<int8_t>(operand)), Traits::kStoreInt);
            return;
        case kOp_pushshort:
            store(push, imm(static_cast<int16_t>(operand)), Traits::kStoreInt);
            return;
        case kOp_getlocal:
            copyValue(state, operand, push);
            return;
        case kOp_setlocal:
            copyValue(state, state->topIndex(), operand);
            return;
        case kOp_pushscope:
        case kOp_pushwith:
            // The operand is the scope entry's frame index.
            copyValue(state, state->topIndex(), operand);
            return;
        case kOp_getscopeobject:
            copyValue(state, state->scopeBase + operand, push);
            return;
        case kOp_getouterscope: {
            LirIns* entry = outerScope(operand, type);
            if (entry == nullptr) return fail();
            store(push, entry, storageOf(type));
            return;
        }
        case kOp_findpropstrict:
        case kOp_findproperty:
        case kOp_findpropstrictGlobal:
        case kOp_findpropertyGlobal: {
            // The engine's scope search, over the scope entries as atoms and the outer chain.
            const Multiname* name = fixedName(operand);
            if (name == nullptr || storageOf(type) != Traits::kStoreAtom) return fail();
            const bool strict = opcode == kOp_findpropstrict || opcode == kOp_findpropstrictGlobal;
            LirIns* scopes = atomBlock(state, state->scopeBase, state->scopeDepth);
            LirIns* found = call(JitHelperCalls::findPropertyLate,
                                 {m_env, quad(reinterpret_cast<int64_t>(name)), scopes,
                                  imm(static_cast<int32_t>(state->scopeDepth)), imm(strict ? 1 : 0), imm(state->withBase)});
            head().put1(Op::KeepQuad, scopes);
            store(push, found, Traits::kStoreAtom);
            return;
        }
        case kOp_deleteproperty:
        case kOp_getdescendants:
            return lowerNameOperation(state, opcode, operand, 0);
        case kOp_dxns:
            return lowerDefaultNamespace(state, opcode, operand);
        case kOp_finddef: {
            if (fixedName(operand) == nullptr) return fail();
            LirIns* script = call(JitHelperCalls::findDef, {m_env, imm(static_cast<int32_t>(operand))});
            const uint8_t form = storageOf(type);
            if (form == Traits::kStoreObject) return store(push, script, form);
            if (form != Traits::kStoreAtom) return fail();
            return store(push, head().put2(Op::OrQuad, script, quad(kObjectType)), form);
        }
        case kOp_getslot: {
            const uint32_t top = state->topIndex();
            getSlot(objectAt(state, top), state->value(top).traits, operand, type, top);
            return;
        }
        case kOp_setslot: {
            const uint32_t object = state->topIndex() - 1;
            setSlot(state, objectAt(state, object), state->value(object).traits, operand, type);
            return;
        }
        case kOp_getglobalslot:
        case kOp_setglobalslot: {
            Traits* global = nullptr;
            LirIns* object = globalObject(state, &global);
            if (opcode == kOp_getglobalslot) return getSlot(object, global, operand, type, push);
            return setSlot(state, object, global, operand, type);
        }
        case kOp_pushstring:
            store(push, quad(reinterpret_cast<int64_t>(m_method->pool()->getString(operand))), Traits::kStoreString);
            return;
        case kOp_pushint:
            store(push, head().putImmI32(m_method->pool()->ints().get(operand), true), Traits::kStoreInt);
            return;
        case kOp_pushuint:
            store(push, head().putImmI32(static_cast<int32_t>(m_method->pool()->uints().get(operand)), true),
                  Traits::kStoreUint);
            return;
        case kOp_pushdouble:
            store(push, head().putImmDouble(ZvmCore::atomToDouble(m_method->pool()->doubles().get(operand)), true),
                  Traits::kStoreDouble);
            return;
        case kOp_istype: {
            const uint32_t top = state->topIndex();
            LirIns* t = quad(reinterpret_cast<int64_t>(type));
            store(top, call(JitHelperCalls::isType, {core(), loadAtom(state, top), t}), Traits::kStoreBool);
            return;
        }
        case kOp_coerce:
            emitConvert(state, state->topIndex(), type);
            return;
        case kOp_astype: {
            // The value or null, as Object for the machine types, else as the named class.
            const uint32_t top = state->topIndex();
            LirIns* r = call(JitHelperCalls::asType, {core(), loadAtom(state, top), quad(reinterpret_cast<int64_t>(type))});
            const uint8_t form = storageOf(type);
            if (form == Traits::kStoreAtom || isInt32Storage(form) || form == Traits::kStoreDouble) {
                store(top, r, Traits::kStoreAtom);
            } else {
                store(top, head().put2(Op::AndQuad, r, quad(~static_cast<int64_t>(kAtomTagMask))), form);
            }
            return;
        }
        case kOp_newfunction: {
            LirIns* scopes = atomBlock(state, state->scopeBase, state->scopeDepth);
            LirIns* method = quad(reinterpret_cast<int64_t>(m_method->pool()->methods().get(operand)));
            LirIns* closure = call(JitHelperCalls::newFunction, {m_env, method, scopes});
            head().put1(Op::KeepQuad, scopes);
            store(push, closure, storageOf(type));
            return;
        }
        case kOp_call:
        case kOp_construct: {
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
            return;
        }
        case kOp_newobject: {
            const uint32_t first = push - 2 * operand;
            LirIns* block = atomBlock(state, first, 2 * operand);
            LirIns* object = call(JitHelperCalls::newObject, {m_env, block, head().putImmI32(static_cast<int32_t>(operand), true)});
            head().put1(Op::KeepQuad, block);
            // Object is held as an atom.
            store(first, head().put2(Op::OrQuad, object, quad(kObjectType)), Traits::kStoreAtom);
            return;
        }
        case kOp_newarray: {
            const uint32_t first = push - operand;
            LirIns* block = atomBlock(state, first, operand);
            LirIns* array = call(JitHelperCalls::newArray, {m_env, head().putImmI32(static_cast<int32_t>(operand), true), block});
            head().put1(Op::KeepQuad, block);
            store(first, array, Traits::kStoreObject);
            return;
        }
        case kOp_applytype: {
            // The factory first in the block, its type arguments after it.
            const uint32_t first = push - operand - 1;
            LirIns* block = atomBlock(state, first, operand + 1);
            LirIns* r = call(JitHelperCalls::applyType, {m_env, loadAtom(state, first),
                                                         head().putImmI32(static_cast<int32_t>(operand), true), block});
            head().put1(Op::KeepQuad, block);
            store(first, r, Traits::kStoreAtom);
            return;
        }
        case kOp_pushnamespace:
            store(push, quad(reinterpret_cast<int64_t>(m_method->pool()->namespaces().get(operand))),
                  Traits::kStoreNamespace);
            return;
        case kOp_newcatch:
        case kOp_newclass:
            return lowerScopeObject(state, opcode, operand, type);
        case kOp_kill:
            store(operand, head().putImmQuad(kUndefinedAtomBits, false), Traits::kStoreAtom);
            return;
        case kOp_inclocal:
        case kOp_declocal: {
            if (storageAt(state, operand) != Traits::kStoreDouble) return fail();
            LirIns* r = head().put2(opcode == kOp_inclocal ? Op::AddDouble : Op::SubDouble, load(state, operand),
                                    head().putImmDouble(1.0, false));
            store(operand, r, Traits::kStoreDouble);
            return;
        }
        case kOp_inclocal_i:
        case kOp_declocal_i: {
            if (!isInt32Storage(storageAt(state, operand))) return fail();
            LirIns* r = head().put2(opcode == kOp_inclocal_i ? Op::AddI32 : Op::SubI32, load(state, operand), imm(1));
            store(operand, r, Traits::kStoreInt);
            return;
        }
        case kOp_jump:
            branchTo(Op::Jump, nullptr, target());
            return;
        case kOp_iftrue:
        case kOp_iffalse: {
            const uint32_t top = state->topIndex();
            if (storageAt(state, top) != Traits::kStoreBool) return fail();
            branchTo(opcode == kOp_iftrue ? Op::JumpIfTrue : Op::JumpIfFalse, load(state, top), target());
            return;
        }
        case kOp_iflt:
        case kOp_ifnlt:
        case kOp_ifle:
        case kOp_ifnle:
        case kOp_ifgt:
        case kOp_ifngt:
        case kOp_ifge:
        case kOp_ifnge:
        case kOp_ifeq:
        case kOp_ifne:
        case kOp_ifstricteq:
        case kOp_ifstrictne:
            lowerCompareBranch(state, opcode, target());
            return;
        case kOp_restElement:
            return lowerRestElement(state, operand);
        default:
            fail();
    }
}

void LirTranslator::emitOpWithTwoOperands(FrameState* state, const uint8_t*, uint8_t opcode, uint32_t operand1,
                                          uint32_t operand2, Traits* type) {
    if (m_failed) return;
    if (lowerRuntimeNameCall(state, opcode, operand1, operand2, type)) return;
    if (lowerEarlyForm(state, opcode, operand1, operand2, type)) return;
    switch (opcode) {
        case kOp_getproperty:
        case kOp_setproperty:
        case kOp_initproperty:
        case kOp_callproperty:
        case kOp_callpropvoid:
        case kOp_callproplex:
            return lowerLateProperty(state, opcode, operand1, operand2, type);
        case kOp_getsuper:
        case kOp_setsuper:
            return lowerNameOperation(state, opcode, operand1, operand2);
        default:
            break;
    }
    if (opcode == kOp_setslot) {
        // A bound property write: the slot, then the object's frame index.
        return setSlot(state, objectAt(state, operand2), state->value(operand2).traits, operand1, type);
    }
    if (opcode != kOp_hasnext2 || storageAt(state, operand2) != Traits::kStoreInt) return fail();
    // The object and index locals go through two native-stack cells the helper updates.
    LirIns* objectCell = head().putStackAlloc(8);
    LirIns* indexCell = head().putStackAlloc(8);
    head().putStore(Op::StoreQuad, loadAtom(state, operand1), objectCell, 0, kRegionOther);
    head().putStore(Op::StoreI32, load(state, operand2), indexCell, 0, kRegionOther);
    LirIns* more = call(JitHelperCalls::hasNext2, {m_env, objectCell, indexCell});
    store(state->stackBase + state->stackDepth, more, Traits::kStoreBool);
    store(operand1, head().putLoad(Op::LoadQuad, objectCell, 0, kRegionOther, kLoadNormal), Traits::kStoreAtom);
    store(operand2, head().putLoad(Op::LoadI32, indexCell, 0, kRegionOther, kLoadNormal), Traits::kStoreInt);
}

void LirTranslator::emitDropUnderTop(FrameState* state, const uint8_t*, uint32_t count) {
    if (m_failed) return;
    const uint32_t top = state->topIndex();
    copyValue(state, top, top - count);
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
    // A value checked before, here or on every edge into this block, is not checked again.
    if (s != Traits::kStoreAtom) {
        LirIns* p = load(state, frameIndex);
        if (m_tracker->isNonNull(p)) return;
        exitIf(head().put2(Op::EqQuad, p, quad(0)), m_nullExits);
        m_tracker->addNonNull(p);
        return;
    }
    // Atoms below 4 are the null of each kind; 4 is undefined.
    LirIns* a = loadAtom(state, frameIndex);
    if (m_tracker->isNonNull(a)) return;
    exitIf(head().put2(Op::LtUQuad, a, quad(static_cast<int64_t>(kUndefinedAtom))), m_nullExits);
    exitIf(head().put2(Op::EqQuad, a, quad(static_cast<int64_t>(kUndefinedAtom))), m_undefinedExits);
    m_tracker->addNonNull(a);
}

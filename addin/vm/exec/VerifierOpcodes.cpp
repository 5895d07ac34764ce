// The verifier's rule for each opcode: the operands and stack values it checks, the writer call
// it makes and how the frame state changes. Property access and calls bind early in
// VerifierBinding.cpp. Slot operands reach the writers as slot indexes from 0, the form the
// binding tables use, whether the input named the slot or the verifier bound it.

#include "vm/core/AbcPool.h"
#include "vm/core/ExceptionHandlerTable.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/Verifier.h"
#include "vm/exec/VerifyEnvironment.h"
#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"

Traits* Verifier::builtin(int32_t code) const { return m_core->builtinType(code + 1); }

Traits* Verifier::nullType() {
    Traits* t = builtin(kBuiltinNull);
    if (t != nullptr) return t;
    // A builtin library without a null type gets one, made once per engine and kept in its table.
    AbcPool* pool = m_core->builtinPool() != nullptr ? m_core->builtinPool() : m_pool;
    t = Traits::newTraits(pool, nullptr, 0, 0, nullptr, Traits::kNoAbcTraits);
    t->setBuiltinType(kBuiltinNull);
    t->setName(m_core->internConstantString("null"));
    m_core->setBuiltinType(kBuiltinNull + 1, t);
    return t;
}

bool Verifier::isValueType(const Traits* t) const {
    if (t == nullptr) return false;
    BuiltinType c = t->builtinType();
    return c == kBuiltinInt || c == kBuiltinUint || c == kBuiltinNumber || c == kBuiltinBoolean;
}

bool Verifier::isNonNullable(const Traits* t) const {
    if (t == nullptr) return false;
    BuiltinType c = t->builtinType();
    return isValueType(t) || c == kBuiltinObject || c == kBuiltinVoid;
}

uint16_t Verifier::storageOf(const Traits* t) {
    if (t == nullptr) return 1u << Traits::kStoreAtom;
    switch (t->builtinType()) {
    case kBuiltinAny:
    case kBuiltinObject:
    case kBuiltinVoid: return 1u << Traits::kStoreAtom;
    case kBuiltinString: return 1u << Traits::kStoreString;
    case kBuiltinNamespace: return 1u << Traits::kStoreNamespace;
    case kBuiltinInt: return 1u << Traits::kStoreInt;
    case kBuiltinUint: return 1u << Traits::kStoreUint;
    case kBuiltinBoolean: return 1u << Traits::kStoreBool;
    case kBuiltinNumber: return 1u << Traits::kStoreDouble;
    default: return 1u << Traits::kStoreObject;
    }
}

bool Verifier::hasExactType(const FrameValue& v, int32_t code) const {
    return v.traits != nullptr && v.traits == builtin(code);
}

void Verifier::setType(FrameValue& v, Traits* t, bool notNull) {
    v.traits = t;
    v.notNull = notNull ? 1 : 0;
    v.isWith = 0;
    v.storage = storageOf(t);
}

void Verifier::push(Traits* t, bool notNull) { setType(m_state->stackValue(m_state->stackDepth++), t, notNull); }
void Verifier::pushVt(Traits* t) { push(t, isValueType(t)); }
void Verifier::pop(uint32_t n) { m_state->stackDepth -= n; }

void Verifier::copyValue(FrameValue& to, const FrameValue& from) { setType(to, from.traits, from.notNull != 0); }

void Verifier::convert(uint32_t index, Traits* t) {
    m_writer->emitConvert(m_state, index, t);
    FrameValue& v = m_state->value(index);
    setType(v, t, v.notNull != 0);
}

void Verifier::nullCheck(uint32_t index) {
    FrameValue& v = m_state->value(index);
    if (v.notNull != 0) return;
    m_writer->emitNullCheck(m_state, index);
    v.notNull = 1;
}

void Verifier::checkLocal(uint32_t index) {
    if (index >= m_localCount) fail(kVerifyBadLocal);
}

uint32_t Verifier::readNameOperand(uint32_t index, Multiname& mn, uint32_t fixedPops, uint32_t pushes,
                                   AttributeCheck attribute) {
    readMultiname(index, mn);
    const uint32_t n = fixedPops + runtimeParts(mn);
    checkStack(n, pushes);
    if (attribute == kAttributeFirst && mn.isAttribute()) fail(kVerifyAttributeName);
    // The object is the deepest fixed operand; the rest (a value, the arguments) sit above the parts.
    rtCheck(mn, fixedPops - 1);
    if (attribute == kAttributeLast && mn.isAttribute()) fail(kVerifyAttributeName);
    return n;
}

void Verifier::checkPoolIndex(uint32_t index, uint32_t count) {
    if (index == 0 || index >= count) fail(kVerifyBadPoolIndex);
}

void Verifier::readMultiname(uint32_t index, Multiname& mn) {
    checkPoolIndex(index, m_pool->multinameCount());
    m_pool->parseMultiname(m_pool->multinameOffsets().get(index), mn);
}

uint32_t Verifier::runtimeParts(const Multiname& mn) {
    return (mn.isRuntimeName() ? 1u : 0u) + (mn.isRuntimeNamespace() ? 1u : 0u);
}

void Verifier::rtCheck(const Multiname& mn, uint32_t above) {
    // The name is the upper of the two parts, the namespace the lower.
    uint32_t at = m_state->topIndex() - above;
    if (mn.isRuntimeName()) {
        if (mn.isQualified() && !hasExactType(m_state->value(at), kBuiltinString)) fail(kVerifyWrongType);
        --at;
    }
    if (mn.isRuntimeNamespace() && !hasExactType(m_state->value(at), kBuiltinNamespace)) fail(kVerifyWrongType);
}

ScopeTypeChain* Verifier::declaringScope() const {
    if (m_method->declaringScope() != nullptr) return m_method->declaringScope();
    Traits* declarer = m_method->declaringTraits();
    return declarer != nullptr ? m_env->declaringScopeOf(declarer) : nullptr;
}

uint32_t Verifier::outerScopeCount() const {
    ScopeTypeChain* chain = declaringScope();
    return chain != nullptr ? static_cast<uint32_t>(chain->size()) : 0;
}

Traits* Verifier::outerScopeType(uint32_t index) const {
    return declaringScope()->getScopeTraitsAt(static_cast<int32_t>(index));
}

void Verifier::checkSlotAccess(Traits* t) {
    if (t == nullptr || t->pool() != m_pool || !t->allBasesFromSamePool()) fail(kVerifyBadSlotAccess);
}

Traits* Verifier::slotTypeOf(Traits* t, uint32_t slot) {
    if (t == nullptr) fail(kVerifyBadSlot);
    t->resolveSignatures(m_env->toplevel());
    TraitsBindings* tb = t->getTraitsBindings();
    if (tb == nullptr || slot >= tb->slotCount()) fail(kVerifyBadSlot);
    return tb->slotType(slot);
}

// One rule per row of the opcode table, found by the opcode's byte; a byte that is no instruction
// never gets here (verifyBlock refuses it first).
void Verifier::verifyInstruction(const Instruction& in) {
    // clang-format off
    switch (in.op) {
#define ZVM_VERIFIER_CASE(code, name, ...) case code: return rule_##name(in);
#define ZVM_VERIFIER_NO_CASE(code, thr)
        ZVM_OPCODE_TABLE(ZVM_VERIFIER_CASE, ZVM_VERIFIER_NO_CASE)
#undef ZVM_VERIFIER_CASE
#undef ZVM_VERIFIER_NO_CASE
        default: return illegalOpcode(in);
    }
    // clang-format on
}

const Verifier::Rule Verifier::kRules[256] = {
#define ZVM_VERIFIER_RULE(code, name, ...) &Verifier::rule_##name,
#define ZVM_VERIFIER_NO_RULE(code, thr) &Verifier::illegalOpcode,
    ZVM_OPCODE_TABLE(ZVM_VERIFIER_RULE, ZVM_VERIFIER_NO_RULE)
#undef ZVM_VERIFIER_RULE
#undef ZVM_VERIFIER_NO_RULE
};

bool Verifier::hasRule(uint8_t opcode) { return kRules[opcode] != &Verifier::illegalOpcode; }

void Verifier::illegalOpcode(const Instruction&) { fail(kVerifyIllegalOpcode); }

// Rows that share one rule.
#define ZVM_SHARED_RULE(name, rule)                                                                                    \
    void Verifier::rule_##name(const Instruction& in) { rule(in); }

// Instructions that leave no trace: the writers see a nop.
void Verifier::verifyNop(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    w->emitOp(s, in.pc, kOp_nop, nullptr);
}
ZVM_SHARED_RULE(bkpt, verifyNop)
ZVM_SHARED_RULE(nop, verifyNop)
ZVM_SHARED_RULE(bkptline, verifyNop)
ZVM_SHARED_RULE(timestamp, verifyNop)

void Verifier::rule_throw(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 0);
    w->emitOp(s, in.pc, in.op, nullptr);
    pop(1);
}

void Verifier::verifySuperProperty(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    Multiname mn;
    const uint32_t n =
        readNameOperand(in.imm30, mn, in.op == kOp_getsuper ? 1 : 2, in.op == kOp_getsuper ? 1 : 0, kAttributeLast);
    const uint32_t receiver = s->topIndex() - n + 1;
    coerceReceiverToDeclarer(receiver);
    nullCheck(receiver);
    Traits* base = s->value(receiver).traits;
    w->emitOpWithTwoOperands(s, in.pc, in.op, in.imm30, n, base);
    pop(n);
    if (in.op == kOp_getsuper) pushVt(propertyType(base, bindingOf(base, mn)));
}
ZVM_SHARED_RULE(getsuper, verifySuperProperty)
ZVM_SHARED_RULE(setsuper, verifySuperProperty)

void Verifier::rule_dxns(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    if ((m_method->flags() & MethodInfo::kSetDxns) == 0) fail(kVerifyNoDxns);
    checkPoolIndex(in.imm30, m_pool->stringCount());
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
}

void Verifier::rule_dxnslate(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 0);
    if ((m_method->flags() & MethodInfo::kSetDxns) == 0) fail(kVerifyNoDxns);
    w->emitOp(s, in.pc, in.op, nullptr);
    pop(1);
}

void Verifier::rule_kill(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkLocal(in.imm30);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
    setType(s->local(in.imm30), nullptr, false);
}

void Verifier::verifyMarker(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    w->emitOp(s, in.pc, in.op, nullptr);
}
ZVM_SHARED_RULE(label, verifyMarker)
ZVM_SHARED_RULE(debug, verifyMarker)

void Verifier::verifyDebugRecord(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
}
ZVM_SHARED_RULE(debugline, verifyDebugRecord)
ZVM_SHARED_RULE(debugfile, verifyDebugRecord)

void Verifier::verifyCompareBranch(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 0);
    w->emitOpWithOperand(s, in.pc, in.op, static_cast<uint32_t>(in.imm24), nullptr);
    pop(2);
    checkTargetOffset(in.pc, (in.next - m_codeStart) + int64_t{in.imm24});
}
ZVM_SHARED_RULE(ifnlt, verifyCompareBranch)
ZVM_SHARED_RULE(ifnle, verifyCompareBranch)
ZVM_SHARED_RULE(ifngt, verifyCompareBranch)
ZVM_SHARED_RULE(ifnge, verifyCompareBranch)
ZVM_SHARED_RULE(ifeq, verifyCompareBranch)
ZVM_SHARED_RULE(ifne, verifyCompareBranch)
ZVM_SHARED_RULE(iflt, verifyCompareBranch)
ZVM_SHARED_RULE(ifle, verifyCompareBranch)
ZVM_SHARED_RULE(ifgt, verifyCompareBranch)
ZVM_SHARED_RULE(ifge, verifyCompareBranch)
ZVM_SHARED_RULE(ifstricteq, verifyCompareBranch)
ZVM_SHARED_RULE(ifstrictne, verifyCompareBranch)

void Verifier::rule_jump(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    w->emitOpWithOperand(s, in.pc, in.op, static_cast<uint32_t>(in.imm24), nullptr);
    checkTargetOffset(in.pc, (in.next - m_codeStart) + int64_t{in.imm24});
}

void Verifier::verifyBooleanBranch(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 0);
    convert(s->topIndex(), builtin(kBuiltinBoolean));
    w->emitOpWithOperand(s, in.pc, in.op, static_cast<uint32_t>(in.imm24), nullptr);
    pop(1);
    checkTargetOffset(in.pc, (in.next - m_codeStart) + int64_t{in.imm24});
}
ZVM_SHARED_RULE(iftrue, verifyBooleanBranch)
ZVM_SHARED_RULE(iffalse, verifyBooleanBranch)

void Verifier::rule_lookupswitch(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 0);
    if (!hasExactType(s->stackTop(), kBuiltinInt)) fail(kVerifyWrongType);
    w->emitOp(s, in.pc, in.op, nullptr);
    pop(1);
    const int64_t base = in.pc - m_codeStart;
    checkTargetOffset(in.pc, base + in.imm24);
    // The decoder has checked that the case offsets lie inside the code.
    const uint8_t* at = in.pc + 4;
    uint32_t count = 0;
    readU30(&at, m_codeEnd, &count);
    for (uint64_t i = 0; i <= count; ++i) {
        int32_t offset = 0;
        readS24(&at, m_codeEnd, &offset);
        checkTargetOffset(in.pc, base + offset);
    }
}

void Verifier::verifyPushScope(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 0);
    if (s->scopeDepth >= m_scopeCap) fail(kVerifyScopeOverflow);
    if (in.op == kOp_pushscope) {
        ScopeTypeChain* chain = declaringScope();
        const uint64_t position = uint64_t{outerScopeCount()} + s->scopeDepth;
        if (chain != nullptr && position < static_cast<uint64_t>(chain->fullsize())) {
            Traits* expected = chain->getScopeTraitsAt(static_cast<int32_t>(position));
            Traits* top = s->stackTop().traits;
            if (expected != nullptr && (top == nullptr || !top->subtypeof(expected))) fail(kVerifyWrongType);
        }
    }
    nullCheck(s->topIndex());
    w->emitOpWithOperand(s, in.pc, in.op, s->scopeBase + s->scopeDepth, nullptr);
    FrameValue& entry = s->scopeValue(s->scopeDepth);
    copyValue(entry, s->stackTop());
    entry.notNull = 1;
    pop(1);
    if (in.op == kOp_pushwith) {
        entry.isWith = 1;
        if (s->withBase == -1) s->withBase = static_cast<int32_t>(s->scopeDepth);
    }
    ++s->scopeDepth;
}
ZVM_SHARED_RULE(pushwith, verifyPushScope)
ZVM_SHARED_RULE(pushscope, verifyPushScope)

void Verifier::rule_popscope(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    if (s->scopeDepth == 0) fail(kVerifyScopeUnderflow);
    w->emitOp(s, in.pc, in.op, nullptr);
    --s->scopeDepth;
    if (s->withBase >= static_cast<int32_t>(s->scopeDepth)) s->withBase = -1;
}

void Verifier::verifyEnumeration(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 1);
    if (!hasExactType(s->stackTop(), kBuiltinInt)) fail(kVerifyWrongType);
    w->emitOp(s, in.pc, in.op, nullptr);
    pop(2);
    if (in.op == kOp_hasnext) {
        push(builtin(kBuiltinInt), true);
    } else {
        push(nullptr, false);
    }
}
ZVM_SHARED_RULE(nextname, verifyEnumeration)
ZVM_SHARED_RULE(nextvalue, verifyEnumeration)
ZVM_SHARED_RULE(hasnext, verifyEnumeration)

void Verifier::rule_pushnull(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    w->emitOp(s, in.pc, in.op, nullType());
    push(nullType(), false);
}

void Verifier::rule_pushundefined(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    w->emitOp(s, in.pc, in.op, builtin(kBuiltinVoid));
    push(builtin(kBuiltinVoid), false);
}

void Verifier::verifyPushShortInt(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    w->emitOpWithOperand(s, in.pc, in.op, in.op == kOp_pushbyte ? in.imm8 : in.imm30, builtin(kBuiltinInt));
    push(builtin(kBuiltinInt), true);
}
ZVM_SHARED_RULE(pushbyte, verifyPushShortInt)
ZVM_SHARED_RULE(pushshort, verifyPushShortInt)

void Verifier::verifyPushConstant(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    Traits* t = builtin(in.op == kOp_pushnan ? kBuiltinNumber : kBuiltinBoolean);
    w->emitOp(s, in.pc, in.op, t);
    push(t, true);
}
ZVM_SHARED_RULE(pushtrue, verifyPushConstant)
ZVM_SHARED_RULE(pushfalse, verifyPushConstant)
ZVM_SHARED_RULE(pushnan, verifyPushConstant)

void Verifier::rule_pop(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 0);
    w->emitOp(s, in.pc, in.op, nullptr);
    pop(1);
}

void Verifier::rule_dup(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 2);
    w->emitOp(s, in.pc, in.op, nullptr);
    copyValue(s->stackValue(s->stackDepth), s->stackTop());
    ++s->stackDepth;
}

void Verifier::rule_swap(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 2);
    w->emitOp(s, in.pc, in.op, nullptr);
    FrameValue a = s->stackTop();
    s->stackTop() = s->value(s->topIndex() - 1);
    s->value(s->topIndex() - 1) = a;
}

void Verifier::rule_pushstring(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    checkPoolIndex(in.imm30, m_pool->stringCount());
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, builtin(kBuiltinString));
    push(builtin(kBuiltinString), m_pool->getString(in.imm30) != nullptr);
}

void Verifier::verifyPushPoolNumber(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    const uint32_t count = in.op == kOp_pushint    ? m_pool->ints().length()
                           : in.op == kOp_pushuint ? m_pool->uints().length()
                                                   : m_pool->doubles().length();
    checkPoolIndex(in.imm30, count);
    Traits* t = builtin(in.op == kOp_pushint ? kBuiltinInt : in.op == kOp_pushuint ? kBuiltinUint : kBuiltinNumber);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, t);
    push(t, true);
}
ZVM_SHARED_RULE(pushint, verifyPushPoolNumber)
ZVM_SHARED_RULE(pushuint, verifyPushPoolNumber)
ZVM_SHARED_RULE(pushdouble, verifyPushPoolNumber)

void Verifier::rule_pushnamespace(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    checkPoolIndex(in.imm30, m_pool->namespaces().length());
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, builtin(kBuiltinNamespace));
    push(builtin(kBuiltinNamespace), m_pool->namespaces().get(in.imm30) != nullptr);
}

void Verifier::rule_hasnext2(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    checkLocal(in.imm30);
    checkLocal(in.imm30b);
    if (in.imm30 == in.imm30b) fail(kVerifyHasnext2SameLocal);
    if (!hasExactType(s->local(in.imm30b), kBuiltinInt)) fail(kVerifyWrongType);
    w->emitOpWithTwoOperands(s, in.pc, in.op, in.imm30, in.imm30b, nullptr);
    setType(s->local(in.imm30), nullptr, false);
    push(builtin(kBuiltinBoolean), true);
}

void Verifier::verifyDomainLoad(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    convert(s->topIndex(), builtin(kBuiltinInt));
    uint8_t emitted = in.op;
    // A load directly followed by its sign extension reaches the writers as one form.
    if (in.next < m_codeEnd && in.op == kOp_li8 && *in.next == kOp_sxi8) emitted = kOp_li8_sxi8;
    if (in.next < m_codeEnd && in.op == kOp_li16 && *in.next == kOp_sxi16) emitted = kOp_li16_sxi16;
    w->emitOp(s, in.pc, emitted, nullptr);
    Traits* t = builtin(in.op == kOp_lf32 || in.op == kOp_lf64 ? kBuiltinNumber : kBuiltinInt);
    setType(s->stackTop(), t, isValueType(t));
}
ZVM_SHARED_RULE(li8, verifyDomainLoad)
ZVM_SHARED_RULE(li16, verifyDomainLoad)
ZVM_SHARED_RULE(li32, verifyDomainLoad)
ZVM_SHARED_RULE(lf32, verifyDomainLoad)
ZVM_SHARED_RULE(lf64, verifyDomainLoad)

void Verifier::verifyDomainStore(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 0);
    convert(s->topIndex() - 1, builtin(in.op == kOp_sf32 || in.op == kOp_sf64 ? kBuiltinNumber : kBuiltinInt));
    convert(s->topIndex(), builtin(kBuiltinInt));
    w->emitOp(s, in.pc, in.op, nullptr);
    pop(2);
}
ZVM_SHARED_RULE(si8, verifyDomainStore)
ZVM_SHARED_RULE(si16, verifyDomainStore)
ZVM_SHARED_RULE(si32, verifyDomainStore)
ZVM_SHARED_RULE(sf32, verifyDomainStore)
ZVM_SHARED_RULE(sf64, verifyDomainStore)

void Verifier::rule_newfunction(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    if (in.imm30 >= m_pool->methods().length()) fail(kVerifyBadMethodIndex);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, builtin(kBuiltinFunction));
    push(builtin(kBuiltinFunction), true);
}

void Verifier::rule_call(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(in.imm30 + 2, 1);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
    pop(in.imm30 + 2);
    push(nullptr, false);
}

void Verifier::rule_construct(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(in.imm30 + 1, 1);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
    Traits* classType = s->value(s->topIndex() - in.imm30).traits;
    pop(in.imm30 + 1);
    push(classType != nullptr ? classType->itraits() : nullptr, true);
}

void Verifier::rule_callmethod(const Instruction& in) {
    FrameState* s = m_state;
    checkStack(in.imm30b + 1, 1);
    if (in.imm30 == 0) fail(kVerifyCallMethod);
    if (s->value(s->topIndex() - in.imm30b).traits != nullptr) fail(kVerifyBadSlotAccess);
    fail(kVerifyMalformed);
}

void Verifier::rule_callstatic(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    if (in.imm30 >= m_pool->methods().length() || !m_env->hasMethodEnv(m_pool, in.imm30)) fail(kVerifyMalformed);
    checkStack(in.imm30b + 1, 1);
    MethodInfo* m = m_pool->methods().get(in.imm30);
    m->resolveSignature(m_env->toplevel());
    MethodSignature* sig = m->getMethodSignature();
    if (sig->paramTraits(0) == nullptr) fail(kVerifyNoReceiverType);
    nullCheck(s->topIndex() - in.imm30b);
    coerceArguments(m, in.imm30b);
    w->emitOpWithTwoOperands(s, in.pc, in.op, in.imm30, in.imm30b, sig->returnTraits());
    pop(in.imm30b + 1);
    pushVt(sig->returnTraits());
}

void Verifier::verifyCallSuper(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    Multiname mn;
    const uint32_t n = readNameOperand(in.imm30, mn, in.imm30b + 1, 1, kAttributeFirst);
    const uint32_t receiver = s->topIndex() - n + 1;
    coerceReceiverToDeclarer(receiver);
    nullCheck(receiver);
    Traits* base = s->value(receiver).traits;
    w->emitOpWithTwoOperands(s, in.pc, in.op, in.imm30, in.imm30b, base);
    Traits* result = nullptr;
    uintptr_t b = bindingOf(base, mn);
    if (TraitsBindings::bindingKind(b) == Traits::kBindMethod) {
        MethodInfo* m = methodOfBinding(base, b);
        if (m == nullptr) fail(kVerifyMalformed);
        m->resolveSignature(m_env->toplevel());
        result = m->getMethodSignature()->returnTraits();
    }
    pop(n);
    pushVt(result);
    if (in.op == kOp_callsupervoid) pop(1);
}
ZVM_SHARED_RULE(callsuper, verifyCallSuper)
ZVM_SHARED_RULE(callsupervoid, verifyCallSuper)

void Verifier::verifyCallProperty(const Instruction& in) {
    Multiname mn;
    readNameOperand(in.imm30, mn, in.imm30b + 1, 1, kAttributeFirst);
    emitCallProperty(in.pc, in.op, in.imm30, in.imm30b, mn);
}
ZVM_SHARED_RULE(callproperty, verifyCallProperty)
ZVM_SHARED_RULE(callproplex, verifyCallProperty)
ZVM_SHARED_RULE(callpropvoid, verifyCallProperty)

void Verifier::rule_returnvoid(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    w->emitOp(s, in.pc, in.op, nullptr);
}

void Verifier::rule_returnvalue(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 0);
    convert(s->topIndex(), m_signature->returnTraits());
    w->emitOp(s, in.pc, in.op, nullptr);
    pop(1);
}

void Verifier::rule_constructsuper(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(in.imm30 + 1, 0);
    const uint32_t receiver = s->topIndex() - in.imm30;
    coerceReceiverToDeclarer(receiver);
    Traits* base = s->value(receiver).traits;
    if (base->init() != nullptr) coerceArguments(base->init(), in.imm30);
    nullCheck(receiver);
    w->emitOpWithTwoOperands(s, in.pc, in.op, 0, in.imm30, base);
    pop(in.imm30 + 1);
}

void Verifier::rule_constructprop(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    Multiname mn;
    const uint32_t n = readNameOperand(in.imm30, mn, in.imm30b + 1, 1, kAttributeFirst);
    const uint32_t object = s->topIndex() - n + 1;
    nullCheck(object);
    Traits* p = propertyType(s->value(object).traits, bindingOf(s->value(object).traits, mn));
    w->emitOpWithTwoOperands(s, in.pc, in.op, in.imm30, in.imm30b, p);
    pop(n);
    Traits* instance = p != nullptr ? p->itraits() : nullptr;
    push(instance, instance != nullptr);
}

void Verifier::verifySignExtension(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    convert(s->topIndex(), builtin(kBuiltinInt));
    w->emitOp(s, in.pc, in.op, nullptr);
    setType(s->stackTop(), builtin(kBuiltinInt), true);
}
ZVM_SHARED_RULE(sxi1, verifySignExtension)
ZVM_SHARED_RULE(sxi8, verifySignExtension)
ZVM_SHARED_RULE(sxi16, verifySignExtension)

void Verifier::rule_applytype(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(in.imm30 + 1, 1);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
    pop(in.imm30 + 1);
    push(nullptr, true);
}

void Verifier::rule_newobject(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2 * in.imm30, 1);
    const uint32_t first = s->topIndex() + 1 - 2 * in.imm30;
    for (uint32_t i = 0; i < in.imm30; ++i) {
        if (!hasExactType(s->value(first + 2 * i), kBuiltinString)) fail(kVerifyWrongType);
    }
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
    pop(2 * in.imm30);
    push(builtin(kBuiltinObject), true);
}

void Verifier::rule_newarray(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(in.imm30, 1);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
    pop(in.imm30);
    push(builtin(kBuiltinArray), true);
}

void Verifier::rule_newactivation(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    if ((m_method->flags() & MethodInfo::kNeedActivation) == 0) fail(kVerifyNotAllowed);
    Traits* activation = m_method->activationTraits();
    if (activation != nullptr) activation->resolveSignatures(m_env->toplevel());
    w->emitOp(s, in.pc, in.op, activation);
    push(activation, true);
}

void Verifier::rule_newclass(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    if (in.imm30 >= m_pool->classes().length()) fail(kVerifyBadClassIndex);
    Traits* classType = m_pool->classes().get(in.imm30);
    convert(s->topIndex(), builtin(kBuiltinClass));
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, classType);
    setType(s->stackTop(), classType, true);
}

void Verifier::verifyNameOperation(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    Multiname mn;
    const uint32_t n = readNameOperand(in.imm30, mn, 1, 1, kNoAttributeCheck);
    nullCheck(s->topIndex() - (n - 1));
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
    pop(n);
    if (in.op == kOp_deleteproperty) {
        push(builtin(kBuiltinBoolean), true);
    } else {
        push(nullptr, false);
    }
}
ZVM_SHARED_RULE(getdescendants, verifyNameOperation)
ZVM_SHARED_RULE(deleteproperty, verifyNameOperation)

void Verifier::rule_newcatch(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    if (m_handlers == nullptr || in.imm30 >= static_cast<uint32_t>(m_handlers->count())) fail(kVerifyNotAllowed);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, m_handlers->handler(static_cast<int32_t>(in.imm30)).scopeTraits);
    push(m_handlers->handler(static_cast<int32_t>(in.imm30)).scopeTraits, true);
}

void Verifier::verifyFindProperty(const Instruction& in) {
    FrameState* s = m_state;
    Multiname mn;
    if (s->scopeDepth + outerScopeCount() == 0) fail(kVerifyNoScope);
    readMultiname(in.imm30, mn);
    checkStack(runtimeParts(mn), 1);
    emitFindProperty(in.pc, in.op, in.imm30, mn);
}
ZVM_SHARED_RULE(findpropstrict, verifyFindProperty)
ZVM_SHARED_RULE(findproperty, verifyFindProperty)

void Verifier::rule_finddef(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    Multiname mn;
    readMultiname(in.imm30, mn);
    checkStack(runtimeParts(mn), 1);
    if (runtimeParts(mn) != 0 || mn.isAttribute() || mn.name() == nullptr || mn.namespaceCount() == 0) {
        fail(kVerifyAttributeName);
    }
    MethodInfo* script = findScript(mn);
    Traits* t = builtin(kBuiltinObject);
    if (script != nullptr) {
        t = script->declaringTraits();
        if (t == nullptr) fail(kVerifyMalformed);
    }
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, t);
    push(t, true);
}

void Verifier::rule_getlex(const Instruction& in) {
    FrameState* s = m_state;
    Multiname mn;
    if (s->scopeDepth + outerScopeCount() == 0) fail(kVerifyNoScope);
    readMultiname(in.imm30, mn);
    checkStack(runtimeParts(mn), 1);
    if (runtimeParts(mn) != 0) fail(kVerifyAttributeName);
    emitFindProperty(in.pc, kOp_findpropstrict, in.imm30, mn);
    emitGetProperty(in.pc, in.imm30, mn);
}

void Verifier::verifySetProperty(const Instruction& in) {
    Multiname mn;
    readNameOperand(in.imm30, mn, 2, 0, kNoAttributeCheck);
    emitSetProperty(in.pc, in.op, in.imm30, mn);
}
ZVM_SHARED_RULE(setproperty, verifySetProperty)
ZVM_SHARED_RULE(initproperty, verifySetProperty)

void Verifier::verifyGetLocal(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    const uint32_t index = in.op == kOp_getlocal ? in.imm30 : static_cast<uint32_t>(in.op - kOp_getlocal_0);
    checkStack(0, 1);
    checkLocal(index);
    if (in.op == kOp_getlocal) {
        w->emitOpWithOperand(s, in.pc, in.op, index, nullptr);
    } else {
        w->emitOp(s, in.pc, in.op, nullptr);
    }
    copyValue(s->stackValue(s->stackDepth), s->local(index));
    ++s->stackDepth;
}
ZVM_SHARED_RULE(getlocal, verifyGetLocal)
ZVM_SHARED_RULE(getlocal_0, verifyGetLocal)
ZVM_SHARED_RULE(getlocal_1, verifyGetLocal)
ZVM_SHARED_RULE(getlocal_2, verifyGetLocal)
ZVM_SHARED_RULE(getlocal_3, verifyGetLocal)

void Verifier::verifySetLocal(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    const uint32_t index = in.op == kOp_setlocal ? in.imm30 : static_cast<uint32_t>(in.op - kOp_setlocal_0);
    checkStack(1, 0);
    checkLocal(index);
    if (in.op == kOp_setlocal) {
        w->emitOpWithOperand(s, in.pc, in.op, index, nullptr);
    } else {
        w->emitOp(s, in.pc, in.op, nullptr);
    }
    copyValue(s->local(index), s->stackTop());
    pop(1);
}
ZVM_SHARED_RULE(setlocal, verifySetLocal)
ZVM_SHARED_RULE(setlocal_0, verifySetLocal)
ZVM_SHARED_RULE(setlocal_1, verifySetLocal)
ZVM_SHARED_RULE(setlocal_2, verifySetLocal)
ZVM_SHARED_RULE(setlocal_3, verifySetLocal)

void Verifier::rule_getglobalscope(const Instruction& in) {
    FrameState* s = m_state;
    checkStack(0, 1);
    if (outerScopeCount() == 0 && s->scopeDepth == 0) fail(kVerifyBadScopeIndex);
    emitGetGlobalScope(in.pc);
}

void Verifier::rule_getscopeobject(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    if (in.imm30 >= s->scopeDepth) fail(kVerifyBadScopeIndex);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, nullptr);
    copyValue(s->stackValue(s->stackDepth), s->scopeValue(in.imm30));
    ++s->stackDepth;
}

void Verifier::rule_getproperty(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    Multiname mn;
    const uint32_t rt = readNameOperand(in.imm30, mn, 1, 1, kNoAttributeCheck) - 1;
    RestUseFilter::RestRead read =
        m_restFilter.enabled() ? m_restFilter.getPropertyRead(s, mn, rt) : RestUseFilter::kNotTheArray;
    if (m_secondPass != 0 && read == RestUseFilter::kIndexedRead && m_restFilter.enabled()) {
        convert(s->topIndex(), nullptr);
        w->emitOpWithOperand(s, in.pc, kOp_rest_element, in.imm30, nullptr);
        pop(1 + rt);
        push(nullptr, false);
    } else if (m_secondPass != 0 && read == RestUseFilter::kLengthRead && m_restFilter.enabled()) {
        Traits* arrayType = s->stackTop().traits;
        Traits* p = propertyType(arrayType, bindingOf(arrayType, mn));
        w->emitOp(s, in.pc, kOp_rest_length, p);
        setType(s->stackTop(), builtin(kBuiltinUint), true);
        convert(s->topIndex(), p);
    } else {
        emitGetProperty(in.pc, in.imm30, mn);
    }
}

void Verifier::rule_getouterscope(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(0, 1);
    if (outerScopeCount() == 0 || in.imm30 >= outerScopeCount()) fail(kVerifyBadScopeIndex);
    Traits* t = outerScopeType(in.imm30);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, t);
    push(t, true);
}

void Verifier::verifySlot(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    const bool get = in.op == kOp_getslot;
    checkStack(get ? 1 : 2, get ? 1 : 0);
    const uint32_t object = get ? s->topIndex() : s->topIndex() - 1;
    Traits* t = s->value(object).traits;
    checkSlotAccess(t);
    Traits* slotType = slotTypeOf(t, in.imm30 - 1);
    if (!get) convert(s->topIndex(), slotType);
    nullCheck(object);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30 - 1, slotType);
    if (get) {
        setType(s->stackTop(), slotType, isValueType(slotType));
    } else {
        pop(2);
    }
}
ZVM_SHARED_RULE(getslot, verifySlot)
ZVM_SHARED_RULE(setslot, verifySlot)

void Verifier::verifyGlobalSlot(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    const bool get = in.op == kOp_getglobalslot;
    if (!get && s->scopeDepth == 0 && outerScopeCount() == 0) fail(kVerifyGlobalSlotWithoutScope);
    checkStack(get ? 0 : 1, get ? 1 : 0);
    if (outerScopeCount() == 0 && s->scopeDepth == 0) fail(kVerifyBadScopeIndex);
    Traits* global = outerScopeCount() > 0 ? outerScopeType(0) : s->scopeValue(0).traits;
    checkSlotAccess(global);
    Traits* slotType = slotTypeOf(global, in.imm30 - 1);
    if (!get) convert(s->topIndex(), slotType);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30 - 1, slotType);
    if (get) {
        pushVt(slotType);
    } else {
        pop(1);
    }
}
ZVM_SHARED_RULE(getglobalslot, verifyGlobalSlot)
ZVM_SHARED_RULE(setglobalslot, verifyGlobalSlot)

void Verifier::verifyToString(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    w->emitOp(s, in.pc, in.op, builtin(kBuiltinString));
    setType(s->stackTop(), builtin(kBuiltinString), true);
}
ZVM_SHARED_RULE(convert_s, verifyToString)
ZVM_SHARED_RULE(esc_xelem, verifyToString)
ZVM_SHARED_RULE(esc_xattr, verifyToString)
ZVM_SHARED_RULE(typeof, verifyToString)

void Verifier::verifyConversion(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    int32_t code = kBuiltinAny;
    if (in.op == kOp_convert_i || in.op == kOp_coerce_i) code = kBuiltinInt;
    if (in.op == kOp_convert_u || in.op == kOp_coerce_u) code = kBuiltinUint;
    if (in.op == kOp_convert_d || in.op == kOp_coerce_d) code = kBuiltinNumber;
    if (in.op == kOp_convert_b || in.op == kOp_coerce_b) code = kBuiltinBoolean;
    if (in.op == kOp_coerce_s) code = kBuiltinString;
    if (in.op == kOp_coerce_o) code = kBuiltinObject;
    Traits* t = code == kBuiltinAny ? nullptr : builtin(code);
    w->emitOp(s, in.pc, in.op, t);
    setType(s->stackTop(), t, s->stackTop().notNull != 0);
}
ZVM_SHARED_RULE(convert_i, verifyConversion)
ZVM_SHARED_RULE(coerce_i, verifyConversion)
ZVM_SHARED_RULE(convert_u, verifyConversion)
ZVM_SHARED_RULE(coerce_u, verifyConversion)
ZVM_SHARED_RULE(convert_d, verifyConversion)
ZVM_SHARED_RULE(coerce_d, verifyConversion)
ZVM_SHARED_RULE(convert_b, verifyConversion)
ZVM_SHARED_RULE(coerce_b, verifyConversion)
ZVM_SHARED_RULE(coerce_a, verifyConversion)
ZVM_SHARED_RULE(coerce_s, verifyConversion)
ZVM_SHARED_RULE(coerce_o, verifyConversion)

void Verifier::rule_convert_o(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    nullCheck(s->topIndex());
    w->emitOp(s, in.pc, in.op, nullptr);
}

void Verifier::rule_checkfilter(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    // The filter check raises its own error for null and undefined (1123, as for any
    // other value that is not XML), so no null check comes first.
    checkStack(1, 1);
    w->emitOp(s, in.pc, in.op, nullptr);
    s->value(s->topIndex()).notNull = 1;
}

void Verifier::rule_coerce(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    Traits* t = resolveTypeName(in.imm30);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, t);
    setType(s->stackTop(), t, s->stackTop().notNull != 0);
}

void Verifier::rule_astype(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    Traits* t = resolveTypeName(in.imm30);
    Traits* top = s->stackTop().traits;
    if (t == nullptr || (top != nullptr && top->subtypeof(t))) return;
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, t);
    Traits* result = isNonNullable(t) ? builtin(kBuiltinObject) : t;
    setType(s->stackTop(), result, isValueType(result));
}

void Verifier::rule_astypelate(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 1);
    Traits* classType = s->stackTop().traits;
    Traits* result = classType != nullptr ? classType->itraits() : nullptr;
    if (result != nullptr && isNonNullable(result)) result = builtin(kBuiltinObject);
    w->emitOp(s, in.pc, in.op, result);
    pop(2);
    pushVt(result);
}

void Verifier::verifyNumberUnary(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    convert(s->topIndex(), builtin(kBuiltinNumber));
    w->emitOp(s, in.pc, in.op, builtin(kBuiltinNumber));
}
ZVM_SHARED_RULE(negate, verifyNumberUnary)
ZVM_SHARED_RULE(increment, verifyNumberUnary)
ZVM_SHARED_RULE(decrement, verifyNumberUnary)

void Verifier::verifyIncrementLocal(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkLocal(in.imm30);
    const bool integer = in.op == kOp_inclocal_i || in.op == kOp_declocal_i;
    Traits* t = builtin(integer ? kBuiltinInt : kBuiltinNumber);
    convert(in.imm30, t);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, integer ? nullptr : t);
}
ZVM_SHARED_RULE(inclocal, verifyIncrementLocal)
ZVM_SHARED_RULE(declocal, verifyIncrementLocal)
ZVM_SHARED_RULE(inclocal_i, verifyIncrementLocal)
ZVM_SHARED_RULE(declocal_i, verifyIncrementLocal)

void Verifier::rule_not(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    convert(s->topIndex(), builtin(kBuiltinBoolean));
    w->emitOp(s, in.pc, in.op, builtin(kBuiltinBoolean));
    setType(s->stackTop(), builtin(kBuiltinBoolean), true);
}

void Verifier::verifyIntUnary(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    convert(s->topIndex(), builtin(kBuiltinInt));
    w->emitOp(s, in.pc, in.op, nullptr);
}
ZVM_SHARED_RULE(bitnot, verifyIntUnary)
ZVM_SHARED_RULE(increment_i, verifyIntUnary)
ZVM_SHARED_RULE(decrement_i, verifyIntUnary)
ZVM_SHARED_RULE(negate_i, verifyIntUnary)

void Verifier::rule_add(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 1);
    const FrameValue& a = s->value(s->topIndex() - 1);
    const FrameValue& b = s->stackTop();
    Traits* string = builtin(kBuiltinString);
    auto numeric = [&](const Traits* t) {
        return t != nullptr && (t->builtinType() == kBuiltinInt || t->builtinType() == kBuiltinUint ||
                                t->builtinType() == kBuiltinNumber);
    };
    Traits* t = builtin(kBuiltinObject);
    if ((a.traits == string && a.notNull != 0) || (b.traits == string && b.notNull != 0)) {
        t = string;
    } else if (numeric(a.traits) && numeric(b.traits)) {
        t = builtin(kBuiltinNumber);
    }
    w->emitOp(s, in.pc, in.op, t);
    pop(2);
    push(t, true);
}

void Verifier::verifyNumberBinary(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 1);
    convert(s->topIndex() - 1, builtin(kBuiltinNumber));
    convert(s->topIndex(), builtin(kBuiltinNumber));
    w->emitOp(s, in.pc, in.op, builtin(kBuiltinNumber));
    pop(2);
    push(builtin(kBuiltinNumber), true);
}
ZVM_SHARED_RULE(subtract, verifyNumberBinary)
ZVM_SHARED_RULE(multiply, verifyNumberBinary)
ZVM_SHARED_RULE(divide, verifyNumberBinary)
ZVM_SHARED_RULE(modulo, verifyNumberBinary)

void Verifier::verifyIntBinary(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 1);
    convert(s->topIndex() - 1, builtin(kBuiltinInt));
    convert(s->topIndex(), builtin(kBuiltinInt));
    w->emitOp(s, in.pc, in.op, nullptr);
    pop(2);
    push(builtin(in.op == kOp_urshift ? kBuiltinUint : kBuiltinInt), true);
}
ZVM_SHARED_RULE(lshift, verifyIntBinary)
ZVM_SHARED_RULE(rshift, verifyIntBinary)
ZVM_SHARED_RULE(urshift, verifyIntBinary)
ZVM_SHARED_RULE(bitand, verifyIntBinary)
ZVM_SHARED_RULE(bitor, verifyIntBinary)
ZVM_SHARED_RULE(bitxor, verifyIntBinary)
ZVM_SHARED_RULE(add_i, verifyIntBinary)
ZVM_SHARED_RULE(subtract_i, verifyIntBinary)
ZVM_SHARED_RULE(multiply_i, verifyIntBinary)

void Verifier::verifyBooleanBinary(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 1);
    if (in.op == kOp_in) nullCheck(s->topIndex());
    w->emitOp(s, in.pc, in.op, nullptr);
    pop(2);
    push(builtin(kBuiltinBoolean), true);
}
ZVM_SHARED_RULE(equals, verifyBooleanBinary)
ZVM_SHARED_RULE(strictequals, verifyBooleanBinary)
ZVM_SHARED_RULE(instanceof, verifyBooleanBinary)
ZVM_SHARED_RULE(istypelate, verifyBooleanBinary)
ZVM_SHARED_RULE(in, verifyBooleanBinary)

void Verifier::verifyRelational(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(2, 1);
    const uint32_t ia = s->topIndex() - 1, ib = s->topIndex();
    Traits* ta = s->value(ia).traits;
    Traits* tb = s->value(ib).traits;
    auto numeric = [](const Traits* t) {
        return t->builtinType() == kBuiltinInt || t->builtinType() == kBuiltinUint ||
               t->builtinType() == kBuiltinNumber;
    };
    if (ta != nullptr && tb != nullptr && numeric(ta) != numeric(tb)) {
        convert(numeric(ta) ? ib : ia, builtin(kBuiltinNumber));
    }
    w->emitOp(s, in.pc, in.op, builtin(kBuiltinBoolean));
    pop(2);
    push(builtin(kBuiltinBoolean), true);
}
ZVM_SHARED_RULE(lessthan, verifyRelational)
ZVM_SHARED_RULE(lessequals, verifyRelational)
ZVM_SHARED_RULE(greaterthan, verifyRelational)
ZVM_SHARED_RULE(greaterequals, verifyRelational)

void Verifier::rule_istype(const Instruction& in) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    checkStack(1, 1);
    Traits* t = resolveTypeName(in.imm30);
    w->emitOpWithOperand(s, in.pc, in.op, in.imm30, t);
    setType(s->stackTop(), builtin(kBuiltinBoolean), true);
}
#undef ZVM_SHARED_RULE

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
        case kBuiltinVoid:
            return 1u << Traits::kStoreAtom;
        case kBuiltinString:
            return 1u << Traits::kStoreString;
        case kBuiltinNamespace:
            return 1u << Traits::kStoreNamespace;
        case kBuiltinInt:
            return 1u << Traits::kStoreInt;
        case kBuiltinUint:
            return 1u << Traits::kStoreUint;
        case kBuiltinBoolean:
            return 1u << Traits::kStoreBool;
        case kBuiltinNumber:
            return 1u << Traits::kStoreDouble;
        default:
            return 1u << Traits::kStoreObject;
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

void Verifier::verifyInstruction(const uint8_t* pc, const uint8_t* next, uint8_t op, uint32_t imm30, int32_t imm24,
                                 uint32_t imm30b, uint8_t imm8) {
    FrameState* s = m_state;
    CodeWriter* w = m_writer;
    Multiname mn;
    switch (op) {
        case kOp_bkpt:
        case kOp_nop:
        case kOp_bkptline:
        case kOp_timestamp:
            w->emitOp(s, pc, kOp_nop, nullptr);
            break;
        case kOp_throw:
            checkStack(1, 0);
            w->emitOp(s, pc, op, nullptr);
            pop(1);
            break;
        case kOp_getsuper:
        case kOp_setsuper: {
            const uint32_t n = readNameOperand(imm30, mn, op == kOp_getsuper ? 1 : 2, op == kOp_getsuper ? 1 : 0,
                                               kAttributeLast);
            const uint32_t receiver = s->topIndex() - n + 1;
            coerceReceiverToDeclarer(receiver);
            nullCheck(receiver);
            Traits* base = s->value(receiver).traits;
            w->emitOpWithTwoOperands(s, pc, op, imm30, n, base);
            pop(n);
            if (op == kOp_getsuper) pushVt(propertyType(base, bindingOf(base, mn)));
            break;
        }
        case kOp_dxns:
            if ((m_method->flags() & MethodInfo::kSetDxns) == 0) fail(kVerifyNoDxns);
            checkPoolIndex(imm30, m_pool->stringCount());
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            break;
        case kOp_dxnslate:
            checkStack(1, 0);
            if ((m_method->flags() & MethodInfo::kSetDxns) == 0) fail(kVerifyNoDxns);
            w->emitOp(s, pc, op, nullptr);
            pop(1);
            break;
        case kOp_kill:
            checkLocal(imm30);
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            setType(s->local(imm30), nullptr, false);
            break;
        case kOp_label:
        case kOp_debug:
            w->emitOp(s, pc, op, nullptr);
            break;
        case kOp_debugline:
        case kOp_debugfile:
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            break;
        case kOp_ifnlt:
        case kOp_ifnle:
        case kOp_ifngt:
        case kOp_ifnge:
        case kOp_ifeq:
        case kOp_ifne:
        case kOp_iflt:
        case kOp_ifle:
        case kOp_ifgt:
        case kOp_ifge:
        case kOp_ifstricteq:
        case kOp_ifstrictne:
            checkStack(2, 0);
            w->emitOpWithOperand(s, pc, op, static_cast<uint32_t>(imm24), nullptr);
            pop(2);
            checkTargetOffset(pc, (next - m_codeStart) + int64_t{imm24});
            break;
        case kOp_jump:
            w->emitOpWithOperand(s, pc, op, static_cast<uint32_t>(imm24), nullptr);
            checkTargetOffset(pc, (next - m_codeStart) + int64_t{imm24});
            break;
        case kOp_iftrue:
        case kOp_iffalse:
            checkStack(1, 0);
            convert(s->topIndex(), builtin(kBuiltinBoolean));
            w->emitOpWithOperand(s, pc, op, static_cast<uint32_t>(imm24), nullptr);
            pop(1);
            checkTargetOffset(pc, (next - m_codeStart) + int64_t{imm24});
            break;
        case kOp_lookupswitch: {
            checkStack(1, 0);
            if (!hasExactType(s->stackTop(), kBuiltinInt)) fail(kVerifyWrongType);
            w->emitOp(s, pc, op, nullptr);
            pop(1);
            const int64_t base = pc - m_codeStart;
            checkTargetOffset(pc, base + imm24);
            // The decoder has checked that the case offsets lie inside the code.
            const uint8_t* at = pc + 4;
            uint32_t count = 0;
            readU30(&at, m_codeEnd, &count);
            for (uint64_t i = 0; i <= count; ++i) {
                int32_t offset = 0;
                readS24(&at, m_codeEnd, &offset);
                checkTargetOffset(pc, base + offset);
            }
            break;
        }
        case kOp_pushwith:
        case kOp_pushscope: {
            checkStack(1, 0);
            if (s->scopeDepth >= m_scopeCap) fail(kVerifyScopeOverflow);
            if (op == kOp_pushscope) {
                ScopeTypeChain* chain = declaringScope();
                const uint64_t position = uint64_t{outerScopeCount()} + s->scopeDepth;
                if (chain != nullptr && position < static_cast<uint64_t>(chain->fullsize())) {
                    Traits* expected = chain->getScopeTraitsAt(static_cast<int32_t>(position));
                    Traits* top = s->stackTop().traits;
                    if (expected != nullptr && (top == nullptr || !top->subtypeof(expected))) fail(kVerifyWrongType);
                }
            }
            nullCheck(s->topIndex());
            w->emitOpWithOperand(s, pc, op, s->scopeBase + s->scopeDepth, nullptr);
            FrameValue& entry = s->scopeValue(s->scopeDepth);
            copyValue(entry, s->stackTop());
            entry.notNull = 1;
            pop(1);
            if (op == kOp_pushwith) {
                entry.isWith = 1;
                if (s->withBase == -1) s->withBase = static_cast<int32_t>(s->scopeDepth);
            }
            ++s->scopeDepth;
            break;
        }
        case kOp_popscope:
            if (s->scopeDepth == 0) fail(kVerifyScopeUnderflow);
            w->emitOp(s, pc, op, nullptr);
            --s->scopeDepth;
            if (s->withBase >= static_cast<int32_t>(s->scopeDepth)) s->withBase = -1;
            break;
        case kOp_nextname:
        case kOp_nextvalue:
        case kOp_hasnext:
            checkStack(2, 1);
            if (!hasExactType(s->stackTop(), kBuiltinInt)) fail(kVerifyWrongType);
            w->emitOp(s, pc, op, nullptr);
            pop(2);
            if (op == kOp_hasnext) {
                push(builtin(kBuiltinInt), true);
            } else {
                push(nullptr, false);
            }
            break;
        case kOp_pushnull:
            checkStack(0, 1);
            w->emitOp(s, pc, op, nullType());
            push(nullType(), false);
            break;
        case kOp_pushundefined:
            checkStack(0, 1);
            w->emitOp(s, pc, op, builtin(kBuiltinVoid));
            push(builtin(kBuiltinVoid), false);
            break;
        case kOp_pushbyte:
        case kOp_pushshort:
            checkStack(0, 1);
            w->emitOpWithOperand(s, pc, op, op == kOp_pushbyte ? imm8 : imm30, builtin(kBuiltinInt));
            push(builtin(kBuiltinInt), true);
            break;
        case kOp_pushtrue:
        case kOp_pushfalse:
        case kOp_pushnan: {
            checkStack(0, 1);
            Traits* t = builtin(op == kOp_pushnan ? kBuiltinNumber : kBuiltinBoolean);
            w->emitOp(s, pc, op, t);
            push(t, true);
            break;
        }
        case kOp_pop:
            checkStack(1, 0);
            w->emitOp(s, pc, op, nullptr);
            pop(1);
            break;
        case kOp_dup:
            checkStack(1, 2);
            w->emitOp(s, pc, op, nullptr);
            copyValue(s->stackValue(s->stackDepth), s->stackTop());
            ++s->stackDepth;
            break;
        case kOp_swap: {
            checkStack(2, 2);
            w->emitOp(s, pc, op, nullptr);
            FrameValue a = s->stackTop();
            s->stackTop() = s->value(s->topIndex() - 1);
            s->value(s->topIndex() - 1) = a;
            break;
        }
        case kOp_pushstring:
            checkStack(0, 1);
            checkPoolIndex(imm30, m_pool->stringCount());
            w->emitOpWithOperand(s, pc, op, imm30, builtin(kBuiltinString));
            push(builtin(kBuiltinString), m_pool->getString(imm30) != nullptr);
            break;
        case kOp_pushint:
        case kOp_pushuint:
        case kOp_pushdouble: {
            checkStack(0, 1);
            const uint32_t count = op == kOp_pushint    ? m_pool->ints().length()
                                   : op == kOp_pushuint ? m_pool->uints().length()
                                                        : m_pool->doubles().length();
            checkPoolIndex(imm30, count);
            Traits* t = builtin(op == kOp_pushint ? kBuiltinInt : op == kOp_pushuint ? kBuiltinUint : kBuiltinNumber);
            w->emitOpWithOperand(s, pc, op, imm30, t);
            push(t, true);
            break;
        }
        case kOp_pushnamespace:
            checkStack(0, 1);
            checkPoolIndex(imm30, m_pool->namespaces().length());
            w->emitOpWithOperand(s, pc, op, imm30, builtin(kBuiltinNamespace));
            push(builtin(kBuiltinNamespace), m_pool->namespaces().get(imm30) != nullptr);
            break;
        case kOp_hasnext2:
            checkStack(0, 1);
            checkLocal(imm30);
            checkLocal(imm30b);
            if (imm30 == imm30b) fail(kVerifyHasnext2SameLocal);
            if (!hasExactType(s->local(imm30b), kBuiltinInt)) fail(kVerifyWrongType);
            w->emitOpWithTwoOperands(s, pc, op, imm30, imm30b, nullptr);
            setType(s->local(imm30), nullptr, false);
            push(builtin(kBuiltinBoolean), true);
            break;
        case kOp_li8:
        case kOp_li16:
        case kOp_li32:
        case kOp_lf32:
        case kOp_lf64: {
            checkStack(1, 1);
            convert(s->topIndex(), builtin(kBuiltinInt));
            uint8_t emitted = op;
            // A load directly followed by its sign extension reaches the writers as one form.
            if (next < m_codeEnd && op == kOp_li8 && *next == kOp_sxi8) emitted = 0x33;
            if (next < m_codeEnd && op == kOp_li16 && *next == kOp_sxi16) emitted = 0x34;
            w->emitOp(s, pc, emitted, nullptr);
            Traits* t = builtin(op == kOp_lf32 || op == kOp_lf64 ? kBuiltinNumber : kBuiltinInt);
            setType(s->stackTop(), t, isValueType(t));
            break;
        }
        case kOp_si8:
        case kOp_si16:
        case kOp_si32:
        case kOp_sf32:
        case kOp_sf64:
            checkStack(2, 0);
            convert(s->topIndex() - 1, builtin(op == kOp_sf32 || op == kOp_sf64 ? kBuiltinNumber : kBuiltinInt));
            convert(s->topIndex(), builtin(kBuiltinInt));
            w->emitOp(s, pc, op, nullptr);
            pop(2);
            break;
        case kOp_newfunction:
            checkStack(0, 1);
            if (imm30 >= m_pool->methods().length()) fail(kVerifyBadMethodIndex);
            w->emitOpWithOperand(s, pc, op, imm30, builtin(kBuiltinFunction));
            push(builtin(kBuiltinFunction), true);
            break;
        case kOp_call:
            checkStack(imm30 + 2, 1);
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            pop(imm30 + 2);
            push(nullptr, false);
            break;
        case kOp_construct: {
            checkStack(imm30 + 1, 1);
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            Traits* classType = s->value(s->topIndex() - imm30).traits;
            pop(imm30 + 1);
            push(classType != nullptr ? classType->itraits() : nullptr, true);
            break;
        }
        case kOp_callmethod:
            checkStack(imm30b + 1, 1);
            if (imm30 == 0) fail(kVerifyCallMethod);
            if (s->value(s->topIndex() - imm30b).traits != nullptr) fail(kVerifyBadSlotAccess);
            fail(kVerifyMalformed);
        case kOp_callstatic: {
            if (imm30 >= m_pool->methods().length() || !m_env->hasMethodEnv(m_pool, imm30)) fail(kVerifyMalformed);
            checkStack(imm30b + 1, 1);
            MethodInfo* m = m_pool->methods().get(imm30);
            m->resolveSignature(m_env->toplevel());
            MethodSignature* sig = m->getMethodSignature();
            if (sig->paramTraits(0) == nullptr) fail(kVerifyNoReceiverType);
            nullCheck(s->topIndex() - imm30b);
            coerceArguments(m, imm30b);
            w->emitOpWithTwoOperands(s, pc, op, imm30, imm30b, sig->returnTraits());
            pop(imm30b + 1);
            pushVt(sig->returnTraits());
            break;
        }
        case kOp_callsuper:
        case kOp_callsupervoid: {
            const uint32_t n = readNameOperand(imm30, mn, imm30b + 1, 1, kAttributeFirst);
            const uint32_t receiver = s->topIndex() - n + 1;
            coerceReceiverToDeclarer(receiver);
            nullCheck(receiver);
            Traits* base = s->value(receiver).traits;
            w->emitOpWithTwoOperands(s, pc, op, imm30, imm30b, base);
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
            if (op == kOp_callsupervoid) pop(1);
            break;
        }
        case kOp_callproperty:
        case kOp_callproplex:
        case kOp_callpropvoid: {
            readNameOperand(imm30, mn, imm30b + 1, 1, kAttributeFirst);
            emitCallProperty(pc, op, imm30, imm30b, mn);
            break;
        }
        case kOp_returnvoid:
            w->emitOp(s, pc, op, nullptr);
            break;
        case kOp_returnvalue:
            checkStack(1, 0);
            convert(s->topIndex(), m_signature->returnTraits());
            w->emitOp(s, pc, op, nullptr);
            pop(1);
            break;
        case kOp_constructsuper: {
            checkStack(imm30 + 1, 0);
            const uint32_t receiver = s->topIndex() - imm30;
            coerceReceiverToDeclarer(receiver);
            Traits* base = s->value(receiver).traits;
            if (base->init() != nullptr) coerceArguments(base->init(), imm30);
            nullCheck(receiver);
            w->emitOpWithTwoOperands(s, pc, op, 0, imm30, base);
            pop(imm30 + 1);
            break;
        }
        case kOp_constructprop: {
            const uint32_t n = readNameOperand(imm30, mn, imm30b + 1, 1, kAttributeFirst);
            const uint32_t object = s->topIndex() - n + 1;
            nullCheck(object);
            Traits* p = propertyType(s->value(object).traits, bindingOf(s->value(object).traits, mn));
            w->emitOpWithTwoOperands(s, pc, op, imm30, imm30b, p);
            pop(n);
            Traits* instance = p != nullptr ? p->itraits() : nullptr;
            push(instance, instance != nullptr);
            break;
        }
        case kOp_sxi1:
        case kOp_sxi8:
        case kOp_sxi16:
            checkStack(1, 1);
            convert(s->topIndex(), builtin(kBuiltinInt));
            w->emitOp(s, pc, op, nullptr);
            setType(s->stackTop(), builtin(kBuiltinInt), true);
            break;
        case kOp_applytype:
            checkStack(imm30 + 1, 1);
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            pop(imm30 + 1);
            push(nullptr, true);
            break;
        case kOp_newobject: {
            checkStack(2 * imm30, 1);
            const uint32_t first = s->topIndex() + 1 - 2 * imm30;
            for (uint32_t i = 0; i < imm30; ++i) {
                if (!hasExactType(s->value(first + 2 * i), kBuiltinString)) fail(kVerifyWrongType);
            }
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            pop(2 * imm30);
            push(builtin(kBuiltinObject), true);
            break;
        }
        case kOp_newarray:
            checkStack(imm30, 1);
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            pop(imm30);
            push(builtin(kBuiltinArray), true);
            break;
        case kOp_newactivation: {
            checkStack(0, 1);
            if ((m_method->flags() & MethodInfo::kNeedActivation) == 0) fail(kVerifyNotAllowed);
            Traits* activation = m_method->activationTraits();
            if (activation != nullptr) activation->resolveSignatures(m_env->toplevel());
            w->emitOp(s, pc, op, activation);
            push(activation, true);
            break;
        }
        case kOp_newclass: {
            checkStack(1, 1);
            if (imm30 >= m_pool->classes().length()) fail(kVerifyBadClassIndex);
            Traits* classType = m_pool->classes().get(imm30);
            convert(s->topIndex(), builtin(kBuiltinClass));
            w->emitOpWithOperand(s, pc, op, imm30, classType);
            setType(s->stackTop(), classType, true);
            break;
        }
        case kOp_getdescendants:
        case kOp_deleteproperty: {
            const uint32_t n = readNameOperand(imm30, mn, 1, 1, kNoAttributeCheck);
            nullCheck(s->topIndex() - (n - 1));
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            pop(n);
            if (op == kOp_deleteproperty) {
                push(builtin(kBuiltinBoolean), true);
            } else {
                push(nullptr, false);
            }
            break;
        }
        case kOp_newcatch:
            checkStack(0, 1);
            if (m_handlers == nullptr || imm30 >= static_cast<uint32_t>(m_handlers->count())) fail(kVerifyNotAllowed);
            w->emitOpWithOperand(s, pc, op, imm30, m_handlers->handler(static_cast<int32_t>(imm30)).scopeTraits);
            push(m_handlers->handler(static_cast<int32_t>(imm30)).scopeTraits, true);
            break;
        case kOp_findpropstrict:
        case kOp_findproperty:
            if (s->scopeDepth + outerScopeCount() == 0) fail(kVerifyNoScope);
            readMultiname(imm30, mn);
            checkStack(runtimeParts(mn), 1);
            emitFindProperty(pc, op, imm30, mn);
            break;
        case kOp_finddef: {
            readMultiname(imm30, mn);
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
            w->emitOpWithOperand(s, pc, op, imm30, t);
            push(t, true);
            break;
        }
        case kOp_getlex:
            if (s->scopeDepth + outerScopeCount() == 0) fail(kVerifyNoScope);
            readMultiname(imm30, mn);
            checkStack(runtimeParts(mn), 1);
            if (runtimeParts(mn) != 0) fail(kVerifyAttributeName);
            emitFindProperty(pc, kOp_findpropstrict, imm30, mn);
            emitGetProperty(pc, imm30, mn);
            break;
        case kOp_setproperty:
        case kOp_initproperty:
            readNameOperand(imm30, mn, 2, 0, kNoAttributeCheck);
            emitSetProperty(pc, op, imm30, mn);
            break;
        case kOp_getlocal:
        case kOp_getlocal_0:
        case kOp_getlocal_1:
        case kOp_getlocal_2:
        case kOp_getlocal_3: {
            const uint32_t index = op == kOp_getlocal ? imm30 : static_cast<uint32_t>(op - kOp_getlocal_0);
            checkStack(0, 1);
            checkLocal(index);
            if (op == kOp_getlocal) {
                w->emitOpWithOperand(s, pc, op, index, nullptr);
            } else {
                w->emitOp(s, pc, op, nullptr);
            }
            copyValue(s->stackValue(s->stackDepth), s->local(index));
            ++s->stackDepth;
            break;
        }
        case kOp_setlocal:
        case kOp_setlocal_0:
        case kOp_setlocal_1:
        case kOp_setlocal_2:
        case kOp_setlocal_3: {
            const uint32_t index = op == kOp_setlocal ? imm30 : static_cast<uint32_t>(op - kOp_setlocal_0);
            checkStack(1, 0);
            checkLocal(index);
            if (op == kOp_setlocal) {
                w->emitOpWithOperand(s, pc, op, index, nullptr);
            } else {
                w->emitOp(s, pc, op, nullptr);
            }
            copyValue(s->local(index), s->stackTop());
            pop(1);
            break;
        }
        case kOp_getglobalscope:
            checkStack(0, 1);
            if (outerScopeCount() == 0 && s->scopeDepth == 0) fail(kVerifyBadScopeIndex);
            emitGetGlobalScope(pc);
            break;
        case kOp_getscopeobject:
            checkStack(0, 1);
            if (imm30 >= s->scopeDepth) fail(kVerifyBadScopeIndex);
            w->emitOpWithOperand(s, pc, op, imm30, nullptr);
            copyValue(s->stackValue(s->stackDepth), s->scopeValue(imm30));
            ++s->stackDepth;
            break;
        case kOp_getproperty: {
            const uint32_t rt = readNameOperand(imm30, mn, 1, 1, kNoAttributeCheck) - 1;
            RestUseFilter::RestRead read = m_restFilter.enabled() ? m_restFilter.getPropertyRead(s, mn, rt)
                                                                  : RestUseFilter::kNotTheArray;
            if (m_secondPass != 0 && read == RestUseFilter::kIndexedRead && m_restFilter.enabled()) {
                convert(s->topIndex(), nullptr);
                w->emitOpWithOperand(s, pc, 0xF5, imm30, nullptr);
                pop(1 + rt);
                push(nullptr, false);
            } else if (m_secondPass != 0 && read == RestUseFilter::kLengthRead && m_restFilter.enabled()) {
                Traits* arrayType = s->stackTop().traits;
                Traits* p = propertyType(arrayType, bindingOf(arrayType, mn));
                w->emitOp(s, pc, 0xF4, p);
                setType(s->stackTop(), builtin(kBuiltinUint), true);
                convert(s->topIndex(), p);
            } else {
                emitGetProperty(pc, imm30, mn);
            }
            break;
        }
        case kOp_getouterscope: {
            checkStack(0, 1);
            if (outerScopeCount() == 0 || imm30 >= outerScopeCount()) fail(kVerifyBadScopeIndex);
            Traits* t = outerScopeType(imm30);
            w->emitOpWithOperand(s, pc, op, imm30, t);
            push(t, true);
            break;
        }
        case kOp_getslot:
        case kOp_setslot: {
            const bool get = op == kOp_getslot;
            checkStack(get ? 1 : 2, get ? 1 : 0);
            const uint32_t object = get ? s->topIndex() : s->topIndex() - 1;
            Traits* t = s->value(object).traits;
            checkSlotAccess(t);
            Traits* slotType = slotTypeOf(t, imm30 - 1);
            if (!get) convert(s->topIndex(), slotType);
            nullCheck(object);
            w->emitOpWithOperand(s, pc, op, imm30 - 1, slotType);
            if (get) {
                setType(s->stackTop(), slotType, isValueType(slotType));
            } else {
                pop(2);
            }
            break;
        }
        case kOp_getglobalslot:
        case kOp_setglobalslot: {
            const bool get = op == kOp_getglobalslot;
            if (!get && s->scopeDepth == 0 && outerScopeCount() == 0) fail(kVerifyGlobalSlotWithoutScope);
            checkStack(get ? 0 : 1, get ? 1 : 0);
            if (outerScopeCount() == 0 && s->scopeDepth == 0) fail(kVerifyBadScopeIndex);
            Traits* global = outerScopeCount() > 0 ? outerScopeType(0) : s->scopeValue(0).traits;
            checkSlotAccess(global);
            Traits* slotType = slotTypeOf(global, imm30 - 1);
            if (!get) convert(s->topIndex(), slotType);
            w->emitOpWithOperand(s, pc, op, imm30 - 1, slotType);
            if (get) {
                pushVt(slotType);
            } else {
                pop(1);
            }
            break;
        }
        case kOp_convert_s:
        case kOp_esc_xelem:
        case kOp_esc_xattr:
        case kOp_typeof:
            checkStack(1, 1);
            w->emitOp(s, pc, op, builtin(kBuiltinString));
            setType(s->stackTop(), builtin(kBuiltinString), true);
            break;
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
        case kOp_coerce_o: {
            checkStack(1, 1);
            int32_t code = kBuiltinAny;
            if (op == kOp_convert_i || op == kOp_coerce_i) code = kBuiltinInt;
            if (op == kOp_convert_u || op == kOp_coerce_u) code = kBuiltinUint;
            if (op == kOp_convert_d || op == kOp_coerce_d) code = kBuiltinNumber;
            if (op == kOp_convert_b || op == kOp_coerce_b) code = kBuiltinBoolean;
            if (op == kOp_coerce_s) code = kBuiltinString;
            if (op == kOp_coerce_o) code = kBuiltinObject;
            Traits* t = code == kBuiltinAny ? nullptr : builtin(code);
            w->emitOp(s, pc, op, t);
            setType(s->stackTop(), t, s->stackTop().notNull != 0);
            break;
        }
        case kOp_convert_o:
            checkStack(1, 1);
            nullCheck(s->topIndex());
            w->emitOp(s, pc, op, nullptr);
            break;
        case kOp_checkfilter:
            // The filter check raises its own error for null and undefined (1123, as for any
            // other value that is not XML), so no null check comes first.
            checkStack(1, 1);
            w->emitOp(s, pc, op, nullptr);
            s->value(s->topIndex()).notNull = 1;
            break;
        case kOp_coerce: {
            checkStack(1, 1);
            Traits* t = resolveTypeName(imm30);
            w->emitOpWithOperand(s, pc, op, imm30, t);
            setType(s->stackTop(), t, s->stackTop().notNull != 0);
            break;
        }
        case kOp_astype: {
            checkStack(1, 1);
            Traits* t = resolveTypeName(imm30);
            Traits* top = s->stackTop().traits;
            if (t == nullptr || (top != nullptr && top->subtypeof(t))) break;
            w->emitOpWithOperand(s, pc, op, imm30, t);
            Traits* result = isNonNullable(t) ? builtin(kBuiltinObject) : t;
            setType(s->stackTop(), result, isValueType(result));
            break;
        }
        case kOp_astypelate: {
            checkStack(2, 1);
            Traits* classType = s->stackTop().traits;
            Traits* result = classType != nullptr ? classType->itraits() : nullptr;
            if (result != nullptr && isNonNullable(result)) result = builtin(kBuiltinObject);
            w->emitOp(s, pc, op, result);
            pop(2);
            pushVt(result);
            break;
        }
        case kOp_negate:
        case kOp_increment:
        case kOp_decrement:
            checkStack(1, 1);
            convert(s->topIndex(), builtin(kBuiltinNumber));
            w->emitOp(s, pc, op, builtin(kBuiltinNumber));
            break;
        case kOp_inclocal:
        case kOp_declocal:
        case kOp_inclocal_i:
        case kOp_declocal_i: {
            checkLocal(imm30);
            const bool integer = op == kOp_inclocal_i || op == kOp_declocal_i;
            Traits* t = builtin(integer ? kBuiltinInt : kBuiltinNumber);
            convert(imm30, t);
            w->emitOpWithOperand(s, pc, op, imm30, integer ? nullptr : t);
            break;
        }
        case kOp_not:
            checkStack(1, 1);
            convert(s->topIndex(), builtin(kBuiltinBoolean));
            w->emitOp(s, pc, op, builtin(kBuiltinBoolean));
            setType(s->stackTop(), builtin(kBuiltinBoolean), true);
            break;
        case kOp_bitnot:
        case kOp_increment_i:
        case kOp_decrement_i:
        case kOp_negate_i:
            checkStack(1, 1);
            convert(s->topIndex(), builtin(kBuiltinInt));
            w->emitOp(s, pc, op, nullptr);
            break;
        case kOp_add: {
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
            w->emitOp(s, pc, op, t);
            pop(2);
            push(t, true);
            break;
        }
        case kOp_subtract:
        case kOp_multiply:
        case kOp_divide:
        case kOp_modulo:
            checkStack(2, 1);
            convert(s->topIndex() - 1, builtin(kBuiltinNumber));
            convert(s->topIndex(), builtin(kBuiltinNumber));
            w->emitOp(s, pc, op, builtin(kBuiltinNumber));
            pop(2);
            push(builtin(kBuiltinNumber), true);
            break;
        case kOp_lshift:
        case kOp_rshift:
        case kOp_urshift:
        case kOp_bitand:
        case kOp_bitor:
        case kOp_bitxor:
        case kOp_add_i:
        case kOp_subtract_i:
        case kOp_multiply_i:
            checkStack(2, 1);
            convert(s->topIndex() - 1, builtin(kBuiltinInt));
            convert(s->topIndex(), builtin(kBuiltinInt));
            w->emitOp(s, pc, op, nullptr);
            pop(2);
            push(builtin(op == kOp_urshift ? kBuiltinUint : kBuiltinInt), true);
            break;
        case kOp_equals:
        case kOp_strictequals:
        case kOp_instanceof:
        case kOp_istypelate:
        case kOp_in:
            checkStack(2, 1);
            if (op == kOp_in) nullCheck(s->topIndex());
            w->emitOp(s, pc, op, nullptr);
            pop(2);
            push(builtin(kBuiltinBoolean), true);
            break;
        case kOp_lessthan:
        case kOp_lessequals:
        case kOp_greaterthan:
        case kOp_greaterequals: {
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
            w->emitOp(s, pc, op, builtin(kBuiltinBoolean));
            pop(2);
            push(builtin(kBuiltinBoolean), true);
            break;
        }
        case kOp_istype: {
            checkStack(1, 1);
            Traits* t = resolveTypeName(imm30);
            w->emitOpWithOperand(s, pc, op, imm30, t);
            setType(s->stackTop(), builtin(kBuiltinBoolean), true);
            break;
        }
        default:
            // Every byte the opcode table accepts has its rule above.
            fail(kVerifyIllegalOpcode);
    }
}

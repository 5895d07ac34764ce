// Early binding: scope searches become reads of a known scope entry, the global object or a
// script's definition; property reads and writes of bound slots become slot accesses; calls of
// bound methods become calls by dispatch index or conversions. Everything the types cannot
// decide stays a run-time lookup.

#include "vm/core/AbcPool.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/DomainManager.h"
#include "vm/core/FatalVmError.h"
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

namespace {

bool plainName(const Multiname& mn) {
    return !mn.isRuntimeName() && !mn.isRuntimeNamespace() && !mn.isAttribute() && mn.name() != nullptr &&
           mn.namespaceCount() > 0;
}

bool hasPublicNamespace(const Multiname& mn) {
    if (mn.isRuntimeNamespace()) return false;
    if (mn.hasNamespaceSet()) return mn.namespaceSet() != nullptr && mn.namespaceSet()->containsAnyPublic();
    return mn.getNamespace(0) != nullptr && mn.getNamespace(0)->isPublic();
}

bool isSlotBinding(uintptr_t b) {
    uint8_t k = TraitsBindings::bindingKind(b);
    return b != TraitsBindings::kAmbiguousBinding && (k == Traits::kBindVar || k == Traits::kBindConst);
}

}  // namespace

Traits* Verifier::resolveTypeName(uint32_t index) {
    checkPoolIndex(index, m_pool->multinameCount());
    // A name two types answer to is a reference error, made from the verifier's own classes so
    // that it is one with or without a toplevel; a parameterised name's parts are the pool's.
    Multiname mn;
    m_pool->parseMultiname(m_pool->multinameOffsets().get(index), mn);
    if (!mn.isTypeParameter() &&
        TraitsTable::isAmbiguous(DomainManager(m_env->core()).findTraitsInPoolByMultiname(m_pool, mn))) {
        m_env->throwError(VerifyEnvironment::kReferenceError, kAmbiguousBindingError);
    }
    return m_pool->resolveTypeName(index, m_env->toplevel(), true);
}

uintptr_t Verifier::bindingOf(Traits* t, const Multiname& mn) {
    if (t == nullptr || !plainName(mn)) return 0;
    t->resolveSignatures(m_env->toplevel());
    TraitsBindings* tb = t->getTraitsBindings();
    if (tb == nullptr) return 0;
    Traits* declarer = nullptr;
    uintptr_t b = tb->findBindingAndDeclarer(mn, &declarer);
    if (b == TraitsBindings::kAmbiguousBinding) typeError(kVerifyAmbiguousName);
    return b;
}

Traits* Verifier::propertyType(Traits* t, uintptr_t binding) {
    if (t == nullptr || binding == 0) return nullptr;
    return t->typeOfBinding(binding);
}

MethodInfo* Verifier::methodOfBinding(Traits* t, uintptr_t binding) {
    TraitsBindings* tb = t->getTraitsBindings();
    uint32_t id = TraitsBindings::bindingId(binding);
    return tb != nullptr && id < tb->methodCount() ? tb->method(id) : nullptr;
}

MethodInfo* Verifier::findScript(const Multiname& mn) {
    MethodInfo* script = DomainManager(m_core).findScriptInPool(m_pool, mn);
    return DomainManager::isAmbiguous(script) ? nullptr : script;
}

void Verifier::coerceReceiverToDeclarer(uint32_t frameIndex) {
    Traits* declarer = m_method->declaringTraits();
    Traits* base = declarer != nullptr ? declarer->base() : nullptr;
    if (base == nullptr) fail(kVerifyNoBaseType);
    convert(frameIndex, base);
}

void Verifier::coerceArguments(MethodInfo* m, uint32_t argc) {
    m->resolveSignature(m_env->toplevel());
    MethodSignature* sig = m->getMethodSignature();
    const uint32_t params = static_cast<uint32_t>(sig->paramCount());
    if (argc < static_cast<uint32_t>(sig->requiredParamCount()) || (argc > params && !sig->allowExtraArgs())) {
        fail(kVerifyArgumentCount);
    }
    const uint32_t receiver = m_state->topIndex() - argc;
    for (uint32_t i = argc; i >= 1; --i) {
        convert(receiver + i, i <= params ? sig->paramTraits(static_cast<int32_t>(i)) : nullptr);
    }
    convert(receiver, sig->paramTraits(0));
}

void Verifier::emitGetGlobalScope(const uint8_t* pc) {
    if (outerScopeCount() > 0) {
        Traits* t = outerScopeType(0);
        m_writer->emitOp(m_state, pc, kOp_getglobalscope, t);
        push(t, true);
        return;
    }
    if (m_state->scopeDepth == 0) fail(kVerifyBadScopeIndex);
    m_writer->emitOp(m_state, pc, kOp_getglobalscope, m_state->scopeValue(0).traits);
    copyValue(m_state->stackValue(m_state->stackDepth), m_state->scopeValue(0));
    ++m_state->stackDepth;
}

void Verifier::emitFindProperty(const uint8_t* pc, uint8_t opcode, uint32_t index, const Multiname& mn) {
    FrameState* s = m_state;
    const uint32_t outer = outerScopeCount();
    bool searched = plainName(mn);
    if (searched) {
        // The global object at the bottom is left to the domain search below.
        const int32_t lowest = outer > 0 ? 0 : 1;
        for (int32_t i = static_cast<int32_t>(s->scopeDepth) - 1; searched && i >= lowest; --i) {
            const FrameValue& entry = s->scopeValue(static_cast<uint32_t>(i));
            if (entry.isWith != 0) {
                searched = false;
                break;
            }
            if (entry.traits != nullptr && bindingOf(entry.traits, mn) != 0) {
                m_writer->emitOpWithOperand(s, pc, kOp_getscopeobject, static_cast<uint32_t>(i), nullptr);
                push(entry.traits, entry.notNull != 0);
                return;
            }
        }
    }
    if (searched) {
        ScopeTypeChain* chain = declaringScope();
        for (int32_t i = static_cast<int32_t>(outer) - 1; i >= 1; --i) {
            if (chain->getScopeIsWithAt(i)) {
                searched = false;
                break;
            }
            Traits* t = chain->getScopeTraitsAt(i);
            if (t != nullptr && bindingOf(t, mn) != 0) {
                m_writer->emitOpWithOperand(s, pc, kOp_getouterscope, static_cast<uint32_t>(i), t);
                push(t, true);
                return;
            }
        }
    }
    if (searched) {
        MethodInfo* script = findScript(mn);
        if (script == nullptr) {
            // Searched in the global scope at run time.
            m_writer->emitOpWithOperand(
                s, pc, opcode == kOp_findpropstrict ? kOp_findpropstrict_global : kOp_findproperty_global, index,
                nullptr);
            push(builtin(kBuiltinObject), true);
            return;
        }
        Traits* scriptTraits = script->declaringTraits();
        if (scriptTraits == nullptr) fail(kVerifyMalformed);
        if (script == m_method) {
            if (outer == 0) {
                m_writer->emitOp(s, pc, kOp_getglobalscope, scriptTraits);
            } else {
                m_writer->emitOpWithOperand(s, pc, kOp_getouterscope, 0, scriptTraits);
            }
        } else {
            m_writer->emitOpWithOperand(s, pc, kOp_finddef, index, scriptTraits);
        }
        push(scriptTraits, true);
        return;
    }
    rtCheck(mn, 0);
    m_writer->emitOpWithOperand(s, pc, opcode, index, builtin(kBuiltinObject));
    pop(runtimeParts(mn));
    push(builtin(kBuiltinObject), true);
}

void Verifier::emitGetProperty(const uint8_t* pc, uint32_t index, const Multiname& mn) {
    FrameState* s = m_state;
    const uint32_t rt = runtimeParts(mn);
    const uint32_t n = 1 + rt;
    const uint32_t object = s->topIndex() - rt;
    Traits* t = s->value(object).traits;
    uintptr_t b = bindingOf(t, mn);
    Traits* p = propertyType(t, b);
    nullCheck(object);
    const uint8_t kind = TraitsBindings::bindingKind(b);
    if (b != 0 && isSlotBinding(b)) {
        m_writer->emitOpWithOperand(s, pc, kOp_getslot, TraitsBindings::bindingId(b), p);
        // The builtin library's Math and Number constants are always there.
        const bool known =
            t->pool() != nullptr && t->pool()->isBuiltin() &&
            (mn.name() == m_core->internConstantString("Math") || mn.name() == m_core->internConstantString("Number"));
        pop(n);
        push(p, known);
        return;
    }
    if (b != 0 && b != TraitsBindings::kAmbiguousBinding && (kind == Traits::kBindGet || kind == Traits::kBindGetSet)) {
        MethodInfo* getter = methodOfBinding(t, b);
        if (getter != nullptr) coerceArguments(getter, 0);
        m_writer->emitOpWithTwoOperands(s, pc, kOp_getproperty, index, n, p);
        pop(n);
        pushVt(p);
        return;
    }
    if (p == nullptr && t != nullptr && mn.isRuntimeName() && !mn.isAttribute() && hasPublicNamespace(mn)) {
        // Elements of the numeric vectors by a numeric index have the element type.
        Traits* indexType = s->stackTop().traits;
        const bool numericIndex = indexType != nullptr && (indexType->builtinType() == kBuiltinInt ||
                                                           indexType->builtinType() == kBuiltinUint ||
                                                           indexType->builtinType() == kBuiltinNumber);
        if (numericIndex) {
            switch (t->builtinType()) {
            case kBuiltinVectorInt: p = builtin(kBuiltinInt); break;
            case kBuiltinVectorUint: p = builtin(kBuiltinUint); break;
            case kBuiltinVectorDouble: p = builtin(kBuiltinNumber); break;
            default:
                // Vector.<T> of a class T, where the content's version types its elements.
                if (t->base() != nullptr && t->base()->builtinType() == kBuiltinVectorObject &&
                    (m_env->compatibility().word1 & CompatFlags::kTypedVectorElements) != 0) {
                    p = t->paramTraits();
                }
                break;
            }
        }
    }
    m_writer->emitOpWithTwoOperands(s, pc, kOp_getproperty, index, n, p);
    pop(n);
    pushVt(p);
}

void Verifier::emitSetProperty(const uint8_t* pc, uint8_t opcode, uint32_t index, const Multiname& mn) {
    FrameState* s = m_state;
    const uint32_t rt = runtimeParts(mn);
    const uint32_t n = 2 + rt;
    const uint32_t object = s->topIndex() - 1 - rt;
    Traits* t = s->value(object).traits;
    uintptr_t b = bindingOf(t, mn);
    nullCheck(object);
    const uint8_t kind = TraitsBindings::bindingKind(b);
    if (b != 0 && (kind == Traits::kBindSet || kind == Traits::kBindGetSet)) {
        TraitsBindings* tb = t->getTraitsBindings();
        const uint32_t id = TraitsBindings::bindingId(b) + 1;
        MethodInfo* setter = id < tb->methodCount() ? tb->method(id) : nullptr;
        Traits* result = nullptr;
        if (setter != nullptr) {
            coerceArguments(setter, 1);
            result = setter->getMethodSignature()->returnTraits();
        }
        m_writer->emitOpWithTwoOperands(s, pc, opcode, index, n, result);
        pop(n);
        return;
    }
    bool slotWrite = b != 0 && kind == Traits::kBindVar;
    if (b != 0 && kind == Traits::kBindConst && opcode == kOp_initproperty) {
        Traits* declarer = nullptr;
        t->getTraitsBindings()->findBindingAndDeclarer(mn, &declarer);
        slotWrite = declarer != nullptr && declarer->init() == m_method;
    }
    if (slotWrite) {
        Traits* slotType = propertyType(t, b);
        convert(s->topIndex(), slotType);
        m_writer->emitOpWithTwoOperands(s, pc, kOp_setslot, TraitsBindings::bindingId(b), object, slotType);
        pop(n);
        return;
    }
    Traits* p = propertyType(t, b);
    if (t != nullptr && mn.isRuntimeName() && !mn.isAttribute() && hasPublicNamespace(mn)) {
        Traits* indexType = s->value(s->topIndex() - 1).traits;
        const bool numericIndex = indexType != nullptr && (indexType->builtinType() == kBuiltinInt ||
                                                           indexType->builtinType() == kBuiltinUint ||
                                                           indexType->builtinType() == kBuiltinNumber);
        int32_t element = -1;
        if (t->builtinType() == kBuiltinVectorInt) element = kBuiltinInt;
        if (t->builtinType() == kBuiltinVectorUint) element = kBuiltinUint;
        if (t->builtinType() == kBuiltinVectorDouble) element = kBuiltinNumber;
        if (numericIndex && element >= 0) convert(s->topIndex(), builtin(element));
    }
    m_writer->emitOpWithTwoOperands(s, pc, opcode, index, n, p);
    pop(n);
}

namespace {

bool isNumericType(const Traits* t) {
    return t != nullptr &&
           (t->builtinType() == kBuiltinInt || t->builtinType() == kBuiltinUint || t->builtinType() == kBuiltinNumber);
}

}  // namespace

uintptr_t Verifier::underscoreBinding(Traits* r, const Multiname& mn, uint32_t receiver, uint32_t argc) {
    if (r == nullptr || r->pool() == nullptr || !r->pool()->isBuiltin() || !plainName(mn)) return 0;
    const bool math = r->itraits() != nullptr && r->itraits()->builtinType() == kBuiltinMath;
    const bool string = r->builtinType() == kBuiltinString;
    if (!math && !string) return 0;
    FrameState* s = m_state;
    String* name = m_core->internString(m_core->concatStrings(m_core->internConstantString("_"), mn.name()));
    const uintptr_t b = r->getTraitsBindings()->findBindingByName(name);
    if (b == 0 || b == TraitsBindings::kAmbiguousBinding || TraitsBindings::bindingKind(b) != Traits::kBindMethod) {
        return 0;
    }
    MethodInfo* m = methodOfBinding(r, b);
    if (m == nullptr) return 0;
    m->resolveSignature(m_env->toplevel());
    MethodSignature* sig = m->getMethodSignature();
    if (math) {
        // Math's two-argument forms, for numbers only.
        if (static_cast<uint32_t>(sig->paramCount()) != argc) return 0;
        for (uint32_t i = 1; i <= argc; ++i) {
            if (!isNumericType(s->value(receiver + i).traits)) return 0;
        }
        return b;
    }
    if (argc < static_cast<uint32_t>(sig->requiredParamCount()) || argc > static_cast<uint32_t>(sig->paramCount())) {
        return 0;
    }
    for (uint32_t i = 1; i <= argc; ++i) {
        if (sig->paramTraits(static_cast<int32_t>(i)) != s->value(receiver + i).traits) return 0;
    }
    return b;
}

bool Verifier::emitCallMethodBinding(const uint8_t* pc, uint8_t opcode, uint32_t argc, const Multiname& mn, Traits* r,
                                     uintptr_t b) {
    FrameState* s = m_state;
    const uint32_t n = argc + 1 + runtimeParts(mn);
    const uint32_t receiver = s->topIndex() - n + 1;
    const uintptr_t underscore = underscoreBinding(r, mn, receiver, argc);
    if (underscore != 0) b = underscore;
    MethodInfo* m = methodOfBinding(r, b);
    if (m == nullptr) return false;
    m->resolveSignature(m_env->toplevel());
    MethodSignature* sig = m->getMethodSignature();
    const bool inRange = argc >= static_cast<uint32_t>(sig->requiredParamCount()) &&
                         (sig->allowExtraArgs() || argc <= static_cast<uint32_t>(sig->paramCount()));
    if (!inRange) return false;
    coerceArguments(m, argc);
    Traits* result = sig->returnTraits();
    if (r->isInterface()) {
        m_writer->emitMethodCall(s, pc, opcode, m, 0, argc, result);
    } else {
        m_writer->emitMethodCall(s, pc, kOp_callmethod, m, TraitsBindings::bindingId(b), argc, result);
        if (opcode == kOp_callpropvoid) m_writer->emitOp(s, pc, kOp_pop, nullptr);
    }
    pop(n);
    pushVt(result);
    if (opcode == kOp_callpropvoid) pop(1);
    return true;
}

bool Verifier::emitCallClassCoercion(const uint8_t* pc, uint8_t opcode, Traits* r, uintptr_t b) {
    FrameState* s = m_state;
    Traits* slotType = propertyType(r, b);
    Traits* instance = slotType != nullptr ? slotType->itraits() : nullptr;
    if (instance == nullptr) return false;
    uint8_t conversion = 0;
    switch (instance->builtinType()) {
    case kBuiltinInt: conversion = kOp_convert_i; break;
    case kBuiltinUint: conversion = kOp_convert_u; break;
    case kBuiltinNumber: conversion = kOp_convert_d; break;
    case kBuiltinString: conversion = kOp_convert_s; break;
    case kBuiltinBoolean: conversion = kOp_convert_b; break;
    default: break;
    }
    // An applied vector type's class: made by the engine, so no ABC record, and a Class.
    const bool appliedVector = conversion == 0 && slotType->posType() == Traits::kNoAbcTraits &&
                               slotType->base() != nullptr && slotType->base() == builtin(kBuiltinClass);
    if (conversion != 0) {
        m_writer->emitOp(s, pc, conversion, instance);
        setType(s->stackTop(), instance, true);
    } else if (appliedVector) {
        m_writer->emitOp(s, pc, kOp_coerce, instance);
        setType(s->stackTop(), instance, s->stackTop().notNull != 0);
    } else {
        return false;
    }
    if (opcode == kOp_callpropvoid) {
        m_writer->emitOp(s, pc, kOp_pop, nullptr);
        m_writer->emitOp(s, pc, kOp_pop, nullptr);
        pop(2);
    } else {
        m_writer->emitDropUnderTop(s, pc, 1);
        FrameValue converted = s->stackTop();
        pop(2);
        s->stackValue(s->stackDepth++) = converted;
    }
    return true;
}

void Verifier::emitCallProperty(const uint8_t* pc, uint8_t opcode, uint32_t index, uint32_t argc, const Multiname& mn) {
    FrameState* s = m_state;
    const uint32_t rt = runtimeParts(mn);
    const uint32_t n = argc + 1 + rt;
    const uint32_t receiver = s->topIndex() - n + 1;
    Traits* r = s->value(receiver).traits;
    uintptr_t b = bindingOf(r, mn);
    nullCheck(receiver);
    const uint8_t kind = TraitsBindings::bindingKind(b);
    if (b != 0 && kind == Traits::kBindMethod && emitCallMethodBinding(pc, opcode, argc, mn, r, b)) return;
    if (argc == 1 && b != 0 && isSlotBinding(b) && emitCallClassCoercion(pc, opcode, r, b)) return;
    m_writer->emitOpWithTwoOperands(s, pc, opcode, index, argc, nullptr);
    pop(n);
    push(nullptr, false);
    if (opcode == kOp_callpropvoid) pop(1);
}

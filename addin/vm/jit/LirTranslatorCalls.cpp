// Calls the verifier bound to one method: by the receiver's method table, static, super and
// interface calls, getters and setters called directly, constructsuper and constructprop, and
// the builtin natives that become helper calls or inline code. Arguments travel unboxed in a
// native-stack block typed by the callee's parameters; results come back in their declared form.
#include "vm/jit/LirTranslator.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/InterfaceDispatch.h"
#include "vm/jit/JitEarlyCallHelpers.h"
#include "vm/jit/JitHelpers.h"
#include "vm/opcodes/OpcodeTable.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

using Op = LirOpcode;

BuiltinType codeOf(const Traits* t) { return t == nullptr ? kBuiltinAny : t->builtinType(); }

bool isMethodBinding(uintptr_t b) {
    return b != 0 && b != TraitsBindings::kAmbiguousBinding && TraitsBindings::bindingKind(b) == Traits::kBindMethod;
}
bool isGetterBinding(uintptr_t b) {
    const uint8_t k = TraitsBindings::bindingKind(b);
    return b != 0 && b != TraitsBindings::kAmbiguousBinding && (k == Traits::kBindGet || k == Traits::kBindGetSet);
}
bool isSetterBinding(uintptr_t b) {
    const uint8_t k = TraitsBindings::bindingKind(b);
    return b != 0 && b != TraitsBindings::kAmbiguousBinding && (k == Traits::kBindSet || k == Traits::kBindGetSet);
}
bool isSlotBinding(uintptr_t b, bool variableOnly) {
    const uint8_t k = TraitsBindings::bindingKind(b);
    return b != 0 && b != TraitsBindings::kAmbiguousBinding &&
           (k == Traits::kBindVar || (!variableOnly && k == Traits::kBindConst));
}

// The binding of a fixed name in a type's bindings (0: none).
uintptr_t bindingIn(Traits* t, const Multiname* name) {
    TraitsBindings* tb = t != nullptr ? t->getTraitsBindings() : nullptr;
    if (tb == nullptr || name == nullptr) return 0;
    Traits* declarer = nullptr;
    return tb->findBindingAndDeclarer(*name, &declarer);
}

MethodInfo* methodAt(Traits* t, uint32_t id) {
    TraitsBindings* tb = t->getTraitsBindings();
    return tb != nullptr && id < tb->methodCount() ? tb->method(id) : nullptr;
}

// Whether argc arguments are a call the signature accepts.
bool accepts(MethodSignature* sig, uint32_t argc) {
    return sig != nullptr && argc >= static_cast<uint32_t>(sig->requiredParamCount()) &&
           (sig->allowExtraArgs() || argc <= static_cast<uint32_t>(sig->paramCount()));
}

MethodSignature* signatureOf(MethodInfo* m) {
    return m != nullptr && m->isResolved() ? m->getMethodSignature() : nullptr;
}

// ---- Builtin shortcuts.

// The forms an argument may be read in: its static type, and the integer forms of a Number that
// an int or uint conversion or an exact constant produced.
struct TypeMask {
    bool intForm = false;
    bool uintForm = false;
    bool number = false;
    bool string = false;
    bool atom = false;  // any value, as an atom
};

enum class ShortcutArg : uint8_t { kNone, kInt, kUint, kNumber, kString, kAtom };

enum class Inline : uint8_t { kHelper, kCoreHelper, kMin, kMax, kLength, kIsNaN };

struct ShortcutRow {
    const char* owner;  // the builtin class whose static native it is
    const char* name;
    uint32_t argc;
    ShortcutArg args[2];
    const HelperSignature* helper;
    Inline emitter;
};

const ShortcutRow* shortcutRows(size_t* count) {
    using A = ShortcutArg;
    using H = JitCallHelpers;
    static const ShortcutRow kRows[] = {
        {"Math", "acos", 1, {A::kNumber}, &H::mathAcos, Inline::kHelper},
        {"Math", "asin", 1, {A::kNumber}, &H::mathAsin, Inline::kHelper},
        {"Math", "atan", 1, {A::kNumber}, &H::mathAtan, Inline::kHelper},
        {"Math", "ceil", 1, {A::kNumber}, &H::mathCeil, Inline::kHelper},
        {"Math", "cos", 1, {A::kNumber}, &H::mathCos, Inline::kHelper},
        {"Math", "exp", 1, {A::kNumber}, &H::mathExp, Inline::kHelper},
        {"Math", "floor", 1, {A::kNumber}, &H::mathFloor, Inline::kHelper},
        {"Math", "log", 1, {A::kNumber}, &H::mathLog, Inline::kHelper},
        {"Math", "round", 1, {A::kNumber}, &H::mathRound, Inline::kHelper},
        {"Math", "sin", 1, {A::kNumber}, &H::mathSin, Inline::kHelper},
        {"Math", "sqrt", 1, {A::kNumber}, &H::mathSqrt, Inline::kHelper},
        {"Math", "tan", 1, {A::kNumber}, &H::mathTan, Inline::kHelper},
        {"Math", "atan2", 2, {A::kNumber, A::kNumber}, &H::mathAtan2, Inline::kHelper},
        {"Math", "pow", 2, {A::kNumber, A::kNumber}, &H::mathPow, Inline::kHelper},
        {"Math", "abs", 1, {A::kNumber}, &H::mathAbs, Inline::kHelper},
        // With a Number argument these stay calls of the native.
        {"Math", "min", 2, {A::kInt, A::kInt}, nullptr, Inline::kMin},
        {"Math", "_min", 2, {A::kInt, A::kInt}, nullptr, Inline::kMin},
        {"Math", "max", 2, {A::kInt, A::kInt}, nullptr, Inline::kMax},
        {"Math", "_max", 2, {A::kInt, A::kInt}, nullptr, Inline::kMax},
        // String's natives behind charCodeAt, charAt and length: the text, then the index.
        {"String", "_charCodeAt", 2, {A::kString, A::kUint}, &H::charCodeAtUint, Inline::kHelper},
        {"String", "_charCodeAt", 2, {A::kString, A::kInt}, &H::charCodeAtInt, Inline::kHelper},
        {"String", "_charCodeAt", 2, {A::kString, A::kNumber}, &H::charCodeAtNumber, Inline::kHelper},
        {"String", "_charAt", 2, {A::kString, A::kUint}, &H::charAtUint, Inline::kHelper},
        {"String", "_charAt", 2, {A::kString, A::kInt}, &H::charAtInt, Inline::kHelper},
        {"String", "_charAt", 2, {A::kString, A::kNumber}, &H::charAtNumber, Inline::kHelper},
        {"String", "_length", 1, {A::kString}, &H::stringLength, Inline::kLength},
        // The native behind isNaN: a Number is NaN when it differs from itself.
        {"Object", "_isNaN", 1, {A::kNumber}, nullptr, Inline::kIsNaN},
        // Its codes are rest arguments: the verifier has made each an atom.
        {"String", "fromCharCode", 1, {A::kAtom}, &H::fromCharCode, Inline::kCoreHelper},
    };
    *count = sizeof kRows / sizeof kRows[0];
    return kRows;
}

bool admits(const TypeMask& m, ShortcutArg a) {
    switch (a) {
    case ShortcutArg::kInt: return m.intForm;
    case ShortcutArg::kUint: return m.uintForm;
    case ShortcutArg::kNumber: return m.number;
    case ShortcutArg::kString: return m.string;
    case ShortcutArg::kAtom: return m.atom;
    default: return false;
    }
}

// An exact int32 constant other than -0.
bool exactIntConstant(const LirIns* d, int32_t* value) {
    if (d->opcode() != Op::ImmDouble) return false;
    const double c = d->immDouble();
    if (!(c >= -2147483648.0 && c <= 2147483647.0) || c != std::trunc(c) || (c == 0 && std::signbit(c))) return false;
    *value = static_cast<int32_t>(c);
    return true;
}

// The native length getter of a builtin library class among codes.
bool isBuiltinLengthGetter(MethodInfo* getter, std::initializer_list<BuiltinType> codes) {
    if (getter->pool() == nullptr || !getter->pool()->isBuiltin() || (getter->flags() & MethodInfo::kNative) == 0) {
        return false;
    }
    Traits* declarer = getter->declaringTraits();
    if (declarer == nullptr || std::find(codes.begin(), codes.end(), declarer->builtinType()) == codes.end())
        return false;
    TraitsBindings* tb = declarer->getTraitsBindings();
    const uintptr_t b =
        tb != nullptr ? tb->findBindingByName(getter->pool()->core()->internConstantString("length")) : 0;
    return isGetterBinding(b) && methodAt(declarer, TraitsBindings::bindingId(b)) == getter;
}

}  // namespace

LirIns* LirTranslator::argumentAs(FrameState* state, uint32_t i, Traits* type) {
    if (type == nullptr) return loadAtom(state, i);
    if (!mixedAt(state, i) && state->value(i).traits == type) return loadTyped(state, i);
    return coerceLocal(state, i, type);
}

LirIns* LirTranslator::argumentBlock(FrameState* state, uint32_t receiver, uint32_t argc, MethodSignature* sig,
                                     LirIns* receiverValue) {
    LirIns* block = head().putStackAlloc((argc + 1) * kCellSize);
    const auto params = static_cast<uint32_t>(sig->paramCount());
    // The last argument first, the receiver last, as the verifier converts them.
    for (uint32_t k = argc + 1; k-- > 0;) {
        Traits* type = k <= params ? sig->paramTraits(static_cast<int32_t>(k)) : nullptr;
        LirIns* v = k == 0 && receiverValue != nullptr ? receiverValue : argumentAs(state, receiver + k, type);
        if (v == nullptr || m_failed) {
            fail();
            return block;
        }
        const uint8_t s = storageOf(type);
        const auto at = static_cast<int32_t>(k * kCellSize);
        if (isInt32Storage(s)) {
            head().putStore(Op::StoreQuad, head().put1(s == Traits::kStoreInt ? Op::I32ToQuad : Op::U32ToQuad, v),
                            block, at, kRegionOther);
        } else {
            head().putStore(s == Traits::kStoreDouble ? Op::StoreDouble : Op::StoreQuad, v, block, at, kRegionOther);
        }
    }
    return block;
}

void LirTranslator::callEarly(LirIns* binding, LirIns* block, uint32_t argc, Traits* resultType, uint32_t to,
                              bool keep) {
    if (m_failed) return;
    const uint8_t s = storageOf(resultType);
    const HelperSignature& h = isInt32Storage(s)           ? JitCallHelpers::callBindingI32
                               : s == Traits::kStoreDouble ? JitCallHelpers::callBindingDouble
                                                           : JitCallHelpers::callBinding;
    LirIns* r = call(h, {binding, head().putImmI32(static_cast<int32_t>(argc), true), block});
    head().put1(Op::KeepQuad, block);
    if (keep) store(to, r, s);
}

LirIns* LirTranslator::bindingMethod(LirIns* binding) {
    return head().putLoad(Op::LoadQuad, binding, MethodBinding::compiledMethodOffset(), kRegionOther, kLoadNormal);
}

LirIns* LirTranslator::entryOrHelper(LirIns* method, Traits* resultType) {
    const uint8_t s = storageOf(resultType);
    const void* helper = isInt32Storage(s)           ? reinterpret_cast<const void*>(&jitCallBindingI32)
                         : s == Traits::kStoreDouble ? reinterpret_cast<const void*>(&jitCallBindingDouble)
                                                     : reinterpret_cast<const void*>(&jitCallBinding);
    LirIns* entry =
        head().putLoad(Op::LoadQuad, method, MethodInfo::compiledNativeEntryOffset(), kRegionOther, kLoadNormal);
    // Not entered yet: the helper, of the entry's own type, resolves the method and enters it
    // through its atom entry.
    return head().putChoose(head().put2(Op::EqQuad, entry, quad(0)), quad(reinterpret_cast<int64_t>(helper)), entry,
                            true);
}

LirIns* LirTranslator::enterDirect(LirIns* entry, LirIns* binding, LirIns* block, uint32_t argc, Traits* resultType) {
    const uint8_t s = storageOf(resultType);
    const HelperSignature& direct = isInt32Storage(s)           ? JitEarlyCalls::enterI32
                                    : s == Traits::kStoreDouble ? JitEarlyCalls::enterDouble
                                                                : JitEarlyCalls::enterWord;
    LirIns* r = call(direct, {entry, binding, head().putImmI32(static_cast<int32_t>(argc), true), block});
    head().put1(Op::KeepQuad, block);
    return r;
}

// A class-typed receiver the verifier has checked for null holds its dispatch table: the binding
// is two loads. Any other receiver (a primitive's class, a value that may be null and must raise
// the engine's error) asks the helper.
LirIns* LirTranslator::virtualBindingOf(FrameState* state, uint32_t receiver, uint32_t id) {
    LirIns* object =
        m_config.inlineObjectReads && state->value(receiver).notNull != 0 ? objectAt(state, receiver) : nullptr;
    if (object == nullptr) {
        return call(JitCallHelpers::virtualBinding, {m_env, loadAtom(state, receiver), imm(static_cast<int32_t>(id))});
    }
    LirIns* vtable = head().putLoad(Op::LoadQuad, object, ZvmObject::compiledVTableOffset(), kRegionOther, kLoadNormal);
    const auto at = static_cast<int32_t>(VTable::compiledMethodsOffset() + id * sizeof(MethodBinding*));
    return head().putLoad(Op::LoadQuad, vtable, at, kRegionOther, kLoadNormal);
}

void LirTranslator::enterBinding(LirIns* binding, LirIns* block, uint32_t argc, Traits* resultType, uint32_t to) {
    if (m_failed) return;
    LirIns* r = enterDirect(entryOrHelper(bindingMethod(binding), resultType), binding, block, argc, resultType);
    store(to, r, storageOf(resultType));
}

void LirTranslator::callInterface(FrameState* state, MethodInfo* method, uint32_t receiver, uint32_t argc,
                                  Traits* resultType, bool keep) {
    if (callInterfaceTyped(state, method, receiver, argc, resultType, keep)) return;
    // The receiver's dispatch table selects the implementation by the method's identifier.
    LirIns* argv = atomBlock(state, receiver, argc + 1);
    LirIns* id = quad(static_cast<int64_t>(InterfaceDispatch::methodId(method)));
    LirIns* r = call(JitCallHelpers::callInterface, {id, head().putImmI32(static_cast<int32_t>(argc), true), argv});
    head().put1(Op::KeepQuad, argv);
    const uint8_t s = storageOf(resultType);
    if (keep) store(receiver, atomToNative(r, s), s);
}

void LirTranslator::emitMethodCall(FrameState* state, const uint8_t*, uint8_t opcode, MethodInfo* method,
                                   uint32_t dispatchIndex, uint32_t argc, Traits* resultType) {
    if (m_failed) return;
    const uint32_t receiver = state->topIndex() - argc;
    MethodSignature* sig = signatureOf(method);
    if (sig == nullptr) return fail();
    if (tryBuiltinShortcut(state, argc, resultType, method)) return;
    if (opcode != kOp_callmethod) {
        // callproperty, callproplex and callpropvoid bound on an interface receiver.
        return callInterface(state, method, receiver, argc, resultType, opcode != kOp_callpropvoid);
    }
    if (m_config.inlineArrayElements && inlineArrayPush(state, method, receiver, argc, sig, dispatchIndex, resultType))
        return;
    LirIns* binding = virtualBindingOf(state, receiver, dispatchIndex);
    LirIns* block = argumentBlock(state, receiver, argc, sig);
    // An override declares the result type its base does, so the entry's result form is known.
    if (m_config.inlineObjectReads && storageOf(resultType) == storageOf(sig->returnTraits()))
        return enterBinding(binding, block, argc, resultType, receiver);
    callEarly(binding, block, argc, resultType, receiver, true);
}

// The two-operand forms of calls, super access and property access by a fixed name; a name with
// run-time parts goes the late way (LirTranslatorLateCalls.cpp, LirTranslatorIndexed.cpp).
void LirTranslator::lower_callstatic(const TwoOperands& in) {
    FrameState* const state = in.state;
    const uint32_t top = state->stackDepth > 0 ? state->topIndex() : 0;
    AbcPool* pool = m_method->pool();
    MethodInfo* m = in.operand1 < pool->methods().length() ? pool->methods().get(in.operand1) : nullptr;
    MethodSignature* sig = signatureOf(m);
    if (sig == nullptr) return fail();
    if (tryBuiltinShortcut(state, in.operand2, in.type, m)) return;
    const uint32_t receiver = top - in.operand2;
    LirIns* binding = call(JitCallHelpers::staticBinding, {m_env, imm(static_cast<int32_t>(in.operand1))});
    LirIns* block = argumentBlock(state, receiver, in.operand2, sig);
    callEarly(binding, block, in.operand2, in.type, receiver, true);
}

void LirTranslator::lowerCallSuperRow(const TwoOperands& in) {
    if (lowerRuntimeNameCall(in.state, in.opcode, in.operand1, in.operand2, in.type)) return;
    lowerCallSuper(in.state, in.opcode, in.operand1, in.operand2, in.type);
}
ZVM_SHARED_LOWERING(callsuper, TwoOperands, lowerCallSuperRow)
ZVM_SHARED_LOWERING(callsupervoid, TwoOperands, lowerCallSuperRow)

void LirTranslator::lowerSuperPropertyRow(const TwoOperands& in) {
    if (fixedName(in.operand1) == nullptr) return lowerNameOperation(in.state, in.opcode, in.operand1, in.operand2);
    lowerSuperProperty(in.state, in.opcode, in.operand1, in.operand2, in.type);
}
ZVM_SHARED_LOWERING(getsuper, TwoOperands, lowerSuperPropertyRow)
ZVM_SHARED_LOWERING(setsuper, TwoOperands, lowerSuperPropertyRow)

void LirTranslator::lower_constructsuper(const TwoOperands& in) { lowerConstructSuper(in.state, in.operand2, in.type); }

void LirTranslator::lower_constructprop(const TwoOperands& in) {
    if (lowerRuntimeNameCall(in.state, in.opcode, in.operand1, in.operand2, in.type)) return;
    lowerConstructProp(in.state, in.operand1, in.operand2, in.type);
}

// An accessor's getter or setter called early, else the property by name.
void LirTranslator::lowerPropertyAccessRow(const TwoOperands& in) {
    if (lowerAccessorCall(in.state, in.opcode, in.operand1, in.operand2, in.type)) return;
    lowerLateProperty(in.state, in.opcode, in.operand1, in.operand2, in.type);
}
ZVM_SHARED_LOWERING(getproperty, TwoOperands, lowerPropertyAccessRow)
ZVM_SHARED_LOWERING(setproperty, TwoOperands, lowerPropertyAccessRow)
ZVM_SHARED_LOWERING(initproperty, TwoOperands, lowerPropertyAccessRow)

void LirTranslator::lowerPropertyCallRow(const TwoOperands& in) {
    if (lowerSlotFunctionCall(in.state, in.opcode, in.operand1, in.operand2)) return;
    lowerLateProperty(in.state, in.opcode, in.operand1, in.operand2, in.type);
}
ZVM_SHARED_LOWERING(callproperty, TwoOperands, lowerPropertyCallRow)
ZVM_SHARED_LOWERING(callpropvoid, TwoOperands, lowerPropertyCallRow)
ZVM_SHARED_LOWERING(callproplex, TwoOperands, lowerPropertyCallRow)

void LirTranslator::lowerCallSuper(FrameState* state, uint8_t opcode, uint32_t index, uint32_t argc, Traits* base) {
    const Multiname* name = fixedName(index);
    if (name == nullptr) return fail();
    const uint32_t receiver = state->topIndex() - argc;
    const bool keep = opcode == kOp_callsuper;
    const uintptr_t b = bindingIn(base, name);
    MethodInfo* m = isMethodBinding(b) ? methodAt(base, TraitsBindings::bindingId(b)) : nullptr;
    MethodSignature* sig = signatureOf(m);
    // The verifier's result: the bound method's return type, else any.
    Traits* result = sig != nullptr ? sig->returnTraits() : nullptr;
    if (accepts(sig, argc)) {
        LirIns* binding =
            call(JitCallHelpers::superBinding, {m_env, imm(static_cast<int32_t>(TraitsBindings::bindingId(b)))});
        LirIns* block = argumentBlock(state, receiver, argc, sig);
        return callEarly(binding, block, argc, result, receiver, keep);
    }
    // Anything else, a wrong argument count included, is the engine's super call and its errors.
    LirIns* argv = atomBlock(state, receiver, argc + 1);
    LirIns* r = call(JitCallHelpers::callSuperLate, {m_env, quad(reinterpret_cast<int64_t>(name)),
                                                     head().putImmI32(static_cast<int32_t>(argc), true), argv});
    head().put1(Op::KeepQuad, argv);
    const uint8_t s = storageOf(result);
    if (keep) store(receiver, atomToNative(r, s), s);
}

void LirTranslator::lowerSuperProperty(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count,
                                       Traits* base) {
    const Multiname* name = fixedName(index);
    const bool get = opcode == kOp_getsuper;
    if (name == nullptr || count != (get ? 1u : 2u)) return fail();
    const uint32_t receiver = state->topIndex() - (get ? 0 : 1);
    const uintptr_t b = bindingIn(base, name);
    const uint32_t id = TraitsBindings::bindingId(b);
    Traits* slotType = isSlotBinding(b, false) ? base->typeOfBinding(b) : nullptr;
    if (get) {
        Traits* result = b != 0 && b != TraitsBindings::kAmbiguousBinding ? base->typeOfBinding(b) : nullptr;
        MethodSignature* sig = isGetterBinding(b) ? signatureOf(methodAt(base, id)) : nullptr;
        if (accepts(sig, 0)) {
            LirIns* binding = call(JitCallHelpers::superBinding, {m_env, imm(static_cast<int32_t>(id))});
            return callEarly(binding, argumentBlock(state, receiver, 0, sig), 0, sig->returnTraits(), receiver, true);
        }
        LirIns* object = isSlotBinding(b, false) ? objectAt(state, receiver) : nullptr;
        if (object != nullptr && slotOf(base, id, slotType) != nullptr)
            return getSlot(object, base, id, slotType, receiver);
        LirIns* r = call(JitCallHelpers::getSuperLate,
                         {m_env, loadAtom(state, receiver), quad(reinterpret_cast<int64_t>(name))});
        const uint8_t s = storageOf(result);
        return store(receiver, atomToNative(r, s), s);
    }
    MethodSignature* sig = isSetterBinding(b) ? signatureOf(methodAt(base, id + 1)) : nullptr;
    if (accepts(sig, 1)) {
        LirIns* binding = call(JitCallHelpers::superBinding, {m_env, imm(static_cast<int32_t>(id + 1))});
        return callEarly(binding, argumentBlock(state, receiver, 1, sig), 1, nullptr, receiver, false);
    }
    const uint32_t value = receiver + 1;
    LirIns* object = isSlotBinding(b, true) ? objectAt(state, receiver) : nullptr;
    const TraitsBindings::SlotInfo* slot = object != nullptr ? slotOf(base, id, slotType) : nullptr;
    if (slot != nullptr && !mixedAt(state, value) && state->value(value).traits == slotType) {
        return setSlot(state, object, base, id, slotType);
    }
    // A constant, a getter without setter and a method raise the engine's ReferenceError.
    call(JitCallHelpers::setSuperLate,
         {m_env, loadAtom(state, receiver), quad(reinterpret_cast<int64_t>(name)), loadAtom(state, value)});
}

void LirTranslator::lowerConstructSuper(FrameState* state, uint32_t argc, Traits* base) {
    MethodInfo* init = base != nullptr ? base->init() : nullptr;
    MethodSignature* sig = signatureOf(init);
    if (sig == nullptr || !accepts(sig, argc)) return fail();
    // Object's own constructor does nothing when its body is plain.
    if (base->builtinType() == kBuiltinObject && init->isSimpleBody()) return;
    const uint32_t receiver = state->topIndex() - argc;
    LirIns* block = argumentBlock(state, receiver, argc, sig);
    if (m_failed) return;
    call(JitCallHelpers::constructSuper, {m_env, head().putImmI32(static_cast<int32_t>(argc), true), block});
    head().put1(Op::KeepQuad, block);
}

void LirTranslator::lowerConstructProp(FrameState* state, uint32_t index, uint32_t argc, Traits* type) {
    const Multiname* name = fixedName(index);
    if (name == nullptr) return fail();
    const uint32_t object = state->topIndex() - argc;
    Traits* objectType = state->value(object).traits;
    // The verifier's result: an instance of the class the property holds, else any.
    Traits* instance = type != nullptr ? type->itraits() : nullptr;
    const uint8_t s = storageOf(instance);
    const uintptr_t b = bindingIn(objectType, name);
    LirIns* holder = isSlotBinding(b, false) ? objectAt(state, object) : nullptr;
    const uint32_t slotId = TraitsBindings::bindingId(b);
    const TraitsBindings::SlotInfo* slot = holder != nullptr ? slotOf(objectType, slotId, type) : nullptr;
    if (slot != nullptr && (slot->storage() == Traits::kStoreObject || slot->storage() == Traits::kStoreAtom)) {
        // The class read in place, then constructed with the arguments as a construct is.
        LirIns* ctor = nativeToAtom(
            head().putLoad(Op::LoadQuad, holder, static_cast<int32_t>(slot->offset()), kRegionOther, kLoadNormal),
            slot->storage());
        auto generic = [&] {
            LirIns* argv = head().putStackAlloc((argc + 1) * kCellSize);
            head().putStore(Op::StoreQuad, ctor, argv, 0, kRegionOther);
            for (uint32_t k = 1; k <= argc; ++k) {
                head().putStore(Op::StoreQuad, loadAtom(state, object + k), argv, static_cast<int32_t>(k * kCellSize),
                                kRegionOther);
            }
            LirIns* r =
                call(JitHelperCalls::construct, {m_env, head().putImmI32(static_cast<int32_t>(argc), true), argv});
            head().put1(Op::KeepQuad, argv);
            return r;
        };
        if (MethodSignature* sig = earlyConstructSignature(type, argc)) {
            return emitEarlyConstruct(state, object, argc, type, sig, ctor, generic);
        }
        return store(object, atomToNative(generic(), s), s);
    }
    LirIns* argv = atomBlock(state, object, argc + 1);
    LirIns* r = call(JitCallHelpers::constructPropLate, {m_env, quad(reinterpret_cast<int64_t>(name)),
                                                         head().putImmI32(static_cast<int32_t>(argc), true), argv});
    head().put1(Op::KeepQuad, argv);
    store(object, atomToNative(r, s), s);
}

bool LirTranslator::emitConstruct(FrameState* state, uint32_t argc) {
    const uint32_t ctor = state->topIndex() - argc;
    Traits* classType = state->value(ctor).traits;
    Traits* instance = classType != nullptr ? classType->itraits() : nullptr;
    if (instance == nullptr) return false;
    if (lowerEarlyConstruct(state, argc, classType)) return true;
    // The engine's construction, its TypeError 1007 for a constructor that is not an object and
    // its argument-count errors included; the new object in the instance type's form.
    LirIns* argv = atomBlock(state, ctor, argc + 1);
    LirIns* r = call(JitHelperCalls::construct, {m_env, head().putImmI32(static_cast<int32_t>(argc), true), argv});
    head().put1(Op::KeepQuad, argv);
    const uint8_t s = storageOf(instance);
    store(ctor, atomToNative(r, s), s);
    return true;
}

bool LirTranslator::lowerAccessorCall(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count, Traits* type) {
    const bool get = opcode == kOp_getproperty;
    if (count != (get ? 1u : 2u)) return false;
    const Multiname* name = fixedName(index);
    if (name == nullptr) return false;
    const uint32_t receiver = state->topIndex() - (get ? 0 : 1);
    Traits* t = state->value(receiver).traits;
    if (t == nullptr || mixedAt(state, receiver)) return false;
    const uintptr_t b = bindingIn(t, name);
    if (get ? !isGetterBinding(b) : !isSetterBinding(b)) return false;
    const uint32_t id = TraitsBindings::bindingId(b) + (get ? 0 : 1);
    MethodInfo* accessor = methodAt(t, id);
    MethodSignature* sig = signatureOf(accessor);
    const uint32_t argc = get ? 0 : 1;
    if (!accepts(sig, argc)) return false;
    // Applied vector types inherit the object vector's getter.
    if (get &&
        isBuiltinLengthGetter(accessor,
                              {kBuiltinVectorDouble, kBuiltinVectorInt, kBuiltinVectorObject, kBuiltinVectorUint}) &&
        objectAt(state, receiver) != nullptr) {
        LirIns* length = call(JitCallHelpers::vectorLength, {objectAt(state, receiver)});
        store(receiver, length, storageOf(sig->returnTraits()));
        return true;
    }
    if (get && m_config.inlineArrayElements && isBuiltinLengthGetter(accessor, {kBuiltinArray}) &&
        inlineArrayLength(state, receiver, id, sig)) {
        return true;
    }
    if (tryBuiltinShortcut(state, argc, type, accessor)) return true;
    if (t->isInterface()) {
        callInterface(state, accessor, receiver, argc, get ? sig->returnTraits() : nullptr, get);
        return true;
    }
    LirIns* binding = virtualBindingOf(state, receiver, id);
    // An overriding accessor declares its base's types.
    LirIns* block = argumentBlock(state, receiver, argc, sig);
    if (!m_config.inlineObjectReads) {
        callEarly(binding, block, argc, get ? sig->returnTraits() : nullptr, receiver, get);
    } else if (get) {
        enterBinding(binding, block, argc, sig->returnTraits(), receiver);
    } else if (!m_failed) {
        enterDirect(entryOrHelper(bindingMethod(binding), nullptr), binding, block, argc, nullptr);
    }
    return true;
}

bool LirTranslator::tryBuiltinShortcut(FrameState* state, uint32_t argc, Traits* resultType, MethodInfo* method) {
    if (method == nullptr || method->pool() == nullptr || !method->pool()->isBuiltin() ||
        (method->flags() & MethodInfo::kNative) == 0) {
        return false;
    }
    Traits* declarer = method->declaringTraits();
    Traits* owner = declarer != nullptr ? declarer->itraits() : nullptr;
    TraitsBindings* tb = declarer != nullptr ? declarer->getTraitsBindings() : nullptr;
    if (owner == nullptr || owner->name() == nullptr || tb == nullptr || argc > 2) return false;
    const uint32_t receiver = state->topIndex() - argc;
    TypeMask masks[2];
    LirIns* values[2] = {};
    for (uint32_t k = 0; k < argc; ++k) {
        const uint32_t i = receiver + 1 + k;
        if (mixedAt(state, i)) return false;
        TypeMask& m = masks[k];
        switch (codeOf(state->value(i).traits)) {
        case kBuiltinInt: {
            m.intForm = true;
            LirIns* v = loadTyped(state, i);
            m.uintForm = v->opcode() == Op::ImmI32 && v->immI32() >= 0;
            values[k] = v;
            break;
        }
        case kBuiltinUint:
            m.uintForm = true;
            values[k] = loadTyped(state, i);
            break;
        case kBuiltinNumber: {
            m.number = true;
            LirIns* d = loadTyped(state, i);
            int32_t c = 0;
            m.intForm = d->opcode() == Op::I32ToDouble || exactIntConstant(d, &c);
            m.uintForm = d->opcode() == Op::U32ToDouble || (exactIntConstant(d, &c) && c >= 0);
            values[k] = d;
            break;
        }
        case kBuiltinString:
            m.string = true;
            values[k] = loadTyped(state, i);
            break;
        case kBuiltinAny:
            m.atom = true;
            values[k] = loadTyped(state, i);
            break;
        default: return false;
        }
    }
    size_t rowCount = 0;
    const ShortcutRow* rows = shortcutRows(&rowCount);
    ZvmCore* core = m_method->pool()->core();
    const ShortcutRow* row = nullptr;
    for (size_t r = 0; r < rowCount && row == nullptr; ++r) {
        const ShortcutRow& candidate = rows[r];
        if (candidate.argc != argc || !owner->name()->equalsLatin1(candidate.owner)) continue;
        // The row's native is the method the name binds to in the class.
        const uintptr_t b = tb->findBindingByName(core->internConstantString(candidate.name));
        if (!isMethodBinding(b) || methodAt(declarer, TraitsBindings::bindingId(b)) != method) continue;
        bool match = true;
        for (uint32_t k = 0; k < argc; ++k) match = match && admits(masks[k], candidate.args[k]);
        if (match) row = &candidate;
    }
    if (row == nullptr) return false;
    // Each argument in the row's form: an integer form of a Number is the conversion's operand or
    // the constant's value.
    auto operand = [&](uint32_t k) -> LirIns* {
        LirIns* v = values[k];
        const ShortcutArg want = row->args[k];
        if ((want == ShortcutArg::kInt || want == ShortcutArg::kUint) && masks[k].number) {
            int32_t c = 0;
            if (exactIntConstant(v, &c)) return imm(c);
            return v->operand(1);
        }
        if (want == ShortcutArg::kString && state->value(receiver + 1 + k).notNull == 0) {
            // The natives raise TypeError 1009 for a null text.
            exitIf(head().put2(Op::EqQuad, v, quad(0)), m_nullExits);
        }
        return v;
    };
    LirIns* result = nullptr;
    switch (row->emitter) {
    case Inline::kMin:
    case Inline::kMax: {
        LirIns* a = operand(0);
        LirIns* b = operand(1);
        LirIns* pick = row->emitter == Inline::kMin ? head().put2(Op::LtI32, b, a) : head().put2(Op::GtI32, b, a);
        result = head().put1(Op::I32ToDouble, head().put3(Op::ChooseI32, pick, b, a));
        break;
    }
    case Inline::kIsNaN: {
        // A Number made from an int or a uint is never NaN.
        if (masks[0].intForm || masks[0].uintForm) {
            result = imm(0);
            break;
        }
        LirIns* x = operand(0);
        result = head().put2(Op::EqI32, head().put2(Op::EqDouble, x, x), imm(0));
        break;
    }
    case Inline::kLength:
    case Inline::kHelper:
        result = argc == 1 ? call(*row->helper, {operand(0)}) : call(*row->helper, {operand(0), operand(1)});
        break;
    case Inline::kCoreHelper: result = call(*row->helper, {this->core(), operand(0)}); break;
    }
    // The result replaces the class object's cell.
    store(receiver, result, storageOf(resultType));
    return true;
}

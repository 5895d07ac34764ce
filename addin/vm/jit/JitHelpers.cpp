#include "vm/jit/JitHelpers.h"

#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/NumberUtils.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/exec/ExecErrorIds.h"
#include "vm/exec/RuntimeHelpers.h"
#include "vm/memory/GC.h"

#include <bit>
#include <cmath>

Atom jitDoubleToAtom(ZvmCore* core, double value) { return core->doubleToAtom(value); }

Atom jitBoxByTag(ZvmCore* core, uint64_t cell, int32_t tag) {
    switch (tag) {
    case Traits::kStoreString: return cell | kStringType;
    case Traits::kStoreNamespace: return cell | kNamespaceType;
    case Traits::kStoreObject: return cell | kObjectType;
    case Traits::kStoreInt: return ZvmCore::intToAtom(static_cast<int32_t>(cell));
    case Traits::kStoreUint: return ZvmCore::uintToAtom(static_cast<uint32_t>(cell));
    case Traits::kStoreBool: return (cell & 0xFFFFFFFFu) != 0 ? kTrueAtom : kFalseAtom;
    case Traits::kStoreDouble: return core->doubleToAtom(std::bit_cast<double>(cell));
    default: return cell;
    }
}

double jitNumber(ZvmCore* core, Atom value) { return core->number(value); }
int32_t jitInteger(ZvmCore* core, Atom value) { return core->integer(value); }
uint32_t jitAtomToUint(ZvmCore* core, Atom value) { return static_cast<uint32_t>(core->integer(value)); }
double jitAtomToNumberFast(Atom value) {
    if (atomKind(value) == kIntegerType) return static_cast<double>(atomToInt(value));
    return *static_cast<const double*>(atomPtr(value));
}
int32_t jitAtomToIntFast(Atom value) {
    if (atomKind(value) == kIntegerType) return static_cast<int32_t>(atomToInt(value));
    return ZvmCore::doubleToInt32(*static_cast<const double*>(atomPtr(value)));
}
uint32_t jitAtomToUintFast(Atom value) { return static_cast<uint32_t>(jitAtomToIntFast(value)); }
int32_t jitDoubleToInt32(double value) { return ZvmCore::doubleToInt32(value); }
int32_t jitBoolean(Atom value) { return ZvmCore::boolean(value) ? 1 : 0; }
int32_t jitNumberToBoolean(double value) { return value < 0 || value > 0 ? 1 : 0; }

String* jitString(ZvmCore* core, Atom value) { return core->string(value); }
String* jitCoerceString(ZvmCore* core, Atom value) { return core->coerce_s(value); }
String* jitIntToString(ZvmCore* core, int32_t value) { return core->intToString(value); }
String* jitUintToString(ZvmCore* core, uint32_t value) { return core->internUint32(value); }
String* jitDoubleToString(ZvmCore* core, double value) { return core->doubleToString(value); }
String* jitConcatStrings(ZvmCore* core, String* left, String* right) { return core->concatStrings(left, right); }
String* jitTypeOf(ZvmCore* core, Atom value) { return core->_typeof(value); }
String* jitEscapeXmlElement(ZvmCore* core, Atom value) { return core->EscapeElementValue(core->string(value), false); }
String* jitEscapeXmlAttribute(ZvmCore* core, Atom value) { return core->EscapeAttributeValue(value); }
double jitFmod(double a, double b) { return NumberUtils::modulo(a, b); }

int32_t jitEquals(ZvmCore* core, Atom a, Atom b) { return core->equals(a, b) == kTrueAtom ? 1 : 0; }
int32_t jitStrictEquals(Atom a, Atom b) { return ZvmCore::stricteq(a, b) == kTrueAtom ? 1 : 0; }
int32_t jitStringEquals(String* a, String* b) { return String::equalsOrBothNull(a, b) ? 1 : 0; }
int32_t jitLessThan(ZvmCore* core, Atom a, Atom b) { return core->compare(a, b) == kTrueAtom ? 1 : 0; }
// a <= b is !(b < a) unless a side is NaN, which compare answers with undefined.
int32_t jitLessEquals(ZvmCore* core, Atom a, Atom b) { return core->compare(b, a) == kFalseAtom ? 1 : 0; }

int32_t jitIsType(ZvmCore* core, Atom value, Traits* type) { return core->istype(value, type) ? 1 : 0; }
Atom jitAsType(ZvmCore* core, Atom value, Traits* type) { return core->istype(value, type) ? value : kNullAtom; }
int32_t hasPropertyHelper(MethodBinding* env, Atom name, Atom object) {
    return inAdapter(env, name, object) == kTrueAtom ? 1 : 0;
}
int32_t hasUintProperty(MethodBinding* env, Atom object, uint32_t index) {
    return env->hasUintPropertyLate(object, index) ? 1 : 0;
}
// A negative index is a name like any other: the whole lookup of the in operator.
int32_t hasIntProperty(MethodBinding* env, Atom object, int32_t index) {
    if (index >= 0) return hasUintProperty(env, object, static_cast<uint32_t>(index));
    return hasPropertyHelper(env, ZvmCore::intToAtom(index), object);
}

int32_t jitHasNext(MethodBinding* env, Atom object, int32_t index) { return env->hasNext(object, index); }
Atom jitNextName(MethodBinding* env, Atom object, int32_t index) { return env->nextName(object, index); }
Atom jitNextValue(MethodBinding* env, Atom object, int32_t index) { return env->nextValue(object, index); }
int32_t jitHasNext2(MethodBinding* env, Atom* objectCell, int32_t* indexCell) {
    return env->hasNext2(*objectCell, *indexCell) ? 1 : 0;
}

ZvmObject* jitCreateRest(MethodBinding* env, int32_t count, const uint64_t* area) {
    return env->createRestFromNative(count, area);
}
ZvmObject* jitCreateArguments(MethodBinding* env, int32_t count, const uint64_t* area) {
    return env->createArgumentsFromNative(count, area);
}

ZvmObject* jitNewFunction(MethodBinding* env, MethodInfo* method, const Atom* scopes) {
    return env->newFunction(method, scopes);
}

namespace {
bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
ZvmObject* objectOf(Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); }
}  // namespace

Atom jitCallValue(MethodBinding* env, Atom function, int32_t argc, Atom* argv) {
    if (!isObject(function)) throwNotAFunction(env->toplevel());
    return objectOf(function)->call(argc, argv);
}

Atom jitConstructValue(MethodBinding* env, int32_t argc, Atom* argv) {
    if (!isObject(argv[0])) env->toplevel()->throwTypeErrorId(execerror::kNotAConstructor);
    return objectOf(argv[0])->construct(argc, argv);
}

ZvmObject* jitNewObject(MethodBinding* env, Atom* pairs, int32_t count) { return env->newObject(pairs, count); }

ZvmObject* jitNewArray(MethodBinding* env, int32_t count, Atom* values) {
    ClassClosure* arrayClass = env->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    return ArrayClass::newArray(arrayClass, values, static_cast<uint32_t>(count));
}

void jitCheckFilter(MethodBinding* env, Atom value) { env->checkFilter(value); }

Atom jitApplyType(MethodBinding* env, Atom factory, int32_t argc, Atom* argv) {
    return applyTypeArgs(env->toplevel(), factory, argc, argv);
}

void jitThrow(ZvmCore* core, Atom value) { core->throwAtom(value); }
void jitThrowNull(MethodBinding* env) { env->throwNullOrUndefined(kNullAtom); }
void jitThrowUndefined(MethodBinding* env) { env->throwNullOrUndefined(kUndefinedAtom); }

void jitHandleInterrupt(ZvmCore* core, MethodBinding* env) { core->handleInterruptEnv(env); }

Atom jitGetPropertyLate(MethodBinding* env, Atom object, const Multiname* name) {
    Toplevel* toplevel = env->toplevel();
    return toplevel->getProperty(object, name, toplevel->toVTable(object));
}
void jitSetPropertyLate(MethodBinding* env, Atom object, const Multiname* name, Atom value) {
    Toplevel* toplevel = env->toplevel();
    toplevel->setProperty(object, name, value, toplevel->toVTable(object));
}
void jitInitPropertyLate(MethodBinding* env, Atom object, const Multiname* name, Atom value) {
    env->initProperty(object, name, value, env->toplevel()->toVTable(object));
}
Atom jitCallPropertyLate(MethodBinding* env, const Multiname* name, int32_t argc, Atom* argv) {
    Toplevel* toplevel = env->toplevel();
    return toplevel->callProperty(argv[0], name, argc, argv, toplevel->toVTable(argv[0]));
}

Atom jitCallPropLexLate(MethodBinding* env, const Multiname* name, int32_t argc, Atom* argv) {
    Toplevel* toplevel = env->toplevel();
    Atom function = toplevel->getProperty(argv[0], name, toplevel->toVTable(argv[0]));
    if (atomKind(function) != kObjectType || atomIsNull(function)) throwNotAFunction(toplevel);
    argv[0] = kNullAtom;
    return static_cast<ZvmObject*>(atomPtr(function))->call(argc, argv);
}

Atom jitFindPropertyLate(MethodBinding* env, const Multiname* name, const Atom* scopes, int32_t depth, int32_t strict,
                         int32_t withBase) {
    return env->findProperty(env->scope(), depth, scopes, name, strict != 0, withBase);
}

ZvmObject* jitFindDef(MethodBinding* env, int32_t index) { return findDefCached(env, static_cast<uint32_t>(index)); }

void jitInitSlots(MethodBinding* env, Atom object) {
    if (atomKind(object) != kObjectType || atomIsNull(object)) return;
    Traits* declarer = env->method()->declaringTraits();
    declarer->visitInitBody([](void* target, uint32_t slot, Traits*,
                               Atom value) { static_cast<ZvmObject*>(target)->setSlotAtom(slot, value); },
                            atomPtr(object), env->toplevel(), declarer->getTraitsBindings());
}

Atom jitOuterScope(MethodBinding* env, int32_t index) { return env->scope()->getScope(index); }
void jitWriteSlotAtom(ZvmObject* object, Atom* slot, Atom value) {
    ZvmCore::atomWriteBarrier(zvm::GC::GetGC(object), object, slot, value);
}
void jitWriteSlotReference(ZvmObject* object, void** slot, const void* value) {
    zvm::GC::GetGC(object)->writeBarrierRC(object, slot, value);
}

const HelperSignature JitHelperCalls::doubleToAtom = HelperSignature::pure(&jitDoubleToAtom);
const HelperSignature JitHelperCalls::boxByTag = HelperSignature::pure(&jitBoxByTag);
const HelperSignature JitHelperCalls::number = HelperSignature::impure(&jitNumber);
const HelperSignature JitHelperCalls::integer = HelperSignature::impure(&jitInteger);
const HelperSignature JitHelperCalls::atomToUint = HelperSignature::impure(&jitAtomToUint);
// A boxed double never changes, so reading it is pure.
const HelperSignature JitHelperCalls::atomToNumberFast = HelperSignature::pure(&jitAtomToNumberFast);
const HelperSignature JitHelperCalls::atomToIntFast = HelperSignature::pure(&jitAtomToIntFast);
const HelperSignature JitHelperCalls::atomToUintFast = HelperSignature::pure(&jitAtomToUintFast);
const HelperSignature JitHelperCalls::boolean = HelperSignature::pure(&jitBoolean);
const HelperSignature JitHelperCalls::doubleToBoolean = HelperSignature::pure(&jitNumberToBoolean);
const HelperSignature JitHelperCalls::doubleToInt32 = HelperSignature::pure(&jitDoubleToInt32);
const HelperSignature JitHelperCalls::string = HelperSignature::impure(&jitString);
const HelperSignature JitHelperCalls::coerceString = HelperSignature::impure(&jitCoerceString);
const HelperSignature JitHelperCalls::intToString = HelperSignature::pure(&jitIntToString);
const HelperSignature JitHelperCalls::uintToString = HelperSignature::pure(&jitUintToString);
const HelperSignature JitHelperCalls::doubleToString = HelperSignature::pure(&jitDoubleToString);
const HelperSignature JitHelperCalls::concatStrings = HelperSignature::pure(&jitConcatStrings);
const HelperSignature JitHelperCalls::typeOf = HelperSignature::pure(&jitTypeOf);
// ToString of an object may run its toString.
const HelperSignature JitHelperCalls::escapeXmlElement = HelperSignature::impure(&jitEscapeXmlElement);
const HelperSignature JitHelperCalls::escapeXmlAttribute = HelperSignature::impure(&jitEscapeXmlAttribute);
const HelperSignature JitHelperCalls::modulo = HelperSignature::pure(&jitFmod);
const HelperSignature JitHelperCalls::equals = HelperSignature::impure(&jitEquals);
const HelperSignature JitHelperCalls::strictEquals = HelperSignature::pure(&jitStrictEquals);
const HelperSignature JitHelperCalls::stringEquals = HelperSignature::pure(&jitStringEquals);
const HelperSignature JitHelperCalls::lessThan = HelperSignature::impure(&jitLessThan);
const HelperSignature JitHelperCalls::lessEquals = HelperSignature::impure(&jitLessEquals);
const HelperSignature JitHelperCalls::opAdd = HelperSignature::impure(&::opAdd);
const HelperSignature JitHelperCalls::addIntAtom = HelperSignature::impure(&opAddIntAtom);
const HelperSignature JitHelperCalls::addAtomInt = HelperSignature::impure(&opAddAtomInt);
const HelperSignature JitHelperCalls::addDoubleAtom = HelperSignature::impure(&opAddDoubleAtom);
const HelperSignature JitHelperCalls::addAtomDouble = HelperSignature::impure(&opAddAtomDouble);
const HelperSignature JitHelperCalls::handleInterrupt = HelperSignature::impure(&jitHandleInterrupt);
const HelperSignature JitHelperCalls::newObject = HelperSignature::impure(&jitNewObject);
const HelperSignature JitHelperCalls::newArray = HelperSignature::impure(&jitNewArray);
const HelperSignature JitHelperCalls::applyType = HelperSignature::impure(&jitApplyType);
const HelperSignature JitHelperCalls::checkFilter = HelperSignature::impure(&jitCheckFilter);
const HelperSignature JitHelperCalls::throwNull = HelperSignature::impure(&jitThrowNull);
const HelperSignature JitHelperCalls::throwUndefined = HelperSignature::impure(&jitThrowUndefined);
// Null and undefined pass as null; an object of another class raises TypeError 1034.
const HelperSignature JitHelperCalls::coerceObjectPointer = HelperSignature::impure(&::coerceObjectPointer);
const HelperSignature JitHelperCalls::coerceObjectAtom = HelperSignature::impure(&::coerceObjectAtom);
const HelperSignature JitHelperCalls::isType = HelperSignature::pure(&jitIsType);
const HelperSignature JitHelperCalls::asType = HelperSignature::pure(&jitAsType);
const HelperSignature JitHelperCalls::hasProperty = HelperSignature::impure(&hasPropertyHelper);
const HelperSignature JitHelperCalls::hasIntProperty = HelperSignature::impure(&::hasIntProperty);
const HelperSignature JitHelperCalls::hasUintProperty = HelperSignature::impure(&::hasUintProperty);
const HelperSignature JitHelperCalls::hasNext = HelperSignature::impure(&jitHasNext);
const HelperSignature JitHelperCalls::nextName = HelperSignature::impure(&jitNextName);
const HelperSignature JitHelperCalls::nextValue = HelperSignature::impure(&jitNextValue);
const HelperSignature JitHelperCalls::hasNext2 = HelperSignature::impure(&jitHasNext2);
const HelperSignature JitHelperCalls::createRest = HelperSignature::impure(&jitCreateRest);
const HelperSignature JitHelperCalls::createArguments = HelperSignature::impure(&jitCreateArguments);
const HelperSignature JitHelperCalls::newFunction = HelperSignature::impure(&jitNewFunction);
const HelperSignature JitHelperCalls::callValue = HelperSignature::impure(&jitCallValue);
const HelperSignature JitHelperCalls::construct = HelperSignature::impure(&jitConstructValue);
const HelperSignature JitHelperCalls::throwValue = HelperSignature::impure(&jitThrow);
// The scope chain is fixed once the binding exists.
const HelperSignature JitHelperCalls::outerScope = HelperSignature::pure(&jitOuterScope);
// Getters, setters and called methods run script code.
const HelperSignature JitHelperCalls::getPropertyLate = HelperSignature::impure(&jitGetPropertyLate);
const HelperSignature JitHelperCalls::setPropertyLate = HelperSignature::impure(&jitSetPropertyLate);
const HelperSignature JitHelperCalls::initPropertyLate = HelperSignature::impure(&jitInitPropertyLate);
const HelperSignature JitHelperCalls::callPropertyLate = HelperSignature::impure(&jitCallPropertyLate);
const HelperSignature JitHelperCalls::callPropLexLate = HelperSignature::impure(&jitCallPropLexLate);
const HelperSignature JitHelperCalls::findPropertyLate = HelperSignature::impure(&jitFindPropertyLate);
// The first lookup may run a script's initializer.
const HelperSignature JitHelperCalls::findDef = HelperSignature::impure(&jitFindDef);
const HelperSignature JitHelperCalls::initSlots = HelperSignature::impure(&jitInitSlots);
const HelperSignature JitHelperCalls::writeSlotAtom = HelperSignature::impure(&jitWriteSlotAtom);
const HelperSignature JitHelperCalls::writeSlotReference = HelperSignature::impure(&jitWriteSlotReference);

// ---- Early-bound calls and builtin shortcuts.
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/VTable.h"
#include "vm/core/builtins/MathClass.h"
#include "vm/core/builtins/StringClass.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/exec/ArgumentCoercion.h"
#include "vm/exec/InterfaceDispatch.h"

MethodBinding* jitVirtualBinding(MethodBinding* env, Atom receiver, int32_t id) {
    return env->toplevel()->toVTable(receiver)->methodBinding(static_cast<uint32_t>(id));
}

MethodBinding* jitStaticBinding(MethodBinding* env, int32_t methodIndex) {
    AbcScope* scope = env->abcScope();
    const auto index = static_cast<uint32_t>(methodIndex);
    MethodBinding* target = scope->methodEnv(index);
    if (target == nullptr) {
        // A method no linked table holds yet gets its binding in the caller's scope chain.
        MethodInfo* method = env->method()->pool()->methods().get(index);
        target = new (env->core()->gc()) MethodBinding(method, env->scope());
        scope->setMethodEnv(index, target);
    }
    return target;
}

MethodBinding* jitSuperBinding(MethodBinding* env, int32_t id) {
    return env->vtable()->base()->methodBinding(static_cast<uint32_t>(id));
}

uint64_t jitCallBinding(MethodBinding* callee, int32_t argc, uint64_t* area) {
    MethodInfo* method = callee->method();
    MethodInfo::NativeEntry entry = method->nativeEntry();
    if (entry == nullptr) {
        // Not entered yet: the binding's own entry takes atoms, resolves and checks.
        ZvmCore* core = callee->core();
        method->resolveSignature(callee->toplevel());
        zvm::GCAllocaToken token;
        auto* atoms = static_cast<Atom*>(core->gc()->allocaPush((static_cast<size_t>(argc) + 1) * sizeof(Atom), token));
        method->boxArguments(core, argc, area, atoms);
        Atom result = callee->invoke(argc, atoms);
        core->gc()->allocaPop(token);
        return ArgumentCoercion::unboxResult(result, method->getMethodSignature()->returnTraits());
    }
    Traits* returns = method->getMethodSignature()->returnTraits();
    if (returns != nullptr && returns->builtinType() == kBuiltinNumber) {
        return ArgumentCoercion::doubleWord(
            MethodInfo::entryCast<MethodInfo::NativeDoubleEntry>(entry)(callee, argc, area));
    }
    return entry(callee, argc, area);
}

int32_t jitCallBindingI32(MethodBinding* callee, int32_t argc, uint64_t* area) {
    return static_cast<int32_t>(jitCallBinding(callee, argc, area));
}

double jitCallBindingDouble(MethodBinding* callee, int32_t argc, uint64_t* area) {
    return ArgumentCoercion::wordDouble(jitCallBinding(callee, argc, area));
}

void jitConstructSuper(MethodBinding* env, int32_t argc, uint64_t* area) {
    VTable* vtable = env->vtable();
    VTable* base = vtable != nullptr ? vtable->base() : nullptr;
    MethodBinding* init = base != nullptr ? base->init() : nullptr;
    if (init != nullptr) jitCallBinding(init, argc, area);
}

Atom jitCallInterface(int64_t id, int32_t argc, Atom* argv) {
    return InterfaceDispatch::call(static_cast<uint64_t>(id), argc, argv);
}

Atom jitCallSuperLate(MethodBinding* env, const Multiname* name, int32_t argc, Atom* argv) {
    return env->callSuper(name, argc, argv);
}

Atom jitGetSuperLate(MethodBinding* env, Atom object, const Multiname* name) { return env->getSuper(object, name); }

void jitSetSuperLate(MethodBinding* env, Atom object, const Multiname* name, Atom value) {
    env->setSuper(object, name, value);
}

Atom jitConstructPropertyLate(MethodBinding* env, const Multiname* name, int32_t argc, Atom* argv) {
    Toplevel* toplevel = env->toplevel();
    return toplevel->constructProperty(argv[0], name, argc, argv, toplevel->toVTable(argv[0]));
}

double jitAcos(double x) { return MathClass::acos(x); }
double jitAsin(double x) { return MathClass::asin(x); }
double jitAtan(double x) { return MathClass::atan(x); }
double jitCeil(double x) { return MathClass::ceil(x); }
double jitCos(double x) { return MathClass::cos(x); }
double jitExp(double x) { return MathClass::exp(x); }
double jitFloor(double x) { return MathClass::floor(x); }
double jitLog(double x) { return MathClass::log(x); }
double jitRound(double x) { return MathClass::round(x); }
double jitSin(double x) { return MathClass::sin(x); }
double jitSqrt(double x) { return MathClass::sqrt(x); }
double jitTan(double x) { return MathClass::tan(x); }
double jitAbs(double x) { return MathClass::abs(x); }
double jitAtan2(double y, double x) { return MathClass::atan2(y, x); }
double jitMathPow(double x, double y) { return MathClass::pow(x, y); }
// The index forms read the code unit at the index's Number value, as the natives do; the
// translated code has checked the string for null (TypeError 1009, as the natives raise).
double jitCharCodeAtInt(String* s, int32_t index) { return s->charCodeAtD(index); }
double jitCharCodeAtUint(String* s, uint32_t index) { return s->charCodeAtD(index); }
double jitCharCodeAtNumber(String* s, double index) { return s->charCodeAtD(index); }
int32_t jitCharCodeAtUintToInt(String* s, uint32_t index) { return s->charCodeAtIntU(index); }
int32_t jitCharCodeAtNumberToInt(String* s, double index) { return s->charCodeAtIntD(index); }
String* jitCharAtInt(String* s, int32_t index) { return s->charAtD(index); }
String* jitCharAtUint(String* s, uint32_t index) { return s->charAtD(index); }
String* jitCharAtNumber(String* s, double index) { return s->charAtD(index); }
String* jitFromCharCode(ZvmCore* core, Atom code) {
    // An int code below the cached range is one of the core's one-character strings.
    if (atomKind(code) == kIntegerType && core->emptyString() != nullptr) {
        const int64_t value = atomToInt(code);
        if (value >= 0 && value < ZvmCore::kCachedChars) return core->cachedChar(static_cast<uint32_t>(value));
    }
    return StringClass::fromCharCode(core, &code, 1);
}
int32_t jitStringLength(String* s) { return s->length(); }
uint32_t jitVectorLength(ZvmObject* vector) { return static_cast<VectorBaseObject*>(vector)->getLength(); }

// Method tables, scope chains and the base class never change once a binding exists.
const HelperSignature JitCallHelpers::virtualBinding = HelperSignature::pure(&jitVirtualBinding);
// The first use stores the binding in the pool's scope.
const HelperSignature JitCallHelpers::staticBinding = HelperSignature::impure(&jitStaticBinding);
const HelperSignature JitCallHelpers::superBinding = HelperSignature::pure(&jitSuperBinding);
const HelperSignature JitCallHelpers::callBinding = HelperSignature::impure(&jitCallBinding);
const HelperSignature JitCallHelpers::callBindingI32 = HelperSignature::impure(&jitCallBindingI32);
const HelperSignature JitCallHelpers::callBindingDouble = HelperSignature::impure(&jitCallBindingDouble);
const HelperSignature JitCallHelpers::constructSuper = HelperSignature::impure(&jitConstructSuper);
const HelperSignature JitCallHelpers::callInterface = HelperSignature::impure(&jitCallInterface);
const HelperSignature JitCallHelpers::callSuperLate = HelperSignature::impure(&jitCallSuperLate);
const HelperSignature JitCallHelpers::getSuperLate = HelperSignature::impure(&jitGetSuperLate);
const HelperSignature JitCallHelpers::setSuperLate = HelperSignature::impure(&jitSetSuperLate);
const HelperSignature JitCallHelpers::constructPropLate = HelperSignature::impure(&jitConstructPropertyLate);
const HelperSignature JitCallHelpers::mathAcos = HelperSignature::pure(&jitAcos);
const HelperSignature JitCallHelpers::mathAsin = HelperSignature::pure(&jitAsin);
const HelperSignature JitCallHelpers::mathAtan = HelperSignature::pure(&jitAtan);
const HelperSignature JitCallHelpers::mathCeil = HelperSignature::pure(&jitCeil);
const HelperSignature JitCallHelpers::mathCos = HelperSignature::pure(&jitCos);
const HelperSignature JitCallHelpers::mathExp = HelperSignature::pure(&jitExp);
const HelperSignature JitCallHelpers::mathFloor = HelperSignature::pure(&jitFloor);
const HelperSignature JitCallHelpers::mathLog = HelperSignature::pure(&jitLog);
const HelperSignature JitCallHelpers::mathRound = HelperSignature::pure(&jitRound);
const HelperSignature JitCallHelpers::mathSin = HelperSignature::pure(&jitSin);
const HelperSignature JitCallHelpers::mathSqrt = HelperSignature::pure(&jitSqrt);
const HelperSignature JitCallHelpers::mathTan = HelperSignature::pure(&jitTan);
const HelperSignature JitCallHelpers::mathAbs = HelperSignature::pure(&jitAbs);
const HelperSignature JitCallHelpers::mathAtan2 = HelperSignature::pure(&jitAtan2);
const HelperSignature JitCallHelpers::mathPow = HelperSignature::pure(&jitMathPow);
const HelperSignature JitCallHelpers::charCodeAtInt = HelperSignature::pure(&jitCharCodeAtInt);
const HelperSignature JitCallHelpers::charCodeAtUint = HelperSignature::pure(&jitCharCodeAtUint);
const HelperSignature JitCallHelpers::charCodeAtNumber = HelperSignature::pure(&jitCharCodeAtNumber);
const HelperSignature JitCallHelpers::charCodeAtUintToInt = HelperSignature::pure(&jitCharCodeAtUintToInt);
const HelperSignature JitCallHelpers::charCodeAtNumberToInt = HelperSignature::pure(&jitCharCodeAtNumberToInt);
// charAt makes a string: the collector may run.
const HelperSignature JitCallHelpers::charAtInt = HelperSignature::impure(&jitCharAtInt);
const HelperSignature JitCallHelpers::charAtUint = HelperSignature::impure(&jitCharAtUint);
const HelperSignature JitCallHelpers::charAtNumber = HelperSignature::impure(&jitCharAtNumber);
// Not pure: the code's conversion may run script.
const HelperSignature JitCallHelpers::fromCharCode = HelperSignature::impure(&jitFromCharCode);
const HelperSignature JitCallHelpers::stringLength = HelperSignature::pure(&jitStringLength);
// Not pure: a pure call is reused across calls and stores, and a vector's length changes.
const HelperSignature JitCallHelpers::vectorLength = HelperSignature::impure(&jitVectorLength);

// The natives of the builtin library that the core's classes implement.
#include "zvmbuiltinNatives.h"

#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/builtins/MathClass.h"
#include "vm/core/builtins/VectorObject.h"
// Object, Function, Number, Math, Date and the errors.
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/core/builtins/MethodClosure.h"
#include "vm/core/builtins/NumberNatives.h"
#include "vm/core/builtins/ObjectClass.h"

#include <algorithm>

namespace zvmbuiltin {

int32_t Error_getErrorID(ZvmCore*, ScriptObject* self) {
    // The receiver of an Error getter is an Error instance: the VM checks it before the call.
    return reinterpret_cast<ErrorObject*>(self)->errorId();
}

// Math's statics: the receiver is the Math class object. Number repeats them; its random draws
// from Math's generator, so that both continue one sequence.
#define ZVM_MATH_UNARY(F)                                                                                              \
    F(abs) F(acos) F(asin) F(atan) F(ceil) F(cos) F(exp) F(floor) F(log) F(round) F(sin) F(sqrt) F(tan)
#define ZVM_MATH_UNARY_NATIVE(name)                                                                                    \
    double Math_##name(ZvmCore*, ScriptObject*, double x) { return MathClass::name(x); }                               \
    double Number_##name(ZvmCore*, ScriptObject*, double x) { return MathClass::name(x); }
ZVM_MATH_UNARY(ZVM_MATH_UNARY_NATIVE)
#undef ZVM_MATH_UNARY_NATIVE
#undef ZVM_MATH_UNARY
double Math_atan2(ZvmCore*, ScriptObject*, double y, double x) { return MathClass::atan2(y, x); }
double Number_atan2(ZvmCore*, ScriptObject*, double y, double x) { return MathClass::atan2(y, x); }
double Math_pow(ZvmCore*, ScriptObject*, double x, double y) { return MathClass::pow(x, y); }
double Number_pow(ZvmCore*, ScriptObject*, double x, double y) { return MathClass::pow(x, y); }
double Math_max(ZvmCore* core, ScriptObject*, double x, double y, uint32_t restCount, const ThunkAtom* rest) {
    return MathClass::max(core, x, y, static_cast<int32_t>(restCount), rest);
}
double Number_max(ZvmCore* core, ScriptObject*, double x, double y, uint32_t restCount, const ThunkAtom* rest) {
    return MathClass::max(core, x, y, static_cast<int32_t>(restCount), rest);
}
double Math_min(ZvmCore* core, ScriptObject*, double x, double y, uint32_t restCount, const ThunkAtom* rest) {
    return MathClass::min(core, x, y, static_cast<int32_t>(restCount), rest);
}
double Number_min(ZvmCore* core, ScriptObject*, double x, double y, uint32_t restCount, const ThunkAtom* rest) {
    return MathClass::min(core, x, y, static_cast<int32_t>(restCount), rest);
}
double Math__max(ZvmCore*, ScriptObject* self, double x, double y) {
    return reinterpret_cast<MathClass*>(self)->_max(x, y);
}
double Math__min(ZvmCore*, ScriptObject* self, double x, double y) {
    return reinterpret_cast<MathClass*>(self)->_min(x, y);
}
double Math_random(ZvmCore*, ScriptObject* self) { return reinterpret_cast<MathClass*>(self)->random(); }
double Number_random(ZvmCore*, ScriptObject* self) {
    Toplevel* toplevel = reinterpret_cast<ZvmObject*>(self)->toplevel();
    return static_cast<MathClass*>(toplevel->getBuiltinClass(kMathClassId))->random();
}

// Number's text natives; the receiver is the Number class object.
String* Number__numberToString(ZvmCore*, ScriptObject* self, double n, int32_t radix) {
    return NumberNatives::_numberToString(reinterpret_cast<ZvmObject*>(self)->toplevel(), n, radix);
}
String* Number__convert(ZvmCore*, ScriptObject* self, double n, int32_t precision, int32_t mode) {
    return NumberNatives::_convert(reinterpret_cast<ZvmObject*>(self)->toplevel(), n, precision, mode);
}
double Number__minValue(ZvmCore*, ScriptObject*) { return NumberNatives::_minValue(); }

// Object's statics behind its prototype functions: the receiver of the prototype function
// comes first.
namespace {
Toplevel* toplevelOf(ScriptObject* self) { return reinterpret_cast<ZvmObject*>(self)->toplevel(); }
}  // namespace
bool Object__hasOwnProperty(ZvmCore*, ScriptObject* self, ThunkAtom o, ThunkAtom name) {
    return ObjectClass::_hasOwnProperty(toplevelOf(self), o, name);
}
bool Object__propertyIsEnumerable(ZvmCore*, ScriptObject* self, ThunkAtom o, ThunkAtom name) {
    return ObjectClass::_propertyIsEnumerable(toplevelOf(self), o, name);
}
void Object__setPropertyIsEnumerable(ZvmCore*, ScriptObject* self, ThunkAtom o, ThunkAtom name, bool flag) {
    ObjectClass::_setPropertyIsEnumerable(toplevelOf(self), o, name, flag);
}
bool Object__isPrototypeOf(ZvmCore*, ScriptObject* self, ThunkAtom o, ThunkAtom v) {
    return ObjectClass::_isPrototypeOf(toplevelOf(self), o, v);
}
String* Object__toString(ZvmCore*, ScriptObject* self, ThunkAtom o) {
    return ObjectClass::_toString(toplevelOf(self), o);
}

// Function's length, call and apply. A method closure is a Function too but no FunctionObject:
// it is called with its own receiver, the one given being ignored, as its call does.
namespace {
Atom callFunctionValue(ScriptObject* self, Atom receiver, uint32_t argc, const Atom* args) {
    auto* object = reinterpret_cast<ZvmObject*>(self);
    if (auto* function = dynamic_cast<FunctionObject*>(object))
        return function->call(receiver, static_cast<int32_t>(argc), args);
    // The argument vector on the collector's heap: a script error unwinding past this frame
    // leaves nothing behind.
    zvm::GC* gc = object->core()->gc();
    auto* argv = static_cast<Atom*>(
        gc->alloc(sizeof(Atom) * (static_cast<size_t>(argc) + 1), zvm::kGCZero | zvm::kGCContainsPointers));
    argv[0] = receiver;
    std::copy(args, args + argc, argv + 1);
    Atom result = object->call(static_cast<int32_t>(argc), argv);
    gc->free(argv);
    return result;
}
}  // namespace
ThunkAtom Class_get_prototype(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ClassClosure*>(self)->getPrototype();
}
// A function's prototype is made on first use, as a constructor's instances need one.
ThunkAtom Function_get_prototype(ZvmCore*, ScriptObject* self) {
    auto* function = dynamic_cast<FunctionObject*>(reinterpret_cast<ZvmObject*>(self));
    if (function == nullptr) return kUndefinedAtom;
    if (function->prototypeObject() == nullptr) {
        auto* objectClass = static_cast<ObjectClass*>(function->toplevel()->objectClass());
        function->setPrototypeObject(objectClass->createInstance());
    }
    return function->prototypeObject()->toAtom();
}
void Function_set_prototype(ZvmCore*, ScriptObject* self, ThunkAtom value) {
    auto* function = dynamic_cast<FunctionObject*>(reinterpret_cast<ZvmObject*>(self));
    if (function == nullptr) return;
    function->setPrototypeObject(
        atomKind(value) == kObjectType && !atomIsNull(value) ? static_cast<ZvmObject*>(atomPtr(value)) : nullptr);
}
int32_t Function_get_length(ZvmCore*, ScriptObject* self) {
    auto* function = dynamic_cast<FunctionObject*>(reinterpret_cast<ZvmObject*>(self));
    return function != nullptr ? function->get_length() : 0;
}
ThunkAtom Function_call(ZvmCore*, ScriptObject* self, ThunkAtom receiver, uint32_t restCount, const ThunkAtom* rest) {
    return callFunctionValue(self, receiver, restCount, rest);
}
ThunkAtom Function_apply(ZvmCore*, ScriptObject* self, ThunkAtom receiver, ThunkAtom argArray) {
    auto* object = reinterpret_cast<ZvmObject*>(self);
    if (auto* function = dynamic_cast<FunctionObject*>(object)) return function->apply(receiver, argArray);
    constexpr int32_t kApplyNotAnArray = 1116;
    if (atomIsNull(argArray) || argArray == kUndefinedAtom) return callFunctionValue(self, receiver, 0, nullptr);
    ArrayObject* array =
        atomKind(argArray) == kObjectType ? static_cast<ZvmObject*>(atomPtr(argArray))->asArrayObject() : nullptr;
    if (array == nullptr) object->toplevel()->throwTypeErrorId(kApplyNotAnArray);
    uint32_t n = array->getLength();
    zvm::GC* gc = object->core()->gc();
    auto* args =
        static_cast<Atom*>(gc->alloc(sizeof(Atom) * std::max<size_t>(n, 1), zvm::kGCZero | zvm::kGCContainsPointers));
    for (uint32_t k = 0; k < n; ++k) args[k] = array->getUintProperty(k);
    Atom result = callFunctionValue(self, receiver, n, args);
    gc->free(args);
    return result;
}

// The errors' message, and Error.throwError(class, id, arguments...).
String* Error_get_message(ZvmCore*, ScriptObject* self) { return reinterpret_cast<ErrorObject*>(self)->message(); }
void Error_set_message(ZvmCore*, ScriptObject* self, String* value) {
    reinterpret_cast<ErrorObject*>(self)->setMessage(value);
}
void Error__setErrorID(ZvmCore*, ScriptObject* self, int32_t id) {
    reinterpret_cast<ErrorObject*>(self)->setErrorId(id);
}
ThunkAtom Error_throwError(ZvmCore* core, ScriptObject* self, ScriptObject* type, uint32_t index, uint32_t restCount,
                           const ThunkAtom* rest) {
    auto* errorClass = dynamic_cast<ErrorClass*>(reinterpret_cast<ZvmObject*>(type));
    if (errorClass == nullptr) errorClass = static_cast<ErrorClass*>(toplevelOf(self)->getBuiltinClass(kErrorClassId));
    String* text[3] = {};
    for (uint32_t k = 0; k < std::min<uint32_t>(restCount, 3); ++k) text[k] = core->string(rest[k]);
    errorClass->throwError(static_cast<int32_t>(index), text[0], text[1], text[2]);
}

// Date: the receiver is a Date object of the instance natives, the class object of the statics.
namespace {
DateObject* dateOf(ScriptObject* self) { return reinterpret_cast<DateObject*>(self); }
}  // namespace
double Date_valueOf(ZvmCore*, ScriptObject* self) { return dateOf(self)->valueOf(); }
double Date_getTime(ZvmCore*, ScriptObject* self) { return dateOf(self)->getTime(); }
double Date_setTime(ZvmCore* core, ScriptObject* self, ThunkAtom t) { return dateOf(self)->_setTime(core->number(t)); }
double Date__setTime(ZvmCore*, ScriptObject* self, double value) { return dateOf(self)->_setTime(value); }
double Date__get(ZvmCore*, ScriptObject* self, int32_t kind) { return dateOf(self)->_get(kind); }
String* Date__toString(ZvmCore*, ScriptObject* self, int32_t kind) { return dateOf(self)->_toString(kind); }
double Date_UTC(ZvmCore*, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest) {
    return reinterpret_cast<DateClass*>(self)->UTC(static_cast<int32_t>(restCount), rest);
}
double Date_parse(ZvmCore*, ScriptObject* self, ThunkAtom text) {
    return reinterpret_cast<DateClass*>(self)->parse(text);
}
#define ZVM_DATE_SETTER_NATIVE(name, selector)                                                                         \
    double Date_##name(ZvmCore*, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest) {                      \
        return dateOf(self)->name(rest, static_cast<int32_t>(restCount));                                              \
    }
ZVM_DATE_SETTERS(ZVM_DATE_SETTER_NATIVE)
#undef ZVM_DATE_SETTER_NATIVE

// The four vector classes' length getters: the receiver is a vector of the class.
namespace {
uint32_t vectorLength(ScriptObject* self) { return reinterpret_cast<VectorBaseObject*>(self)->getLength(); }
}  // namespace
uint32_t VectorObject_getLength(ZvmCore*, ScriptObject* self) { return vectorLength(self); }
uint32_t VectorInt_getLength(ZvmCore*, ScriptObject* self) { return vectorLength(self); }
uint32_t VectorUInt_getLength(ZvmCore*, ScriptObject* self) { return vectorLength(self); }
uint32_t VectorDouble_getLength(ZvmCore*, ScriptObject* self) { return vectorLength(self); }

}  // namespace zvmbuiltin

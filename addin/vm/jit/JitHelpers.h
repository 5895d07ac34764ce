#pragma once
// Run-time helpers that translated code calls: the engine's conversions and operators as free
// functions of plain argument types, each with its call record. A record's signature word is
// derived from the function's own type, so the two cannot disagree.
#include "vm/core/Atom.h"
#include "vm/lir/HelperSignature.h"

#include <cstdint>

class MethodBinding;
class MethodInfo;
class String;
class Traits;
class ZvmObject;
class ZvmCore;

// Conversions between a frame cell's native form and an atom.
Atom jitDoubleToAtom(ZvmCore* core, double value);
// A cell whose verified type allows several forms, boxed by the tag byte written beside it.
Atom jitBoxByTag(ZvmCore* core, uint64_t cell, int32_t tag);
double jitNumber(ZvmCore* core, Atom value);
int32_t jitInteger(ZvmCore* core, Atom value);
// ToUint32 has ToInt32's bits.
uint32_t jitAtomToUint(ZvmCore* core, Atom value);
// A value the verifier proved an int or a Number: an int atom's value, else the double it points
// to, with no conversion dispatch. The int and uint forms truncate as ToInt32 and ToUint32 do.
double jitAtomToNumberFast(Atom value);
int32_t jitAtomToIntFast(Atom value);
uint32_t jitAtomToUintFast(Atom value);
int32_t jitBoolean(Atom value);
// 1 when the double is less or greater than 0: NaN and both zeros give 0.
int32_t jitNumberToBoolean(double value);
int32_t jitDoubleToInt32(double value);

// Strings: ToString, and the coercion that gives null for null and undefined.
String* jitString(ZvmCore* core, Atom value);
String* jitCoerceString(ZvmCore* core, Atom value);
String* jitIntToString(ZvmCore* core, int32_t value);
String* jitUintToString(ZvmCore* core, uint32_t value);
String* jitDoubleToString(ZvmCore* core, double value);
String* jitConcatStrings(ZvmCore* core, String* left, String* right);
String* jitTypeOf(ZvmCore* core, Atom value);
// The escapes of XML text: an element's content (ToString first) and an attribute value.
String* jitEscapeXmlElement(ZvmCore* core, Atom value);
String* jitEscapeXmlAttribute(ZvmCore* core, Atom value);
// The remainder of Number division, as the C library computes it.
double jitFmod(double a, double b);

// The comparisons of two atoms, as Booleans (0 or 1).
int32_t jitEquals(ZvmCore* core, Atom a, Atom b);
int32_t jitStrictEquals(Atom a, Atom b);
// Two String cells: 1 when both hold equal texts or both null.
int32_t jitStringEquals(String* a, String* b);
int32_t jitLessThan(ZvmCore* core, Atom a, Atom b);
int32_t jitLessEquals(ZvmCore* core, Atom a, Atom b);

// Type tests against a type known when the method is compiled (null: any type).
int32_t jitIsType(ZvmCore* core, Atom value, Traits* type);
Atom jitAsType(ZvmCore* core, Atom value, Traits* type);
// The in operator: whether the object has the property the name gives.
int32_t hasPropertyHelper(MethodBinding* env, Atom name, Atom object);
// The same for a name known to be an int or a uint: an element, with no name string to make.
int32_t hasIntProperty(MethodBinding* env, Atom object, int32_t index);
int32_t hasUintProperty(MethodBinding* env, Atom object, uint32_t index);

// Enumeration: the next index after index (0 at the end), and the name and value at one; the
// two-cell form steps the object cell along its prototypes and the index cell in place.
int32_t jitHasNext(MethodBinding* env, Atom object, int32_t index);
Atom jitNextName(MethodBinding* env, Atom object, int32_t index);
Atom jitNextValue(MethodBinding* env, Atom object, int32_t index);
int32_t jitHasNext2(MethodBinding* env, Atom* objectCell, int32_t* indexCell);

// The rest array and the arguments object of a call, from its native argument words (receiver
// first, count + 1 of them), boxed by the parameter types of the binding's method.
ZvmObject* jitCreateRest(MethodBinding* env, int32_t count, const uint64_t* area);
ZvmObject* jitCreateArguments(MethodBinding* env, int32_t count, const uint64_t* area);

// Closures and calls of values: a function over the method and the scope entries (atoms), a
// call with the receiver first in argv, a construction with the constructor in argv[0].
ZvmObject* jitNewFunction(MethodBinding* env, MethodInfo* method, const Atom* scopes);
Atom jitCallValue(MethodBinding* env, Atom function, int32_t argc, Atom* argv);
Atom jitConstructValue(MethodBinding* env, int32_t argc, Atom* argv);

// Object creation: an Object from count name/value pairs, an Array of count values.
ZvmObject* jitNewObject(MethodBinding* env, Atom* pairs, int32_t count);
ZvmObject* jitNewArray(MethodBinding* env, int32_t count, Atom* values);
// checkfilter: TypeError 1123 unless value is an XML or XMLList object.
void jitCheckFilter(MethodBinding* env, Atom value);
// applytype: the factory applied to argc type arguments; argv holds the factory and then the
// arguments, as the interpreter passes them (TypeError 1127 for a factory that is not an object).
Atom jitApplyType(MethodBinding* env, Atom factory, int32_t argc, Atom* argv);

// throw: the value unwinds to the nearest handler outside the method.
[[noreturn]] void jitThrow(ZvmCore* core, Atom value);

// The error exits of null checks: TypeError 1009 for null, 1010 for undefined.
[[noreturn]] void jitThrowNull(MethodBinding* env);
[[noreturn]] void jitThrowUndefined(MethodBinding* env);

// The outer scope entry index of the binding's scope chain.
Atom jitOuterScope(MethodBinding* env, int32_t index);
// Slot writes that need the collector's barriers: an atom slot, and a slot holding a counted
// reference (String, Namespace or object pointer).
void jitWriteSlotAtom(ZvmObject* object, Atom* slot, Atom value);
void jitWriteSlotReference(ZvmObject* object, void** slot, const void* value);

// Property access by a name fixed in the pool, through the engine's generic operations; a call
// has the receiver in argv[0].
class Multiname;
Atom jitGetPropertyLate(MethodBinding* env, Atom object, const Multiname* name);
void jitSetPropertyLate(MethodBinding* env, Atom object, const Multiname* name, Atom value);
void jitInitPropertyLate(MethodBinding* env, Atom object, const Multiname* name, Atom value);
Atom jitCallPropertyLate(MethodBinding* env, const Multiname* name, int32_t argc, Atom* argv);
// callproplex: the function read from argv[0] is called with a null receiver (TypeError 1006 when
// it is not an object).
Atom jitCallPropLexLate(MethodBinding* env, const Multiname* name, int32_t argc, Atom* argv);
// The scope search of findproperty (strict 1: findpropstrict) over the depth scope entries and
// the binding's outer chain; withBase is the lowest with entry (-1: none).
Atom jitFindPropertyLate(MethodBinding* env, const Multiname* name, const Atom* scopes, int32_t depth, int32_t strict,
                         int32_t withBase);

// finddef: the script object that defines the pool's multiname index, cached in the binding;
// ReferenceError 1065 when nothing defines it.
ZvmObject* jitFindDef(MethodBinding* env, int32_t index);

// The entry of an initializer: the slots of the new object (or global object) whose first value
// is not the zero of their type.
void jitInitSlots(MethodBinding* env, Atom object);

// The interrupt stub's call: handles the pending interrupt for the running method.
void jitHandleInterrupt(ZvmCore* core, MethodBinding* env);

// Call records. Pure ones run no script code and write nothing the translated code reads.
struct JitHelperCalls {
    static const HelperSignature doubleToAtom;
    static const HelperSignature boxByTag;
    static const HelperSignature number;
    static const HelperSignature integer;
    static const HelperSignature atomToUint;
    static const HelperSignature atomToNumberFast;
    static const HelperSignature atomToIntFast;
    static const HelperSignature atomToUintFast;
    static const HelperSignature boolean;
    static const HelperSignature doubleToBoolean;
    static const HelperSignature doubleToInt32;
    static const HelperSignature string;
    static const HelperSignature coerceString;
    static const HelperSignature intToString;
    static const HelperSignature uintToString;
    static const HelperSignature doubleToString;
    static const HelperSignature concatStrings;
    static const HelperSignature typeOf;
    static const HelperSignature escapeXmlElement;
    static const HelperSignature escapeXmlAttribute;
    static const HelperSignature modulo;
    static const HelperSignature equals;
    static const HelperSignature strictEquals;
    static const HelperSignature stringEquals;
    static const HelperSignature lessThan;
    static const HelperSignature lessEquals;
    static const HelperSignature opAdd;
    static const HelperSignature addIntAtom;
    static const HelperSignature addAtomInt;
    static const HelperSignature addDoubleAtom;
    static const HelperSignature addAtomDouble;
    static const HelperSignature handleInterrupt;
    static const HelperSignature newObject;
    static const HelperSignature newFunction;
    static const HelperSignature callValue;
    static const HelperSignature construct;
    static const HelperSignature createRest;
    static const HelperSignature createArguments;
    static const HelperSignature hasNext;
    static const HelperSignature nextName;
    static const HelperSignature nextValue;
    static const HelperSignature hasNext2;
    static const HelperSignature isType;
    static const HelperSignature asType;
    static const HelperSignature hasProperty;
    static const HelperSignature hasIntProperty;
    static const HelperSignature hasUintProperty;
    static const HelperSignature throwValue;
    static const HelperSignature throwNull;
    static const HelperSignature coerceObjectPointer;
    static const HelperSignature coerceObjectAtom;
    static const HelperSignature throwUndefined;
    static const HelperSignature newArray;
    static const HelperSignature applyType;
    static const HelperSignature checkFilter;
    static const HelperSignature outerScope;
    static const HelperSignature getPropertyLate;
    static const HelperSignature setPropertyLate;
    static const HelperSignature initPropertyLate;
    static const HelperSignature callPropertyLate;
    static const HelperSignature callPropLexLate;
    static const HelperSignature findPropertyLate;
    static const HelperSignature findDef;
    static const HelperSignature initSlots;
    static const HelperSignature writeSlotAtom;
    static const HelperSignature writeSlotReference;
};

// ---- Early-bound calls: the binding a call reaches, the call of a binding over native argument
// words (receiver first, typed by the callee's parameters), and the shortcuts of builtin natives.
class VTable;
// The method table entry id of the receiver's class; of the caller's static method index (made
// in the caller's scope chain on first use, as the interpreter makes it); of the caller's base.
MethodBinding* jitVirtualBinding(MethodBinding* env, Atom receiver, int32_t id);
MethodBinding* jitStaticBinding(MethodBinding* env, int32_t methodIndex);
MethodBinding* jitSuperBinding(MethodBinding* env, int32_t id);
// The callee's native entry with the area; a callee without one yet is entered with atoms. The
// three forms read the result as its declared type's register class.
uint64_t jitCallBinding(MethodBinding* callee, int32_t argc, uint64_t* area);
int32_t jitCallBindingI32(MethodBinding* callee, int32_t argc, uint64_t* area);
double jitCallBindingDouble(MethodBinding* callee, int32_t argc, uint64_t* area);
// The base class's constructor on the receiver in area[0]; nothing when the base has none.
void jitConstructSuper(MethodBinding* env, int32_t argc, uint64_t* area);
// An interface method through the receiver's dispatch table (argv[0] the receiver).
Atom jitCallInterface(int64_t id, int32_t argc, Atom* argv);
// The generic super operations and construction of a property, by a name fixed in the pool.
Atom jitCallSuperLate(MethodBinding* env, const Multiname* name, int32_t argc, Atom* argv);
Atom jitGetSuperLate(MethodBinding* env, Atom object, const Multiname* name);
void jitSetSuperLate(MethodBinding* env, Atom object, const Multiname* name, Atom value);
Atom jitConstructPropertyLate(MethodBinding* env, const Multiname* name, int32_t argc, Atom* argv);
// Shortcuts of the builtin natives: the Math functions as the library computes them, and the
// String natives' character access and length.
double jitAcos(double x);
double jitAsin(double x);
double jitAtan(double x);
double jitCeil(double x);
double jitCos(double x);
double jitExp(double x);
double jitFloor(double x);
double jitLog(double x);
double jitRound(double x);
double jitSin(double x);
double jitSqrt(double x);
double jitTan(double x);
double jitAbs(double x);
double jitAtan2(double y, double x);
double jitMathPow(double x, double y);
double jitCharCodeAtInt(String* s, int32_t index);
double jitCharCodeAtUint(String* s, uint32_t index);
double jitCharCodeAtNumber(String* s, double index);
int32_t jitCharCodeAtUintToInt(String* s, uint32_t index);
int32_t jitCharCodeAtNumberToInt(String* s, double index);
String* jitCharAtInt(String* s, int32_t index);
String* jitCharAtUint(String* s, uint32_t index);
String* jitCharAtNumber(String* s, double index);
// String.fromCharCode of one code, converted as the native converts it (its valueOf may run).
String* jitFromCharCode(ZvmCore* core, Atom code);
int32_t jitStringLength(String* s);
// The length of one of the four vector classes' objects, as their length getters read it.
uint32_t jitVectorLength(ZvmObject* vector);

struct JitCallHelpers {
    static const HelperSignature virtualBinding;
    static const HelperSignature staticBinding;
    static const HelperSignature superBinding;
    static const HelperSignature callBinding;
    static const HelperSignature callBindingI32;
    static const HelperSignature callBindingDouble;
    static const HelperSignature constructSuper;
    static const HelperSignature callInterface;
    static const HelperSignature callSuperLate;
    static const HelperSignature getSuperLate;
    static const HelperSignature setSuperLate;
    static const HelperSignature constructPropLate;
    static const HelperSignature mathAcos, mathAsin, mathAtan, mathCeil, mathCos, mathExp, mathFloor, mathLog,
        mathRound, mathSin, mathSqrt, mathTan, mathAbs, mathAtan2, mathPow;
    static const HelperSignature charCodeAtInt, charCodeAtUint, charCodeAtNumber;
    // ToInt32 of those: the unit, or 0 where the index is outside the string.
    static const HelperSignature charCodeAtUintToInt, charCodeAtNumberToInt;
    static const HelperSignature charAtInt, charAtUint, charAtNumber;
    // String.fromCharCode of one code (the engine first).
    static const HelperSignature fromCharCode;
    static const HelperSignature stringLength;
    static const HelperSignature vectorLength;
};

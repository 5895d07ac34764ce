#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Native classes: each class id has one procedure that serves all its members, chosen by the
// method id its function objects carry. Script names are bound by the library movie through
// ASnative, ASconstructor, ASSetNative, ASSetNativeAccessor and ASSetPropFlags.
constexpr uint32_t kNativePropFlagsClass = 1;  // ASSetPropFlags (method 0)
constexpr uint32_t kNativeBindingClass = 4;    // ASSetNative (0), ASSetNativeAccessor (1)
constexpr uint32_t kNativeObjectClass = 101;
constexpr uint32_t kNativeNumberClass = 106;
constexpr uint32_t kNativeBooleanClass = 107;
constexpr uint32_t kNativeStringClass = 251;
constexpr uint32_t kNativeArrayClass = 252;
constexpr uint32_t kNativeXMLClass = 253;
constexpr uint32_t kNativeLoadClass = 301;

// Method ids of class 101.
constexpr int32_t kObjectWatch = 0;
constexpr int32_t kObjectUnwatch = 1;
constexpr int32_t kObjectAddProperty = 2;
constexpr int32_t kObjectValueOf = 3;
constexpr int32_t kObjectToString = 4;
constexpr int32_t kObjectHasOwnProperty = 5;
constexpr int32_t kObjectIsPrototypeOf = 6;
constexpr int32_t kObjectIsPropertyEnumerable = 7;
constexpr int32_t kObjectRegisterClass = 8;
constexpr int32_t kObjectConstructor = 9;
constexpr int32_t kFunctionCall = 10;
constexpr int32_t kFunctionApply = 11;
constexpr int32_t kObjectBroadcastMessage = 12;

// Method ids of classes 106 (Number) and 107 (Boolean).
constexpr int32_t kWrapperValueOf = 0;
constexpr int32_t kWrapperToString = 1;
constexpr int32_t kWrapperConstructor = 2;

// The two entry points the global object gets before the library runs, told apart by their
// method ids.
constexpr int32_t kEntryASnative = 0;
constexpr int32_t kEntryASconstructor = 1;

// Attribute bits a version digit in front of a bound name gives: visible from that version on.
constexpr uint16_t kVarVersion6 = 0x0080;
constexpr uint16_t kVarVersion7 = 0x0400;
constexpr uint16_t kVarVersion8 = 0x1000;
constexpr uint16_t kVarVersion9 = 0x2000;
constexpr uint16_t kVarVersion10 = 0x4000;
// The bits whose members older content's assignments strip of their accessors.
constexpr uint16_t kVarBoundForLaterVersions = kVarVersion8 | kVarVersion9 | kVarVersion10;

// The procedure of a class id (through the interpreter's class-id cache); null for a class the
// engine does not have.
NativeProc FindNativeClass(ActionInterpreter* in, uint32_t classId);
// Classes whose procedures live in the libraries above the engine (the script bindings) register
// them at static initialisation, before any interpreter builds its global object. False when the
// id is taken (by the engine's own classes too) or the table is full.
constexpr size_t kMaxRegisteredNativeClasses = 16;
// marksWhatItKeeps: every value the class's natives keep is marked by their records
// (ScriptNativeData::MarkValues), so what they are given stays collectable.
bool RegisterNativeClass(uint32_t classId, NativeProc proc, bool marksWhatItKeeps = false);
// Whether a native keeps nothing it is given or makes but what its records mark: what it is given
// stays collectable, and an object it makes and returns is script's alone. Any other native may
// keep raw pointers where no collection looks, so what it is given is kept for good.
bool NativeMarksWhatItKeeps(NativeProc proc, int32_t methodId);
// A new function object for one member of a class, undefined for an unknown class. A constructor
// gets a fresh prototype of class Object whose "constructor" is the function.
ScriptAtom CreateNativeFunction(ActionInterpreter* in, uint32_t classId, int32_t methodId, bool isConstructor);
// The unsigned 32-bit value of a number (NaN and the infinities 0, truncated, modulo 2^32).
uint32_t AtomToUInt32(ActionInterpreter* in, ScriptAtom atom);
// An object argument replaced by its number (its valueOf runs now, before a native reads its
// receiver); other values stay as they are.
void CoerceObjectToNumber(ActionInterpreter* in, ScriptAtom* slot);
// A plain object a native constructor may turn into one of its own: no type, native data, code
// or clip yet.
bool IsPlainObject(const ScriptObject* o);
// A bound name without its version digit, and the attribute bits that digit gives.
std::string StripVersionPrefix(const std::string& name, uint16_t* bits);

void NativeEntryProc(ActionInterpreter* in, NativeCallInfo* call);
void ObjectDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void NumberDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void BooleanDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void PropFlagsDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void BindingDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

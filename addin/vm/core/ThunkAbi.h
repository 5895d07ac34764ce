#pragma once

// The calling convention the generated native thunks assume: everything a thunk needs from the
// VM is named here, so that joining the thunks to the VM's method entry changes this header and
// the one file that defines these functions, never the generator's output.
//
// A thunk is called as thunk(core, argc, argv):
//   argv[0] is the receiver (the native instance for instance methods and accessors, the class
//   object for static members, the script's global object for package functions);
//   argv[1] .. argv[argc] are the arguments actually passed, as atoms; argc does not count the
//   receiver. The thunk converts each to the native's declared C++ type through the functions
//   below, substitutes the declared default for an optional parameter not passed, hands a rest
//   parameter on as a count and a pointer to its first atom, and converts the result back.
//   A native raises script errors through the VM (longjmp): thunks hold no C++ object with a
//   destructor across the call.
//
// Script types and the C++ types natives take and return:
//   int -> int32_t, uint -> uint32_t, Number -> double, Boolean -> bool, String -> String*,
//   * and Object -> ThunkAtom (Object never undefined), void -> void (the undefined atom), any class -> ScriptObject*.

#include <cstdint>

class ZvmCore;
class String;
class ScriptObject;
class ClassClosure;
class VTable;

using ThunkAtom = uintptr_t;

using NativeThunk = ThunkAtom (*)(ZvmCore* core, uint32_t argc, const ThunkAtom* argv);

// A row of a library's native-method table; the table ends with a row of method id -1.
struct NativeMethodEntry {
    NativeThunk thunk = nullptr;
    NativeThunk framedThunk = nullptr;  // the same call inside a native frame, for samplers
    int32_t methodId = -1;
};

// Argument conversions (the VM's coercion to the declared type).
int32_t thunkToInt(ZvmCore* core, ThunkAtom value);
uint32_t thunkToUint(ZvmCore* core, ThunkAtom value);
double thunkToNumber(ZvmCore* core, ThunkAtom value);
bool thunkToBoolean(ZvmCore* core, ThunkAtom value);
String* thunkToString(ZvmCore* core, ThunkAtom value);        // null stays null
ScriptObject* thunkToObject(ZvmCore* core, ThunkAtom value);  // null stays null
ThunkAtom thunkToObjectAtom(ZvmCore* core, ThunkAtom value);  // Object: undefined becomes null

// Results and default values back to atoms.
ThunkAtom thunkUndefined(ZvmCore* core);
ThunkAtom thunkNull(ZvmCore* core);
ThunkAtom thunkFromInt(ZvmCore* core, int32_t value);
ThunkAtom thunkFromUint(ZvmCore* core, uint32_t value);
ThunkAtom thunkFromNumber(ZvmCore* core, double value);
ThunkAtom thunkFromBoolean(ZvmCore* core, bool value);
ThunkAtom thunkFromString(ZvmCore* core, String* value);
ThunkAtom thunkFromObject(ZvmCore* core, ScriptObject* value);

// A string constant of the library (a declared default), interned by the core.
String* thunkConstantString(ZvmCore* core, const char* utf8, uint32_t length);

// The framed thunk's native frame: pushed before the call, popped after a normal return (a
// script error leaving the call is unwound by the catching frame).
constexpr uint32_t kThunkFrameWords = 8;
struct ThunkFrame {
    void* words[kThunkFrameWords];
};
void thunkEnterFrame(ZvmCore* core, ThunkFrame* frame);
void thunkLeaveFrame(ZvmCore* core, ThunkFrame* frame);

// Raises the internal error of a native that no built code implements; never returns.
[[noreturn]] void thunkNativeMissing(ZvmCore* core, const char* qualifiedName);

// A class row's creator: the class object of a class being defined.
using NativeClassCreator = ClassClosure* (*)(VTable* cvtable);

// The class object of a class that script may not construct (native metadata `construct` "none"
// or "native"): made by the library's creator, or as a plain class object when the library
// names none, then refusing construction from script with ArgumentError 2012 naming the class.
ClassClosure* thunkCreateRefusingClass(VTable* cvtable, NativeClassCreator creator);
// The size and slot offset of a plain class object, for the row of such a class without a
// creator of its own.
constexpr uint16_t kThunkPlainClassSize = 48;

#pragma once
// The slow paths that interpreted and compiled code share beyond the toplevel's own helpers
// (getBinding, coerce, toVTable, callProperty, constructProperty): the `+` operator in its
// generic, fast and typed forms, type application, the late type tests, the cached definition
// lookup, the object type checks of compiled code and the domain-memory accessors. Plain
// functions: compiled code calls them with the C calling convention. Errors are thrown by id
// through the toplevel.

#include <cstdint>

#include "vm/core/Atom.h"

class MethodBinding;
class Multiname;
class Toplevel;
class Traits;
class ZvmCore;
class ZvmObject;

// ---- The `+` operator.
// Integers stay integer atoms while the sum fits 54 bits; numbers add as doubles; XML or XMLList
// on both sides make an XMLList; otherwise both go to primitives, which add as numbers unless
// one is a string (or an operand is a string or Date), then as text.
Atom opAdd(ZvmCore* core, Atom a, Atom b);
// The same with the double, int and string pairs first.
Atom opAddFast(ZvmCore* core, Atom a, Atom b);
// When compiled code knows one operand's type.
Atom opAddAtomInt(ZvmCore* core, Atom a, int32_t b);
Atom opAddIntAtom(ZvmCore* core, int32_t a, Atom b);
Atom opAddAtomDouble(ZvmCore* core, Atom a, double b);
Atom opAddDoubleAtom(ZvmCore* core, double a, Atom b);

// ---- Types and tests.
// An object's type application; anything else TypeError 1127. As for calls, argv[0] is the
// factory and argv[1..argc] the type arguments.
Atom applyTypeArgs(Toplevel* toplevel, Atom factory, int32_t argc, Atom* argv);
// The value when it is an instance of the class's instance type, else null (1009, 1010, 1041
// for a bad class operand).
Atom asTypeLate(MethodBinding* binding, Atom value, Atom classAtom);
Atom isTypeLate(MethodBinding* binding, Atom value, Atom classAtom);
Atom instanceOfAdapter(MethodBinding* binding, Atom value, Atom ctor);
Atom inAdapter(MethodBinding* binding, Atom name, Atom object);
[[noreturn]] void throwNotAFunction(Toplevel* toplevel);

// ---- The script object that defines multiname `index` of the binding's pool, cached in the
// binding's definition cache; ReferenceError 1065 when nothing defines it.
ZvmObject* findDefCached(MethodBinding* binding, uint32_t index);

// ---- Object type checks of compiled code: null and undefined pass (as null), an object must be
// of the type or a subtype, else TypeError 1034.
ZvmObject* coerceObjectPointer(MethodBinding* binding, ZvmObject* object, Traits* type);
Atom coerceObjectAtom(MethodBinding* binding, Atom value, Traits* type);

// ---- The rest array a method leaves uncreated while its code reads only its length and its
// elements by a computed name (`cell` is the frame's rest local, in its native form: null until
// the array is made).
// The length: the array's once made, else the count of rest arguments.
uint32_t jitRestLength(ZvmObject* array, uint32_t count);
// An index below the count reads the rest argument itself, leaving the array uncreated; any
// other name makes the array (stored in *cell) and reads the property from it.
Atom jitRestElement(Toplevel* toplevel, const Multiname* multiname, Atom name, ZvmObject** cell, uint32_t count,
                    const Atom* rest);
// The same for a method's arguments object (`arguments` the argument words after the receiver):
// any name other than an argument's index makes the object the eager entry makes, callee included.
Atom jitArgumentsElement(MethodBinding* binding, const Multiname* multiname, Atom name, ZvmObject** cell,
                         uint32_t count, const Atom* arguments);

// ---- Domain memory. The accessors take an address already checked against the buffer.
[[noreturn]] void throwDomainMemoryRange(MethodBinding* binding);
int32_t domainLoadS8(const uint8_t* at);
int32_t domainLoadU8(const uint8_t* at);
int32_t domainLoadS16(const uint8_t* at);
int32_t domainLoadU16(const uint8_t* at);
int32_t domainLoad32(const uint8_t* at);
double domainLoadF32(const uint8_t* at);
double domainLoadF64(const uint8_t* at);
void domainStore8(uint8_t* at, int32_t value);
void domainStore16(uint8_t* at, int32_t value);
void domainStore32(uint8_t* at, int32_t value);
void domainStoreF32(uint8_t* at, double value);
void domainStoreF64(uint8_t* at, double value);

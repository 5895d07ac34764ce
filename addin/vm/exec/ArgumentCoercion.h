#pragma once
// The conversions between the two calling conventions, by the builtin type code of a parameter or
// result type (null: untyped, passed as the atom). Native words are 64 bits: 32-bit integers
// zero- or sign-extended, Number as the double's bits, Boolean 0 or 1, strings, namespaces and
// objects as untagged pointers (0 for null), untyped values as atoms.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmObject.h"

class Toplevel;
class Traits;
class ZvmCore;

class ArgumentCoercion {
public:
    // The receiver and OSR slots: no type check.
    static uint64_t receiverToNative(Atom atom, const Traits* type);
    // An argument: TypeError 1034 for a value the type does not admit.
    static uint64_t coerceToNative(Toplevel* toplevel, Atom atom, Traits* type);
    // An argument kept as an atom, converted to the declared type.
    static Atom coerceInPlace(Toplevel* toplevel, Atom atom, Traits* type);
    // An object whose class is exactly the type: of the type with no walk up its bases. Inline:
    // calls test their arguments with it.
    static bool isObjectOfExactly(Atom atom, const Traits* type) {
        if (atomKind(atom) != kObjectType || atomIsNull(atom)) return false;
        const VTable* vtable = static_cast<ZvmObject*>(atomPtr(atom))->vtable();
        return vtable != nullptr && vtable->traits() == type;
    }
    // A native result to an atom.
    static Atom boxResult(ZvmCore* core, uint64_t word, const Traits* type);
    // An interpreted result to the native word of the return type.
    static uint64_t unboxResult(Atom atom, const Traits* type);

    static uint64_t doubleWord(double value);
    static double wordDouble(uint64_t word);
};

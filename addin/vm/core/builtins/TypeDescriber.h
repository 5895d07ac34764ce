#pragma once
// The type a value is described by, and its qualified class names: undefined and null by the
// builtin types void and null, an integer that fits 32 bits by int, anything else by its own type.

#include "vm/core/Atom.h"

class String;
class Toplevel;
class Traits;

class TypeDescriber {
public:
    // Null when the value has no type (or, with useItraits, its type has no instance type).
    static Traits* traitsOf(Toplevel* toplevel, Atom value, bool useItraits);
    // "pkg::Name", or null when there is no type.
    static String* qualifiedClassName(Toplevel* toplevel, Atom value);
    // The base type's, or null when there is none.
    static String* qualifiedSuperclassName(Toplevel* toplevel, Atom value);
};

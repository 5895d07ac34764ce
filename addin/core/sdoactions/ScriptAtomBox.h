#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptAtom.h"

// A bound value: a variable's value with the name of the text field binding that shows it (the
// variable's full path, "_level0/clip:name"), so the player finds the field when the value
// changes. A slot holds it as a tag-7 word; every read of the slot sees the inner value. The heap
// owns boxes and frees those nothing marks.
struct ScriptAtomBox {
    // Counted references from slots (1: none), as objects count theirs.
    uint32_t count = 1;
    bool marked = false;  // during a collection
    ScriptAtom name;      // a name, or undefined
    ScriptAtom value;     // never itself a bound value
};

inline ScriptAtomBox* ScriptAtom::GetBox() const { return reinterpret_cast<ScriptAtomBox*>(word & ~uint64_t{7}); }

inline ScriptAtom ScriptAtom::Inner() const { return IsBound() ? GetBox()->value : *this; }

inline ScriptAtom ScriptAtom::GetBindingName() const { return IsBound() ? GetBox()->name : Undefined(); }

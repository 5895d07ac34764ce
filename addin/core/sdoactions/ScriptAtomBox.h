#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptCounted.h"

// A bound value: a variable's value with the name of the text field binding that shows it (the
// variable's full path, "_level0/clip:name"), so the player finds the field when the value
// changes. A slot holds it as a tag-7 word; every read of the slot sees the inner value. Counted
// as objects are (slots hold counted references to it, it holds them to its atoms); the heap owns
// boxes and a collection frees those nothing marks.
struct ScriptAtomBox : ScriptCounted {
    ScriptHeapAtom name;   // a name, or undefined
    ScriptHeapAtom value;  // never itself a bound value
    bool marked = false;   // during a collection

    // Lets go of both atoms (before the box goes).
    void ReleaseAtoms() {
        name = ScriptAtom::Undefined();
        value = ScriptAtom::Undefined();
    }
};

inline ScriptAtomBox* ScriptAtom::GetBox() const { return reinterpret_cast<ScriptAtomBox*>(word & ~uint64_t{7}); }

inline ScriptAtom ScriptAtom::Inner() const { return IsBound() ? GetBox()->value : *this; }

inline ScriptAtom ScriptAtom::GetBindingName() const { return IsBound() ? GetBox()->name : Undefined(); }

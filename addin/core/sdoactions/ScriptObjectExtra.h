#pragma once

#include <memory>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptWatchTable.h"

class ScriptNativeData;

// What a minority of objects carry beside their variables. Every object starts on the one shared
// empty record, which is never written; the first write that changes a field gives the object a
// record of its own (ScriptObject::Extra), so objects without any of this stay small.
struct ScriptObjectExtra {
    // The native record (XML nodes, streams, sounds, ...); the object owns it.
    ScriptNativeData* nativeData = nullptr;
    // A class prototype's interfaces (implements).
    std::vector<ScriptAtom> interfaces;
    // Made on the first watch or accessor property.
    std::unique_ptr<ScriptWatchTable> watches;
    // String, Number, Boolean and Date objects: their value.
    ScriptAtom primitive;

    // Constant-initialized: every object's construction reads it, with no guard to check.
    static ScriptObjectExtra* Empty() { return &s_empty; }
    static ScriptObjectExtra s_empty;
};

constinit inline ScriptObjectExtra ScriptObjectExtra::s_empty;

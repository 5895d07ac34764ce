#pragma once
// The interpreter's view of one running body, shared by the files that define its actions.
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"

// What one running body sees.
struct ActionInterpreter::Frame {
    const uint8_t* code = nullptr;
    int32_t length = 0;
    int32_t version = 0;
    std::vector<ScriptObject*> scope;  // outermost first
    ScriptObject* activation = nullptr;
    // The function whose body runs (it owns the code): kept while the body runs, even once
    // nothing else reaches it.
    ScriptObject* function = nullptr;
    ScriptAtom thisAtom;
    std::vector<ScriptAtom>* pool = nullptr;
    ScriptAtom* registers = nullptr;
    std::vector<ScriptAtom>* args = nullptr;  // a function's arguments
    int32_t registerCount = 0;
    bool inFunction = false;
    bool errorDivision = false;
    int32_t skip = 0;  // WaitForFrame
    // SetTarget's choice: while targetSet, timeline actions address target's clip (none when the
    // path named nothing) and the timeline's scope entry is that clip's object.
    bool targetSet = false;
    ScriptObjectHandle* target = nullptr;
    int32_t timelineSlot = -1;
};

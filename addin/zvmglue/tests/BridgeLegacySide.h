#pragma once
// A legacy interpreter and the legacy values the bridge tests build and read, kept apart from the
// script VM's headers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"

class ActionInterpreter;
class ScriptObject;

class BridgeLegacySide {
public:
    BridgeLegacySide();
    ~BridgeLegacySide();
    ActionInterpreter* in() const { return m_in.get(); }
    ScriptHeap& Heap();
    ScriptObject* NewObject();
    ScriptObject* NewArray(const std::vector<ScriptAtom>& elements);
    ScriptAtom Number(double value);
    // new Date(time), through the Date class's constructor.
    ScriptAtom Date(double time);
    ScriptAtom String(const std::string& text);
    void Add(ScriptObject* object, const std::string& name, ScriptAtom value, bool hidden = false);
    // A native function object (Object.prototype.valueOf's).
    ScriptAtom NativeFunction();
    ScriptAtom Member(ScriptAtom object, const std::string& name);
    static uint8_t Type(ScriptAtom object);
    static bool IsArray(ScriptAtom object);
    static size_t VariableCount(ScriptAtom object);
    // Runs an empty action block, after which the engine collects when it is due.
    void RunEmptyBlock();

private:
    std::unique_ptr<ActionInterpreter> m_in;
};

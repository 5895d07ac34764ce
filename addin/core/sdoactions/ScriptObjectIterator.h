#pragma once

#include <cstdint>

class ScriptObject;
struct ScriptVariable;

// The live variables of an object in slot order (or backwards), holes skipped. The walk ends
// as soon as the object's slots move (grown or compacted under it): slot numbers mean other
// variables then.
class ScriptObjectIterator {
public:
    explicit ScriptObjectIterator(const ScriptObject* object, bool backwards = false);
    // Null at the end.
    const ScriptVariable* Next();

private:
    const ScriptObject* m_object;
    uint32_t m_generation;
    uint32_t m_next;  // forwards: the next slot; backwards: one past it
    bool m_backwards;
};

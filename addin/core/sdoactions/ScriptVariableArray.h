#pragma once

#include <cstdint>
#include <memory>

#include "core/sdoactions/ScriptVariable.h"

// The slots of an object's variables, in insertion order; removal leaves holes, which only a
// compaction drops (ScriptObject::Add, when the slots run out).
class ScriptVariableArray {
public:
    explicit ScriptVariableArray(uint32_t capacity) : m_capacity(capacity), m_slots(new ScriptVariable[capacity]) {}
    ScriptVariableArray(const ScriptVariableArray&) = delete;
    ScriptVariableArray& operator=(const ScriptVariableArray&) = delete;

    uint32_t Capacity() const { return m_capacity; }
    ScriptVariable& operator[](uint32_t i) { return m_slots[i]; }
    const ScriptVariable& operator[](uint32_t i) const { return m_slots[i]; }
    ScriptVariable* Data() { return m_slots.get(); }
    const ScriptVariable* Data() const { return m_slots.get(); }

private:
    uint32_t m_capacity;
    std::unique_ptr<ScriptVariable[]> m_slots;
};

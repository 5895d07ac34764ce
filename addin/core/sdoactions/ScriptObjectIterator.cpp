#include "core/sdoactions/ScriptObjectIterator.h"

#include "core/sdoactions/ScriptObject.h"

ScriptObjectIterator::ScriptObjectIterator(const ScriptObject* object, bool backwards)
    : m_object(object), m_generation(object->ArrayGeneration()), m_next(backwards ? object->UsedSlots() : 0),
      m_backwards(backwards) {}

const ScriptVariable* ScriptObjectIterator::Next() {
    while (m_object->ArrayGeneration() == m_generation) {
        if (m_backwards) {
            if (m_next == 0) return nullptr;
            if (const ScriptVariable* v = m_object->LiveSlot(--m_next)) return v;
        } else {
            if (m_next >= m_object->UsedSlots()) return nullptr;
            if (const ScriptVariable* v = m_object->LiveSlot(m_next++)) return v;
        }
    }
    return nullptr;
}

#include "core/sdoactions/ScriptObjectHolds.h"

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"

void ScriptObjectHolds::Hold(const ScriptObject* object) {
    if (m_engineGone) return;
    ++m_counts[object];
    // The count word is the engine's bookkeeping, not the object's state.
    const_cast<ScriptObject*>(object)->Reference();
}

void ScriptObjectHolds::Release(const ScriptObject* object) {
    if (m_engineGone) return;
    const auto held = m_counts.find(object);
    if (held == m_counts.end()) return;
    if (--held->second <= 0) m_counts.erase(held);
    const_cast<ScriptObject*>(object)->Release();
}

void ScriptObjectHolds::Mark(ScriptHeap& heap) const {
    for (const auto& [object, count] : m_counts) heap.Mark(const_cast<ScriptObject*>(object));
}

int32_t ScriptObjectHolds::CountOf(const ScriptObject* object) const {
    const auto held = m_counts.find(object);
    return held != m_counts.end() ? held->second : 0;
}

void ScriptObjectHold::Reset(ScriptObject* object, std::shared_ptr<ScriptObjectHolds> holds) {
    if (m_holds != nullptr && m_object != nullptr) m_holds->Release(m_object);
    m_object = object;
    m_holds = std::move(holds);
    if (m_holds != nullptr && m_object != nullptr) m_holds->Hold(m_object);
}

#include "core/sdoactions/ScriptVariableIndex.h"

#include <algorithm>

#include "core/sdoactions/ScriptNameProbe.h"
#include "platform/PlayerTrace.h"

namespace {

bool Matches(const ScriptString* slotName, const ScriptString* name, bool caseSensitive) {
    return slotName == name || (!caseSensitive && slotName->fold == name->fold);
}

}  // namespace

ScriptVariableIndex::ScriptVariableIndex(uint32_t requestedSize) { Reset(ScriptNameProbe::CapacityFor(requestedSize)); }

void ScriptVariableIndex::Reset(uint32_t capacity) {
    m_capacity = capacity;
    m_entries.reset(new uint32_t[capacity]);
    std::fill_n(m_entries.get(), capacity, kEmpty);
    m_used = 0;
    m_deleted = 0;
}

uint32_t ScriptVariableIndex::Find(const ScriptVariableArray& slots, const ScriptString* name,
                                   bool caseSensitive) const {
    return ScriptNameProbe::Probe(name->fold, m_capacity, [&](uint32_t at) {
        const uint32_t entry = m_entries[at];
        return entry == kEmpty || (entry != kDeleted && Matches(slots[entry].Name(), name, caseSensitive));
    });
}

bool ScriptVariableIndex::Insert(const ScriptVariableArray& slots, uint32_t slot, bool caseSensitive, bool keepFirst,
                                 bool* caseTwin) {
    if (ScriptNameProbe::MustGrow(m_used, m_capacity)) Grow(slots);
    const ScriptString* name = slots[slot].Name();
    uint32_t at = 0;
    if (caseTwin != nullptr) {
        // Ignoring case the probe passes no entry that an exact one would stop at: an empty stop
        // is the insertion's too.
        at = Find(slots, name, false);
        *caseTwin = m_entries[at] != kEmpty;
        if (*caseTwin) at = Find(slots, name, caseSensitive);
    } else {
        at = Find(slots, name, caseSensitive);
    }
    if (m_entries[at] == kEmpty)
        ++m_used;
    else if (keepFirst)
        return false;
    m_entries[at] = slot;
    return true;
}

void ScriptVariableIndex::MarkDeleted(uint32_t position) {
    if (m_entries[position] >= kDeleted) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_entries[position] = kDeleted;
    ++m_deleted;
}

void ScriptVariableIndex::Grow(const ScriptVariableArray& slots) {
    const std::unique_ptr<uint32_t[]> old = std::move(m_entries);
    const uint32_t oldCapacity = m_capacity;
    Reset(ScriptNameProbe::GrownCapacity(oldCapacity, m_deleted));
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i] < kDeleted) {
            const uint32_t at = Find(slots, slots[old[i]].Name(), true);
            if (m_entries[at] == kEmpty) ++m_used;
            m_entries[at] = old[i];
        }
}

void ScriptVariableIndex::Rebuild(const ScriptVariableArray& slots, uint32_t used) {
    Reset(m_capacity);
    for (uint32_t i = 0; i < used; ++i)
        if (!slots[i].IsHole()) Insert(slots, i, true, true);
}

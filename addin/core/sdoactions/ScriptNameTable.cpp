#include "core/sdoactions/ScriptNameTable.h"

#include <utility>

#include "core/sdoactions/ScriptNameProbe.h"
#include "platform/PlayerTrace.h"

namespace {

// Keys are interned names, which carry their lower-case twin; anything else is reported and
// stands for itself.
const ScriptString* FoldOf(const ScriptString* name) {
    if (name->fold != nullptr) return name->fold;
    ZORVEL_ASSERT_FAILED();
    return name;
}

bool SameUnderRule(const ScriptString* key, const ScriptString* name, bool caseSensitive) {
    return key == name || (!caseSensitive && key->fold == FoldOf(name));
}

}  // namespace

ScriptNameTable::ScriptNameTable(uint32_t requestedCapacity) { Reset(ScriptNameProbe::CapacityFor(requestedCapacity)); }

void ScriptNameTable::Reset(uint32_t capacity) {
    m_entries = std::make_unique<Entry[]>(capacity);
    m_capacity = capacity;
    m_used = 0;
    m_deleted = 0;
}

uint32_t ScriptNameTable::Find(const ScriptString* name, bool caseSensitive) const {
    const ScriptString* fold = FoldOf(name);
    const auto address = reinterpret_cast<uintptr_t>(name);
    return ScriptNameProbe::Probe(fold, m_capacity, [&](uint32_t at) {
        const Entry& e = m_entries[at];
        if (e.key == kEmptyKey) return true;
        if (caseSensitive) return e.key == address;
        return e.IsLive() && e.Name()->fold == fold;
    });
}

void ScriptNameTable::Insert(const ScriptString* name, void* value, bool caseSensitive) {
    if (ScriptNameProbe::MustGrow(m_used, m_capacity)) Grow();
    Entry& e = m_entries[Find(name, caseSensitive)];
    if (e.key == kEmptyKey) ++m_used;
    e.key = reinterpret_cast<uintptr_t>(name);
    e.value = value;
}

bool ScriptNameTable::Remove(const ScriptString* name, bool caseSensitive) {
    Entry& e = m_entries[Find(name, caseSensitive)];
    if (!e.IsLive()) return false;
    e.key = kDeletedKey;
    e.value = nullptr;
    ++m_deleted;
    return true;
}

bool ScriptNameTable::Lookup(const ScriptString* name, void** value, bool caseSensitive) const {
    const Entry& e = m_entries[Find(name, caseSensitive)];
    if (!e.IsLive()) return false;
    if (!SameUnderRule(e.Name(), name, caseSensitive)) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    *value = e.value;
    return true;
}

void ScriptNameTable::Grow() {
    const std::unique_ptr<Entry[]> old = std::move(m_entries);
    const uint32_t oldCapacity = m_capacity;
    Reset(ScriptNameProbe::GrownCapacity(oldCapacity, m_deleted));
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i].IsLive()) {
            Entry& e = m_entries[Find(old[i].Name(), true)];
            if (e.key == kEmptyKey) ++m_used;
            e = old[i];
        }
}

#pragma once

#include <cstdint>
#include <memory>

#include "core/sdoactions/ScriptVariableArray.h"

// The hash index from an object's variable names to their slot numbers. Names hash by their
// lower-case twin's address, so names differing only in letter case share a probe sequence and
// one index serves both case rules. Entries are never taken back: removal marks an entry deleted,
// and the next growth drops the marks.
class ScriptVariableIndex {
public:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;
    static constexpr uint32_t kDeleted = 0xFFFFFFFE;
    // An index made when the ninth slot is added starts with this many entries.
    static constexpr uint32_t kInitialSize = 16;

    explicit ScriptVariableIndex(uint32_t requestedSize);

    // The position where the probe for the name stops: an entry of the name, or an empty entry
    // (where an insertion goes).
    uint32_t Find(const ScriptVariableArray& slots, const ScriptString* name, bool caseSensitive) const;
    // The slot number at a position, or kEmpty / kDeleted.
    uint32_t At(uint32_t position) const { return m_entries[position]; }
    // Enters the slot under its name. With keepFirst, a live entry of the same name keeps its
    // slot (the slot of that name met first in order is the one lookups find): false then.
    // caseTwin, when given, tells whether a live entry had the name's lower-case form.
    bool Insert(const ScriptVariableArray& slots, uint32_t slot, bool caseSensitive, bool keepFirst = false,
                bool* caseTwin = nullptr);
    void MarkDeleted(uint32_t position);
    // From scratch over the live slots below used, in their order.
    void Rebuild(const ScriptVariableArray& slots, uint32_t used);

    uint32_t Capacity() const { return m_capacity; }
    uint32_t UsedEntries() const { return m_used; }
    uint32_t DeletedEntries() const { return m_deleted; }

private:
    void Grow(const ScriptVariableArray& slots);
    void Reset(uint32_t capacity);

    uint32_t m_capacity = 0;
    std::unique_ptr<uint32_t[]> m_entries;
    uint32_t m_used = 0;
    uint32_t m_deleted = 0;
};

#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/sdoactions/ScriptAtom.h"

// A hash table from interned names to untyped values, which it does not own or count. It hashes,
// probes and grows as the variable index does (ScriptNameProbe), so one table serves both case
// rules: case-sensitive lookups compare name addresses, the others the lower-case twins'.
// Entries are never taken back: removal marks an entry deleted, and the next growth drops the
// marks (doubling, or at the same size when many were deleted).
class ScriptNameTable {
public:
    static constexpr uintptr_t kEmptyKey = 0;
    static constexpr uintptr_t kDeletedKey = 1;
    struct Entry {
        uintptr_t key = kEmptyKey;  // the name's address, or kEmptyKey / kDeletedKey
        void* value = nullptr;

        bool IsLive() const { return key > kDeletedKey; }
        const ScriptString* Name() const { return IsLive() ? reinterpret_cast<const ScriptString*>(key) : nullptr; }
    };

    explicit ScriptNameTable(uint32_t requestedCapacity);
    ScriptNameTable(ScriptNameTable&&) = default;
    ScriptNameTable& operator=(ScriptNameTable&&) = default;

    // Where the probe for the name stops: an entry of the name under the case rule, or an empty
    // entry (where an insertion goes). Deleted entries are passed over.
    uint32_t Find(const ScriptString* name, bool caseSensitive) const;
    const Entry& At(uint32_t position) const { return m_entries[position]; }
    // The name's entry takes the value; growth comes first when the table would pass 80 percent.
    void Insert(const ScriptString* name, void* value, bool caseSensitive);
    // Whether the name had an entry; it is marked deleted.
    bool Remove(const ScriptString* name, bool caseSensitive);
    // Whether the name has an entry; *value is its value (left alone otherwise).
    bool Lookup(const ScriptString* name, void** value, bool caseSensitive) const;
    // Every live entry's name and value, in the entry array's order.
    template <typename Visit>
    void ForEach(const Visit& visit) const {
        for (uint32_t i = 0; i < m_capacity; ++i)
            if (m_entries[i].IsLive()) visit(m_entries[i].Name(), m_entries[i].value);
    }
    // For owners whose values hold a counted reference each: release(value) lets go of every
    // live value once. The entries are cleared first, so a release may reach the table's owner.
    template <typename Release>
    void ReleaseAll(const Release& release) {
        const std::unique_ptr<Entry[]> old = std::move(m_entries);
        const uint32_t oldCapacity = m_capacity;
        Reset(oldCapacity);
        for (uint32_t i = 0; i < oldCapacity; ++i)
            if (old[i].IsLive()) release(old[i].value);
    }

    uint32_t Capacity() const { return m_capacity; }
    // Entries taken since the last growth, deleted ones included.
    uint32_t UsedEntries() const { return m_used; }
    uint32_t DeletedEntries() const { return m_deleted; }
    // A deleted entry is never taken again before the next growth.
    uint32_t LiveEntries() const { return m_used - m_deleted; }

private:
    void Grow();
    void Reset(uint32_t capacity);

    std::unique_ptr<Entry[]> m_entries;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
    uint32_t m_deleted = 0;
};

// The tables of names the player and the security contexts keep (registered classes, bound
// variables) are variable tables by their use.
using ScriptVariableTable = ScriptNameTable;

#pragma once
// Open-addressing table of {value, key} pairs keyed by address; key 0 is empty, 1 deleted. The
// collector's weak-reference table.

#include <cstdint>

namespace zvm {

class PointerHashTable {
public:
    static constexpr uintptr_t kEmpty = 0;
    static constexpr uintptr_t kDeleted = 1;
    struct Entry {
        void* value;
        uintptr_t key;
    };

    PointerHashTable() = default;
    ~PointerHashTable();
    PointerHashTable(const PointerHashTable&) = delete;
    PointerHashTable& operator=(const PointerHashTable&) = delete;

    void init(uint32_t capacity);
    void insert(const void* key, void* value);
    // The entry of key, or null.
    Entry* find(const void* key);
    void markDeleted(Entry* entry);
    // Grows, shrinks or drops deleted entries; keeps the old table when memory is short.
    void resize(bool mayFail);

    uint32_t capacity() const { return m_capacity; }
    uint32_t used() const { return m_used; }
    uint32_t deleted() const { return m_deleted; }
    Entry* entries() { return m_entries; }

private:
    static uint32_t slotOf(uintptr_t key, uint32_t capacity) {
        return static_cast<uint32_t>((key << 29) ^ (key >> 3)) & (capacity - 1);
    }
    void place(Entry* table, uint32_t capacity, uintptr_t key, void* value);

    Entry* m_entries = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
    uint32_t m_deleted = 0;
};

}  // namespace zvm

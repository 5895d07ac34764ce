#include "vm/memory/PointerHashTable.h"

#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

#include <cstring>

namespace zvm {
namespace {
constexpr uint32_t kMinCapacity = 16;
constexpr uint32_t kLoadNumerator = 3;
constexpr uint32_t kLoadDenominator = 4;
constexpr uint32_t kShrinkFactor = 5;
}  // namespace

PointerHashTable::~PointerHashTable() { systemFreeIfNotNull(m_entries); }

void PointerHashTable::init(uint32_t capacity) {
    systemFreeIfNotNull(m_entries);
    m_entries = static_cast<Entry*>(systemAlloc(sizeof(Entry) * capacity, kSystemAllocZero));
    m_capacity = capacity;
    m_used = m_deleted = 0;
}

void PointerHashTable::place(Entry* table, uint32_t capacity, uintptr_t key, void* value) {
    uint32_t index = slotOf(key, capacity);
    for (uint32_t step = 1; table[index].key != kEmpty; ++step) {
        index = (index + step) & (capacity - 1);
    }
    table[index] = Entry{value, key};
}

PointerHashTable::Entry* PointerHashTable::find(const void* key) {
    auto k = reinterpret_cast<uintptr_t>(key);
    uint32_t index = slotOf(k, m_capacity);
    for (uint32_t step = 1; step <= m_capacity; ++step) {
        Entry& entry = m_entries[index];
        if (entry.key == kEmpty) {
            return nullptr;
        }
        if (entry.key == k) {
            return &entry;
        }
        index = (index + step) & (m_capacity - 1);
    }
    return nullptr;
}

void PointerHashTable::insert(const void* key, void* value) {
    auto k = reinterpret_cast<uintptr_t>(key);
    uint32_t index = slotOf(k, m_capacity);
    Entry* firstDeleted = nullptr;
    for (uint32_t step = 1; step <= m_capacity; ++step) {
        Entry& entry = m_entries[index];
        if (entry.key == k) {
            entry.value = value;
            return;
        }
        if (entry.key == kDeleted && firstDeleted == nullptr) {
            firstDeleted = &entry;
        }
        if (entry.key == kEmpty) {
            break;
        }
        index = (index + step) & (m_capacity - 1);
    }
    if (firstDeleted != nullptr) {
        *firstDeleted = Entry{value, k};
        --m_deleted;
        return;
    }
    if (m_used * kLoadDenominator >= m_capacity * kLoadNumerator) {
        // A table that cannot grow here is out of memory: the system allocator aborts.
        uint32_t live = m_used - m_deleted;
        uint32_t capacity = m_capacity * 2;
        auto* table = static_cast<Entry*>(systemAlloc(sizeof(Entry) * capacity, kSystemAllocZero));
        for (uint32_t i = 0; i < m_capacity; ++i) {
            if (m_entries[i].key > kDeleted) {
                place(table, capacity, m_entries[i].key, m_entries[i].value);
            }
        }
        systemFree(m_entries);
        m_entries = table;
        m_capacity = capacity;
        m_used = live;
        m_deleted = 0;
    }
    place(m_entries, m_capacity, k, value);
    ++m_used;
}

void PointerHashTable::markDeleted(Entry* entry) {
    entry->value = nullptr;
    entry->key = kDeleted;
    ++m_deleted;
}

void PointerHashTable::resize(bool mayFail) {
    GCHeap* heap = GCHeap::instance();
    if (mayFail && heap != nullptr && heap->status() == MemoryStatus::Abort) {
        return;
    }
    uint32_t live = m_used - m_deleted;
    uint32_t capacity = m_capacity;
    if (capacity < 2 * live) {
        capacity *= 2;
    } else if (capacity > kMinCapacity && live * kShrinkFactor < capacity) {
        capacity /= 2;
    }
    auto* table = static_cast<Entry*>(systemAllocMayFail(sizeof(Entry) * capacity, true));
    if (table == nullptr) {
        return;
    }
    std::memset(table, 0, sizeof(Entry) * capacity);
    uint32_t placed = 0;
    for (uint32_t i = 0; i < m_capacity; ++i) {
        if (m_entries[i].key > kDeleted) {
            place(table, capacity, m_entries[i].key, m_entries[i].value);
            ++placed;
        }
    }
    systemFreeIfNotNull(m_entries);
    m_entries = table;
    m_capacity = capacity;
    m_used = placed;
    m_deleted = 0;
}

}  // namespace zvm

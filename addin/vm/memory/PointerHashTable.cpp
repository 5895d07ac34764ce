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

PointerHashTable::~PointerHashTable() { systemFreeIfNotNull(entries_); }

void PointerHashTable::init(uint32_t capacity) {
    systemFreeIfNotNull(entries_);
    entries_ = static_cast<Entry*>(systemAlloc(sizeof(Entry) * capacity, kSystemAllocZero));
    capacity_ = capacity;
    used_ = deleted_ = 0;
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
    uint32_t index = slotOf(k, capacity_);
    for (uint32_t step = 1; step <= capacity_; ++step) {
        Entry& entry = entries_[index];
        if (entry.key == kEmpty) {
            return nullptr;
        }
        if (entry.key == k) {
            return &entry;
        }
        index = (index + step) & (capacity_ - 1);
    }
    return nullptr;
}

void PointerHashTable::insert(const void* key, void* value) {
    auto k = reinterpret_cast<uintptr_t>(key);
    uint32_t index = slotOf(k, capacity_);
    Entry* firstDeleted = nullptr;
    for (uint32_t step = 1; step <= capacity_; ++step) {
        Entry& entry = entries_[index];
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
        index = (index + step) & (capacity_ - 1);
    }
    if (firstDeleted != nullptr) {
        *firstDeleted = Entry{value, k};
        --deleted_;
        return;
    }
    if (used_ * kLoadDenominator >= capacity_ * kLoadNumerator) {
        // A table that cannot grow here is out of memory: the system allocator aborts.
        uint32_t live = used_ - deleted_;
        uint32_t capacity = capacity_ * 2;
        auto* table = static_cast<Entry*>(systemAlloc(sizeof(Entry) * capacity, kSystemAllocZero));
        for (uint32_t i = 0; i < capacity_; ++i) {
            if (entries_[i].key > kDeleted) {
                place(table, capacity, entries_[i].key, entries_[i].value);
            }
        }
        systemFree(entries_);
        entries_ = table;
        capacity_ = capacity;
        used_ = live;
        deleted_ = 0;
    }
    place(entries_, capacity_, k, value);
    ++used_;
}

void PointerHashTable::markDeleted(Entry* entry) {
    entry->value = nullptr;
    entry->key = kDeleted;
    ++deleted_;
}

void PointerHashTable::resize(bool mayFail) {
    GCHeap* heap = GCHeap::instance();
    if (mayFail && heap != nullptr && heap->status() == MemoryStatus::Abort) {
        return;
    }
    uint32_t live = used_ - deleted_;
    uint32_t capacity = capacity_;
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
    for (uint32_t i = 0; i < capacity_; ++i) {
        if (entries_[i].key > kDeleted) {
            place(table, capacity, entries_[i].key, entries_[i].value);
            ++placed;
        }
    }
    systemFreeIfNotNull(entries_);
    entries_ = table;
    capacity_ = capacity;
    used_ = placed;
    deleted_ = 0;
}

}  // namespace zvm

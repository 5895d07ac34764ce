#include "core/ByteRecordTable.h"

#include <cstring>

#include "vm/memory/SystemAlloc.h"

namespace {
uint32_t RecordSize(const void* record) {
    uint32_t size = 0;
    std::memcpy(&size, record, sizeof size);
    return size;
}
}  // namespace

ByteRecordTable::~ByteRecordTable() { ReleaseAll(); }

uint32_t ByteRecordTable::OneAtATime(const void* record) {
    const auto* bytes = static_cast<const signed char*>(record);
    const uint32_t size = RecordSize(record);
    uint32_t h = 0;
    for (uint32_t i = 0; i < size; ++i) {
        h += static_cast<uint32_t>(static_cast<int32_t>(bytes[i]));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

uint64_t ByteRecordTable::Hash(const void* key) const { return OneAtATime(key); }

bool ByteRecordTable::Equals(const void* a, const void* b) const {
    const uint32_t size = RecordSize(a);
    return size == RecordSize(b) && std::memcmp(a, b, size) == 0;
}

void ByteRecordTable::ReleaseEntry(const void* key, void*) { zvm::systemFree(const_cast<void*>(key)); }

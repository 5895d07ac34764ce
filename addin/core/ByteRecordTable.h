#pragma once

#include "core/HashTable.h"

// A table keyed by owned records whose first 32-bit word is their own size in bytes; the table
// frees the keys.
class ByteRecordTable : public HashTable {
public:
    static constexpr int32_t kInitialBuckets = 15;
    ByteRecordTable() : HashTable(kInitialBuckets) {}
    ~ByteRecordTable() override;

    // Bob Jenkins' one-at-a-time hash over the record's bytes, each taken as signed.
    static uint32_t OneAtATime(const void* record);

protected:
    uint64_t Hash(const void* key) const override;
    bool Equals(const void* a, const void* b) const override;
    void ReleaseEntry(const void* key, void* value) override;
};

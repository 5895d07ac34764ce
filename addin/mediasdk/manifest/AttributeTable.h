#pragma once

#include <cstdint>

#include "mediasdk/engine/IdHashTable.h"

namespace mediasdk {

// A counted table of key/value texts: the attributes of cue, ad and marker tags.
class AttributeTable {
public:
    // Count 1; null when the table cannot be allocated.
    static AttributeTable* create();
    void addRef();
    void release();

    uint32_t count() const { return m_table.count; }
    // False when no entry can be made.
    bool put(const kernel::UTF8String& key, const kernel::UTF8String& value);
    const kernel::UTF8String* get(const char* key) const;
    const kernel::UTF8String* keyAt(uint32_t index) const;
    const kernel::UTF8String* valueAt(uint32_t index) const;

private:
    AttributeTable() = default;
    ~AttributeTable();

    int32_t m_references = 1;
    IdHashTable m_table;
};

}  // namespace mediasdk

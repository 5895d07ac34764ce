#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// The sum over byte index i of (byte << (i mod 24)), in 32-bit arithmetic.
uint32_t shiftSumHash(const char* bytes, uint64_t length);

// Name-value pairs handed to engine components (the manifest server's parameters). A name put
// twice keeps both entries; a lookup answers the first entry of that name.
class StringTable final : public KSDKCounted<KSDKCountedObject> {
public:
    StringTable() = default;
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // False when the table is full (131072 entries).
    bool putString(const kernel::UTF8String& key, const kernel::UTF8String& value);

    uint32_t count() const { return m_entries.count(); }
    // The value's characters (null for an index without entry), with the key's characters and
    // the value's byte length.
    const char* entryAt(uint32_t index, const char** key, uint64_t* valueLength) const;
    // The value of the NUL-terminated name, or null; names that share a hash are told apart.
    const char* lookup(const char* name, uint64_t* valueLength) const;

private:
    struct Entry {
        uint32_t hash;
        kernel::UTF8String key;
        kernel::UTF8String value;
    };
    kernel::Array<Entry> m_entries{0};
};

}  // namespace mediasdk

#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

// The 32-bit id of a name: each byte added shifted by its index modulo 24. The empty name is 0.
uint32_t shiftSumHash(const uint8_t* bytes, uint64_t length);
uint32_t shiftSumHash(const kernel::UTF8String& text);

// A small open-addressed table of fixed-size entries whose first 32-bit word is the id (0 marks
// a free slot). It does not own what its entries point to.
struct IdHashTable {
    uint8_t* slots = nullptr;
    uint32_t slotCount = 0;
    uint32_t entrySize = 0;
    uint64_t mask = 0;
    uint32_t count = 0;

    // False when the slots cannot be allocated (the table is then empty and unusable).
    bool init(uint32_t log2Slots, int32_t entrySize);
    void destroy();
    // A free entry on the id's probe sequence, or null. The caller writes the id, fills the rest
    // and adds one to count.
    uint8_t* insert(uint32_t id);
    // The first entry with the id in probe order, or null.
    uint8_t* find(uint32_t id) const;
    // The n-th occupied entry in slot order, or null.
    uint8_t* entryAt(int32_t n) const;
    bool grow();

    // Key and value pairs: entries of kStringEntrySize bytes holding copies of both. A key
    // already stored (same text, not merely the same id) has its value replaced. Null when no
    // entry can be made.
    static constexpr int32_t kStringEntrySize = 48;
    uint8_t* putString(const kernel::UTF8String& key, const kernel::UTF8String& value);
    const kernel::UTF8String* getString(const kernel::UTF8String& key) const;
    static const kernel::UTF8String* entryKey(const uint8_t* entry);
    static const kernel::UTF8String* entryValue(const uint8_t* entry);
    // Frees the strings putString made; the table stays initialised and empty.
    void freeStrings();

private:
    static uint32_t idOf(const uint8_t* entry);
    uint8_t* firstFree(uint8_t* base, uint64_t m, uint32_t n, uint32_t id) const;
};

}  // namespace mediasdk

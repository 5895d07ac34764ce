#pragma once
// The engine's cache of compiled regular expressions: four entries chosen by identity of the
// (interned) pattern and flags strings, least recently used first out. It turns itself off when
// nearly every lookup brings a new pattern, and every collection empties and re-enables it.

#include <cstdint>

#include "vm/memory/RCObject.h"

class String;

struct RegExpCacheEntry {
    String* pattern = nullptr;
    String* flags = nullptr;
    // The compiled-expression holder: any counted object.
    zvm::RCObject* compiled = nullptr;
    uint64_t stamp = 0;
    uint32_t uses = 0;
    uint32_t options = 0;
    uint8_t global = 0;
    uint8_t namedGroups = 0;

    // Stores the three references with counts (the old ones are released); stamp and uses stay.
    void fill(String* pattern, String* flags, zvm::RCObject* compiled);
    void clear();
};

class RegExpCache {
public:
    static constexpr int kEntries = 4;
    static constexpr uint64_t kWarmUpLookups = 1000;
    static constexpr uint64_t kSingleUseRatio = 10;

    bool contains(const String* pattern, const String* flags) const;
    // A hit (found true) or the entry to fill after compiling (found false). While disabled,
    // entry 0 comes back untouched and nothing should be stored.
    RegExpCacheEntry& lookup(bool* found, String* pattern, String* flags);
    // Clears every entry and the statistics: the cache starts afresh and enabled.
    void reset();

    bool disabled() const { return m_disabled != 0; }
    uint64_t clock() const { return m_clock; }
    uint64_t singleUseEvictions() const { return m_singleUseEvictions; }
    uint64_t reuseCount() const { return m_reuseCount; }
    RegExpCacheEntry& entry(int index) { return m_entries[index]; }

private:
    RegExpCacheEntry m_entries[kEntries];
    uint64_t m_clock = 0;
    uint64_t m_singleUseEvictions = 0;
    uint64_t m_reuseCount = 0;
    uint8_t m_disabled = 0;
};

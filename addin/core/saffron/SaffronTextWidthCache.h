#pragma once

#include <cstddef>
#include <cstdint>

#include "core/HashTable.h"

// Widths of runs measured with advanced anti-aliasing, so that layout does not ask the glyph
// renderer for every glyph's fitted advance again. A key holds the run's codes themselves; the
// cache is bounded by the bytes of its keys and emptied wholesale when it holds too many. Not
// locked: it belongs to the player's thread.
class SaffronTextWidthCache final : private HashTable {
public:
    // Once the keys hold more than this, the next lookup starts from an empty cache.
    static constexpr size_t kMaxKeyBytes = 0x100000;
    // Longer runs are measured every time.
    static constexpr int kLongestCachedRun = 1023;

    SaffronTextWidthCache();
    ~SaffronTextWidthCache() override;

    // The width measured before for the run of count codes in these settings.
    bool Lookup(int32_t settingsId, int32_t letterSpacing, int32_t fontHeight, const uint16_t* codes, int count,
                double* width);
    // Keeps a measured width; false when the run is not cached (too long, empty or no memory).
    bool Insert(int32_t settingsId, int32_t letterSpacing, int32_t fontHeight, const uint16_t* codes, int count,
                double width);
    size_t keyBytes() const { return m_keyBytes; }
    int32_t count() const { return HashTable::count(); }

private:
    uint64_t Hash(const void* key) const override;
    bool Equals(const void* a, const void* b) const override;
    void ReleaseEntry(const void* key, void* value) override;

    size_t m_keyBytes = 0;
};

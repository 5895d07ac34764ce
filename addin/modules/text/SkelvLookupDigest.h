// Glyph digests of layout lookups: for each lookup, a set of the glyphs its subtables can start
// on, so the engine passes over positions no subtable covers. A font keeps the digests of the
// lookups it applied, built once from the table.
#pragma once

#include "modules/text/Skelv.h"

// A glyph set that may hold more than it should but never less: the low byte of each glyph, and
// its block of 16 and of 512 glyphs (each modulo 64). A position whose glyph misses any part
// cannot match, and the subtables are not tried there. The block parts keep rejecting in fonts of
// thousands of glyphs, where the low bytes of a large coverage fill their set.
struct SkelvGlyphDigest {
    static constexpr uint32_t kSmallBlockShift = 4;
    static constexpr uint32_t kLargeBlockShift = 9;
    uint64_t bits[4];
    uint64_t smallBlocks;
    uint64_t largeBlocks;
    bool Has(uint32_t glyph) const {
        return ((bits[(glyph >> 6) & 3] >> (glyph & 63)) & 1) &&
               ((smallBlocks >> ((glyph >> kSmallBlockShift) & 63)) & 1) &&
               ((largeBlocks >> ((glyph >> kLargeBlockShift) & 63)) & 1);
    }
    void Add(uint32_t glyph) {
        bits[(glyph >> 6) & 3] |= 1ull << (glyph & 63);
        smallBlocks |= 1ull << ((glyph >> kSmallBlockShift) & 63);
        largeBlocks |= 1ull << ((glyph >> kLargeBlockShift) & 63);
    }
    void AddRange(uint32_t start, uint32_t end);
    void All();
    void Union(const SkelvGlyphDigest& other);
    // False only when no glyph can be in both sets.
    bool Meets(const SkelvGlyphDigest& other) const {
        return ((bits[0] & other.bits[0]) | (bits[1] & other.bits[1]) | (bits[2] & other.bits[2]) |
                (bits[3] & other.bits[3])) &&
               (smallBlocks & other.smallBlocks) && (largeBlocks & other.largeBlocks);
    }
};

// The lookup's digest and one for each of its first subtables; a subtable past those is tried
// wherever the lookup's digest lets the glyph through.
struct SkelvLookupDigest {
    static constexpr uint32_t kMaxSubtables = 64;
    SkelvGlyphDigest whole;
    uint32_t subtableCount;
    SkelvGlyphDigest* subtables;  // subtableCount digests
    bool SubtableHas(uint32_t s, uint32_t glyph) const { return s >= subtableCount || subtables[s].Has(glyph); }
};

// Fills `digest` (whose subtables hold room for kMaxSubtables) for the lookup at `lookup` of type
// `type` with `count` subtables. Read errors leave the digest letting every glyph through and
// are not reported: the lookup raises its own when it is applied.
void SkelvLookupDigest_Build(SkelvTable* table, uint32_t tableTag, uint64_t lookup, uint32_t type, uint32_t count,
                             SkelvLookupDigest* digest);

struct SkelvLookupDigestCache;

// Null when it cannot be allocated (shaping then builds each digest where it is needed).
SkelvLookupDigestCache* SkelvLookupDigestCache_Create(SkelvHostOps* ops);
void SkelvLookupDigestCache_Destroy(SkelvLookupDigestCache* cache);
// The digest of the lookup at `lookup` of the table with that tag, built on first use; null once
// the cache has reached its size bound or cannot allocate.
const SkelvLookupDigest* SkelvLookupDigestCache_Get(SkelvLookupDigestCache* cache, SkelvTable* table, uint32_t tableTag,
                                                    uint32_t lookup, uint32_t type, uint32_t count);

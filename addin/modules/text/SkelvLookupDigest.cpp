#include "modules/text/SkelvLookupDigest.h"

#include <cstring>

namespace {

// Allocation failures of the cache are never reported: shaping goes on without it.
constexpr int32_t kCacheAlloc = 0x00101501;

constexpr uint32_t kGSUB = SkelvTag('G', 'S', 'U', 'B');

// A large coverage would cost more to read than its rejections save.
constexpr uint32_t kDigestGlyphLimit = 512, kDigestRangeLimit = 256;

// A hostile font may list tens of thousands of lookups with many subtables each: past this many
// bytes of digests a font builds the rest at each call instead of keeping them.
constexpr uint64_t kMaxCachedBytes = 4u << 20;
constexpr uint32_t kInitialSlots = 64;

uint64_t blocksOf(uint32_t start, uint32_t end, uint32_t shift) {
    uint32_t a = start >> shift, b = end >> shift;
    if (b - a >= 63) return ~0ull;
    uint64_t set = 0;
    for (uint32_t k = a; k <= b; ++k) set |= 1ull << (k & 63);
    return set;
}

void addCoverage(SkelvTable* t, SkelvError* e, uint64_t coverage, SkelvGlyphDigest* digest) {
    uint32_t format = t->ReadU16(t, e, coverage), count = t->ReadU16(t, e, coverage + 2);
    if (format == 1 && count <= kDigestGlyphLimit) {
        for (uint32_t k = 0; k < count; ++k) digest->Add(t->ReadU16(t, e, coverage + 4 + 2ull * k));
    } else if (format == 2 && count <= kDigestRangeLimit) {
        for (uint32_t k = 0; k < count; ++k) {
            uint64_t r = coverage + 4 + 6ull * k;
            uint32_t start = t->ReadU16(t, e, r), end = t->ReadU16(t, e, r + 2);
            if (end >= start) digest->AddRange(start, end);
        }
    } else {
        digest->All();  // unknown or large: no quick rejection
    }
}

struct Slot {
    uint64_t key;  // 0: empty
    SkelvLookupDigest* digest;
};

}  // namespace

void SkelvGlyphDigest::AddRange(uint32_t start, uint32_t end) {
    if (end - start >= 255) {
        bits[0] = bits[1] = bits[2] = bits[3] = ~0ull;
    } else {
        for (uint32_t g = start; g <= end; ++g) bits[(g >> 6) & 3] |= 1ull << (g & 63);
    }
    smallBlocks |= blocksOf(start, end, kSmallBlockShift);
    largeBlocks |= blocksOf(start, end, kLargeBlockShift);
}

void SkelvGlyphDigest::All() { bits[0] = bits[1] = bits[2] = bits[3] = smallBlocks = largeBlocks = ~0ull; }

void SkelvGlyphDigest::Union(const SkelvGlyphDigest& other) {
    for (int k = 0; k < 4; ++k) bits[k] |= other.bits[k];
    smallBlocks |= other.smallBlocks;
    largeBlocks |= other.largeBlocks;
}

void SkelvLookupDigest_Build(SkelvTable* t, uint32_t tableTag, uint64_t lookup, uint32_t type, uint32_t count,
                             SkelvLookupDigest* digest) {
    digest->whole = {};
    digest->subtableCount = count < SkelvLookupDigest::kMaxSubtables ? count : SkelvLookupDigest::kMaxSubtables;
    const bool gsub = tableTag == kGSUB;
    SkelvError quiet = 0;  // reading ahead must not leave errors the lookups themselves would not raise
    SkelvError* e = &quiet;
    for (uint32_t s = 0; s < count && !quiet; ++s) {
        SkelvGlyphDigest own{};
        uint64_t sub = lookup + t->ReadU16(t, e, lookup + 6 + 2ull * s);
        uint32_t kind = type, format = t->ReadU16(t, e, sub);
        if ((gsub && kind == 7) || (!gsub && kind == 9)) {
            kind = t->ReadU16(t, e, sub + 2);
            sub += t->ReadU32(t, e, sub + 4);
            format = t->ReadU16(t, e, sub);
        }
        const bool context = gsub ? (kind == 5 || kind == 6) : (kind == 7 || kind == 8);
        if (context && format == 3) {
            const bool chained = gsub ? kind == 6 : kind == 8;
            uint64_t first = chained ? sub + 6 + 2ull * t->ReadU16(t, e, sub + 2) : sub + 6;
            if (t->ReadU16(t, e, first - 2) == 0) {
                // Without inputs the subtable is in error wherever it is tried: leave that to it.
                if (s < digest->subtableCount) digest->subtables[s].All();
                continue;
            }
            addCoverage(t, e, sub + t->ReadU16(t, e, first), &own);
        } else {
            addCoverage(t, e, sub + t->ReadU16(t, e, sub + 2), &own);
        }
        if (s < digest->subtableCount) digest->subtables[s] = own;
        digest->whole.Union(own);
    }
    if (quiet) {
        digest->whole.All();
        digest->subtableCount = 0;
    }
}

// Open addressing by table and lookup offset, at most half full.
struct SkelvLookupDigestCache {
    SkelvHostOps* ops;
    Slot* slots;
    uint32_t capacity;
    uint32_t used;
    uint64_t bytes;
};

SkelvLookupDigestCache* SkelvLookupDigestCache_Create(SkelvHostOps* ops) {
    SkelvError quiet = 0;
    auto* cache =
        static_cast<SkelvLookupDigestCache*>(SkelvAlloc(ops, &quiet, sizeof(SkelvLookupDigestCache), kCacheAlloc));
    if (!cache) return nullptr;
    cache->ops = ops;
    cache->slots = static_cast<Slot*>(SkelvAlloc(ops, &quiet, sizeof(Slot) * kInitialSlots, kCacheAlloc));
    if (!cache->slots) {
        SkelvFree(ops, cache);
        return nullptr;
    }
    std::memset(cache->slots, 0, sizeof(Slot) * kInitialSlots);
    cache->capacity = kInitialSlots;
    cache->used = 0;
    cache->bytes = sizeof(SkelvLookupDigestCache) + sizeof(Slot) * kInitialSlots;
    return cache;
}

void SkelvLookupDigestCache_Destroy(SkelvLookupDigestCache* cache) {
    if (!cache) return;
    for (uint32_t k = 0; k < cache->capacity; ++k)
        if (cache->slots[k].key) SkelvFree(cache->ops, cache->slots[k].digest);
    SkelvFree(cache->ops, cache->slots);
    SkelvFree(cache->ops, cache);
}

namespace {

uint32_t slotOf(const SkelvLookupDigestCache* cache, uint64_t key) {
    uint32_t k = uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32) & (cache->capacity - 1);
    while (cache->slots[k].key && cache->slots[k].key != key) k = (k + 1) & (cache->capacity - 1);
    return k;
}

bool grow(SkelvLookupDigestCache* cache) {
    const uint32_t capacity = cache->capacity * 2;
    const uint64_t size = sizeof(Slot) * uint64_t(capacity);
    if (cache->bytes + size > kMaxCachedBytes) return false;
    SkelvError quiet = 0;
    auto* slots = static_cast<Slot*>(SkelvAlloc(cache->ops, &quiet, size, kCacheAlloc));
    if (!slots) return false;
    std::memset(slots, 0, size);
    Slot* old = cache->slots;
    const uint32_t oldCapacity = cache->capacity;
    cache->slots = slots;
    cache->capacity = capacity;
    for (uint32_t k = 0; k < oldCapacity; ++k)
        if (old[k].key) cache->slots[slotOf(cache, old[k].key)] = old[k];
    SkelvFree(cache->ops, old);
    cache->bytes += size - sizeof(Slot) * uint64_t(oldCapacity);
    return true;
}

}  // namespace

const SkelvLookupDigest* SkelvLookupDigestCache_Get(SkelvLookupDigestCache* cache, SkelvTable* table, uint32_t tableTag,
                                                    uint32_t lookup, uint32_t type, uint32_t count) {
    if (!cache) return nullptr;
    const uint64_t key = (uint64_t(tableTag == kGSUB ? 1 : 2) << 32) | lookup;
    uint32_t k = slotOf(cache, key);
    if (cache->slots[k].key == key) return cache->slots[k].digest;
    if (2 * (cache->used + 1) > cache->capacity) {
        if (!grow(cache)) return nullptr;
        k = slotOf(cache, key);
    }
    const uint32_t kept = count < SkelvLookupDigest::kMaxSubtables ? count : SkelvLookupDigest::kMaxSubtables;
    const uint64_t size = sizeof(SkelvLookupDigest) + sizeof(SkelvGlyphDigest) * uint64_t(kept);
    if (cache->bytes + size > kMaxCachedBytes) return nullptr;
    SkelvError quiet = 0;
    auto* digest = static_cast<SkelvLookupDigest*>(SkelvAlloc(cache->ops, &quiet, size, kCacheAlloc));
    if (!digest) return nullptr;
    digest->subtables = reinterpret_cast<SkelvGlyphDigest*>(digest + 1);
    SkelvLookupDigest_Build(table, tableTag, lookup, type, count, digest);
    cache->slots[k] = {key, digest};
    ++cache->used;
    cache->bytes += size;
    return digest;
}

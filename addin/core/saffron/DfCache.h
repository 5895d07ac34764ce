#pragma once

#include <cstddef>
#include <cstdint>

// A bounded least-recently-used cache of distance-field records (kind 0) or glyph images
// (kind 1), keyed by a fixed number of 32-bit words. Callers serialise access.
enum DfCacheKind : uint32_t { kDfCacheFields = 0, kDfCacheImages = 1 };

struct DfCacheConfig {
    uint32_t byteLimit;
    uint32_t entryLimit;
    uint32_t kind;
    uint8_t log2Buckets;
    uint32_t keyWords;
};

struct DfCache;

struct DfCacheStats {
    uint32_t hits, misses, entries;
    size_t bytes;
};

// None when the kind is 2 or more or a limit or the key length is 0.
DfCache* DfCacheCreate(const DfCacheConfig& config);
// Releases every item: images by reference, records by freeing.
void DfCacheDestroy(DfCache* cache);
uint32_t DfCacheHash(const uint32_t* key, uint32_t words);
// The item under the key or null; bucket receives the chain position for an insertion.
void* DfCacheLookup(DfCache* cache, const uint32_t* key, bool touch, uint32_t* bucket, int32_t stamp);
// False when refused: the item then stays with the caller.
bool DfCacheInsert(DfCache* cache, uint32_t bucket, const uint32_t* key, void* item, int32_t stamp);
// Evicts the least recent entry; false when refused (an image still in use) or empty.
bool DfCacheEvict(DfCache* cache);
// Evicts from the least recent end while the stamp is at or below oldest.
void DfCacheTrim(DfCache* cache, int32_t oldest);
DfCacheStats DfCacheGetStats(const DfCache* cache);

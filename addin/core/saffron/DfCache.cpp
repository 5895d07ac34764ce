#include "core/saffron/DfCache.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/saffron/DfRasterizer.h"

namespace {

constexpr uint32_t kGoldenRatio = 0x9E3779B9u;
constexpr uint32_t kInitialValue = 0x12311998u;
constexpr size_t kEntryOverhead = 48;

struct Entry {
    Entry* next;
    Entry* prev;
    Entry* usePrev;
    Entry* useNext;
    void* item;
    int32_t stamp;
    uint32_t bucket;
    uint32_t key[1];
};

void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b;
    a -= c;
    a ^= (c >> 13);
    b -= c;
    b -= a;
    b ^= (a << 8);
    c -= a;
    c -= b;
    c ^= (b >> 13);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 16);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 3);
    b -= c;
    b -= a;
    b ^= (a << 10);
    c -= a;
    c -= b;
    c ^= (b >> 15);
}

}  // namespace

struct DfCache {
    DfCacheConfig config;
    Entry** buckets;
    Entry* oldest;
    Entry* newest;
    DfCacheStats stats;

    size_t ItemSize(void* item) const {
        return config.kind == kDfCacheImages ? DfImageSize(static_cast<DfImage*>(item))
                                             : DfFieldSize(static_cast<DfField*>(item));
    }
    size_t EntrySize(const Entry* e) const { return kEntryOverhead + 4u * config.keyWords + ItemSize(e->item); }
    void Release(void* item) const {
        if (config.kind == kDfCacheImages)
            DfImageFree(static_cast<DfImage*>(item));
        else
            DfFreeField(static_cast<DfField*>(item));
    }
    void UnlinkUse(Entry* e) {
        (e->usePrev != nullptr ? e->usePrev->useNext : oldest) = e->useNext;
        (e->useNext != nullptr ? e->useNext->usePrev : newest) = e->usePrev;
        e->usePrev = e->useNext = nullptr;
    }
    void LinkNewest(Entry* e) {
        e->usePrev = newest;
        e->useNext = nullptr;
        (newest != nullptr ? newest->useNext : oldest) = e;
        newest = e;
    }
};

uint32_t DfCacheHash(const uint32_t* key, uint32_t words) {
    uint32_t a = kGoldenRatio, b = kGoldenRatio, c = kInitialValue;
    uint32_t i = 0;
    for (; i + 3 <= words; i += 3) {
        a += key[i];
        b += key[i + 1];
        c += key[i + 2];
        Mix(a, b, c);
    }
    c += words * 4;
    if (i < words) a += key[i++];
    if (i < words) b += key[i++];
    Mix(a, b, c);
    return c;
}

DfCache* DfCacheCreate(const DfCacheConfig& config) {
    if (config.kind >= 2 || config.byteLimit == 0 || config.entryLimit == 0 || config.keyWords == 0 ||
        config.log2Buckets > 24)
        return nullptr;
    auto* cache = new (std::nothrow) DfCache{config, nullptr, nullptr, nullptr, {}};
    if (cache == nullptr) return nullptr;
    cache->buckets = static_cast<Entry**>(std::calloc(size_t{1} << config.log2Buckets, sizeof(Entry*)));
    if (cache->buckets == nullptr) {
        delete cache;
        return nullptr;
    }
    return cache;
}

void DfCacheDestroy(DfCache* cache) {
    if (cache == nullptr) return;
    for (Entry* e = cache->oldest; e != nullptr;) {
        Entry* next = e->useNext;
        cache->Release(e->item);
        std::free(e);
        e = next;
    }
    std::free(cache->buckets);
    delete cache;
}

void* DfCacheLookup(DfCache* cache, const uint32_t* key, bool touch, uint32_t* bucket, int32_t stamp) {
    if (cache == nullptr) return nullptr;
    uint32_t b = DfCacheHash(key, cache->config.keyWords) & ((1u << cache->config.log2Buckets) - 1);
    if (bucket != nullptr) *bucket = b;
    for (Entry* e = cache->buckets[b]; e != nullptr; e = e->next) {
        if (std::memcmp(e->key, key, 4u * cache->config.keyWords) != 0) continue;
        if (touch) {
            cache->UnlinkUse(e);
            cache->LinkNewest(e);
            e->stamp = stamp;
            ++cache->stats.hits;
        }
        return e->item;
    }
    if (touch) ++cache->stats.misses;
    return nullptr;
}

bool DfCacheInsert(DfCache* cache, uint32_t bucket, const uint32_t* key, void* item, int32_t stamp) {
    if (cache == nullptr || item == nullptr) return false;
    if (cache->ItemSize(item) > cache->config.byteLimit) return false;
    bucket &= (1u << cache->config.log2Buckets) - 1;
    size_t bytes = sizeof(Entry) + 4u * cache->config.keyWords;
    auto* e = static_cast<Entry*>(std::calloc(1, bytes));
    if (e == nullptr) return false;
    e->item = item;
    e->stamp = stamp;
    e->bucket = bucket;
    std::memcpy(e->key, key, 4u * cache->config.keyWords);
    e->next = cache->buckets[bucket];
    if (e->next != nullptr) e->next->prev = e;
    cache->buckets[bucket] = e;
    cache->LinkNewest(e);
    bool full = cache->stats.entries >= cache->config.entryLimit;
    ++cache->stats.entries;
    cache->stats.bytes += cache->EntrySize(e);
    if (full) DfCacheEvict(cache);
    while (cache->stats.bytes > cache->config.byteLimit)
        if (!DfCacheEvict(cache)) break;
    return true;
}

bool DfCacheEvict(DfCache* cache) {
    if (cache == nullptr || cache->oldest == nullptr) return false;
    Entry* e = cache->oldest;
    if (cache->config.kind == kDfCacheImages && static_cast<DfImage*>(e->item)->refCount > 1) return false;
    cache->UnlinkUse(e);
    (e->prev != nullptr ? e->prev->next : cache->buckets[e->bucket]) = e->next;
    if (e->next != nullptr) e->next->prev = e->prev;
    cache->stats.bytes -= cache->EntrySize(e);
    --cache->stats.entries;
    cache->Release(e->item);
    std::free(e);
    return true;
}

void DfCacheTrim(DfCache* cache, int32_t oldest) {
    while (cache != nullptr && cache->oldest != nullptr && cache->oldest->stamp <= oldest)
        if (!DfCacheEvict(cache)) break;
}

DfCacheStats DfCacheGetStats(const DfCache* cache) { return cache != nullptr ? cache->stats : DfCacheStats{}; }

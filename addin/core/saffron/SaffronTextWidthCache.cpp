#include "core/saffron/SaffronTextWidthCache.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kInitialBuckets = 64;
constexpr size_t kHeaderWords = 4;
constexpr size_t kHeaderBytes = kHeaderWords * sizeof(uint32_t);

// A key: its length in bytes, the settings, then the codes; the width is kept behind the codes.
uint32_t* MakeKey(int32_t settingsId, int32_t letterSpacing, int32_t fontHeight, const uint16_t* codes, int count) {
    const size_t bytes = kHeaderBytes + 2 * static_cast<size_t>(count);
    auto* key = new (std::nothrow) uint32_t[(bytes + sizeof(double) + sizeof(uint32_t) - 1) / sizeof(uint32_t)];
    if (key == nullptr) return nullptr;
    key[0] = static_cast<uint32_t>(bytes);
    key[1] = static_cast<uint32_t>(settingsId);
    key[2] = static_cast<uint32_t>(letterSpacing);
    key[3] = static_cast<uint32_t>(fontHeight);
    std::memcpy(key + kHeaderWords, codes, 2 * static_cast<size_t>(count));
    return key;
}

size_t KeyBytes(const void* key) { return static_cast<const uint32_t*>(key)[0]; }

}  // namespace

SaffronTextWidthCache::SaffronTextWidthCache() : HashTable(kInitialBuckets) {}

SaffronTextWidthCache::~SaffronTextWidthCache() { ReleaseAll(); }

bool SaffronTextWidthCache::Lookup(int32_t settingsId, int32_t letterSpacing, int32_t fontHeight, const uint16_t* codes,
                                   int count, double* width) {
    if (m_keyBytes > kMaxKeyBytes) RemoveAll();
    if (codes == nullptr || count <= 0 || count > kLongestCachedRun) return false;
    uint32_t* key = MakeKey(settingsId, letterSpacing, fontHeight, codes, count);
    if (key == nullptr) return false;
    void* found = nullptr;
    const bool hit = HashTable::Lookup(key, &found);
    delete[] key;
    if (hit) std::memcpy(width, found, sizeof(double));
    return hit;
}

bool SaffronTextWidthCache::Insert(int32_t settingsId, int32_t letterSpacing, int32_t fontHeight, const uint16_t* codes,
                                   int count, double width) {
    if (codes == nullptr || count <= 0 || count > kLongestCachedRun) return false;
    uint32_t* key = MakeKey(settingsId, letterSpacing, fontHeight, codes, count);
    if (key == nullptr) return false;
    auto* value = reinterpret_cast<uint8_t*>(key) + KeyBytes(key);
    std::memcpy(value, &width, sizeof(double));
    // A run measured again replaces its entry (the old key is released).
    if (!HashTable::Insert(key, value)) {
        delete[] key;
        return false;
    }
    m_keyBytes += KeyBytes(key);
    return true;
}

uint64_t SaffronTextWidthCache::Hash(const void* key) const {
    // FNV-1a over the whole key.
    const auto* bytes = static_cast<const uint8_t*>(key);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < KeyBytes(key); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

bool SaffronTextWidthCache::Equals(const void* a, const void* b) const {
    return KeyBytes(a) == KeyBytes(b) && std::memcmp(a, b, KeyBytes(a)) == 0;
}

void SaffronTextWidthCache::ReleaseEntry(const void* key, void* /*value*/) {
    m_keyBytes -= KeyBytes(key);
    delete[] static_cast<const uint32_t*>(key);
}

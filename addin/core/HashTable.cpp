#include "core/HashTable.h"

#include <cstring>

#include "core/CaseTables.h"
#include "core/StringRoutines.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

namespace {
constexpr int32_t kMaxBuckets = (int32_t{1} << 29) - 1;
constexpr int kHashRotation = 4;
constexpr int kHashBits = 32;
}  // namespace

HashTable::HashTable(int32_t initialBuckets) {
    if (initialBuckets == 0) return;
    if (initialBuckets < 0 || initialBuckets > kMaxBuckets) zvm::GCHeap::signalObjectTooLarge();
    // Not virtual yet during construction: the base allocator.
    m_buckets = HashTable::AllocBuckets(initialBuckets);
    std::memset(m_buckets, 0, sizeof(Entry*) * static_cast<size_t>(initialBuckets));
    m_bucketCount = initialBuckets;
}

HashTable::~HashTable() { Destroy(); }

void HashTable::Destroy() {
    ReleaseAll();
    if (m_buckets != nullptr) FreeBuckets(m_buckets);
    m_buckets = nullptr;
    m_bucketCount = 0;
}

HashTable::Entry* HashTable::AllocEntry() {
    return static_cast<Entry*>(zvm::systemAlloc(sizeof(Entry), zvm::kSystemAllocZero));
}

void HashTable::FreeEntry(Entry* entry) { zvm::systemFree(entry); }

HashTable::Entry** HashTable::AllocBuckets(int32_t n) {
    if (n < 0 || n > kMaxBuckets) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<Entry**>(zvm::systemAlloc(sizeof(Entry*) * static_cast<size_t>(n), 0));
}

void HashTable::FreeBuckets(Entry** buckets) { zvm::systemFree(buckets); }

uint64_t HashTable::Hash(const void* key) const { return reinterpret_cast<uintptr_t>(key); }

bool HashTable::Equals(const void* a, const void* b) const { return a == b; }

void HashTable::ReleaseEntry(const void*, void*) {}

HashTable::Entry** HashTable::Chain(const void* key) const {
    return &m_buckets[Hash(key) % static_cast<uint64_t>(m_bucketCount)];
}

bool HashTable::Insert(const void* key, void* value) {
    if (m_iterating != 0) ZORVEL_ASSERT_FAILED();
    if (m_buckets == nullptr) return false;
    Entry** chain = Chain(key);
    for (Entry* e = *chain; e != nullptr; e = e->next) {
        if (Equals(e->key, key)) {
            ReleaseEntry(e->key, e->value);
            e->key = key;
            e->value = value;
            return true;
        }
    }
    Entry* entry = AllocEntry();
    if (entry == nullptr) return false;
    entry->key = key;
    entry->value = value;
    entry->next = *chain;
    *chain = entry;
    ++m_count;
    if (m_count >= m_bucketCount / 2) Grow();
    return true;
}

void HashTable::Grow() {
    if (m_bucketCount > kMaxBuckets / 2) return;
    const int32_t newCount = m_bucketCount * 2;
    Entry** fresh = AllocBuckets(newCount);
    if (fresh == nullptr) return;
    std::memset(fresh, 0, sizeof(Entry*) * static_cast<size_t>(newCount));
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        Entry* e = m_buckets[i];
        while (e != nullptr) {
            Entry* next = e->next;
            Entry** chain = &fresh[Hash(e->key) % static_cast<uint64_t>(newCount)];
            e->next = *chain;
            *chain = e;
            e = next;
        }
    }
    FreeBuckets(m_buckets);
    m_buckets = fresh;
    m_bucketCount = newCount;
}

bool HashTable::Lookup(const void* key, void** value) const {
    if (m_buckets == nullptr) return false;
    for (Entry* e = *Chain(key); e != nullptr; e = e->next) {
        if (Equals(e->key, key)) {
            if (value != nullptr) *value = e->value;
            return true;
        }
    }
    return false;
}

bool HashTable::Remove(const void* key) {
    if (m_iterating != 0) ZORVEL_ASSERT_FAILED();
    if (m_buckets == nullptr) return false;
    for (Entry** link = Chain(key); *link != nullptr; link = &(*link)->next) {
        Entry* e = *link;
        if (!Equals(e->key, key)) continue;
        *link = e->next;
        ReleaseEntry(e->key, e->value);
        FreeEntry(e);
        if (m_count == 0)
            ZORVEL_ASSERT_FAILED();
        else
            --m_count;
        return true;
    }
    return false;
}

void HashTable::RemoveAll() { ReleaseAll(); }

void HashTable::ReleaseAll() {
    if (m_iterating != 0) ZORVEL_ASSERT_FAILED();
    for (int32_t i = 0; i < m_bucketCount && m_buckets != nullptr; ++i) {
        while (Entry* e = m_buckets[i]) {
            m_buckets[i] = e->next;
            ReleaseEntry(e->key, e->value);
            FreeEntry(e);
        }
    }
    m_count = 0;
}

void HashTable::ForEach(ValueFunction function, void* user) {
    const uint8_t outer = m_iterating;
    m_iterating = 1;
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        for (Entry* e = m_buckets[i]; e != nullptr; e = e->next) function(e->value, user);
    }
    m_iterating = outer;
}

void HashTable::ForEachWhile(EntryFunction function, void* user) {
    const uint8_t outer = m_iterating;
    m_iterating = 1;
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        for (Entry* e = m_buckets[i]; e != nullptr; e = e->next) {
            if (!function(e->key, e->value, user)) {
                m_iterating = outer;
                return;
            }
        }
    }
    m_iterating = outer;
}

uint32_t HashStringNoCase(const char* key) {
    uint32_t h = 0;
    for (const char* p = key; *p != 0; ++p) {
        h = (h << kHashRotation | h >> (kHashBits - kHashRotation)) ^ ToUpperASCII(static_cast<unsigned char>(*p));
    }
    return h;
}

StringHashTable::StringHashTable(int32_t initialBuckets, uint8_t keyFlags)
    : HashTable(initialBuckets), m_keyFlags(keyFlags) {}

// Releases with this class's operations while they are still in force.
StringHashTable::~StringHashTable() { ReleaseAll(); }

uint64_t StringHashTable::Hash(const void* key) const { return HashStringNoCase(static_cast<const char*>(key)); }

bool StringHashTable::Equals(const void* a, const void* b) const {
    return StrEqual(static_cast<const char*>(a), static_cast<const char*>(b), (m_keyFlags & kCaseSensitive) != 0);
}

void StringHashTable::ReleaseEntry(const void* key, void*) {
    if ((m_keyFlags & kOwnsKeys) != 0) zvm::systemFree(const_cast<void*>(key));
}

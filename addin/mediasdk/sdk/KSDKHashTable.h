#pragma once

#include <cmath>
#include <memory>

#include "mediasdk/kernel/HashTable.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKValueList.h"

namespace mediasdk {

// Time keys (milliseconds): the whole part shifted right by 4, so times within one 16 ms window
// share a bucket. Times that have no whole 64-bit value (negative beyond range, NaN, infinite)
// go to bucket 0 rather than through an undefined conversion.
struct TimeKeyTraits {
    static uint32_t hash(double t) {
        if (!(std::fabs(t) < 9.2e18)) return 0;
        return uint32_t(uint64_t(int64_t(t)) >> 4);
    }
    static bool equal(double a, double b) { return a == b; }
};

// Counted-object keys all share bucket 0: the tables that use them hold few entries.
template <typename P>
struct CountedKeyTraits {
    static uint32_t hash(P*) { return 0; }
    static bool equal(P* a, P* b) { return a == b; }
};

template <typename T>
concept CountedPointer = std::is_pointer_v<T> && requires(T p) {
    p->release();
};

// The SDK's chained table over the kernel's: counted keys and values hold one reference each,
// string keys and values are copies. put replaces a present key's value (the same counted
// object again changes no count); the 25th entry of 8 buckets doubles them.
template <typename K, typename V, typename Traits = kernel::HashTraits<K>>
class SdkHashTable {
public:
    using Node = typename kernel::HashTable<K, V, Traits>::Node;

    explicit SdkHashTable(uint32_t buckets = 8) : m_table(buckets) {}
    ~SdkHashTable() {
        m_table.forEach([](const K& key, V& value) { releaseEntry(key, value); });
    }
    SdkHashTable(const SdkHashTable&) = delete;
    SdkHashTable& operator=(const SdkHashTable&) = delete;

    uint32_t count() const { return m_table.count(); }
    uint32_t bucketCount() const { return m_table.bucketCount(); }

    bool put(const K& key, V value) {
        if (V* present = m_table.find(key)) {
            if constexpr (CountedPointer<V>) {
                assignCounted(present, value);
            } else {
                *present = std::move(value);
            }
            return true;
        }
        if constexpr (CountedPointer<K>)
            if (key) key->addRef();
        if constexpr (CountedPointer<V>)
            if (value) value->addRef();
        return m_table.put(key, std::move(value));
    }

    V* find(const K& key) { return m_table.find(key); }
    const V* find(const K& key) const { return const_cast<kernel::HashTable<K, V, Traits>&>(m_table).find(key); }

    bool remove(const K& key) {
        V* present = m_table.find(key);
        if (present == nullptr) return false;
        V value = *present;
        K stored = key;
        m_table.remove(key);
        releaseEntry(stored, value);
        return true;
    }

    // Empties every bucket; the bucket count stays.
    void clear() {
        const uint32_t buckets = m_table.bucketCount();
        m_table.forEach([](const K& key, V& value) { releaseEntry(key, value); });
        std::destroy_at(&m_table);
        std::construct_at(&m_table, buckets);
    }

    // Buckets in index order, each chain from its head (the newest node first).
    template <typename F>
    void forEach(F&& visit) {
        m_table.forEach(visit);
    }
    template <typename F>
    void forEach(F&& visit) const {
        const_cast<kernel::HashTable<K, V, Traits>&>(m_table).forEach(visit);
    }

    // Fills this (empty) table with every entry of source, in source's walk order.
    void copyFrom(const SdkHashTable& source) {
        source.forEach([&](const K& key, const V& value) { put(key, value); });
    }

private:
    static void releaseEntry(const K& key, const V& value) {
        if constexpr (CountedPointer<K>)
            if (key) key->release();
        if constexpr (CountedPointer<V>)
            if (value) value->release();
        (void)key;
        (void)value;
    }

    kernel::HashTable<K, V, Traits> m_table;
};

// A counted string-keyed table (interface 7) with its key list.
template <typename V>
class KSDKHashTable final : public KSDKCounted<KSDKCollection> {
public:
    explicit KSDKHashTable(uint32_t buckets = 8) : m_table(buckets) {}
    ~KSDKHashTable() override {
        if (m_keyList) m_keyList->release();
    }

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdHashTable, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdHashTable; }

    SdkHashTable<kernel::UTF8String, V>& table() { return m_table; }
    const SdkHashTable<kernel::UTF8String, V>& table() const { return m_table; }
    uint32_t count() const { return m_table.count(); }

    bool put(const kernel::UTF8String& key, V value) { return m_table.put(key, std::move(value)); }
    bool put(const char* key, V value) { return put(kernel::UTF8String::fromCString(key), std::move(value)); }
    const V* find(const kernel::UTF8String& key) const { return m_table.find(key); }
    const V* find(const char* key) const { return find(kernel::UTF8String::fromCString(key)); }

    // A new list of every key (walk order) with one reference for the caller; the table keeps
    // the newest list for itself. 0.
    int32_t keyList(KSDKStringList** out) {
        auto* list = new KSDKStringList;
        list->addRef();
        if (m_keyList) m_keyList->release();
        m_keyList = list;
        m_table.forEach([&](const kernel::UTF8String& key, const V&) { (void)list->append(key); });
        list->addRef();
        *out = list;
        return kSDKSuccess;
    }

private:
    SdkHashTable<kernel::UTF8String, V> m_table;
    KSDKStringList* m_keyList = nullptr;
};

// Every distinct string of a and of b once, in the table's bucket order (not input order);
// either may be null. One reference for the caller. 0.
int32_t unionOfStrings(const kernel::Array<kernel::UTF8String>* a, const kernel::Array<kernel::UTF8String>* b,
                       KSDKStringList** out);

}  // namespace mediasdk

#pragma once
// The chained hash table of the objects shared between isolates, outside every collected heap.
// Node and bucket memory come from the system allocator and may fail: a node that cannot be made
// leaves the table as it was, buckets that cannot be made leave it at its size. A bucket array
// that would reach 4 GiB is the heap's too-large-object abort. Not locked: its owner guards it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

template <class K, class V>
class FixedHeapHashTable {
public:
    struct Node {
        Node* next;
        K key;
        V value;
    };

    explicit FixedHeapHashTable(uint32_t bucketCount) : m_initialBuckets(bucketCount == 0 ? 1 : bucketCount) {}
    FixedHeapHashTable(const FixedHeapHashTable&) = delete;
    FixedHeapHashTable& operator=(const FixedHeapHashTable&) = delete;
    // A subclass whose destroyItem does work calls clear() in its own destructor, while its
    // override is still there.
    virtual ~FixedHeapHashTable() {
        clear();
        freeBuckets(m_buckets);
    }

    uint32_t count() const { return m_count; }
    uint32_t bucketCount() const { return m_bucketCount; }

    // Replaces the value of an equal key (the old pair is destroyed) or adds the pair. False when
    // the node could not be made.
    bool put(K key, V value) {
        if (m_buckets == nullptr && !grow(m_initialBuckets)) return false;
        Node** slot = &m_buckets[index(key, m_bucketCount)];
        for (Node* n = *slot; n != nullptr; n = n->next) {
            if (equals(n->key, key)) {
                destroyItem(n->key, n->value);
                n->key = std::move(key);
                n->value = std::move(value);
                return true;
            }
        }
        Node* node = allocNode();
        if (node == nullptr) return false;
        new (node) Node{*slot, std::move(key), std::move(value)};
        *slot = node;
        ++m_count;
        if (m_count >= m_bucketCount / 2) grow(m_bucketCount * 2);
        return true;
    }

    // The value of the first node with an equal key, or null.
    V* get(const K& key) {
        if (m_buckets == nullptr) return nullptr;
        for (Node* n = m_buckets[index(key, m_bucketCount)]; n != nullptr; n = n->next) {
            if (equals(n->key, key)) return &n->value;
        }
        return nullptr;
    }
    bool contains(const K& key) { return get(key) != nullptr; }

    bool remove(const K& key) {
        if (m_buckets == nullptr) return false;
        for (Node** link = &m_buckets[index(key, m_bucketCount)]; *link != nullptr; link = &(*link)->next) {
            Node* n = *link;
            if (equals(n->key, key)) {
                *link = n->next;
                --m_count;
                releaseNode(n);
                return true;
            }
        }
        return false;
    }

    void clear() {
        for (uint32_t b = 0; b < m_bucketCount; ++b) {
            while (Node* n = m_buckets[b]) {
                m_buckets[b] = n->next;
                --m_count;
                releaseNode(n);
            }
        }
        m_count = 0;
    }

    // Each pair, bucket by bucket. The visitor sees a copy of the value, so a counted value stays
    // alive while it is visited; it must not change the table.
    template <class Visitor>
    void forEach(Visitor&& visit) {
        for (uint32_t b = 0; b < m_bucketCount; ++b) {
            for (Node* n = m_buckets[b]; n != nullptr; n = n->next) {
                V value = n->value;
                visit(n->key, value);
            }
        }
    }

protected:
    virtual Node* allocNode() { return static_cast<Node*>(zvm::systemAllocMayFail(sizeof(Node), true)); }
    virtual void freeNode(Node* node) {
        node->~Node();
        zvm::systemFree(node);
    }
    virtual Node** allocBuckets(uint64_t n) {
        if (n >= (uint64_t{1} << 29) || n > 0xFFFFFFFEu) zvm::GCHeap::signalObjectTooLarge();
        return static_cast<Node**>(zvm::systemAllocMayFail(static_cast<size_t>(n) * sizeof(Node*), true));
    }
    virtual void freeBuckets(Node** array) { zvm::systemFreeIfNotNull(array); }
    // Integer and pointer keys hash to their value shifted right by 3; a table of other keys
    // overrides both.
    virtual uint32_t hash(const K& key) const {
        if constexpr (std::is_integral_v<K> || std::is_pointer_v<K>) {
            return static_cast<uint32_t>((uintptr_t)(key) >> 3);
        } else {
            std::abort();
        }
    }
    virtual bool equals(const K& a, const K& b) const {
        if constexpr (std::is_integral_v<K> || std::is_pointer_v<K>) {
            return a == b;
        } else {
            std::abort();
        }
    }
    virtual void destroyItem(K&, V&) {}

private:
    uint32_t index(const K& key, uint32_t buckets) const { return hash(key) % buckets; }

    void releaseNode(Node* n) {
        destroyItem(n->key, n->value);
        freeNode(n);
    }

    bool grow(uint64_t newCount) {
        Node** fresh = allocBuckets(newCount);
        if (fresh == nullptr) return false;
        std::memset(static_cast<void*>(fresh), 0, static_cast<size_t>(newCount) * sizeof(Node*));
        const auto buckets = static_cast<uint32_t>(newCount);
        for (uint32_t b = 0; b < m_bucketCount; ++b) {
            while (Node* n = m_buckets[b]) {
                m_buckets[b] = n->next;
                Node** slot = &fresh[index(n->key, buckets)];
                n->next = *slot;
                *slot = n;
            }
        }
        freeBuckets(m_buckets);
        m_buckets = fresh;
        m_bucketCount = buckets;
        return true;
    }

    Node** m_buckets = nullptr;
    uint32_t m_count = 0;
    uint32_t m_bucketCount = 0;
    uint32_t m_initialBuckets;
};

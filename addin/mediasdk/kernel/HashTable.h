#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"

// A chained hash table whose bucket vector is a kernel Array. It doubles its buckets when the
// entries pass three per bucket, up to the Array's limit; beyond that the chains grow.
namespace mediasdk::kernel {

template <typename K>
struct HashTraits;

template <>
struct HashTraits<UTF8String> {
    static uint32_t hash(const UTF8String& key) { return key.hash(); }
    static bool equal(const UTF8String& a, const UTF8String& b) { return UTF8String::compare(a, b) == 0; }
};

// Pointer keys: (pointer >> 4) truncated to 32 bits.
template <typename P>
struct HashTraits<P*> {
    static uint32_t hash(P* key) { return uint32_t(reinterpret_cast<uintptr_t>(key) >> 4); }
    static bool equal(P* a, P* b) { return a == b; }
};

template <typename K, typename V, typename Traits = HashTraits<K>>
class HashTable {
public:
    struct Node {
        K key;
        V value;
        Node* next;
    };

    explicit HashTable(uint32_t buckets = 8) : m_buckets(buckets) {
        for (uint32_t i = 0; i < buckets; ++i) (void)m_buckets.insertAt(i, nullptr);
    }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    virtual ~HashTable() {
        for (uint32_t i = 0; i < m_buckets.count(); ++i) {
            for (Node* node = m_buckets[i]; node;) {
                Node* next = node->next;
                freeNode(node);
                node = next;
            }
        }
    }

    uint32_t count() const { return m_count; }
    uint32_t bucketCount() const { return m_buckets.count(); }

    // Replaces the value of an equal key, else inserts at the head of its chain.
    bool put(const K& key, V value) {
        Node*& head = m_buckets[bucketOf(key)];
        for (Node* node = head; node; node = node->next) {
            if (Traits::equal(node->key, key)) {
                node->value = std::move(value);
                return true;
            }
        }
        Node* node = static_cast<Node*>(std::malloc(sizeof(Node)));
        new (node) Node{key, std::move(value), head};
        head = node;
        ++m_count;
        if (uint64_t(m_count) > 3 * uint64_t(m_buckets.count())) rehash();
        return true;
    }

    bool remove(const K& key) {
        for (Node** link = &m_buckets[bucketOf(key)]; *link; link = &(*link)->next) {
            if (Traits::equal((*link)->key, key)) {
                Node* node = *link;
                *link = node->next;
                freeNode(node);
                --m_count;
                return true;
            }
        }
        return false;
    }

    V* find(const K& key) {
        for (Node* node = m_buckets[bucketOf(key)]; node; node = node->next)
            if (Traits::equal(node->key, key)) return &node->value;
        return nullptr;
    }

    // Doubles the buckets; at the Array's limit the table keeps its bucket count.
    void rehash() {
        const uint32_t old = m_buckets.count();
        if (!m_buckets.insertAt(2 * old - 1, nullptr)) return;
        for (uint32_t i = old; i < 2 * old; ++i) m_buckets[i] = nullptr;
        const uint32_t fresh = 2 * old;
        for (uint32_t i = 0; i < old; ++i) {
            Node* node = m_buckets[i];
            Node** stayTail = &m_buckets[i];
            *stayTail = nullptr;
            while (node) {
                Node* next = node->next;
                const uint32_t to = Traits::hash(node->key) % fresh;
                if (to == i) {
                    node->next = nullptr;
                    *stayTail = node;
                    stayTail = &node->next;
                } else {
                    node->next = m_buckets[to];
                    m_buckets[to] = node;
                }
                node = next;
            }
        }
    }

    template <typename F>
    void forEach(F&& visit) {
        for (uint32_t i = 0; i < m_buckets.count(); ++i)
            for (Node* node = m_buckets[i]; node; node = node->next) visit(node->key, node->value);
    }

private:
    uint32_t bucketOf(const K& key) const { return Traits::hash(key) % m_buckets.count(); }
    static void freeNode(Node* node) {
        node->~Node();
        std::free(node);
    }

    uint32_t m_count = 0;
    Array<Node*> m_buckets;
};

}  // namespace mediasdk::kernel

#include "platformplayer/TextMeasurementCache.h"

#include "platform/PlayerTrace.h"

namespace {

uint32_t OneAtATime(uint32_t hash, int8_t byte) {
    hash += static_cast<uint32_t>(static_cast<int32_t>(byte));
    hash *= 1025;
    return hash ^ (hash >> 6);
}

uint32_t Finish(uint32_t hash) {
    hash *= 9;
    hash ^= hash >> 11;
    return hash * 32769;
}

}  // namespace

uint32_t TextMeasurementCache::Key(std::u16string_view text, uint64_t font, uint16_t size, uint8_t style) {
    uint32_t first = 0;
    for (char16_t unit : text) {
        first = OneAtATime(first, static_cast<int8_t>(unit & 0xFF));
        first = OneAtATime(first, static_cast<int8_t>(unit >> 8));
    }
    uint32_t second = 0;
    for (int i = 0; i < 8; ++i) second = OneAtATime(second, static_cast<int8_t>(font >> (8 * i)));
    second = OneAtATime(second, static_cast<int8_t>(size & 0xFF));
    second = OneAtATime(second, static_cast<int8_t>(size >> 8));
    second = OneAtATime(second, static_cast<int8_t>(style));
    return Finish(first) ^ Finish(second);
}

void TextMeasurementCache::Unlink(Node* node) {
    if (node->previous != nullptr) node->previous->next = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    if (m_oldest == node) m_oldest = node->next;
    if (m_newest == node) m_newest = node->previous;
    node->next = node->previous = nullptr;
}

void TextMeasurementCache::AppendNewest(Node* node) {
    node->previous = m_newest;
    node->next = nullptr;
    if (m_newest != nullptr) m_newest->next = node;
    m_newest = node;
    if (m_oldest == nullptr) m_oldest = node;
}

const TextMeasurementCache::Node* TextMeasurementCache::Lookup(uint64_t key) {
    auto it = m_table.find(key);
    if (it == m_table.end()) return nullptr;
    Node* node = it->second;
    if (node != m_newest) {
        Unlink(node);
        if (m_newest == nullptr) PlayerTrace("How could we have no newestMeasurement at this point?\n");
        AppendNewest(node);
    }
    return node;
}

void TextMeasurementCache::Insert(uint64_t key, float width, float height) {
    if (auto it = m_table.find(key); it != m_table.end()) {
        // The key's entry takes the new measurement (a key names one entry).
        Node* node = it->second;
        node->width = width;
        node->height = height;
        (void)Lookup(key);
        return;
    }
    Node* node = nullptr;
    if (m_count < m_capacity) {
        node = new Node;
        ++m_count;
    } else {
        node = m_oldest;
        if (node == nullptr) {
            PlayerTrace("How can we be starved for entries when oldestMeasurement is 0?\n");
            return;
        }
        m_table.erase(node->key);
        Unlink(node);
    }
    node->key = key;
    node->width = width;
    node->height = height;
    AppendNewest(node);
    m_table[key] = node;
}

void TextMeasurementCache::Clear() {
    m_table.clear();
    for (Node* node = m_newest; node != nullptr;) {
        Node* older = node->previous;
        delete node;
        node = older;
    }
    m_newest = m_oldest = nullptr;
    m_count = 0;
}

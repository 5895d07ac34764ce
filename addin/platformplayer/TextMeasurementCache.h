#pragma once
// The measurements of device-font texts, by key, kept for the most recently used entries: at
// capacity, an insert reuses the least recently used entry and a lookup makes an entry the newest.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

class TextMeasurementCache {
public:
    struct Node {
        Node* next = nullptr;      // towards newer
        Node* previous = nullptr;  // towards older
        uint64_t key = 0;
        float width = 0;
        float height = 0;
    };
    static constexpr int32_t kDefaultCapacity = 131071;

    explicit TextMeasurementCache(int32_t capacity = kDefaultCapacity) : m_capacity(capacity) {}
    ~TextMeasurementCache() { Clear(); }
    TextMeasurementCache(const TextMeasurementCache&) = delete;
    TextMeasurementCache& operator=(const TextMeasurementCache&) = delete;

    // The entry of the key, made the newest; null when there is none.
    const Node* Lookup(uint64_t key);
    void Insert(uint64_t key, float width, float height);
    void Clear();
    int32_t Count() const { return m_count; }

    // The key of a text in a font: the XOR of two one-at-a-time hashes (bytes as signed values),
    // one over the text's UTF-16 units (low byte, then high), one over the font reference (8 bytes,
    // lowest first), the size (2 bytes) and the style (1 byte).
    static uint32_t Key(std::u16string_view text, uint64_t font, uint16_t size, uint8_t style);

private:
    void Unlink(Node* node);
    void AppendNewest(Node* node);

    int32_t m_capacity;
    int32_t m_count = 0;
    Node* m_newest = nullptr;
    Node* m_oldest = nullptr;
    std::unordered_map<uint64_t, Node*> m_table;
};

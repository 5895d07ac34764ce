#pragma once

#include <cstdint>

namespace mediasdk {

// A growable byte buffer that keeps its storage when emptied. `consumed` is a scan mark for the
// owner's use; `time` is the media time of the first byte, in ns. Dropping bytes from the front
// moves nothing: the bytes kept move to the front of the storage only when an append would not
// fit behind them, so a queue that drops each unit it parsed does not move the rest every time.
class ByteAccumulator {
public:
    // No single accumulator grows past this: outside input never makes one wrap its length.
    static constexpr int32_t kLimit = 256 * 1024 * 1024;

    explicit ByteAccumulator(int32_t capacity = 4096);
    ~ByteAccumulator();
    ByteAccumulator(const ByteAccumulator&) = delete;
    ByteAccumulator& operator=(const ByteAccumulator&) = delete;

    // False, with nothing appended, past the limit or when memory runs out.
    [[nodiscard]] bool append(const uint8_t* bytes, int32_t n);
    // Drops the first n bytes; the scan mark drops by n, not below 0.
    void dropHead(int32_t n);
    void clear() {
        m_head = m_end = 0;
        consumed = 0;
    }
    // Empties it and sets a new capacity (storage reallocated).
    void setCapacity(int32_t capacity);

    uint8_t* data() const { return m_data + m_head; }
    int32_t used() const { return m_end - m_head; }
    int32_t capacity() const { return m_capacity; }

    int32_t consumed = 0;
    int64_t time = 0;

private:
    uint8_t* m_data = nullptr;
    int32_t m_capacity = 0;
    // The bytes held are [m_head, m_end) of the storage.
    int32_t m_head = 0;
    int32_t m_end = 0;
};

}  // namespace mediasdk

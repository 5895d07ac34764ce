#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mediasdk {

// A byte queue filled at the back and read from the front. Reading moves an offset rather than
// the bytes behind it; the bytes left are moved forward only once the read part is at least as
// long as they are, so each byte moves at most once on average however small the reads.
class PendingBytes {
public:
    void append(const char* data, size_t n) {
        if (m_offset > 0 && m_offset >= m_bytes.size() - m_offset) {
            m_bytes.erase(0, m_offset);
            m_offset = 0;
        }
        m_bytes.append(data, n);
    }
    size_t size() const { return m_bytes.size() - m_offset; }
    bool empty() const { return size() == 0; }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(m_bytes.data()) + m_offset; }
    // Drops the first `n` bytes (at most size()).
    void consume(size_t n) {
        m_offset += n < size() ? n : size();
        if (m_offset == m_bytes.size()) clear();
    }
    void clear() {
        m_bytes.clear();
        m_offset = 0;
    }

private:
    std::string m_bytes;
    size_t m_offset = 0;
};

}  // namespace mediasdk

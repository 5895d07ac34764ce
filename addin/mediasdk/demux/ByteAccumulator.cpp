#include "mediasdk/demux/ByteAccumulator.h"

#include <cstdlib>
#include <cstring>

namespace mediasdk {

ByteAccumulator::ByteAccumulator(int32_t capacity) { setCapacity(capacity); }

ByteAccumulator::~ByteAccumulator() { std::free(m_data); }

void ByteAccumulator::setCapacity(int32_t capacity) {
    std::free(m_data);
    m_data = capacity > 0 ? static_cast<uint8_t*>(std::malloc(size_t(capacity))) : nullptr;
    m_capacity = m_data != nullptr ? capacity : 0;
    clear();
}

bool ByteAccumulator::append(const uint8_t* bytes, int32_t n) {
    if (n <= 0) return true;
    const int64_t need = int64_t(used()) + n;
    if (need > kLimit) return false;
    if (int64_t(m_end) + n > m_capacity && m_head > 0) {
        // The dropped bytes are reclaimed only now that they are in the way.
        std::memmove(m_data, m_data + m_head, size_t(used()));
        m_end -= m_head;
        m_head = 0;
    }
    if (need > m_capacity) {
        int64_t fresh = int64_t(m_capacity) << 1;
        if (fresh < need) fresh = need;
        if (fresh > kLimit) fresh = kLimit;
        auto* grown = static_cast<uint8_t*>(std::realloc(m_data, size_t(fresh)));
        if (grown == nullptr) return false;
        m_data = grown;
        m_capacity = int32_t(fresh);
    }
    std::memcpy(m_data + m_end, bytes, size_t(n));
    m_end += n;
    return true;
}

void ByteAccumulator::dropHead(int32_t n) {
    if (n <= 0) return;
    if (n >= used())
        m_head = m_end = 0;
    else
        m_head += n;
    consumed = consumed > n ? consumed - n : 0;
}

}  // namespace mediasdk

#include "mediasdk/demux/isobox/testing/MemoryByteSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mediasdk::isobox {

MemoryByteSource::MemoryByteSource(std::vector<uint8_t> bytes)
    : m_bytes(std::move(bytes)), m_available(int64_t(m_bytes.size())) {}

MemoryByteSource::MemoryByteSource(const uint8_t* data, size_t size)
    : MemoryByteSource(std::vector<uint8_t>(data, data + size)) {}

bool MemoryByteSource::seek(int64_t offset, int32_t mode) {
    int64_t target = offset;
    if (mode == kSeekRelative) {
        ++m_relativeSeeks;
        if (offset > 0 && m_position > INT64_MAX - offset) return false;
        target = m_position + offset;
    }
    if (target < 0) return false;
    m_position = target;
    return true;
}

uint32_t MemoryByteSource::read(uint8_t* destination, int32_t count, int32_t* got) {
    *got = 0;
    if (count < 0) return 1;
    if (m_position >= m_available) return count == 0 ? kReadOk : kReadPastEnd;
    const int64_t n = std::min<int64_t>(count, m_available - m_position);
    std::memcpy(destination, m_bytes.data() + m_position, size_t(n));
    m_position += n;
    m_bytesRead += n;
    *got = int32_t(n);
    return kReadOk;
}

bool MemoryByteSource::tell(int64_t* position) {
    *position = m_position;
    return true;
}

bool MemoryByteSource::getLength(int64_t* length) {
    *length = m_lengthKnown ? int64_t(m_bytes.size()) : m_available;
    return true;
}

}  // namespace mediasdk::isobox

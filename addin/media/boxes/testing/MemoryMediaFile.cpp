#include "media/boxes/testing/MemoryMediaFile.h"

#include <algorithm>
#include <cstring>

uint64_t MemoryMediaFile::read(void* buffer, uint64_t length) {
    const uint64_t n = m_at >= m_bytes.size() ? 0 : std::min<uint64_t>(length, m_bytes.size() - m_at);
    std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return n;
}

bool MemoryMediaFile::seek(int64_t offset, int32_t origin) {
    const int64_t base = origin == vlnr::z4v::kFromStart     ? 0
                         : origin == vlnr::z4v::kFromCurrent ? static_cast<int64_t>(m_at)
                                                             : static_cast<int64_t>(m_bytes.size());
    if (base + offset < 0) return false;
    m_at = static_cast<uint64_t>(base + offset);
    return true;
}

uint64_t MemoryMediaFile::write(const void* buffer, uint64_t length) {
    if (m_bytes.size() < m_at + length) m_bytes.resize(m_at + length);
    std::memcpy(m_bytes.data() + m_at, buffer, length);
    m_at += length;
    return length;
}

void MemoryMediaFile::clearFrom(uint64_t offset) {
    if (offset < m_bytes.size()) std::fill(m_bytes.begin() + static_cast<long>(offset), m_bytes.end(), '\0');
}

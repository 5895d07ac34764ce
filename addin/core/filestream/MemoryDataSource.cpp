#include "core/filestream/MemoryDataSource.h"

#include <algorithm>
#include <cstring>

#include "core/CoreFileSystem.h"
#include "vm/memory/SystemAlloc.h"

MemoryDataSource::~MemoryDataSource() {
    for (uint8_t* chunk : m_chunks) {
        if (chunk == nullptr) break;
        zvm::systemFree(chunk);
    }
}

bool MemoryDataSource::Open() {
    m_open = true;
    return true;
}

bool MemoryDataSource::Seek(int64_t offset, int32_t origin, int64_t& newPosition) {
    // Sums saturate so that a wild offset cannot wrap around.
    int64_t base;
    switch (origin) {
    case kSeekFromCurrent: base = m_position; break;
    case kSeekFromStart: base = 0; break;
    case kSeekFromEnd: base = m_length; break;
    default: newPosition = m_position; return true;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) target = offset > 0 ? INT64_MAX : INT64_MIN;
    m_position = std::min(target, m_length);
    newPosition = m_position;
    return true;
}

bool MemoryDataSource::Read(void* dst, int64_t count, int64_t& bytesRead) {
    bytesRead = 0;
    if (count <= 0 || m_position < 0) return true;
    const int64_t end = m_position + std::min(count, m_length - std::min(m_position, m_length));
    auto* out = static_cast<uint8_t*>(dst);
    int64_t copied = 0;
    while (m_position < end) {
        const int64_t offset = m_position % kChunkSize;
        const int64_t step = std::min(kChunkSize - offset, end - m_position);
        std::memcpy(out + copied, m_chunks[m_position / kChunkSize] + offset, static_cast<size_t>(step));
        copied += step;
        m_position += step;
    }
    uint32_t clamped = 0;
    const bool clamp = ClampFileSize(copied, &clamped);
    bytesRead = clamped;
    return !clamp;
}

bool MemoryDataSource::Write(const void* src, int64_t count) {
    if (count <= 0 || m_position < 0) return true;
    if (count > kCapacity - m_position) return false;
    const int64_t end = m_position + count;
    for (int64_t i = m_position / kChunkSize; i <= (end - 1) / kChunkSize; ++i) {
        if (m_chunks[i] == nullptr) m_chunks[i] = static_cast<uint8_t*>(zvm::systemAlloc(kChunkSize));
    }
    const auto* in = static_cast<const uint8_t*>(src);
    int64_t at = m_position;
    while (at < end) {
        const int64_t offset = at % kChunkSize;
        uint32_t step = 0;
        ClampFileSize(std::min(kChunkSize - offset, end - at), &step);
        std::memcpy(m_chunks[at / kChunkSize] + offset, in + (at - m_position), step);
        at += step;
    }
    // A write inside the data ends the data there.
    m_position = end;
    m_length = end;
    return true;
}

bool MemoryDataSource::Tell(int64_t& position) {
    position = m_position;
    return m_position >= 0;
}

bool MemoryDataSource::GetLength(int64_t& length) {
    length = m_length;
    return m_length >= 0;
}

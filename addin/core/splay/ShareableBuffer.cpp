#include "core/splay/ShareableBuffer.h"

#include <cstring>

#include "platform/PlayerTrace.h"

ShareableBuffer::ShareableBuffer(uint8_t* data, int32_t length) : m_data(data), m_length(length) {}

ShareableBuffer::~ShareableBuffer() {
    if (m_flags & kOwnsData) delete[] m_data;
}

ShareableBuffer* ShareableBuffer::Adopt(uint8_t* data, int32_t length) { return new ShareableBuffer(data, length); }

ShareableBuffer* ShareableBuffer::Copy(const uint8_t* data, int32_t length) {
    uint8_t* copy = new uint8_t[length > 0 ? length : 1];
    if (length > 0) std::memcpy(copy, data, static_cast<size_t>(length));
    return new ShareableBuffer(copy, length);
}

void ShareableBuffer::Release() {
    ZORVEL_ASSERT(m_refCount > 0);
    if (--m_refCount <= 0) delete this;
}

#include "rtmfp/RtmfpBuffer.h"

#include <cstring>

RtmfpBuffer::RtmfpBuffer(const void* bytes, uint32_t length, uint32_t mode) {
    if (!allocate(bytes, length, mode)) RtmfpFatal();
}

RtmfpBuffer::~RtmfpBuffer() {
    if (m_owned) RtmfpFree(m_data);
}

bool RtmfpBuffer::store(const void* bytes, uint32_t length, uint32_t mode) {
    if ((mode & kBorrow) != 0) {
        m_data = static_cast<uint8_t*>(const_cast<void*>(bytes));
        m_owned = (mode & kOwned) != 0;
        m_growable = (mode & kGrowable) != 0;
    } else {
        auto* storage = static_cast<uint8_t*>(RtmfpAllocZeroed(length));
        if (storage == nullptr) return false;
        if (bytes != nullptr && length > 0) std::memcpy(storage, bytes, length);
        m_data = storage;
        m_owned = true;
        m_growable = true;
    }
    m_bounded = (mode & kBounded) != 0;
    m_length = length;
    m_capacity = length;
    return true;
}

bool RtmfpBuffer::allocate(const void* bytes, uint32_t length, uint32_t mode) {
    if (m_data != nullptr) return false;
    if ((mode & kBorrow) != 0 && bytes == nullptr) return false;
    return store(bytes, length, mode);
}

bool RtmfpBuffer::resize(uint32_t length) {
    if (m_data == nullptr) return store(nullptr, length, 0);
    if (length > m_capacity && (m_bounded || !m_growable)) return false;
    if (length > m_length) {
        if (m_growable) {
            uint8_t* storage;
            if (m_owned) {
                storage = static_cast<uint8_t*>(RtmfpRealloc(m_data, length));
                if (storage == nullptr) return false;
            } else {
                // Borrowed bytes are never handed to the allocator: copy them into our own.
                storage = static_cast<uint8_t*>(RtmfpAllocZeroed(length));
                if (storage == nullptr) return false;
                std::memcpy(storage, m_data, m_length);
                m_owned = true;
            }
            m_data = storage;
            std::memset(m_data + m_length, 0, length - m_length);
        }
    }
    m_length = length;
    return true;
}

bool RtmfpBuffer::setLength(uint32_t length) { return resize(length); }

bool RtmfpBuffer::grow(uint32_t n) {
    if (n > UINT32_MAX - m_length) return false;
    return resize(m_length + n);
}

bool RtmfpBuffer::append(const void* bytes, uint32_t n) {
    const uint32_t old = m_length;
    if (!grow(n)) return false;
    if (bytes != nullptr && n > 0) std::memmove(m_data + old, bytes, n);
    return true;
}

bool RtmfpBuffer::appendBuffer(const RtmfpBuffer* other) {
    if (other == nullptr) return false;
    // Appending a buffer to itself: its bytes may move when it grows.
    if (other == this) {
        const uint32_t old = m_length;
        if (!grow(old)) return false;
        std::memcpy(m_data + old, m_data, old);
        return true;
    }
    return append(other->m_data, other->m_length);
}

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

bool RtmfpBuffer::appendHex(const char* text) {
    if (text == nullptr) return false;
    const size_t size = std::strlen(text);
    if (size % 2 != 0 || size / 2 > UINT32_MAX) return false;
    if (size == 0) return true;
    const uint32_t old = m_length;
    if (!grow(static_cast<uint32_t>(size / 2))) return false;
    for (size_t i = 0; i < size; i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            m_length = old;
            return false;
        }
        m_data[old + i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

bool RtmfpBuffer::appendHexText(const void* bytes, uint32_t n) {
    static const char kDigits[] = "0123456789abcdef";
    if (n > UINT32_MAX / 2) return false;
    const uint32_t old = m_length;
    if (!grow(2 * n)) return false;
    const auto* in = static_cast<const uint8_t*>(bytes);
    // The source may be this buffer: write from the end backwards.
    for (uint32_t i = n; i-- > 0;) {
        const uint8_t b = in != nullptr ? (in == m_data ? m_data[i] : in[i]) : 0;
        m_data[old + 2 * i] = static_cast<uint8_t>(kDigits[b >> 4]);
        m_data[old + 2 * i + 1] = static_cast<uint8_t>(kDigits[b & 15]);
    }
    return true;
}

bool RtmfpBuffer::appendHexTextOf(const RtmfpBuffer* buffer) {
    if (buffer == nullptr) return false;
    if (buffer == this) {
        RtmfpBuffer copy(m_data, m_length);
        return appendHexText(copy.m_data, copy.m_length);
    }
    return appendHexText(buffer->m_data, buffer->m_length);
}

bool RtmfpBuffer::equals(const RtmfpBuffer* other) const {
    return other != nullptr && equalsBytes(other->m_data, other->m_length);
}

bool RtmfpBuffer::equalsBytes(const void* bytes, uint32_t n) const {
    if (n != m_length) return false;
    if (n == 0) return true;
    if (bytes == nullptr || m_data == nullptr) return false;
    return std::memcmp(m_data, bytes, n) == 0;
}

int RtmfpBuffer::compare(const RtmfpBuffer* other) const {
    if (other == nullptr) return -1;
    if (m_data == nullptr && other->m_length != 0) return 1;
    const uint32_t shorter = m_length < other->m_length ? m_length : other->m_length;
    if (shorter > 0) {
        if (other->m_data == nullptr) return -1;
        const int order = std::memcmp(m_data, other->m_data, shorter);
        if (order != 0) return order < 0 ? -1 : 1;
    }
    if (m_length == other->m_length) return 0;
    return m_length < other->m_length ? -1 : 1;
}

uint32_t RtmfpBuffer::hashBytes(const void* bytes, uint32_t n) {
    if (bytes == nullptr) return 0;
    const auto* in = static_cast<const int8_t*>(bytes);
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; ++i) h = h * 65587u + static_cast<uint32_t>(static_cast<int32_t>(in[i]));
    return h;
}

uint16_t RtmfpBuffer::internetChecksum(const void* bytes, uint32_t n) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + 1 < n; i += 2) sum += static_cast<uint32_t>(in[i] << 8 | in[i + 1]);
    // An odd last byte counts as the low byte of a word: the form the session's peers compute.
    if (i < n) sum += in[i];
    while ((sum >> 16) != 0) sum = (sum >> 16) + (sum & 0xffff);
    return static_cast<uint16_t>(~sum);
}

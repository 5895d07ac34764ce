#pragma once

#include "rtmfp/RtmfpObject.h"

// The library's byte buffer: message bodies, keys, peer ids, digests, chunks and metadata.
class RtmfpBuffer : public RtmfpObject {
public:
    // Mode bits of construction and allocate.
    static constexpr uint32_t kBorrow = 1;  // use the caller's bytes in place
    static constexpr uint32_t kOwned = 2;
    static constexpr uint32_t kGrowable = 4;
    static constexpr uint32_t kBounded = 8;  // the length never exceeds the capacity

    RtmfpBuffer() = default;
    // Ends the process on borrow without bytes or when memory is exhausted.
    RtmfpBuffer(const void* bytes, uint32_t length, uint32_t mode = 0);
    ~RtmfpBuffer() override;

    // Only on a buffer without data; false instead of ending the process.
    virtual bool allocate(const void* bytes, uint32_t length, uint32_t mode);

    uint8_t* data() const { return m_data; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }

    bool setLength(uint32_t length);
    bool grow(uint32_t n);
    bool append(const void* bytes, uint32_t n);
    bool appendBuffer(const RtmfpBuffer* other);
    // Pairs of hexadecimal digits, high digit first; the length is restored on a bad digit.
    bool appendHex(const char* text);
    // Two lower-case digits per byte; null bytes give '0' digits.
    bool appendHexText(const void* bytes, uint32_t n);
    bool appendHexTextOf(const RtmfpBuffer* buffer);

    bool equals(const RtmfpBuffer* other) const;
    bool equalsBytes(const void* bytes, uint32_t n) const;
    int compare(const RtmfpBuffer* other) const;

    uint32_t hash() const { return hashBytes(m_data, m_length); }
    static uint32_t hashBytes(const void* bytes, uint32_t n);
    static uint16_t internetChecksum(const void* bytes, uint32_t n);

private:
    bool resize(uint32_t length);
    bool store(const void* bytes, uint32_t length, uint32_t mode);

    uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    bool m_owned = false;
    bool m_growable = false;
    bool m_bounded = false;
};

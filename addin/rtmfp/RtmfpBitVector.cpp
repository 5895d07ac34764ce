#include "rtmfp/RtmfpBitVector.h"

#include <cstring>

RtmfpBitVector::RtmfpBitVector(uint64_t bits) {
    if (!resize(bits)) RtmfpFatal();
}

RtmfpBitVector::RtmfpBitVector(const void* bytes, uint64_t length) {
    if (!assign(bytes, length)) RtmfpFatal();
}

RtmfpBitVector::~RtmfpBitVector() { RtmfpFree(m_bytes); }

void RtmfpBitVector::clearTail() {
    if (m_bits % 8 != 0) m_bytes[m_bits / 8] &= static_cast<uint8_t>((1u << (m_bits % 8)) - 1);
}

bool RtmfpBitVector::resize(uint64_t bits) {
    const uint64_t oldBytes = byteLength();
    const uint64_t newBytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    if (newBytes != oldBytes) {
        if (newBytes == 0) {
            RtmfpFree(m_bytes);
            m_bytes = nullptr;
        } else {
            auto* bytes = static_cast<uint8_t*>(RtmfpRealloc(m_bytes, newBytes));
            if (bytes == nullptr) return false;
            if (newBytes > oldBytes) std::memset(bytes + oldBytes, 0, newBytes - oldBytes);
            m_bytes = bytes;
        }
    }
    m_bits = bits;
    if (m_bytes != nullptr) clearTail();
    return true;
}

bool RtmfpBitVector::assign(const void* bytes, uint64_t length) {
    if (bytes == nullptr && length != 0) return false;
    if (length > UINT64_MAX / 8) return false;
    if (!resize(length * 8)) return false;
    if (length != 0) std::memmove(m_bytes, bytes, length);
    return true;
}

bool RtmfpBitVector::setBit(bool value, uint64_t i) {
    if (i >= m_bits) return false;
    const auto mask = static_cast<uint8_t>(1u << (i % 8));
    if (value) {
        m_bytes[i / 8] |= mask;
    } else {
        m_bytes[i / 8] &= static_cast<uint8_t>(~mask);
    }
    return true;
}

int RtmfpBitVector::testBit(uint64_t i) const {
    if (i >= m_bits) return 0;
    return (m_bytes[i / 8] >> (i % 8)) & 1;
}

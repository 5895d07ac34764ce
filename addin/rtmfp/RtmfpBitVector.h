#pragma once

#include "rtmfp/RtmfpObject.h"

// A resizable array of bits; bit i is bit i % 8 (least significant first) of byte i / 8. Bits past
// the count in the last byte stay zero.
class RtmfpBitVector : public RtmfpObject {
public:
    explicit RtmfpBitVector(uint64_t bits = 0);
    RtmfpBitVector(const void* bytes, uint64_t length);
    ~RtmfpBitVector() override;

    bool resize(uint64_t bits);
    bool assign(const void* bytes, uint64_t length);
    uint64_t byteLength() const { return (m_bits + 7) / 8; }
    uint64_t bitCount() const { return m_bits; }
    const uint8_t* bytes() const { return m_bytes; }
    bool setBit(bool value, uint64_t i);
    int testBit(uint64_t i) const;

private:
    void clearTail();

    uint8_t* m_bytes = nullptr;
    uint64_t m_bits = 0;
};

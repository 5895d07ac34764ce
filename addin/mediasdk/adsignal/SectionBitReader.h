#pragma once

#include <cstdint>

#include "mediasdk/sdk/KSDKValueList.h"

namespace mediasdk {

// A big-endian bit reader over section bytes. Bits past the end read as 0 while the position
// still advances, so a truncated section yields zeros instead of a read past the data.
class SectionBitReader {
public:
    // Takes over the caller's reference to the bytes (null allowed).
    explicit SectionBitReader(KSDKByteArray* bytes) : m_bytes(bytes) {}
    virtual ~SectionBitReader() {
        if (m_bytes) m_bytes->release();
    }
    SectionBitReader(const SectionBitReader&) = delete;
    SectionBitReader& operator=(const SectionBitReader&) = delete;

    virtual void parse() {}

    // The next n bits (1 to 40), most significant first.
    int64_t readBits(int n);
    int64_t readByte() { return readBits(8); }

protected:
    uint32_t size() const { return m_bytes ? m_bytes->count() : 0; }
    const uint8_t* bytes() const { return m_bytes ? m_bytes->data() : nullptr; }
    // Moves to a byte boundary the section names (a command's or a descriptor's end).
    void seekByte(int32_t position) {
        m_bytePosition = position;
        m_bitOffset = 0;
    }

    KSDKByteArray* m_bytes;
    int32_t m_bytePosition = 0;
    int32_t m_bitOffset = 0;
};

}  // namespace mediasdk

#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Most-significant-bit-first reader over one byte range. Reading past the range never faults: it
// sets a sticky error flag and yields zeros. While a CRC region is open every bit read is fed
// into the ADTS CRC-16 (generator 0x8005, preset 0xFFFF), up to the region's bit limit.
class AacBitReader {
public:
    struct Mark {
        int pos = 0;
    };

    // -2 for a null pointer or a negative length, else 0.
    int setRange(const uint8_t* data, int length);

    // The next n bits (n up to 32), first bit most significant; 0 and the error flag when fewer
    // than n bits remain (the position does not move then).
    uint32_t readBits(int n) {
        if (m_error || n > m_bitLength - m_pos) {
            m_error = 1;
            return 0;
        }
        if (n == 0) return 0;
        const uint32_t v = peekAvailable(n);
        if (m_crcActive) feedCrc(v, n);
        m_pos += n;
        return v;
    }
    uint32_t readBit() { return readBits(1); }
    // Moves past n bits already peeked (feeding the CRC when a region is open).
    void consume(int n) {
        if (n <= 0) return;
        if (m_error || n > m_bitLength - m_pos) {
            m_error = 1;
            return;
        }
        if (m_crcActive) feedCrc(peekAvailable(n), n);
        m_pos += n;
    }
    // The next n bits (up to 25) without moving; bits past the end read as zeros.
    uint32_t peekBits(int n) const {
        if (n <= 0 || m_pos >= m_bitLength) return 0;
        return peekAvailable(n);
    }
    // The next 32 bits without moving; the error flag is kept as it was.
    uint32_t peek32() const;
    int bitsLeft() const { return m_bitLength - m_pos; }
    int bytesLeft() const { return m_length - m_pos / 8; }
    // Bytes advanced, plus one when a byte has been partly read.
    int bytesUsed() const { return (m_pos + 7) / 8; }
    int bitPosition() const { return m_pos; }
    const uint8_t* data() const { return m_start; }
    int length() const { return m_length; }
    // Moves by n bytes from the current byte (bit position becomes 0); past the end sets the error
    // flag and stops at the end, before the start stops at the start.
    void skipBytes(int n);
    // Moves by n bits; past the end sets the error flag and stops at the end.
    void skipBits(int n);
    void align() { m_pos = (m_pos + 7) & ~7; }

    void markA() { m_markA = m_pos; }
    void restoreA() {
        m_pos = m_markA;
        m_error = 0;
    }
    void markB() { m_markB = m_pos; }
    void restoreB() {
        m_pos = m_markB;
        m_error = 0;
    }
    bool error() const { return m_error != 0; }
    void setError() { m_error = 1; }

    void startCrc(int limit) {
        m_crcActive = 1;
        m_crcLimit = limit;
        m_crcCount = 0;
    }
    void resetCrc() {
        m_crcRegister = 0xFFFF;
        m_crcActive = 0;
        m_crcLimit = 0;
        m_crcCount = 0;
    }
    // Feeds zero bits up to the region's limit, then closes the region.
    void finishCrc();
    void pauseCrc() { m_crcActive = 0; }
    void resumeCrc() { m_crcActive = 1; }
    bool crcActive() const { return m_crcActive != 0; }
    bool crcLimitReached() const { return m_crcLimit != 0 && m_crcCount >= m_crcLimit; }
    uint16_t crcValue() const { return m_crcRegister; }

private:
    uint32_t peekAvailable(int n) const;
    void feedCrc(uint32_t value, int n);

    const uint8_t* m_start = nullptr;
    int m_length = 0;
    int m_bitLength = 0;
    int m_pos = 0;
    int m_markA = 0;
    int m_markB = 0;
    int m_error = 0;
    int m_crcActive = 0;
    int m_crcLimit = 0;
    int m_crcCount = 0;
    uint16_t m_crcRegister = 0xFFFF;
};

inline uint32_t AacBitReader::peekAvailable(int n) const {
    const int byte = m_pos >> 3;
    const int shift = m_pos & 7;
    uint64_t v = 0;
    if (byte + 8 <= m_length) {
        std::memcpy(&v, m_start + byte, sizeof v);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    } else {
        for (int i = 0; i < 8; ++i) {
            v <<= 8;
            if (byte + i < m_length) v |= m_start[byte + i];
        }
    }
    return uint32_t((v << shift) >> (64 - n));
}

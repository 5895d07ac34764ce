#include "codecs/aac/AacBitReader.h"

#include <bit>
#include <cstring>

int AacBitReader::setRange(const uint8_t* data, int length) {
    if (!data || length < 0) return -2;
    m_start = data;
    m_length = length;
    // Ranges longer than the bit count can express are clipped: an access unit is far smaller.
    m_bitLength = length > (0x7FFFFFFF / 8) ? 0x7FFFFFF8 : length * 8;
    m_pos = 0;
    m_markA = m_markB = 0;
    m_error = 0;
    return 0;
}

uint32_t AacBitReader::peek32() const { return m_pos >= m_bitLength ? 0 : peekAvailable(32); }

void AacBitReader::skipBytes(int n) {
    long long byte = (m_pos >> 3) + static_cast<long long>(n);
    if (byte < 0) byte = 0;
    if (byte > m_length) {
        byte = m_length;
        m_error = 1;
    }
    m_pos = static_cast<int>(byte) * 8;
}

void AacBitReader::skipBits(int n) {
    if (n < 0) return;
    if (n > m_bitLength - m_pos) {
        m_pos = m_bitLength;
        m_error = 1;
        return;
    }
    if (m_crcActive) {
        int left = n;
        while (left > 0) {
            const int step = left > 16 ? 16 : left;
            feedCrc(peekAvailable(step), step);
            m_pos += step;
            left -= step;
        }
        return;
    }
    m_pos += n;
}

void AacBitReader::feedCrc(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (m_crcLimit != 0 && m_crcCount >= m_crcLimit) return;
        const unsigned bit = (value >> i) & 1u;
        const unsigned top = (m_crcRegister >> 15) & 1u;
        m_crcRegister = static_cast<uint16_t>(m_crcRegister << 1);
        if (bit ^ top) m_crcRegister ^= 0x8005;
        ++m_crcCount;
    }
}

void AacBitReader::finishCrc() {
    if (!m_crcActive) return;
    while (m_crcLimit != 0 && m_crcCount < m_crcLimit) feedCrc(0, 1);
    m_crcActive = 0;
}

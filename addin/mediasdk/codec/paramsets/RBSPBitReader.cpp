#include "mediasdk/codec/paramsets/RBSPBitReader.h"

namespace mediasdk {

namespace {

constexpr uint32_t kMasks[9] = {0, 1, 3, 7, 15, 31, 63, 127, 255};
constexpr uint8_t kEmulationPrevention = 0x03;
constexpr int32_t kMaxLeadingZeros = 32;

}  // namespace

uint8_t RBSPBitReader::fetchByte() {
    if (m_position >= m_size) {
        m_overrun = true;
        return 0;
    }
    const uint8_t byte = m_data[m_position++];
    if (byte != 0) {
        m_zeroCount = 0;
    } else if (++m_zeroCount == 2 && m_position < m_size && m_data[m_position] == kEmulationPrevention) {
        ++m_position;
        m_zeroCount = 0;
    }
    return byte;
}

uint32_t RBSPBitReader::readBits(int32_t n) {
    if (n > 32) n = 32;
    uint64_t value = 0;
    while (n > 0) {
        if (m_bitsLeft == 0) {
            m_current = fetchByte();
            m_bitsLeft = 8;
        }
        const int32_t take = n < m_bitsLeft ? n : m_bitsLeft;
        value = (value << take) | ((uint32_t(m_current) >> (m_bitsLeft - take)) & kMasks[take]);
        m_bitsLeft -= take;
        n -= take;
    }
    return uint32_t(value);
}

void RBSPBitReader::skipBits(int32_t n) {
    while (n > 32) {
        readBits(32);
        n -= 32;
    }
    readBits(n);
}

uint32_t RBSPBitReader::readUE() {
    int32_t zeros = 0;
    while (zeros < kMaxLeadingZeros && readBits(1) == 0) ++zeros;
    return uint32_t(uint64_t(readBits(zeros)) + (uint64_t(1) << zeros) - 1);
}

int32_t RBSPBitReader::readSE() {
    const int64_t k = readUE();
    const int64_t magnitude = (k + 1) / 2;
    return int32_t(uint32_t((k & 1) != 0 ? magnitude : -magnitude));
}

}  // namespace mediasdk

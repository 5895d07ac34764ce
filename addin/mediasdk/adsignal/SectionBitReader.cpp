#include "mediasdk/adsignal/SectionBitReader.h"

namespace mediasdk {

int64_t SectionBitReader::readBits(int n) {
    const uint32_t total = size();
    const uint8_t* data = bytes();
    uint64_t value = 0;
    int64_t bit = int64_t(m_bytePosition) * 8 + m_bitOffset;
    for (int i = 0; i < n; ++i, ++bit) {
        const uint64_t byte = uint64_t(bit >> 3);
        const unsigned set = byte < total ? (data[byte] >> (7 - (bit & 7))) & 1u : 0u;
        value = (value << 1) | set;
    }
    m_bytePosition += (m_bitOffset + n) / 8;
    m_bitOffset = (m_bitOffset + n) % 8;
    return int64_t(value);
}

}  // namespace mediasdk

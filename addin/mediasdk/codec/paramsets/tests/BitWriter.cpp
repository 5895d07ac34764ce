#include "BitWriter.h"

BitWriter& BitWriter::bits(uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (m_used == 0) m_bytes.push_back(0);
        if ((value >> i) & 1) m_bytes.back() |= uint8_t(0x80 >> m_used);
        m_used = (m_used + 1) % 8;
    }
    return *this;
}

BitWriter& BitWriter::ue(uint32_t value) {
    const uint64_t v = uint64_t(value) + 1;
    int length = 0;
    while ((v >> length) > 1) ++length;
    bits(0, length);
    return bits(v, length + 1);
}

BitWriter& BitWriter::se(int32_t value) {
    return ue(value > 0 ? uint32_t(2 * int64_t(value) - 1) : uint32_t(-2 * int64_t(value)));
}

std::vector<uint8_t> BitWriter::nal(std::vector<uint8_t> header) {
    bits(1, 1);
    while (m_used != 0) bits(0, 1);
    int zeros = 0;
    for (uint8_t b : m_bytes) {
        if (zeros >= 2 && b <= 3) {
            header.push_back(3);
            zeros = 0;
        }
        header.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return header;
}

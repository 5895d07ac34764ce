#pragma once

#include "codecs/aac/AacTables.h"

#include <cstdint>
#include <vector>

// Writes test bitstreams most significant bit first.
class AacBitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_bit == 0) m_bytes.push_back(0);
            if ((value >> i) & 1u) m_bytes.back() |= static_cast<uint8_t>(0x80u >> m_bit);
            m_bit = (m_bit + 1) & 7;
        }
    }
    // The codeword of an index of codebook `book` (0 scale factors, 1..11 spectral).
    void code(int book, int index) {
        put(kHuffmanCodebooks[book].codes[index], kHuffmanCodebooks[book].lengths[index]);
    }
    void scaleDelta(int delta) { code(0, delta + 60); }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    int bitCount() const { return static_cast<int>(m_bytes.size()) * 8 - (m_bit ? 8 - m_bit : 0); }

private:
    std::vector<uint8_t> m_bytes;
    int m_bit = 0;
};

#pragma once

#include "codecs/aac/AacBitReader.h"

#include <cstdint>
#include <vector>

// A Huffman codebook as a two-level lookup table: the first kPrimaryBits bits index the first
// level, longer codewords continue in a second-level table of their prefix.
class AacHuffmanTable {
public:
    static constexpr int kPrimaryBits = 9;

    // Builds from codeword lengths and codewords; false when the code is not prefix-free.
    bool build(const uint8_t* lengths, const uint32_t* codes, int count);
    // The codeword index at the reader's position (consuming the codeword), or -1 with the
    // reader's error flag set when the bits match no codeword or run past the end.
    int decode(AacBitReader& reader) const {
        const uint32_t bits = reader.peekBits(m_maxLength);
        Entry e = m_entries[bits >> (m_maxLength - m_firstBits)];
        if (e.length < 0) {
            const int sub = -e.length;
            const int rest = m_maxLength - m_firstBits - sub;
            e = m_entries[e.value + ((bits >> rest) & ((1u << sub) - 1))];
        }
        if (e.length <= 0) {
            reader.setError();
            return -1;
        }
        reader.consume(e.length);
        return reader.error() ? -1 : e.value;
    }
    int maxLength() const { return m_maxLength; }

private:
    struct Entry {
        int16_t value = -1;
        int8_t length = 0;  // > 0 leaf, < 0 second-level table of -length bits at value, 0 invalid
    };
    std::vector<Entry> m_entries;
    int m_maxLength = 1;
    int m_firstBits = 1;
};

// The process's codebooks: 0 scale factors, 1..11 spectral. Built once, safe from any thread.
const AacHuffmanTable* aacHuffmanTables();

// Per spectral codebook: dimension (4 or 2), signed values, largest absolute value.
struct AacSpectralCodebook {
    int dimension;
    bool isSigned;
    int lav;
};
extern const AacSpectralCodebook kAacSpectralCodebooks[12];

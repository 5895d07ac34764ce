#include "codecs/aac/AacHuffman.h"

#include "codecs/aac/AacTables.h"

#include <mutex>

const AacSpectralCodebook kAacSpectralCodebooks[12] = {
    {0, false, 0}, {4, true, 1},  {4, true, 1},  {4, false, 2},  {4, false, 2},  {2, true, 4},
    {2, true, 4},  {2, false, 7}, {2, false, 7}, {2, false, 12}, {2, false, 12}, {2, false, 16},
};

bool AacHuffmanTable::build(const uint8_t* lengths, const uint32_t* codes, int count) {
    m_maxLength = 1;
    for (int i = 0; i < count; ++i)
        if (lengths[i] > m_maxLength) m_maxLength = lengths[i];
    m_firstBits = m_maxLength < kPrimaryBits ? m_maxLength : kPrimaryBits;
    const int first = m_firstBits;
    m_entries.assign(size_t(1) << first, Entry{});
    // Second-level sizes: the longest codeword under each first-level prefix.
    std::vector<int> subBits(size_t(1) << first, 0);
    for (int i = 0; i < count; ++i) {
        const int len = lengths[i];
        if (len > first) {
            const uint32_t prefix = codes[i] >> (len - first);
            if (len - first > subBits[prefix]) subBits[prefix] = len - first;
        }
    }
    for (size_t p = 0; p < subBits.size(); ++p) {
        if (subBits[p] == 0) continue;
        m_entries[p].value = static_cast<int16_t>(m_entries.size());
        m_entries[p].length = static_cast<int8_t>(-subBits[p]);
        m_entries.resize(m_entries.size() + (size_t(1) << subBits[p]));
    }
    for (int i = 0; i < count; ++i) {
        const int len = lengths[i];
        if (len <= 0 || len > 24) return false;
        Entry leaf;
        leaf.value = static_cast<int16_t>(i);
        leaf.length = static_cast<int8_t>(len);
        if (len <= first) {
            const uint32_t base = codes[i] << (first - len);
            for (uint32_t k = 0; k < (1u << (first - len)); ++k) {
                Entry& e = m_entries[base + k];
                if (e.length != 0) return false;
                e = leaf;
            }
        } else {
            const uint32_t prefix = codes[i] >> (len - first);
            const Entry& table = m_entries[prefix];
            const int sub = -table.length;
            const uint32_t low = codes[i] & ((1u << (len - first)) - 1);
            const uint32_t base = table.value + (low << (sub - (len - first)));
            for (uint32_t k = 0; k < (1u << (sub - (len - first))); ++k) {
                Entry& e = m_entries[base + k];
                if (e.length != 0) return false;
                e = leaf;
            }
        }
    }
    return true;
}

const AacHuffmanTable* aacHuffmanTables() {
    static AacHuffmanTable tables[12];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 12; ++i)
            tables[i].build(kHuffmanCodebooks[i].lengths, kHuffmanCodebooks[i].codes, kHuffmanCodebooks[i].count);
    });
    return tables;
}

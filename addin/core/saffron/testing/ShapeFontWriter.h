#pragma once

#include <cstdint>
#include <vector>

// Writes glyph shapes in the movie's shape-record bits and lays them out as a font's glyph data
// (offset table, shapes, code table), for tests and fuzz corpora.
class ShapeBits {
public:
    ShapeBits() { Put(1, 4), Put(0, 4); }  // one bit of fill index, none of line index
    void MoveTo(int32_t x, int32_t y) {
        Put(0, 1), Put(0x01 | 0x02, 5);  // move, fill style 0
        Put(16, 5), Signed(x, 16), Signed(y, 16);
        Put(1, 1);
    }
    void LineBy(int32_t dx, int32_t dy) { Put(1, 1), Put(1, 1), Put(14, 4), Put(1, 1), Signed(dx, 16), Signed(dy, 16); }
    void CurveBy(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
        Put(1, 1), Put(0, 1), Put(14, 4), Signed(cdx, 16), Signed(cdy, 16), Signed(adx, 16), Signed(ady, 16);
    }
    std::vector<uint8_t> End() {
        Put(0, 1), Put(0, 5);
        if (m_used != 0) m_bytes.push_back(static_cast<uint8_t>(m_acc << (8 - m_used)));
        return m_bytes;
    }

private:
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            m_acc = (m_acc << 1) | ((v >> i) & 1);
            if (++m_used == 8) m_bytes.push_back(static_cast<uint8_t>(m_acc)), m_acc = 0, m_used = 0;
        }
    }
    void Signed(int32_t v, int n) { Put(static_cast<uint32_t>(v) & ((1u << n) - 1), n); }
    std::vector<uint8_t> m_bytes;
    uint32_t m_acc = 0;
    int m_used = 0;
};

// Glyph data for shapes with their codes: 16-bit or 32-bit offsets, 8-bit or 16-bit codes.
inline std::vector<uint8_t> ShapeFontData(const std::vector<std::vector<uint8_t>>& shapes,
                                          const std::vector<uint16_t>& codes, bool wideOffsets, bool wideCodes) {
    const size_t entry = wideOffsets ? 4 : 2;
    std::vector<uint8_t> data((shapes.size() + 1) * entry);
    auto put = [&](size_t i, size_t value) {
        for (size_t b = 0; b < entry; ++b) data[i * entry + b] = static_cast<uint8_t>(value >> (8 * b));
    };
    for (size_t i = 0; i < shapes.size(); ++i) {
        put(i, data.size());
        data.insert(data.end(), shapes[i].begin(), shapes[i].end());
    }
    put(shapes.size(), data.size());
    for (uint16_t c : codes) {
        data.push_back(static_cast<uint8_t>(c));
        if (wideCodes) data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return data;
}

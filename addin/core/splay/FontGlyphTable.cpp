#include "core/splay/FontGlyphTable.h"

#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr size_t kGlyphCountBytes = 2;
constexpr int32_t kSmallEm = 1024;
constexpr int32_t kLargeEm = 20480;

uint32_t ReadLE(const uint8_t* p, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

uint32_t FontGlyphTable::Offset(int32_t i) const {
    const size_t entry = m_wideOffsets ? 4 : 2;
    return ReadLE(m_data + static_cast<size_t>(i) * entry, entry);
}

bool FontGlyphTable::Attach(const SCharacter* font) {
    *this = FontGlyphTable{};
    if (font == nullptr || font->type != SCharacter::kFont || font->data == nullptr || font->dataLength <= 0)
        return false;
    const size_t length = static_cast<size_t>(font->dataLength);
    if (font->tagCode == kTagDefineFont) {
        // The oldest fonts: the offset table starts the data, its first entry says how long it is.
        if (length < 2) return false;
        m_data = font->data;
        m_length = length;
        const uint32_t first = ReadLE(m_data, 2);
        if (first % 2 != 0 || first > length) return false;
        m_glyphCount = static_cast<int32_t>(first / 2);
        return true;
    }
    if (font->tagCode != kTagDefineFont2 && font->tagCode != kTagDefineFont3) return false;
    if (length < kGlyphCountBytes) return false;
    m_glyphCount = static_cast<int32_t>(ReadLE(font->data, kGlyphCountBytes));
    m_data = font->data + kGlyphCountBytes;
    m_length = length - kGlyphCountBytes;
    m_wideOffsets = (font->fontFlags & kFontWideOffsets) != 0;
    m_wideCodes = (font->fontFlags & kFontWideCodes) != 0;
    m_em = font->tagCode == kTagDefineFont3 ? kLargeEm : kSmallEm;
    const size_t entry = m_wideOffsets ? 4 : 2;
    // The glyphs' offsets, then the code table's.
    if ((static_cast<size_t>(m_glyphCount) + 1) * entry > m_length) {
        m_glyphCount = 0;
        return false;
    }
    m_codeTable = Offset(m_glyphCount);
    const size_t codes = static_cast<size_t>(m_glyphCount) * (m_wideCodes ? 2 : 1);
    m_hasCodes = m_codeTable <= m_length && codes <= m_length - m_codeTable;
    return true;
}

bool FontGlyphTable::GlyphShape(uint16_t glyph, size_t* begin, size_t* end) const {
    if (m_data == nullptr || glyph >= m_glyphCount) return false;
    *begin = Offset(glyph);
    *end = glyph + 1 < m_glyphCount ? Offset(glyph + 1) : (m_hasCodes ? m_codeTable : m_length);
    return *begin < *end && *end <= m_length;
}

uint16_t FontGlyphTable::Code(uint16_t glyph) const {
    if (!m_hasCodes || glyph >= m_glyphCount) return kNoCode;
    const size_t width = m_wideCodes ? 2 : 1;
    return static_cast<uint16_t>(ReadLE(m_data + m_codeTable + glyph * width, width));
}

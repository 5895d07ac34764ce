#include "core/splay/FontAlignZones.h"

#include <initializer_list>

#include "core/splay/FontGlyphTable.h"

namespace {

constexpr size_t kHintBytes = 1;
constexpr uint8_t kZonesARecord = 2;
// The count byte, two zones of two 16-bit floats, the mask byte.
constexpr size_t kRecordBytes = 1 + kZonesARecord * 4 + 1;
constexpr size_t kMaskOffset = kRecordBytes - 1;
constexpr uint8_t kMaskBits = FontAlignZones::kXZone | FontAlignZones::kYZone;

uint32_t Half(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

// One entry's part of the digest (a multiply-xorshift mix of each word in turn).
uint32_t EntryHash(uint32_t code, const FontZoneWords& w) {
    constexpr uint32_t kMultiplier = 0x9E3779B1u;
    constexpr int kShift = 15;
    uint32_t h = 0;
    for (uint32_t v : {code, w.origins, w.extents, w.flags}) {
        h = (h ^ v) * kMultiplier;
        h ^= h >> kShift;
    }
    return h;
}

}  // namespace

std::shared_ptr<const FontAlignZones> FontAlignZones::Read(const uint8_t* body, size_t length,
                                                           const FontGlyphTable& glyphs) {
    if (body == nullptr || !glyphs.HasCodes() || length < kHintBytes) return nullptr;
    const size_t count = static_cast<size_t>(glyphs.GlyphCount());
    if ((length - kHintBytes) / kRecordBytes < count) return nullptr;
    auto zones = std::make_shared<FontAlignZones>();
    const uint8_t* record = body + kHintBytes;
    for (size_t glyph = 0; glyph < count; ++glyph, record += kRecordBytes) {
        if (record[0] != kZonesARecord) return nullptr;
        FontZoneWords words;
        // x origin, y origin | x width, y height: the order the outline keeps them in.
        words.origins = Half(record + 1) | Half(record + 5) << 16;
        words.extents = Half(record + 3) | Half(record + 7) << 16;
        words.flags = record[kMaskOffset] & kMaskBits;
        // A code held twice keeps its first glyph's zones, as outlines find the first glyph.
        const uint32_t code = glyphs.Code(static_cast<uint16_t>(glyph));
        if (zones->m_byCode.emplace(code, words).second) zones->m_digest += EntryHash(code, words);
    }
    return zones;
}

const FontZoneWords* FontAlignZones::Find(uint32_t code) const {
    auto found = m_byCode.find(code);
    return found != m_byCode.end() ? &found->second : nullptr;
}

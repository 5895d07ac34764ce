#include "core/splay/StaticTextRecords.h"

#include <cstdint>

#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"

namespace {

constexpr int32_t kMaxBitSize = 32;

}  // namespace

bool StaticTextRecords::Read(const uint8_t* data, size_t length, bool withAlpha, StaticTextRecords* out) {
    *out = StaticTextRecords{};
    if (data == nullptr || length == 0 || length > 0x7FFFFFFF) return false;
    SParser p;
    p.Attach(data, 0, static_cast<int32_t>(length));
    StaticTextRecords r;
    p.GetMatrix(&r.matrix);
    const int32_t glyphBits = p.GetByte();
    const int32_t advanceBits = p.GetByte();
    if (p.Failed() || glyphBits > kMaxBitSize || advanceBits > kMaxBitSize) return false;
    bool haveFont = false;
    uint16_t fontId = 0, height = 0;
    uint32_t argb = 0xFF000000u;
    int32_t pen = 0, y = 0;
    for (;;) {
        const uint8_t flags = p.GetByte();
        if (p.Failed()) return false;
        if (flags == 0) break;  // the end of the records
        if ((flags & kTextRecordType) == 0) return false;
        if (flags & kTextRecordHasFont) {
            fontId = p.GetWord();
            haveFont = true;
        }
        if (flags & kTextRecordHasColor) argb = p.GetColor(withAlpha);
        if (flags & kTextRecordHasX) pen = static_cast<int16_t>(p.GetWord());
        if (flags & kTextRecordHasY) y = static_cast<int16_t>(p.GetWord());
        if (flags & kTextRecordHasFont) height = p.GetWord();
        const int32_t count = p.GetByte();
        if (p.Failed()) return false;
        if (count > 0 && !haveFont) return false;
        Run run{fontId, argb, height, y, {}};
        run.glyphs.reserve(static_cast<size_t>(count));
        p.InitBits();
        for (int32_t i = 0; i < count; ++i) {
            Glyph g;
            g.index = static_cast<uint16_t>(glyphBits > 0 ? p.GetBits(glyphBits) : 0);
            g.advance = advanceBits > 0 ? p.GetSBits(advanceBits) : 0;
            g.x = pen;
            // A hostile list of advances must not run the pen past what a coordinate holds.
            const int64_t next = int64_t{pen} + g.advance;
            pen = static_cast<int32_t>(next < INT32_MIN ? INT32_MIN : next > INT32_MAX ? INT32_MAX : next);
            run.glyphs.push_back(g);
        }
        p.EndBits();
        if (p.Failed()) return false;
        r.glyphCount += run.glyphs.size();
        if (r.glyphCount > kMaxGlyphs) return false;
        r.runs.push_back(std::move(run));
    }
    *out = std::move(r);
    return true;
}

#include "core/saffron/SaffronShapeFont.h"

#include <algorithm>

#include "core/saffron/DfCache.h"
#include "core/saffron/SaffronAttachZones.h"
#include "core/saffron/SaffronGlyphs.h"
#include "core/splay/FontAlignZones.h"
#include "core/splay/SShapeParser.h"

namespace {

constexpr uint32_t kTopBit = 0x80000000u;

// Entry i of the offset table, or false when it does not fit in the data.
bool ReadOffset(const SaffronShapeFont& font, uint32_t i, uint32_t* offset) {
    const bool wide = (font.flags & SaffronShapeFont::kWideOffsets) != 0;
    const size_t size = wide ? 4 : 2;
    const size_t at = static_cast<size_t>(i) * size;
    if (font.data == nullptr || at > font.length || font.length - at < size) return false;
    const uint8_t* p = font.data + at;
    *offset = wide ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24
                   : static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
    return true;
}

// An offset that points into the data (top bit clear).
bool Usable(const SaffronShapeFont& font, uint32_t offset) { return (offset & kTopBit) == 0 && offset <= font.length; }

}  // namespace

SaffronShapeResult SaffronOutlineFromShapes(const SaffronShapeFont& font, uint32_t code, SaffronShapeOutline* out) {
    if (out == nullptr || font.data == nullptr || font.glyphCount == 0) return SaffronShapeResult::kNoOutline;
    uint32_t table = 0;
    if (!ReadOffset(font, font.glyphCount, &table) || !Usable(font, table)) return SaffronShapeResult::kAbort;
    const bool wideCodes = (font.flags & SaffronShapeFont::kWideCodes) != 0;
    const size_t codeSize = wideCodes ? 2 : 1;
    uint32_t index = font.glyphCount;
    for (uint32_t i = 0; i < font.glyphCount; ++i) {
        const size_t at = table + static_cast<size_t>(i) * codeSize;
        if (at > font.length || font.length - at < codeSize) break;
        const uint32_t c = wideCodes
                               ? static_cast<uint32_t>(font.data[at]) | static_cast<uint32_t>(font.data[at + 1]) << 8
                               : font.data[at];
        if (c == code) {
            index = i;
            break;
        }
    }
    if (index == font.glyphCount) return SaffronShapeResult::kNoOutline;
    uint32_t offset = 0;
    if (!ReadOffset(font, index, &offset) || !Usable(font, offset)) return SaffronShapeResult::kAbort;

    SShapeParser parser;
    parser.Init(nullptr, nullptr, font.data, static_cast<int32_t>(offset),
                static_cast<int32_t>(std::min<size_t>(font.length - offset, INT32_MAX)), nullptr);
    const float divisor = font.recordKind == 75 ? 20.0f : 1.0f;
    // Shapes run y down, as the renderer's outlines do (its layout places rows downward).
    out->points.clear();
    float bounds[4] = {0, 0, 0, 0};
    bool any = false;
    auto grow = [&](float x, float y) {
        if (!any) {
            bounds[0] = bounds[2] = x, bounds[1] = bounds[3] = y, any = true;
            return;
        }
        bounds[0] = std::min(bounds[0], x), bounds[1] = std::min(bounds[1], y);
        bounds[2] = std::max(bounds[2], x), bounds[3] = std::max(bounds[3], y);
    };
    bool remembered = false;
    float firstX = 0, firstY = 0;
    size_t records = 0;
    float penX = 0, penY = 0;  // where the next edge starts
    // Each record is one point; a glyph's records end with its end record.
    for (;;) {
        SShapeEdge edge;
        const int32_t kind = parser.GetEdge(&edge);
        if (parser.Failed()) return SaffronShapeResult::kAbort;
        ++records;
        if (kind == 0) {
            const float x = static_cast<float>(edge.anchorX) / divisor, y = static_cast<float>(edge.anchorY) / divisor;
            SaffronPoint p{edge.curved ? kDfCurveTo : kDfLineTo, x, y, 0, 0};
            if (edge.curved) {
                p.cx = static_cast<float>(edge.controlX) / divisor;
                p.cy = static_cast<float>(edge.controlY) / divisor;
                grow(p.cx, p.cy);
            }
            grow(penX, penY);
            grow(x, y);
            penX = x, penY = y;
            out->points.push_back(p);
            continue;
        }
        const float x = static_cast<float>(parser.PenX()) / divisor, y = static_cast<float>(parser.PenY()) / divisor;
        penX = x, penY = y;
        // A move back to the glyph's first point closes nothing new: it is dropped, and the next
        // move is remembered instead.
        if (remembered && x == firstX && y == firstY) {
            remembered = false;
        } else {
            if (!remembered) firstX = x, firstY = y, remembered = true;
            out->points.push_back(SaffronPoint{kDfMoveTo, x, y, 0, 0});
        }
        if (kind == SShapeParser::kShapeEnd) break;
    }
    if (records < 2 || out->points.size() < 2) return SaffronShapeResult::kNoOutline;
    SaffronGlyphOutline& o = out->outline;
    o = {};
    o.kind = 0;
    o.emSize = 1024;
    o.glyphCode = code;
    o.pointCount = static_cast<uint32_t>(out->points.size());
    o.points = out->points.data();
    for (const SaffronPoint& p : out->points) o.contourCount += p.type == kDfMoveTo ? 1 : 0;
    std::copy(bounds, bounds + 4, o.bounds);
    return SaffronShapeResult::kOutline;
}

uint32_t SaffronShapeFontDigest(const SaffronShapeFont& font, bool* abort) {
    if (abort != nullptr) *abort = false;
    const size_t entry = (font.flags & SaffronShapeFont::kWideOffsets) != 0 ? 4 : 2;
    uint32_t table = 0;
    if (!ReadOffset(font, font.glyphCount, &table) || !Usable(font, table)) {
        if (abort != nullptr) *abort = true;
        return 0;
    }
    const size_t start = (static_cast<size_t>(font.glyphCount) + 1) * entry;
    if (table <= start) return 0;
    return SaffronFontDigest(font.data + start, table - start);
}

bool SaffronShapeFontName(const uint8_t* record, size_t length, std::string* name) {
    if (name == nullptr) return false;
    name->clear();
    if (record == nullptr || length < 3) return false;
    const size_t n = record[2];
    if (length - 3 < n) return false;
    name->assign(reinterpret_cast<const char*>(record + 3), n);
    return true;
}

SaffronFontSource SaffronShapeFontSource(const SaffronShapeFont& font, bool* aborted) {
    SaffronFontSource source;
    bool digestAbort = false;
    source.digest = SaffronShapeFontDigest(font, &digestAbort);
    if (digestAbort && aborted != nullptr) *aborted = true;
    // The digest keys the glyphs' cached records and images, which hold the fit of their zones:
    // the same glyphs with other zones (or none, in another movie) must not find them.
    if (font.zones != nullptr && source.digest != 0) {
        const uint32_t key[2] = {source.digest, font.zones->Digest()};
        source.digest = DfCacheHash(key, 2);
        if (source.digest == 0) source.digest = 1;
    }
    source.emKey = 0;
    // The outline's points stay here until the next glyph: the rasterizer copies them into its
    // record before asking again (calls come one at a time, under the cache lock).
    auto outline = std::make_shared<SaffronShapeOutline>();
    source.outline = [font, aborted, outline](uint32_t code, SaffronGlyphOutline* out) {
        const SaffronShapeResult r = SaffronOutlineFromShapes(font, code, outline.get());
        if (r == SaffronShapeResult::kAbort && aborted != nullptr) *aborted = true;
        if (r != SaffronShapeResult::kOutline) return false;
        *out = outline->outline;
        SaffronAttachZones(font.zones.get(), out);
        return true;
    };
    return source;
}

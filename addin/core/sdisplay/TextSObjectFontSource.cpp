#include "core/sdisplay/TextSObjectFontSource.h"

#include <algorithm>
#include <string>

#include "core/Skelv_Support/TextSupport.h"
#include "core/saffron/SaffronGlyphs.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/CubicSubdivision.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvNameTable.h"
#include "modules/text/SkelvPathSink.h"
#include "modules/text/SkelvScaler.h"

namespace {

constexpr float kEm = 1024;
constexpr float kFixedOne = 65536;
constexpr int32_t kOutlineEm = 1024 << 16;  // outlines asked for at 1024 pixels to the em
constexpr int32_t kScalerRenderMode = 1;
constexpr int32_t kScalerRenderFlags = 0;
constexpr int32_t kOutlineMode = 1;
constexpr float kSyntheticItalicLean = 0.2f;
// A cubic's quadratics stay within this many em units (1/4096 of the em) of it.
constexpr float kCubicTolerance = 0.25f;
constexpr uint32_t kMacStyleBold = 1, kMacStyleItalic = 2;
// Fonts without a name take the cutoffs of the renderer's unnamed font.
const char* const kNamelessFont = "Builtin-Notdef";
// A styled copy shares its glyph data with its face but not its look: its digest differs.
constexpr uint32_t kItalicDigestMix = 0x9E3779B9u, kBoldDigestMix = 0x85EBCA6Bu;

// The digest of the font's glyph program (CFF, else glyf); 0 when it cannot be read.
uint32_t DigestOf(SkelvFont* font) {
    SkelvTable* table = font->CFF != nullptr ? font->CFF : font->glyf;
    if (table == nullptr || table->MapRange == nullptr) return 0;
    SkelvError error = 0;
    SkelvTableRange range{nullptr, kSkelvWholeLength, 0, nullptr};
    const uint8_t* data = table->MapRange(table, &error, &range);
    if (data == nullptr || error != 0 || range.length == 0) {
        if (range.owner != nullptr && table->UnmapRange != nullptr) table->UnmapRange(table, &range);
        return 0;
    }
    uint32_t digest = SaffronFontDigest(data, static_cast<size_t>(range.length));
    if (table->UnmapRange != nullptr) table->UnmapRange(table, &range);
    if (font->syntheticItalic != 0) digest ^= kItalicDigestMix;
    if (font->syntheticBold != 0) digest ^= kBoldDigestMix;
    return digest != 0 ? digest : 1;
}

// The font's first family name, as UTF-8.
std::string FamilyNameOf(SkelvFont* font) {
    // The callback record comes first, so the walk's pointer to it is the record's.
    struct First {
        SkelvFamilyNameCallback callback;
        std::string* name;
    };
    std::string name;
    First first{{[](SkelvFamilyNameCallback* c, const uint16_t* text, int32_t length, int32_t, int32_t) -> int32_t {
                    std::string& out = *reinterpret_cast<First*>(c)->name;
                    for (int32_t i = 0; i < length; ++i) {
                        const uint32_t u = text[i];
                        if (u < 0x80) {
                            out += static_cast<char>(u);
                        } else if (u < 0x800) {
                            out += static_cast<char>(0xC0 | (u >> 6));
                            out += static_cast<char>(0x80 | (u & 0x3F));
                        } else {
                            out += static_cast<char>(0xE0 | (u >> 12));
                            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                            out += static_cast<char>(0x80 | (u & 0x3F));
                        }
                    }
                    return 0;
                }},
                &name};
    SkelvError error = 0;
    SkelvFont_EnumerateFamilyNames(&error, font, &first.callback);
    return name;
}

}  // namespace

bool LibraryOutlineToSaffron(const int32_t* words, int32_t wordCount, uint32_t glyphCode, float lean,
                             SaffronShapeOutline* out) {
    out->points.clear();
    // A library point (y up) leant, then in em units with y down.
    auto point = [&](int32_t wx, int32_t wy) {
        const float x = static_cast<float>(wx) / kFixedOne, y = static_cast<float>(wy) / kFixedOne;
        return GeomPointF{x + lean * y, -y};
    };
    GeomPointF pen{};
    for (int32_t k = 0; k < wordCount;) {
        const int32_t command = words[k];
        const int32_t points = OutlineCommandPoints(command);
        if (points == 0 || wordCount - k < 1 + 2 * points) break;  // cut short: ends here
        GeomPointF p[3];
        for (int32_t j = 0; j < points; ++j) p[j] = point(words[k + 1 + 2 * j], words[k + 2 + 2 * j]);
        if (command == kSkelvMove) {
            out->points.push_back(SaffronPoint{kDfMoveTo, p[0].x, p[0].y, 0, 0});
            pen = p[0];
        } else if (command == kSkelvLine) {
            out->points.push_back(SaffronPoint{kDfLineTo, p[0].x, p[0].y, 0, 0});
            pen = p[0];
        } else if (command == kSkelvQuadratic) {
            out->points.push_back(SaffronPoint{kDfCurveTo, p[1].x, p[1].y, p[0].x, p[0].y});
            pen = p[1];
        } else {
            CubicSubdivision pieces;
            const GeomPointF c[4] = {pen, p[0], p[1], p[2]};
            SubdivideCubic(c, 0, kCubicTolerance, &pieces);
            for (int32_t j = 0; j + 1 < pieces.count; j += 2) {
                const GeomPointF& control = pieces.points[j];
                const GeomPointF& end = j + 3 < pieces.count ? pieces.points[j + 1] : p[2];
                out->points.push_back(SaffronPoint{kDfCurveTo, end.x, end.y, control.x, control.y});
            }
            pen = p[2];
        }
        k += 1 + 2 * points;
    }
    if (out->points.size() < 2) return false;
    SaffronGlyphOutline& o = out->outline;
    o = {};
    o.kind = 0;
    o.emSize = kEm;
    o.glyphCode = glyphCode;
    o.pointCount = static_cast<uint32_t>(out->points.size());
    o.points = out->points.data();
    // Every point and control point lies inside the bounds.
    o.bounds[0] = o.bounds[2] = out->points.front().x;
    o.bounds[1] = o.bounds[3] = out->points.front().y;
    for (const SaffronPoint& p : out->points) {
        o.contourCount += p.type == kDfMoveTo ? 1 : 0;
        const int32_t n = p.type == kDfCurveTo ? 2 : 1;
        const float xs[2] = {p.x, p.cx}, ys[2] = {p.y, p.cy};
        for (int32_t i = 0; i < n; ++i) {
            o.bounds[0] = std::min(o.bounds[0], xs[i]), o.bounds[2] = std::max(o.bounds[2], xs[i]);
            o.bounds[1] = std::min(o.bounds[1], ys[i]), o.bounds[3] = std::max(o.bounds[3], ys[i]);
        }
    }
    return true;
}

std::unique_ptr<SaffronFontSource> MakeLibraryFontSource(SkelvHostOps* ops, SkelvFont* font) {
    if (ops == nullptr || font == nullptr) return nullptr;
    const uint32_t digest = DigestOf(font);
    if (digest == 0) return nullptr;
    auto source = std::make_unique<SaffronFontSource>();
    source->digest = digest;
    source->cff = true;
    source->emKey = kEm;
    source->name = FamilyNameOf(font);
    if (source->name.empty()) source->name = kNamelessFont;
    const bool bold = font->syntheticBold != 0 || (font->macStyle & kMacStyleBold) != 0;
    const bool italic = font->syntheticItalic != 0 || (font->macStyle & kMacStyleItalic) != 0;
    source->style = (bold ? CsmEntry::kBold : 0) | (italic ? CsmEntry::kItalic : 0);
    const float lean = font->syntheticItalic != 0 ? kSyntheticItalicLean : 0;
    const uint64_t generation = TextSupportGeneration();
    // The outline's points stay here until the next glyph: the renderer copies them into its
    // record before asking again (calls come one at a time, under the cache lock). A scaler is
    // made for each outline: records are built once per glyph, and none may outlive the support.
    auto outline = std::make_shared<SaffronShapeOutline>();
    source->outline = [ops, font, lean, generation, outline](uint32_t code, SaffronGlyphOutline* out) {
        if (TextSupportGeneration() != generation) return false;
        SkelvError error = 0;
        SkelvScaler* scaler = SkelvScaler_Create(ops, &error, font, ops, kScalerRenderMode, kScalerRenderFlags);
        if (scaler == nullptr) return false;
        if (error == 0) SkelvScaler_SetOutlineMode(scaler, &error, kOutlineMode);
        SkelvGlyphOutline words{};
        const SkelvTransform em{kOutlineEm, 0, 0, kOutlineEm, 0, 0};
        if (error == 0) SkelvScaler_GetOutline(scaler, &error, code, &em, &words);
        SkelvScaler_Destroy(scaler);
        const bool made = error == 0 && words.words != nullptr &&
                          LibraryOutlineToSaffron(words.words, words.wordCount, code, lean, outline.get());
        if (words.words != nullptr) ops->Free(ops, words.words);
        if (made) *out = outline->outline;
        return made;
    };
    return source;
}

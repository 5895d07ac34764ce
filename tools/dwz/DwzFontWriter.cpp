#include "dwz/DwzFontWriter.h"

#include <algorithm>
#include <cmath>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {

struct Outline {
    DwzShapeWriter* shape;
    double scale;
    bool first = true;

    int32_t X(const FT_Vector* v) const { return static_cast<int32_t>(std::lround(v->x * scale)); }
    int32_t Y(const FT_Vector* v) const { return static_cast<int32_t>(std::lround(-v->y * scale)); }
};

int MoveTo(const FT_Vector* to, void* user) {
    Outline* o = static_cast<Outline*>(user);
    o->shape->MoveTo(o->X(to), o->Y(to));
    if (o->first) o->shape->SetFill1(1);
    o->first = false;
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    Outline* o = static_cast<Outline*>(user);
    o->shape->LineTo(o->X(to), o->Y(to));
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    Outline* o = static_cast<Outline*>(user);
    o->shape->CurveTo(o->X(control), o->Y(control), o->X(to), o->Y(to));
    return 0;
}

// TrueType outlines have no cubic segments; a font that has them is refused.
int CubicTo(const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; }

}  // namespace

namespace {

// The glyphs of the characters in order; with layout also the font's ascent, descent and
// leading and each glyph's advance, in the same units.
std::vector<uint8_t> FontBody(uint16_t id, const std::string& fontPath, const std::string& name, uint8_t styleFlags,
                              const std::u16string& characters, bool withLayout, std::string* error) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        *error = "FreeType does not start";
        return {};
    }
    std::vector<std::vector<uint8_t>> glyphs;
    std::vector<int32_t> advances;
    int32_t ascent = 0, descent = 0, leading = 0;
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0) {
        *error = "cannot open " + fontPath;
    } else {
        double scale = static_cast<double>(kDwzFontEmUnits) / face->units_per_EM;
        ascent = static_cast<int32_t>(std::lround(face->ascender * scale));
        descent = static_cast<int32_t>(std::lround(-face->descender * scale));
        leading = static_cast<int32_t>(std::lround((face->height - face->ascender + face->descender) * scale));
        FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
        for (char16_t c : characters) {
            FT_UInt index = FT_Get_Char_Index(face, c);
            if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0 ||
                face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
                *error = "no outline for U+" + std::to_string(static_cast<int>(c));
                break;
            }
            DwzShapeWriter shape(0);
            shape.AddSolidFill(0);  // a glyph's one fill, for the index size
            Outline outline{&shape, scale};
            if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &outline) != 0) {
                *error = "an outline with cubic segments";
                break;
            }
            glyphs.push_back(shape.FinishGlyph());
            advances.push_back(static_cast<int32_t>(std::lround(face->glyph->advance.x * scale)));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    if (!error->empty()) return {};

    DwzBitWriter out;
    out.PutU16(id);
    out.PutU8(static_cast<uint8_t>(styleFlags | kFontWideOffsets | kFontWideCodes | (withLayout ? kFontHasLayout : 0)));
    out.PutU8(0);  // language
    out.PutU8(static_cast<uint8_t>(name.size()));
    for (char c : name) out.PutU8(static_cast<uint8_t>(c));
    out.PutU16(static_cast<uint16_t>(glyphs.size()));
    // Offsets from the table's start: one a glyph, then the code table's.
    uint32_t offset = static_cast<uint32_t>(4 * (glyphs.size() + 1));
    for (const auto& g : glyphs) {
        out.PutU32(offset);
        offset += static_cast<uint32_t>(g.size());
    }
    out.PutU32(offset);
    for (const auto& g : glyphs) out.PutBytes(g);
    for (char16_t c : characters) out.PutU16(static_cast<uint16_t>(c));
    if (withLayout) {
        out.PutU16(static_cast<uint16_t>(ascent));
        out.PutU16(static_cast<uint16_t>(descent));
        out.PutU16(static_cast<uint16_t>(static_cast<int16_t>(leading)));
        for (int32_t a : advances) out.PutU16(static_cast<uint16_t>(static_cast<int16_t>(a)));
        for (size_t i = 0; i < glyphs.size(); ++i) out.PutRect(SRECT{0, 0, 0, 0});
        out.PutU16(0);  // no kerning pairs
    }
    return out.Take();
}

// The characters of a font with layout: the code table is searched by halves, so in code order,
// each once.
std::u16string CodeOrder(const std::u16string& characters) {
    std::u16string sorted = characters;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

}  // namespace

std::vector<uint8_t> DwzFontBody(uint16_t id, const std::string& fontPath, const std::string& name, uint8_t styleFlags,
                                 const std::u16string& characters, std::string* error) {
    return FontBody(id, fontPath, name, styleFlags, characters, false, error);
}

std::vector<uint8_t> DwzFontBodyWithLayout(uint16_t id, const std::string& fontPath, const std::string& name,
                                           uint8_t styleFlags, const std::u16string& characters, std::string* error) {
    return FontBody(id, fontPath, name, styleFlags, CodeOrder(characters), true, error);
}

uint16_t DwzZoneFloat(double value) {
    constexpr int kExponentBias = 16, kExponents = 32, kFractionBits = 10;
    constexpr uint32_t kLargestFraction = (1u << kFractionBits) - 1;
    constexpr uint16_t kSign = 0x8000;
    const double magnitude = std::fabs(value);
    for (int e = 0; e < kExponents; ++e) {
        const double f = std::round(magnitude * (1 << kFractionBits) / std::ldexp(1.0, e - kExponentBias));
        if (f <= kLargestFraction)
            return static_cast<uint16_t>((value < 0 ? kSign : 0) | e << kFractionBits | static_cast<uint32_t>(f));
    }
    return static_cast<uint16_t>((value < 0 ? kSign : 0) | (kExponents - 1) << kFractionBits | kLargestFraction);
}

std::vector<uint8_t> DwzFontAlignZonesBody(uint16_t id, const std::string& fontPath, const std::u16string& characters,
                                           std::string* error) {
    constexpr uint8_t kZoneCount = 2, kXZone = 0x01, kYZone = 0x02;
    const std::u16string sorted = CodeOrder(characters);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        *error = "FreeType does not start";
        return {};
    }
    DwzBitWriter out;
    out.PutU16(id);
    out.PutU8(0);  // hint byte
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0) {
        *error = "cannot open " + fontPath;
    } else {
        const double em = face->units_per_EM;
        for (char16_t c : sorted) {
            FT_UInt index = FT_Get_Char_Index(face, c);
            FT_BBox box{};
            if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0 ||
                face->glyph->format != FT_GLYPH_FORMAT_OUTLINE ||
                FT_Outline_Get_BBox(&face->glyph->outline, &box) != 0) {
                *error = "no outline for U+" + std::to_string(static_cast<int>(c));
                break;
            }
            const bool ink = box.xMax > box.xMin && box.yMax > box.yMin;
            out.PutU8(kZoneCount);
            out.PutU16(DwzZoneFloat(ink ? box.xMin / em : 0));
            out.PutU16(DwzZoneFloat(ink ? (box.xMax - box.xMin) / em : 0));
            out.PutU16(DwzZoneFloat(ink ? -box.yMax / em : 0));
            out.PutU16(DwzZoneFloat(ink ? (box.yMax - box.yMin) / em : 0));
            out.PutU8(ink ? kXZone | kYZone : 0);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    if (!error->empty()) return {};
    return out.Take();
}

std::vector<DwzTextRecord::Glyph> DwzTextGlyphs(const std::string& fontPath, const std::u16string& fontCharacters,
                                                const std::u16string& text, int32_t heightTwips, std::string* error) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        *error = "FreeType does not start";
        return {};
    }
    std::vector<DwzTextRecord::Glyph> glyphs;
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0) {
        *error = "cannot open " + fontPath;
    } else {
        for (char16_t c : text) {
            const size_t at = fontCharacters.find(c);
            FT_UInt index = FT_Get_Char_Index(face, c);
            if (at == std::u16string::npos || index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) {
                *error = "no glyph for U+" + std::to_string(static_cast<int>(c));
                glyphs.clear();
                break;
            }
            const double advance = static_cast<double>(face->glyph->advance.x) * heightTwips / face->units_per_EM;
            glyphs.push_back({static_cast<uint16_t>(at), static_cast<int32_t>(std::lround(advance))});
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return glyphs;
}

#include "modules/text/SkelvFont.h"

#include "modules/text/SkelvLayout.h"

#include "modules/text/SkelvCharMap.h"
#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvLookup.h"
#include "modules/text/SkelvLookupDigest.h"
#include "modules/text/SkelvMetrics.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

// clang-format off
constexpr int32_t kNoCharMap = 0x00CC0607, kNoHead = 0x01040607, kFontAlloc = 0x01BA0601;
constexpr int32_t kNoStream = 0x01DA0603, kCopyAlloc = 0x01FB0601, kBaselineIndex = 0x05AC0603;
constexpr int32_t kHeadVersion = 0x002B1007, kKernVersion = 0x004B1307;
// clang-format on

// 21.11 factors of the em for values a font does not carry.
constexpr int32_t kDefaultAscender = 1481, kDefaultDescender = -558, kDefaultLineGap = 410;
constexpr int32_t kDefaultSubscript[4] = {1229, 1331, 0, 154};
constexpr int32_t kDefaultSuperscript[4] = {1229, 1331, 0, 717};
constexpr int32_t kDefaultStrikeoutPosition = 537, kDefaultStrikeoutSize = 102;
constexpr int32_t kDefaultCapHeight = 1333;
constexpr int32_t kDefaultUnderlinePosition = -153, kDefaultUnderlineThickness = 102;

constexpr uint32_t kFlagIntegerPpem = 1u << 3;
constexpr uint32_t kStyleBold = 1, kStyleItalic = 2;
constexpr uint32_t kFirstAscii = 0x20;
constexpr int32_t kPostMinimumLength = 16;
constexpr int32_t kOs2CapHeightLength = 96;

constexpr uint32_t tag(const char (&s)[5]) { return SkelvTag(s[0], s[1], s[2], s[3]); }

// The character-map subtables in order of preference (platform, encoding).
constexpr int32_t kPreferredSubtables[8][2] = {{3, 10}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {3, 0}};

int32_t unitsOfEm(int32_t unitsPerEm, int32_t factor) {
    return (SkelvFixed_Mul11(unitsPerEm * 2048, factor) + 1024) >> 11;
}

SkelvTable* open(SkelvFont* font, SkelvError* error, uint32_t t) {
    return font->stream->OpenTable(font->ops, error, font->stream, font->face, t);
}

void release(SkelvTable*& table) {
    if (table) table->Release(table);
    table = nullptr;
}

SkelvTable** readers(SkelvFont* font) { return &font->cmap; }
constexpr int kReaderCount = 17;

void readHead(SkelvFont* font, SkelvError* error, SkelvTable* head, const SkelvFontRequest* request) {
    if (!head) {
        SkelvError_Set(error, kNoHead);
        return;
    }
    if (head->ReadU16(head, error, 0) != 1) SkelvError_Set(error, kHeadVersion);
    font->headFlags = head->ReadU16(head, error, 16);
    font->unitsPerEm = int32_t(head->ReadU16(head, error, 18));
    font->xMin = head->ReadS16(head, error, 36);
    font->yMin = head->ReadS16(head, error, 38);
    font->xMax = head->ReadS16(head, error, 40);
    font->yMax = head->ReadS16(head, error, 42);
    font->macStyle = head->ReadU16(head, error, 44);
    font->indexToLocFormat = head->ReadS16(head, error, 50);
    if (request) {
        font->syntheticBold = request->bold && !(font->macStyle & kStyleBold) ? 1 : 0;
        font->syntheticItalic = request->italic && !(font->macStyle & kStyleItalic) ? 1 : 0;
    }
}

void readFontValues(SkelvFont* font, SkelvError* error, SkelvTable* hhea, SkelvTable* os2, SkelvTable* post) {
    int32_t upem = font->unitsPerEm;
    int32_t hheaAscender = 0, hheaDescender = 0, hheaLineGap = 0;
    if (hhea) SkelvHeader_GetLineMetrics(font->ops, error, hhea, &hheaAscender, &hheaDescender, &hheaLineGap);
    font->hheaDescender = hhea ? hheaDescender : unitsOfEm(upem, kDefaultDescender);
    bool haveLineMetrics = false;
    if (os2) {
        int32_t ascender = os2->ReadS16(os2, error, 68), descender = os2->ReadS16(os2, error, 70);
        int32_t lineGap = os2->ReadS16(os2, error, 72);
        os2->ReadU8(os2, error, 73);
        if (ascender > descender) {
            haveLineMetrics = true;
            font->ascender = ascender, font->descender = descender, font->lineGap = lineGap;
            if (hhea && hheaDescender < 0 && descender > 0) font->descender = -descender;
        }
    }
    if (!haveLineMetrics && hhea) {
        font->ascender = hheaAscender, font->descender = hheaDescender, font->lineGap = hheaLineGap;
    } else if (!haveLineMetrics) {
        font->ascender = unitsOfEm(upem, kDefaultAscender);
        font->descender = unitsOfEm(upem, kDefaultDescender);
        font->lineGap = unitsOfEm(upem, kDefaultLineGap);
    }
    if (os2) {
        os2->ReadU8(os2, error, 33);
        uint32_t contrast = os2->ReadU8(os2, error, 36);
        font->highContrast = contrast >= 5 && contrast <= 9 ? 1 : 0;
        for (int i = 0; i < 4; ++i) {
            font->subscript[i] = os2->ReadS16(os2, error, 10 + 2 * uint64_t(i));
            font->superscript[i] = os2->ReadS16(os2, error, 18 + 2 * uint64_t(i));
        }
        font->strikeoutPosition = os2->ReadS16(os2, error, 28);
        font->strikeoutSize = os2->ReadS16(os2, error, 26);
        uint32_t version = os2->ReadU16(os2, error, 0);
        font->capHeight = version >= 2 && os2->GetLength(os2) >= kOs2CapHeightLength ? os2->ReadS16(os2, error, 88) : 0;
        font->weightClass = int32_t(os2->ReadU16(os2, error, 4));
    } else {
        for (int i = 0; i < 4; ++i) {
            font->subscript[i] = unitsOfEm(upem, kDefaultSubscript[i]);
            font->superscript[i] = unitsOfEm(upem, kDefaultSuperscript[i]);
        }
        font->strikeoutPosition = unitsOfEm(upem, kDefaultStrikeoutPosition);
        font->strikeoutSize = unitsOfEm(upem, kDefaultStrikeoutSize);
        font->weightClass = -1;
    }
    if (font->capHeight <= 0) font->capHeight = unitsOfEm(upem, kDefaultCapHeight);
    if (post) {
        font->underlinePosition = post->ReadS16(post, error, 8);
        font->underlineThickness = post->ReadS16(post, error, 10);
        post->ReadU8(post, error, kPostMinimumLength - 1);
    } else {
        font->underlinePosition = unitsOfEm(upem, kDefaultUnderlinePosition);
        font->underlineThickness = unitsOfEm(upem, kDefaultUnderlineThickness);
    }
}

void destroyCharMap(SkelvFont* font) {
    if (!font->charMap) return;
    SkelvCharMap_DestroySubtable(font->charMap, font->mapSubtable);
    SkelvCharMap_DestroyVariationSubtable(font->charMap, font->variationSubtable);
    SkelvCharMap_Destroy(font->charMap);
    font->charMap = nullptr;
    font->mapSubtable = nullptr;
    font->variationSubtable = nullptr;
}

void openCharMap(SkelvFont* font, SkelvError* error) {
    font->cmap = open(font, error, tag("cmap"));
    if (font->cmap) font->charMap = SkelvCharMap_Create(font->ops, error, font->cmap);
    int32_t record = -1;
    for (const auto& pair : kPreferredSubtables) {
        if (!font->charMap || SkelvError_IsSet(error)) break;
        record = SkelvCharMap_FindSubtable(font->charMap, error, pair[0], pair[1]);
        if (record >= 0) {
            font->isSymbolFont = pair[0] == 3 && pair[1] == 0 ? 1 : 0;
            break;
        }
    }
    if (record < 0) SkelvError_Set(error, kNoCharMap);
    if (!SkelvError_IsSet(error)) font->mapSubtable = SkelvCharMap_CreateSubtable(font->charMap, error, record);
    if (font->mapSubtable && !SkelvError_IsSet(error)) {
        for (uint32_t c = 0; c < 96; ++c)
            font->asciiGlyphs[c] = uint16_t(font->mapSubtable->map(font->mapSubtable, error, kFirstAscii + c));
        int32_t variations = SkelvCharMap_FindSubtable(font->charMap, error, 0, 5);
        if (variations >= 0)
            font->variationSubtable = SkelvCharMap_CreateVariationSubtable(font->charMap, error, variations);
    }
    if (SkelvError_IsSet(error)) destroyCharMap(font);
}

void computeBaselines(SkelvFont* font, SkelvError* error) {
    // A coordinate the layout tables' baseline data lacks falls back to the ascender and descender.
    SkelvTable* base = open(font, error, tag("BASE"));
    auto coordinate = [&](uint32_t baseline, int axis, int32_t* value) {
        *value = 0;
        return base && SkelvBase_GetCoordinate(font->ops, error, base, tag("DFLT"), baseline, axis, value) != 0;
    };
    int32_t a = font->ascender, d = font->descender;
    for (int axis = 0; axis < 2; ++axis) {
        int32_t* b = font->baselines[axis];
        int32_t roman, top, bottom;
        if (!coordinate(tag("romn"), axis, &roman)) roman = axis == 0 ? 0 : -d;
        b[kSkelvBaselineRoman] = roman;
        b[kSkelvBaselineAscent] = roman + a;
        b[kSkelvBaselineDescent] = roman + d;
        bool ideographic = coordinate(tag("ideo"), axis, &bottom);
        if (!coordinate(tag("idtp"), axis, &top))
            top = ideographic ? bottom + font->unitsPerEm : b[kSkelvBaselineAscent];
        if (!ideographic) bottom = b[kSkelvBaselineDescent];
        b[kSkelvBaselineTop] = top;
        b[kSkelvBaselineBottom] = bottom;
        b[kSkelvBaselineCenter] = int32_t((int64_t(top) + bottom) / 2);
    }
    release(base);
}

void checkKern(SkelvFont* font, SkelvError* error) {
    font->kern = open(font, error, tag("kern"));
    if (!font->kern) return;
    if (font->kern->GetLength(font->kern) == 0) {
        release(font->kern);
        return;
    }
    uint32_t major = font->kern->ReadU16(font->kern, error, 0);
    uint32_t version32 = font->kern->ReadU32(font->kern, error, 0);
    if (major != 0 && version32 != 0x00010000) SkelvError_Set(error, kKernVersion);
}

}  // namespace

int32_t SkelvFont::GetUnitsPerEm(const SkelvFont* font) { return font ? font->unitsPerEm : 0; }

SkelvFont* SkelvFont_Create(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face) {
    return SkelvFont_CreateWithRequest(ops, error, stream, face, nullptr);
}

SkelvFont* SkelvFont_CreateWithRequest(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face,
                                       const SkelvFontRequest* request) {
    if (!stream || !stream->OpenTable) {
        SkelvError_Set(error, kNoStream);
        return nullptr;
    }
    auto* font = static_cast<SkelvFont*>(SkelvAlloc(ops, error, sizeof(SkelvFont), kFontAlloc));
    if (!font) return nullptr;
    std::memset(font, 0, sizeof(*font));
    font->ops = ops;
    font->stream = stream;
    font->face = face;
    if (stream->accessKind == 1) stream->BeginAccess(error, stream);

    SkelvTable* hhea = open(font, error, tag("hhea"));
    if (hhea) {
        uint32_t count = SkelvHeader_GetLongMetricCount(ops, error, hhea);
        if (!SkelvError_IsSet(error)) font->hmtx = open(font, error, tag("hmtx"));
        if (font->hmtx) font->horizontalMetrics = SkelvMetricsReader_Create(ops, error, font->hmtx, count);
    }
    SkelvTable* vhea = open(font, error, tag("vhea"));
    if (vhea) {
        uint32_t count = SkelvHeader_GetLongMetricCount(ops, error, vhea);
        if (!SkelvError_IsSet(error)) font->vmtx = open(font, error, tag("vmtx"));
        if (font->vmtx) font->verticalMetrics = SkelvMetricsReader_Create(ops, error, font->vmtx, count);
    }
    SkelvTable* head = open(font, error, tag("head"));
    SkelvTable* os2 = open(font, error, tag("OS/2"));
    SkelvTable* post = open(font, error, tag("post"));
    readHead(font, error, head, request);
    readFontValues(font, error, hhea, os2, post);
    release(head);
    release(os2);
    release(post);

    if (!SkelvError_IsSet(error)) openCharMap(font, error);
    checkKern(font, error);
    if (font->kern && !SkelvError_IsSet(error)) font->kerning = SkelvKerning_Create(ops, error, font->kern);
    font->GDEF = open(font, error, tag("GDEF"));
    if (font->GDEF && !SkelvError_IsSet(error))
        font->glyphDefinitions = SkelvGlyphClassCache_Create(ops, error, font->GDEF);
    computeBaselines(font, error);
    SkelvTable* loca = open(font, error, tag("loca"));
    SkelvTable* glyf = loca ? open(font, error, tag("glyf")) : nullptr;
    if (!SkelvError_IsSet(error) && loca && glyf) {
        font->loca = loca, font->glyf = glyf;
        font->cvt = open(font, error, tag("cvt "));
        font->prep = open(font, error, tag("prep"));
        font->fpgm = open(font, error, tag("fpgm"));
        font->maxp = open(font, error, tag("maxp"));
        font->glyphLocation = SkelvGlyphLocation_Create(ops, error, loca, glyf);
    } else {
        release(loca);
        release(glyf);
        font->CFF = open(font, error, tag("CFF "));
    }
    font->GSUB = open(font, error, tag("GSUB"));
    font->GPOS = open(font, error, tag("GPOS"));
    font->VORG = open(font, error, tag("VORG"));
    font->name = open(font, error, tag("name"));
    font->hdmx = open(font, error, tag("hdmx"));
    font->oldCompilerFlag = -1;
    release(hhea);
    release(vhea);
    if (stream->accessKind == 1 && stream->EndAccess) stream->EndAccess(error, stream);
    if (SkelvError_IsSet(error)) {
        SkelvFont_Destroy(font);
        return nullptr;
    }
    return font;
}

void SkelvFont_Destroy(SkelvFont* font) {
    if (!font) return;
    if (!font->isStyledCopy) {
        if (font->userDataRelease && font->userData) font->userDataRelease(font->userData);
        SkelvGlyphLocation_Destroy(font->glyphLocation);
        SkelvKerning_Destroy(static_cast<SkelvKerning*>(font->kerning));
        SkelvGlyphClassCache_Destroy(static_cast<SkelvGlyphClassCache*>(font->glyphDefinitions));
        SkelvLookupDigestCache_Destroy(static_cast<SkelvLookupDigestCache*>(font->lookupDigests));
        if (font->lookupClasses) SkelvFree(font->ops, font->lookupClasses);
        SkelvLayout_DestroyKeptSelections(font->keptSelections);
        destroyCharMap(font);
        SkelvMetricsReader_Destroy(font->horizontalMetrics);
        SkelvMetricsReader_Destroy(font->verticalMetrics);
        SkelvTable** tables = readers(font);
        for (int i = 0; i < kReaderCount; ++i) release(tables[i]);
    }
    SkelvFree(font->ops, font);
}

void SkelvFont_Purge(SkelvFont* font) {
    if (!font) return;
    SkelvTable** tables = readers(font);
    for (int i = 0; i < kReaderCount; ++i)
        if (tables[i] && tables[i]->Purge) tables[i]->Purge(tables[i]);
    if (font->stream->Purge) font->stream->Purge(font->stream);
}

SkelvFont* SkelvFont_CloneWithStyle(SkelvError* error, SkelvFont* font, int32_t bold, int32_t italic) {
    if (!font) return nullptr;
    auto* copy = static_cast<SkelvFont*>(SkelvAlloc(font->ops, error, sizeof(SkelvFont), kCopyAlloc));
    if (!copy) return nullptr;
    std::memcpy(copy, font, sizeof(*copy));
    copy->userData = nullptr;
    copy->userDataRelease = nullptr;
    copy->syntheticBold = bold;
    copy->syntheticItalic = italic;
    copy->isStyledCopy = 1;
    return copy;
}

void SkelvFont_SetUserData(SkelvFont* font, void* data, void (*release)(void* data)) {
    if (!font) return;
    if (font->userData && font->userDataRelease) font->userDataRelease(font->userData);
    font->userData = data;
    font->userDataRelease = release;
}

void* SkelvFont_GetUserData(const SkelvFont* font) { return font ? font->userData : nullptr; }

int32_t SkelvFont_IsSystemFont(const SkelvFont* font) { return font->stream->isSystemFont; }
int32_t SkelvFont_HasCompactOutlines(const SkelvFont* font) { return font->CFF ? 1 : 0; }

void SkelvFont_GetLineMetrics(const SkelvFont* font, int32_t* ascender, int32_t* descender, int32_t* lineGap) {
    *ascender = font->ascender, *descender = font->descender, *lineGap = font->lineGap;
}

void SkelvFont_GetBoundingBox(const SkelvFont* font, int32_t* xMin, int32_t* yMin, int32_t* xMax, int32_t* yMax) {
    *xMin = font->xMin, *yMin = font->yMin, *xMax = font->xMax, *yMax = font->yMax;
}

void SkelvFont_GetSubscript(const SkelvFont* font, int32_t* xSize, int32_t* ySize, int32_t* xOffset, int32_t* yOffset) {
    *xSize = font->subscript[0], *ySize = font->subscript[1], *xOffset = font->subscript[2];
    *yOffset = font->subscript[3];
}

void SkelvFont_GetSuperscript(const SkelvFont* font, int32_t* xSize, int32_t* ySize, int32_t* xOffset,
                              int32_t* yOffset) {
    *xSize = font->superscript[0], *ySize = font->superscript[1], *xOffset = font->superscript[2];
    *yOffset = font->superscript[3];
}

void SkelvFont_GetUnderline(const SkelvFont* font, int32_t* position, int32_t* thickness) {
    *position = font->underlinePosition, *thickness = font->underlineThickness;
}

void SkelvFont_GetStrikeout(const SkelvFont* font, int32_t* position, int32_t* size) {
    *position = font->strikeoutPosition, *size = font->strikeoutSize;
}

int32_t SkelvFont_GetCapHeight(const SkelvFont* font) { return font->capHeight; }
int32_t SkelvFont_GetWeightClass(const SkelvFont* font) { return font->weightClass; }
int32_t SkelvFont_GetHheaDescender(const SkelvFont* font) { return font->hheaDescender; }
int32_t SkelvFont_GetIndexToLocFormat(const SkelvFont* font) { return font->indexToLocFormat; }
int32_t SkelvFont_ForcesIntegerPpem(const SkelvFont* font) { return font->headFlags & kFlagIntegerPpem ? 1 : 0; }

int32_t SkelvFont_GetBaseline(SkelvError* error, const SkelvFont* font, int32_t index, int32_t vertical) {
    if (index < 0 || index >= kSkelvBaselineCount) {
        SkelvError_Set(error, kBaselineIndex);
        return 0;
    }
    return font->baselines[vertical ? 1 : 0][index];
}

void SkelvFont_GetEmBox(const SkelvFont* font, int32_t* verticalBottom, int32_t* horizontalBottom, int32_t* verticalTop,
                        int32_t* horizontalTop) {
    *verticalBottom = font->baselines[1][kSkelvBaselineBottom];
    *horizontalBottom = font->baselines[0][kSkelvBaselineBottom];
    *verticalTop = font->baselines[1][kSkelvBaselineTop];
    *horizontalTop = font->baselines[0][kSkelvBaselineTop];
}

int32_t SkelvFont_IsSyntheticBold(const SkelvFont* font) { return font->syntheticBold; }
int32_t SkelvFont_IsSyntheticItalic(const SkelvFont* font) { return font->syntheticItalic; }
int32_t SkelvFont_GetBoldStrokeWidth(const SkelvFont* font) {
    return font->syntheticBold ? font->unitsPerEm * 3 / 100 : 0;
}
int32_t SkelvFont_GetBoldOffset(const SkelvFont* font) {
    if (!font->syntheticBold) return 0;
    return font->unitsPerEm * (font->highContrast == 1 ? 1 : 2) / 100;
}
int32_t SkelvFont_HasSubstitutions(const SkelvFont* font) { return font->GSUB ? 1 : 0; }
int32_t SkelvFont_HasPositioning(const SkelvFont* font) { return font->GPOS ? 1 : 0; }
int32_t SkelvFont_HasKerning(const SkelvFont* font) { return font->kern ? 1 : 0; }
int32_t SkelvFont_HasVerticalMetrics(const SkelvFont* font) { return font->vmtx ? 1 : 0; }

SkelvTable* SkelvFont_GetCompactTable(const SkelvFont* font) { return font->CFF; }
SkelvTable* SkelvFont_GetMaxpTable(const SkelvFont* font) { return font->maxp; }
SkelvTable* SkelvFont_GetGlyfTable(const SkelvFont* font) { return font->glyf; }
SkelvTable* SkelvFont_GetFpgmTable(const SkelvFont* font) { return font->fpgm; }
SkelvTable* SkelvFont_GetPrepTable(const SkelvFont* font) { return font->prep; }
SkelvTable* SkelvFont_GetLocaTable(const SkelvFont* font) { return font->loca; }
SkelvTable* SkelvFont_GetCvtTable(const SkelvFont* font) { return font->cvt; }
SkelvTable* SkelvFont_GetHdmxTable(const SkelvFont* font) { return font->hdmx; }
void SkelvFont_ReleaseMaxpTable(const SkelvFont*) {}
void SkelvFont_ReleaseGlyfTable(const SkelvFont*) {}
void SkelvFont_ReleaseFpgmTable(const SkelvFont*) {}
void SkelvFont_ReleasePrepTable(const SkelvFont*) {}
void SkelvFont_ReleaseLocaTable(const SkelvFont*) {}
void SkelvFont_ReleaseCvtTable(const SkelvFont*) {}
void SkelvFont_ReleaseHdmxTable(const SkelvFont*) {}

uint32_t SkelvFont_GetGlyph(SkelvError* error, SkelvFont* font, uint32_t codePoint) {
    if (codePoint >= kFirstAscii && codePoint < kFirstAscii + 96) return font->asciiGlyphs[codePoint - kFirstAscii];
    if (!font->mapSubtable) return 0;
    if (SkelvError_IsSet(error)) return font->mapSubtable->map(font->mapSubtable, error, codePoint);
    const uint32_t slot = ((codePoint * 0x9E3779B1u) >> 24) % kSkelvMappedGlyphSlots;
    if (font->mappedKeys[slot] == codePoint + 1) return font->mappedGlyphs[slot];
    const uint32_t glyph = font->mapSubtable->map(font->mapSubtable, error, codePoint);
    // Only a glyph mapped without error is kept: a miss raises its error again.
    if (!SkelvError_IsSet(error) && codePoint != ~0u) {
        font->mappedKeys[slot] = codePoint + 1;
        font->mappedGlyphs[slot] = glyph;
    }
    return glyph;
}

uint32_t SkelvFont_MapSymbolCodePoint(SkelvError* error, SkelvFont* font, uint32_t codePoint) {
    if (!font->mapSubtable) return codePoint;
    if (codePoint <= 255 && SkelvFont_GetGlyph(error, font, codePoint) == 0) {
        for (uint32_t page : {0xF000u, 0xF100u, 0xF200u}) {
            uint32_t candidate = codePoint | page;
            if (font->mapSubtable->map(font->mapSubtable, error, candidate) != 0) return candidate;
        }
    }
    return codePoint;
}

int32_t SkelvFont_IsSymbolEncoded(const SkelvFont* font) { return font->isSymbolFont; }

uint32_t SkelvFont_GetVariantGlyph(SkelvError* error, SkelvFont* font, uint32_t codePoint, uint32_t selector) {
    if (!font->variationSubtable) return 0;
    return font->variationSubtable->lookup(font->variationSubtable, error, font->mapSubtable, codePoint, selector);
}

int32_t SkelvFont_GetAdvance(SkelvError* error, SkelvFont* font, uint32_t glyph) {
    return int32_t(SkelvMetricsReader_GetAdvance(error, font->horizontalMetrics, glyph));
}

int32_t SkelvFont_GetLeftSideBearing(SkelvError* error, SkelvFont* font, uint32_t glyph) {
    return SkelvMetricsReader_GetSideBearing(error, font->horizontalMetrics, glyph);
}

int32_t SkelvFont_GetVerticalAdvance(SkelvError* error, SkelvFont* font, uint32_t glyph) {
    if (!font->verticalMetrics) return font->unitsPerEm;
    return int32_t(SkelvMetricsReader_GetAdvance(error, font->verticalMetrics, glyph));
}

int32_t SkelvFont_GetTopSideBearing(SkelvError* error, SkelvFont* font, uint32_t glyph) {
    return SkelvMetricsReader_GetSideBearing(error, font->verticalMetrics, glyph);
}

int32_t SkelvFont_GetDeviceAdvance(const SkelvFont* font, uint32_t glyph, int32_t pixelsPerEm) {
    if (SkelvTable* hdmx = font->hdmx) {
        SkelvError privateSlot = 0;
        uint32_t version = hdmx->ReadU16(hdmx, &privateSlot, 0);
        int32_t count = int32_t(hdmx->ReadU16(hdmx, &privateSlot, 2));
        uint32_t size = hdmx->ReadU32(hdmx, &privateSlot, 4);
        if (privateSlot == 0 && version == 0 && count > 0 && size >= 2 && glyph < size - 2) {
            int32_t lo = 0, hi = count - 1;
            while (lo <= hi && privateSlot == 0) {
                int32_t mid = lo + (hi - lo) / 2;
                uint64_t record = 8 + uint64_t(mid) * size;
                int32_t pixels = int32_t(hdmx->ReadU8(hdmx, &privateSlot, record));
                if (pixels < pixelsPerEm)
                    lo = mid + 1;
                else if (pixels > pixelsPerEm)
                    hi = mid - 1;
                else {
                    uint32_t width = hdmx->ReadU8(hdmx, &privateSlot, record + 2 + glyph);
                    if (privateSlot == 0) return int32_t(width);
                    break;
                }
            }
        }
    }
    return -1;
}

int32_t SkelvFont_GetAdvanceForSize(SkelvError* error, SkelvFont* font, uint32_t glyph, int32_t pixelsPerEm) {
    int32_t device = SkelvFont_GetDeviceAdvance(font, glyph, pixelsPerEm);
    if (device >= 0) return device;
    int32_t advance = font->horizontalMetrics ? SkelvFont_GetAdvance(error, font, glyph) : 0;
    int64_t size = int64_t(pixelsPerEm) * 2048;
    int32_t size11 = size > INT32_MAX ? INT32_MAX : size < INT32_MIN ? INT32_MIN : int32_t(size);
    int64_t scaled = SkelvFixed_MulDiv11(advance * 2048, size11, font->unitsPerEm * 2048);
    return int32_t((scaled + 1024) >> 11);
}

int32_t SkelvFont_GetVerticalOrigin(SkelvError* error, SkelvFont* font, uint32_t glyph) {
    if (font->VORG) return SkelvVerticalOrigin_Get(font->VORG, error, glyph);
    if (font->vmtx && font->glyphLocation) {
        int32_t xMin, yMin, xMax, yMax;
        SkelvGlyphLocation_GetBounds(error, font->glyphLocation, font->indexToLocFormat, glyph, &xMin, &yMin, &xMax,
                                     &yMax);
        return yMax + SkelvFont_GetTopSideBearing(error, font, glyph);
    }
    return font->baselines[0][kSkelvBaselineTop];
}

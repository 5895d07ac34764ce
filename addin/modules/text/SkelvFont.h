// The font object: one font of an sfnt container opened through a font stream, its font-wide
// values read once, the readers that later work needs, and the accessors the library and the
// host use. A font never owns its stream; a styled copy owns nothing but its own record.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvCharMap;
struct SkelvCharMapSubtable;
struct SkelvVariationSubtable;
struct SkelvMetricsReader;
struct SkelvGlyphLocation;

enum : int32_t {
    kSkelvBaselineTop = 0,
    kSkelvBaselineCenter = 1,
    kSkelvBaselineBottom = 2,
    kSkelvBaselineRoman = 3,
    kSkelvBaselineAscent = 4,
    kSkelvBaselineDescent = 5,
    kSkelvBaselineCount = 6,
};

constexpr int kSkelvMappedGlyphSlots = 256;

struct SkelvFont {
    SkelvHostOps* ops;
    SkelvFontStream* stream;
    uint32_t face;
    int32_t syntheticBold;
    int32_t syntheticItalic;
    int32_t isStyledCopy;
    void* userData;
    void (*userDataRelease)(void* data);
    SkelvCharMap* charMap;
    SkelvCharMapSubtable* mapSubtable;
    SkelvVariationSubtable* variationSubtable;
    uint16_t asciiGlyphs[96];
    // Glyphs of other characters already mapped (code point plus one, 0: empty): a text maps the
    // same few characters again and again, each a search of the character map.
    uint32_t mappedKeys[kSkelvMappedGlyphSlots];
    uint32_t mappedGlyphs[kSkelvMappedGlyphSlots];
    int32_t isSymbolFont;
    SkelvMetricsReader* horizontalMetrics;
    SkelvMetricsReader* verticalMetrics;
    void* kerning;  // SkelvKerning: the legacy kerning index, or null
    SkelvGlyphLocation* glyphLocation;
    void* glyphDefinitions;  // SkelvGlyphClassCache of the glyph definitions, or null
    void* lookupDigests;     // SkelvLookupDigestCache of the lookups applied, made on first use, or null
    void* lookupClasses;     // SkelvLayoutClassMemo of GSUB and GPOS, made on first use, or null
    struct SkelvKeptSelections* keptSelections;  // feature selections of its tables, made on first use, or null
    SkelvTable* cmap;
    SkelvTable* hmtx;
    SkelvTable* vmtx;
    SkelvTable* GSUB;
    SkelvTable* GPOS;
    SkelvTable* GDEF;
    SkelvTable* VORG;
    SkelvTable* kern;
    SkelvTable* name;
    SkelvTable* CFF;
    SkelvTable* loca;
    SkelvTable* glyf;
    SkelvTable* hdmx;
    SkelvTable* cvt;
    SkelvTable* prep;
    SkelvTable* fpgm;
    SkelvTable* maxp;
    uint32_t headFlags;
    int32_t unitsPerEm;
    int32_t xMin, yMin, xMax, yMax;
    uint32_t macStyle;
    int32_t indexToLocFormat;
    int32_t ascender, descender, lineGap;
    int32_t subscript[4];
    int32_t superscript[4];
    int32_t underlinePosition, underlineThickness;
    int32_t strikeoutPosition, strikeoutSize;
    int32_t capHeight;
    int32_t highContrast;
    int32_t hheaDescender;
    int32_t weightClass;
    int32_t oldCompilerFlag;
    int32_t baselines[2][kSkelvBaselineCount];

    static int32_t GetUnitsPerEm(const SkelvFont* font);
};

SkelvFont* SkelvFont_Create(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face);
SkelvFont* SkelvFont_CreateWithRequest(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face,
                                       const SkelvFontRequest* request);
void SkelvFont_Destroy(SkelvFont* font);
void SkelvFont_Purge(SkelvFont* font);
SkelvFont* SkelvFont_CloneWithStyle(SkelvError* error, SkelvFont* font, int32_t bold, int32_t italic);

void SkelvFont_SetUserData(SkelvFont* font, void* data, void (*release)(void* data));
void* SkelvFont_GetUserData(const SkelvFont* font);

int32_t SkelvFont_IsSystemFont(const SkelvFont* font);
int32_t SkelvFont_HasCompactOutlines(const SkelvFont* font);
void SkelvFont_GetLineMetrics(const SkelvFont* font, int32_t* ascender, int32_t* descender, int32_t* lineGap);
void SkelvFont_GetBoundingBox(const SkelvFont* font, int32_t* xMin, int32_t* yMin, int32_t* xMax, int32_t* yMax);
void SkelvFont_GetSubscript(const SkelvFont* font, int32_t* xSize, int32_t* ySize, int32_t* xOffset, int32_t* yOffset);
void SkelvFont_GetSuperscript(const SkelvFont* font, int32_t* xSize, int32_t* ySize, int32_t* xOffset,
                              int32_t* yOffset);
void SkelvFont_GetUnderline(const SkelvFont* font, int32_t* position, int32_t* thickness);
void SkelvFont_GetStrikeout(const SkelvFont* font, int32_t* position, int32_t* size);
int32_t SkelvFont_GetCapHeight(const SkelvFont* font);
int32_t SkelvFont_GetWeightClass(const SkelvFont* font);
int32_t SkelvFont_GetHheaDescender(const SkelvFont* font);
int32_t SkelvFont_GetIndexToLocFormat(const SkelvFont* font);
int32_t SkelvFont_ForcesIntegerPpem(const SkelvFont* font);
int32_t SkelvFont_GetBaseline(SkelvError* error, const SkelvFont* font, int32_t index, int32_t vertical);
void SkelvFont_GetEmBox(const SkelvFont* font, int32_t* verticalBottom, int32_t* horizontalBottom, int32_t* verticalTop,
                        int32_t* horizontalTop);
int32_t SkelvFont_IsSyntheticBold(const SkelvFont* font);
int32_t SkelvFont_IsSyntheticItalic(const SkelvFont* font);
int32_t SkelvFont_GetBoldStrokeWidth(const SkelvFont* font);
int32_t SkelvFont_GetBoldOffset(const SkelvFont* font);
int32_t SkelvFont_HasSubstitutions(const SkelvFont* font);
int32_t SkelvFont_HasPositioning(const SkelvFont* font);
int32_t SkelvFont_HasKerning(const SkelvFont* font);
int32_t SkelvFont_HasVerticalMetrics(const SkelvFont* font);

// Readers for the glyph scalers; they stay owned by the font (the release partners do nothing).
SkelvTable* SkelvFont_GetCompactTable(const SkelvFont* font);
SkelvTable* SkelvFont_GetMaxpTable(const SkelvFont* font);
SkelvTable* SkelvFont_GetGlyfTable(const SkelvFont* font);
SkelvTable* SkelvFont_GetFpgmTable(const SkelvFont* font);
SkelvTable* SkelvFont_GetPrepTable(const SkelvFont* font);
SkelvTable* SkelvFont_GetLocaTable(const SkelvFont* font);
SkelvTable* SkelvFont_GetCvtTable(const SkelvFont* font);
SkelvTable* SkelvFont_GetHdmxTable(const SkelvFont* font);
void SkelvFont_ReleaseMaxpTable(const SkelvFont* font);
void SkelvFont_ReleaseGlyfTable(const SkelvFont* font);
void SkelvFont_ReleaseFpgmTable(const SkelvFont* font);
void SkelvFont_ReleasePrepTable(const SkelvFont* font);
void SkelvFont_ReleaseLocaTable(const SkelvFont* font);
void SkelvFont_ReleaseCvtTable(const SkelvFont* font);
void SkelvFont_ReleaseHdmxTable(const SkelvFont* font);

// Character mapping and glyph metrics.
uint32_t SkelvFont_GetGlyph(SkelvError* error, SkelvFont* font, uint32_t codePoint);
uint32_t SkelvFont_MapSymbolCodePoint(SkelvError* error, SkelvFont* font, uint32_t codePoint);
int32_t SkelvFont_IsSymbolEncoded(const SkelvFont* font);
uint32_t SkelvFont_GetVariantGlyph(SkelvError* error, SkelvFont* font, uint32_t codePoint, uint32_t selector);
int32_t SkelvFont_GetAdvance(SkelvError* error, SkelvFont* font, uint32_t glyph);
int32_t SkelvFont_GetLeftSideBearing(SkelvError* error, SkelvFont* font, uint32_t glyph);
int32_t SkelvFont_GetVerticalAdvance(SkelvError* error, SkelvFont* font, uint32_t glyph);
int32_t SkelvFont_GetTopSideBearing(SkelvError* error, SkelvFont* font, uint32_t glyph);
int32_t SkelvFont_GetAdvanceForSize(SkelvError* error, SkelvFont* font, uint32_t glyph, int32_t pixelsPerEm);
// The glyph's whole-pixel advance of the font's device metrics at that size, or -1 when it has
// none (a damaged table counts as none and sets no error).
int32_t SkelvFont_GetDeviceAdvance(const SkelvFont* font, uint32_t glyph, int32_t pixelsPerEm);
int32_t SkelvFont_GetVerticalOrigin(SkelvError* error, SkelvFont* font, uint32_t glyph);

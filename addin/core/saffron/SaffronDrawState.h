#pragma once

#include <cstdint>

#include "core/SRECT.h"
#include "core/raster/RFill.h"
#include "core/saffron/SaffronGlyphFill.h"

// A text object's matrix to the raster: 16.16 scale and rotation terms from twips, translation
// in raster pixels.
struct SaffronMatrix {
    int32_t a = 0x10000 / 20, b = 0, c = 0, d = 0x10000 / 20;
    int32_t tx = 0, ty = 0;
};

// One drawing pass of one text object's advanced anti-aliased glyphs: the object's transform
// reduced to what glyph layout needs, and the glyph fill its glyphs are recorded in.
class SaffronDrawState {
public:
    SaffronDrawState(SaffronContext& context, SaffronGlyphFill& glyphs, const SaffronMatrix& matrix,
                     int32_t supersampling, const TextLineGlyphRenderer& renderer, int movieVersion);
    virtual ~SaffronDrawState() = default;

    // Advanced anti-aliasing applies to the object and its supersampling is below 5.
    static bool UsesAdvanced(const TextLineGlyphRenderer& renderer, int32_t movieOverride, int movieVersion,
                             int32_t supersampling);
    // Makes fill the object's glyph fill (LCD unless forceGrey, the context's mode says grey or
    // the text is rotated) and points it at the renderer. Returns the LCD flag.
    int32_t GetGlyphFill(RFill& fill, bool forceGrey);
    // The object's bounds (twips) in raster pixels, each side first grown by 60 twips; an empty
    // rectangle stays empty.
    SRECT ComputeBounds(const SRECT& twips) const;
    // Lays out one glyph at position (px, py) in twips, of the given height in twips, and records
    // it in list unless boundsOnly or list is null. False when the glyph is skipped.
    bool DrawGlyph(SaffronFontSource& font, GlyphFillData* list, uint16_t glyphCode, uint32_t colour, int32_t height,
                   int32_t px, int32_t py, bool boundsOnly);
    // How the glyph at (px, py) twips is fitted to the grid along x: its fitted over its unfitted
    // scale and the move (device pixels) of its origin; false for a glyph without an outline.
    bool FitGlyph(SaffronFontSource& font, uint16_t glyphCode, int32_t height, int32_t px, int32_t py, float* scale,
                  float* shift);
    // The defining movie's own cutoff table (null for none) and its anti-aliasing override.
    void UseMovieSettings(CsmTable* table, int32_t movieOverride) {
        m_movieTable = table;
        m_movieOverride = movieOverride;
    }

    float a, b, c, d;
    int32_t tx, ty;
    float scaleX, scaleY;
    float angle;
    int32_t lcd = 7;
    int32_t supersampling;

private:
    void PlaceGlyph(SaffronFontSource& font, uint16_t glyphCode, uint32_t colour, int32_t height, int32_t px,
                    int32_t py, SaffronGlyphPlacement* placement, CsmRow* row, float* emKey);

    SaffronContext& m_context;
    SaffronGlyphFill& m_glyphs;
    const TextLineGlyphRenderer& m_renderer;
    int m_movieVersion;
    CsmTable* m_movieTable = nullptr;
    int32_t m_movieOverride = TextLineGlyphRenderer::kNoOverride;
};

// Han or Hiragana script, whose glyphs are hinted from their outlines when fitted to pixels.
bool SaffronIsHanOrHiragana(uint32_t code);

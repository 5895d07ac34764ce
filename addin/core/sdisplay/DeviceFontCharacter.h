#pragma once

#include <cstddef>
#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/QuadCurve.h"

class CorePlayer;
class DisplayList;
class RFill;
struct SCharacter;
struct REdge;
struct SkelvFont;
struct SkelvGlyphBitmap;
struct SkelvFontStream;
struct SkelvHostOps;
struct SkelvScaler;

// A font character built on a font of the text library (a font file's bytes) rather than on a
// movie's glyph records: glyph indices through the font's character map, and glyph outlines read
// segment by segment in twips (an em of 20480) or added as edges. The font is made on first use.
class DeviceFontCharacter {
public:
    static constexpr uint16_t kNoGlyph = 0xFFFF;
    static constexpr uint32_t kKeyMask = 0xFFFFFF;
    enum Segment : int32_t { kSegment = 0, kMove = 1, kEnd = 128 };

    // bytes stay the caller's and outlive the character; ops is the library's allocator table.
    DeviceFontCharacter(SkelvHostOps* ops, const uint8_t* bytes, size_t length);
    ~DeviceFontCharacter();
    DeviceFontCharacter(const DeviceFontCharacter&) = delete;
    DeviceFontCharacter& operator=(const DeviceFontCharacter&) = delete;

    // The 24-bit lookup key of a font: an integer hash of its address.
    static uint32_t KeyOf(const void* font);

    // The device font of a movie's text-library font character, made on first use and kept with
    // the character; null for other characters.
    static DeviceFontCharacter* Of(const SCharacter* character, SkelvHostOps* ops);

    SkelvFont* GetFont();
    // The font's lookup key once the font is made, else 0.
    uint32_t key() const { return m_key; }
    // kNoGlyph without a font, on a library error or for a code the font does not map.
    uint16_t GetGlyphIndex(uint32_t code);
    // Prepares the glyph's outline at 1024 pixels to the em through the matrix's linear part (y
    // down); false when there is no font, no scaler or the library fails.
    bool OpenGlyphOutline(uint16_t glyph, const GeomMatrix& matrix);
    // The next segment of the prepared outline, its points in twips through matrix when given:
    // kMove (curve->anchor2 set), kSegment (a line or a quadratic) or kEnd.
    int32_t NextOutlineSegment(const GeomMatrix* matrix, QuadCurve* curve);
    // The glyph's outline through matrix (twips to device units) as edges toggling fill,
    // prepended to *edges, under the player's text-engine lock; false when there is no outline.
    bool AddGlyphEdges(CorePlayer* player, DisplayList* display, RFill* fill, uint16_t glyph, const GeomMatrix& matrix,
                       REdge** edges);

    // Renders the glyph through the matrix (its linear part in pixels to the em, y down; its
    // translation the origin in whole device pixels) into the character's glyph buffer, hinted by hintMode (render mode
    // hintMode + 1) with the render flags; true when the library reported no error. The buffer stays valid until the
    // next call.
    bool RenderGlyphForCache(uint16_t glyph, const GeomMatrix& matrix, int32_t flags, int32_t hintMode);
    const SkelvGlyphBitmap* LastGlyph() const;

    // Reads a prepared outline of command words given by the caller (tests).
    void SetOutlineWords(const int32_t* words, int32_t count);

private:
    bool EnsureScaler();
    bool ReadPoint(const GeomMatrix* matrix, SPOINT* out);

    SkelvHostOps* m_ops;
    const uint8_t* m_bytes;
    size_t m_length;
    SkelvFontStream* m_stream = nullptr;
    SkelvFont* m_font = nullptr;
    SkelvScaler* m_scaler = nullptr;
    bool m_failed = false;
    uint32_t m_key = 0;
    int32_t* m_words = nullptr;  // the library's outline buffer, or the caller's words
    bool m_ownsWords = false;
    const int32_t* m_cursor = nullptr;
    const int32_t* m_end = nullptr;
    SPOINT m_current;
    struct GlyphBuffer;
    GlyphBuffer* m_glyph = nullptr;  // owned
};

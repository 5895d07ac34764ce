#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sobject/ColorTransform.h"

class RFill;
class SObject;
struct REdge;
struct SCharacter;

// Which characters of a static text are selected, and the colour they are drawn in. Kept in
// the object's optional properties while a snapshot selects in it.
struct StaticTextSelection {
    static constexpr uint32_t kDefaultColor = 0xFFFFFF00u;  // opaque yellow, 0xAARRGGBB
    uint32_t color = kDefaultColor;
    int32_t count = 0;
    std::vector<uint8_t> selected;  // one byte a character
    bool anySelected = false;
};

// A display object showing a static text character: its glyph records drawn with its movie's
// font outlines, read as characters (one a glyph, its code from the font), visited glyph by glyph
// for hit tests and run information, and selected per character.
class StaticTextNode {
public:
    // One glyph where the text places it.
    struct Glyph {
        int32_t index = 0;  // of the character in the text
        const SCharacter* font = nullptr;
        uint16_t glyph = 0;  // in the font
        uint16_t code = 0;   // 0 when the font has no code for it
        uint32_t argb = 0;
        uint16_t height = 0;
        int32_t x = 0, y = 0;  // the pen, in the text's records' space
        int32_t advance = 0;
        GeomMatrix matrix;  // glyph outline units to the object's own space
        SRECT bounds;       // of the outline, in outline units; empty for a glyph without one
    };

    static bool IsStaticText(const SObject* object);
    // The number of characters (glyphs) of the text; 0 when it is not a static text.
    static int32_t CharCount(const SObject* object);
    // Calls visit for each glyph in order, until it answers false; false when it stopped it or the
    // object is not a readable static text.
    static bool VisitGlyphs(const SObject* object, const std::function<bool(const Glyph&)>& visit);
    // The characters [first, last] (inclusive, clamped to the text), separator inserted between
    // records; false when the object holds no text.
    static bool GetText(const SObject* object, int32_t first, int32_t last, const std::u16string& separator,
                        std::u16string* out);

    // The selection record (null while there is none).
    static StaticTextSelection* Selection(const SObject* object);
    // Makes the record for count characters when there is none (a record of another size is
    // made again for count); false when the object is not a static text.
    static bool EnsureSelection(SObject* object, int32_t count);
    // Marks [first, last] of count characters selected or not, and redraws the text.
    static void SetSelection(SObject* object, int32_t count, int32_t first, int32_t last, bool selected);
    // Removes the selection and redraws the text when it had one.
    static void ClearSelection(SObject* object);
    // Marks the text changed and drops its built edges (after a selection colour is stored).
    static void Redraw(SObject* object);

    // Whether a font character is a device font: it has a code for each glyph and no glyph has an
    // outline (the platform draws its characters by the font's name).
    static bool IsDeviceFont(const SCharacter* font);
    // Draws the text's characters of device fonts through the platform's host into pixels under
    // the object, placed by state's matrix; false when there are none or the platform draws none.
    static bool DrawDeviceText(SObject* object, class RRaster* raster, struct RenderState* state, RFill* clip);

    // Draw (single null: a fill a colour, selected glyphs in the selection colour, appended to
    // fills) or outline (every glyph with single) edges through m, prepended to *edges.
    static bool BuildEdges(SObject* object, const GeomMatrix& m, const ColorTransform& cx, RFill* single,
                           std::vector<std::unique_ptr<RFill>>* fills, REdge** edges);
};

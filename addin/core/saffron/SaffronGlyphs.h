#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/saffron/SaffronContext.h"

// One glyph recorded in a glyph fill: where its image goes and what it is made from.
struct SaffronGlyphPlacement {
    int32_t x0, x1;  // horizontal pixel extent of the image
    int32_t y0, y1;  // vertical extent, raster y up
    uint32_t colour;
    DfImage* image;  // holds one reference
    const void* font;
    float angle;
    float scaleX, scaleY;
    uint8_t lcd;
    uint8_t gridFit;
    uint16_t glyphCode;
    uint32_t fontDigest;
    float x;       // device x of the glyph origin after snapping
    float y;       // negated device y after snapping
    int16_t size;  // quarter pixels
    uint16_t rowIndex;
    uint8_t source;
    uint8_t phase;
    uint8_t libraryMark;
    uint8_t colourClass;
};

// A 32-bit hash of a font's glyph data (0 is kept for "not computed").
uint32_t SaffronFontDigest(const uint8_t* data, size_t length);
// Rows walked from the right: an empty pixel's top byte holds the count of empty pixels before the
// next covered one (255 to the end of the row), a covered pixel's top byte is cleared.
void SaffronMarkTransparentRuns(DfImage* image);
// The snapped device position of a glyph origin for a rotation of a multiple of 90 degrees.
void SaffronSnapPosition(bool cffFont, int gridFit, int quarterTurns, float* x, float* y);

// Builds the outline of a glyph for the distance-field record, or false when it has none.
using SaffronOutlineSource = std::function<bool(SaffronGlyphOutline* outline)>;

struct SaffronImageRequest {
    const SaffronGlyphPlacement* placement;
    const CsmRow* row;
    int runningVersion;
    int movieVersion;
    float emKey;  // J: 1024 for CFF fonts, 0 for shape fonts
};

// The placement's coverage image from the glyph-image cache, or rendered (and cached for
// unrotated glyphs). False when the glyph has no image (no outline, or larger than 1023 pixels);
// on success the placement holds a reference to the image and its extent is set.
bool SaffronBuildGlyphImage(SaffronContext& context, SaffronGlyphPlacement& placement,
                            const SaffronImageRequest& request, const SaffronOutlineSource& outline);
// Lays the glyph out without making its image: x0 and x1 zero, y0 and y1 the rows its image will
// take. False when it will have none (no outline, or larger than 1023 pixels).
bool SaffronLayoutGlyph(SaffronContext& context, SaffronGlyphPlacement& placement, const SaffronImageRequest& request,
                        const SaffronOutlineSource& outline);
// How the layout fits the glyph to the grid along x: its fitted over its unfitted scale, and the
// move (pixels) of its origin that puts its zone on the grid. False (1 and 0) when it has no outline.
bool SaffronFitGlyph(SaffronContext& context, const SaffronGlyphPlacement& placement,
                     const SaffronImageRequest& request, const SaffronOutlineSource& outline, float* scale,
                     float* shift);
// Drops the placement's image reference.
void SaffronReleaseGlyphImage(SaffronGlyphPlacement& placement);

#pragma once

#include <cstdint>
#include <functional>

#include "core/saffron/SaffronContext.h"

// One glyph of a text-library run: its position in the object's pixels, y down, in 1/2048 units,
// and its glyph id.
struct SaffronLibraryGlyph {
    int32_t x, y;
    uint16_t code;
    uint16_t reserved;
};
static_assert(sizeof(SaffronLibraryGlyph) == 12);

// A glyph the text library rasterized: coverage rows top first (one byte a pixel, three for LCD),
// its first pixel on the device at (left, top).
struct SaffronLibraryBitmap {
    int32_t width = 0, height = 0;
    int32_t left = 0, top = 0;
    int32_t rowBytes = 0;
    const uint8_t* pixels = nullptr;
};

// The text library's rasterizer of one glyph: the glyph's transform (a, b, c, d of an em in 16.16
// device pixels, then the origin in 16.16 device pixels) and LCD flag; false when it has none.
using SaffronLibraryRasterizer =
    std::function<bool(uint16_t code, const int32_t transform[6], bool lcd, SaffronLibraryBitmap* out)>;

// What the glyphs of one run share.
struct SaffronLibraryRun {
    uint32_t fontDigest = 0;
    // The run's glyph transform (a, b, c, d: an em in 16.16 device pixels): the image key's words,
    // and the flags of the snapping rules (b set: turned; a zero as well: a quarter turn).
    int32_t options[4] = {};
    // The object's pixels to the device's: x' = a x + c y + tx.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    uint32_t colour = 0;  // ARGB
    bool snapY = false;
    bool lcd = false;
    int runningVersion = 0;
    int movieVersion = 0;
    SaffronLibraryRasterizer rasterize;
};

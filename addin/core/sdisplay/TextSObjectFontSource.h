#pragma once

#include <cstdint>
#include <memory>

#include "core/saffron/SaffronGlyphFill.h"
#include "core/saffron/SaffronShapeFont.h"

struct SkelvFont;
struct SkelvHostOps;

// The glyph renderer's view of a text-library font: its glyphs' outlines at 1024 units to the em
// with y running down (cubics turned into quadratics, a synthetic italic leant as the library
// leans it), a digest of its glyph data, its family name and style. Null when the font's glyph
// data cannot be read. The source asks the library for outlines only while the text support it
// was made under stands; the font must outlive every fill that draws with it.
std::unique_ptr<SaffronFontSource> MakeLibraryFontSource(SkelvHostOps* ops, SkelvFont* font);

// The outline of the library's command words (16.16, y up, at 1024 pixels to the em) as the
// renderer reads it; lean is the synthetic italic's share of the height added to x. False for an
// outline with fewer than two points.
bool LibraryOutlineToSaffron(const int32_t* words, int32_t wordCount, uint32_t glyphCode, float lean,
                             SaffronShapeOutline* out);

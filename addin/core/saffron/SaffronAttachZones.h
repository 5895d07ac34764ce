#pragma once

#include "core/saffron/DfRasterizer.h"

class FontAlignZones;

// Gives the outline its glyph's alignment-zone words from the font's table, or zeros when the
// font has none for the glyph's code: the renderer fits only the zones a movie gives it.
void SaffronAttachZones(const FontAlignZones* zones, SaffronGlyphOutline* outline);

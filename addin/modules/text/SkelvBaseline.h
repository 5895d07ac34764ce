// Baseline alignment of a composed line: every element's vertical offset (the extra record's
// `alternate`) from its dominant baseline, its alignment baseline on the line and its shift.
#pragma once

#include "modules/text/SkelvRun.h"

// `baselines`: the line's six baselines (ideographic top, centre, bottom, roman, ascent, descent)
// relative to its dominant baseline, in 1/2048 pixel.
void SkelvRun_AlignBaselines(SkelvRun* run, int32_t first, int32_t end, const int32_t baselines[6]);

struct SkelvFont;

// Font values scaled to a size (1/2048 pixel): value × size / unitsPerEm, 0 for 0. The six
// baselines of the horizontal (vertical 0) or vertical set relative to baseline `dominant`.
void SkelvFont_ScaledBaselines(SkelvError* error, SkelvFont* font, int32_t size, int32_t dominant, int32_t vertical,
                               int32_t out[6]);
int32_t SkelvFont_ScaledSpaceAdvance(SkelvError* error, SkelvFont* font, int32_t size);
void SkelvFont_ScaledUnderline(SkelvError* error, SkelvFont* font, int32_t size, int32_t* position, int32_t* thickness);
void SkelvFont_ScaledStrikeout(SkelvError* error, SkelvFont* font, int32_t size, int32_t* position, int32_t* thickness);
// Cap height + underline thickness - underline position, and the thickness.
void SkelvFont_ScaledUnderlineExtent(SkelvError* error, SkelvFont* font, int32_t size, int32_t* extent,
                                     int32_t* thickness);

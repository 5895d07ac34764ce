// Baseline alignment of a composed line: every element's vertical offset (the extra record's
// `alternate`) from its dominant baseline, its alignment baseline on the line and its shift.
#pragma once

#include "modules/text/SkelvRun.h"

// `baselines`: the line's six baselines (ideographic top, centre, bottom, roman, ascent, descent)
// relative to its dominant baseline, in 1/2048 pixel.
void SkelvRun_AlignBaselines(SkelvRun* run, int32_t first, int32_t end, const int32_t baselines[6]);

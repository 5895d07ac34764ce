// Script shapers: the substitution step on character elements before they are mapped to glyphs
// and the positioning step after. The default and Hebrew shapers and the Arabic joining shaper.
#pragma once

#include "modules/text/SkelvRun.h"

constexpr int32_t kSkelvFormIsolated = 0;
constexpr int32_t kSkelvFormInitial = 1;
constexpr int32_t kSkelvFormMedial = 2;
constexpr int32_t kSkelvFormFinal = 3;
constexpr int32_t kSkelvFormTransparent = 4;

inline int32_t SkelvRun_GetForm(const SkelvRun* run, int32_t i) {
    return int32_t((run->elements[i].format & kSkelvFormMask) >> kSkelvFormShift);
}
void SkelvRun_SetForm(SkelvRun* run, int32_t i, int32_t form);

// Hidden bit on nonspacing marks, cleared on every other element of the range.
void SkelvShape_MarkNonspacing(SkelvRun* run, int32_t first, int32_t end);
// Ligature masks after the joiners: after U+200D `afterJoiner`, after U+200C `afterNonJoiner`.
void SkelvShape_MarkJoiners(SkelvRun* run, int32_t first, int32_t end, uint32_t afterJoiner, uint32_t afterNonJoiner);

int32_t SkelvShape_DefaultSubstitute(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_HebrewSubstitute(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_DefaultPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution);
int32_t SkelvShape_ArabicJoin(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_ArabicPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution);

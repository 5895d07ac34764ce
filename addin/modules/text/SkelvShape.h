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
// The last operation of every character step, atom by atom: line separators become spaces (all
// but the first of an atom hidden), controls and ignorables are hidden or merged into their
// predecessor, joiners set the ligature mask of the following boundary, and characters at odd
// levels are mirrored. Returns the new end.
int32_t SkelvShape_PrepareCharacters(SkelvRun* run, int32_t first, int32_t end, uint32_t joinerMask,
                                     uint32_t nonJoinerMask);
// Marks element i as a hidden control; merges it into a textual predecessor of the same level
// across a no-break boundary (-1) or makes it a space (0).
int32_t SkelvShape_HideControl(SkelvRun* run, int32_t i);

int32_t SkelvShape_DefaultSubstitute(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_HebrewSubstitute(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_DefaultPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution);
int32_t SkelvShape_ArabicJoin(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_ArabicPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution);
// Thai and Lao: SARA AM split before the tone marks, shaping forms; fonts without a substitution
// table get the built-in presentation forms U+F700-U+F71A by context.
int32_t SkelvShape_ThaiSubstitute(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_ThaiPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution);
// Tibetan: vowel signs decomposed, the marks of each cluster put in their canonical order, then
// the default features with the above- and below-base ones.
int32_t SkelvShape_TibetanSubstitute(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_TibetanPosition(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution);
// Indic scripts and Khmer: syllables with the class bytes of their members as shaping forms on
// the characters; after mapping, the basic features one at a time, display order, the rest.
uint8_t SkelvIndic_GetClass(int32_t code);
int32_t SkelvShape_SplitVowel(SkelvRun* run, int32_t index, int32_t code);
int32_t SkelvShape_IndicAnalyze(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_IndicFeatures(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution);
// Khmer: the split vowels' first part U+17C1 inserted, then the Indic steps.
int32_t SkelvShape_KhmerAnalyze(SkelvRun* run, int32_t first, int32_t end);
int32_t SkelvShape_KhmerFeatures(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution);

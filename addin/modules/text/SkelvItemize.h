// Itemisation and glyph mapping: a run's analysed characters become positioned glyphs, item by
// item (one script and level), cluster by cluster (the element's font, else the fallback fonts),
// piece by piece (one font and format), scaled from font units to 1/2048 pixel.
#pragma once

#include "modules/text/SkelvFallback.h"
#include "modules/text/SkelvRun.h"

int32_t SkelvRun_Shape(SkelvRun* run, int32_t first, int32_t end, SkelvFallbackTable* fallbackTable,
                       int32_t deviceResolution);
int32_t SkelvRun_MapCluster(SkelvRun* run, int32_t first, int32_t end, SkelvFont* font);
int32_t SkelvRun_MapFallback(SkelvRun* run, int32_t first, int32_t end, SkelvFallbackTable* table);
// The device-font names of a type (0 serif, 1 sans, 2 casual, 3 display, 4 fixed width) for a
// locale, ending with an empty entry; Debian's fonts stand for the originals (see the source).
const SkelvFontName* SkelvDeviceFonts_GetList(int32_t type, const SkelvLocale* locale);

// Atom boundaries: grapheme clusters, with Indic consonants joined across a virama.
void SkelvRun_MarkClusters(SkelvRun* run, int32_t first, int32_t end);
// Analysis passes the shaping needs: the script of every character by atoms, and automatic
// kerning turned on between kerning-friendly characters and off elsewhere.
void SkelvRun_ResolveScripts(SkelvRun* run, int32_t first, int32_t end);
void SkelvRun_ResolveKerning(SkelvRun* run, int32_t first, int32_t end);
// Automatic rotation (4) by atoms: `wideRotation` for atoms that start with a fullwidth or wide
// character, `otherRotation` for the rest; nested runs upright.
void SkelvRun_ResolveRotation(SkelvRun* run, int32_t first, int32_t end, int32_t wideRotation, int32_t otherRotation);
// Characters of symbol-encoded fonts moved to the code points those fonts map (Latin-1 into the
// private-use pages they use).
void SkelvRun_RemapSymbols(SkelvRun* run, int32_t first, int32_t end);
// Case transformation of the characters in the range (mode 1 upper case, 2 lower case, 3 caps and
// small caps, 0 nothing), with each new element's typographic case; returns the new range end.
int32_t SkelvRun_MapCase(SkelvRun* run, int32_t first, int32_t end, int32_t mode);

// Unicode 7.0 character data of the text library: constant range tables with their lookups
// (pure functions, no allocation, no state) and the UTF-16 decoder.
#pragma once

#include <cstdint>

uint32_t SkelvUnicode_SearchRanges(const uint32_t* table, int32_t index128, int32_t index256, int32_t count,
                                   int32_t codePoint);
uint32_t SkelvUnicode_SearchKeyed(const uint32_t* table, int32_t count, uint32_t keyMask, uint32_t key,
                                  uint32_t fallback);

int32_t SkelvUnicode_IsNonspacingMark(int32_t codePoint);
int32_t SkelvUnicode_GetScript(int32_t codePoint);
int32_t SkelvUnicode_GetLineBreak(int32_t codePoint);
int32_t SkelvUnicode_GetWordBreak(int32_t codePoint);
int32_t SkelvUnicode_GetBidiClass(int32_t codePoint);
int32_t SkelvUnicode_GetMirror(int32_t codePoint);
int32_t SkelvUnicode_GetBracketPair(int32_t codePoint);
// 0 other, 1 CR, 2 LF, 3 control, 4 extend, 5-7 Hangul L, V, T, 8 LV, 9 LVT, 10 prepended,
// 11 spacing mark, 12 regional indicator, 13 U+1B44, 14 Indic virama, 15 Indic consonant.
int32_t SkelvUnicode_GetClusterBreak(int32_t codePoint);
// 0 ambiguous, 1 fullwidth, 2 halfwidth, 3 narrow, 4 neutral, 5 wide.
int32_t SkelvUnicode_GetEastAsianWidth(int32_t codePoint);
// 0 non-joining, 1 join-causing, 2 transparent, 3 dual, 4 left, 5 right joining.
int32_t SkelvUnicode_GetJoiningType(int32_t codePoint);
int32_t SkelvUnicode_IsWhiteSpace(int32_t codePoint);
int32_t SkelvUnicode_IsDefaultIgnorable(int32_t codePoint);
int32_t SkelvUnicode_IsVariationSelector(int32_t codePoint);

// The precomposed character canonically equivalent to the whole sequence (its one-level or full
// decomposition, code points below U+10000, and Hangul jamo), or -1.
int32_t SkelvUnicode_Compose(const int32_t* codePoints, int32_t count);

// Full case mappings: the 1-3 code points written to `out`, their number returned. Flags bit 0
// selects the Turkic dotted and dotless i, bit 1 the capital sharp s; other bits do nothing.
int32_t SkelvUnicode_ToUpper(int32_t codePoint, int32_t flags, int32_t* out);
int32_t SkelvUnicode_ToLower(int32_t codePoint, int32_t flags, int32_t* out);

// The next code point of UTF-16 text: -1 at the end, -2 for an ill-formed surrogate.
int32_t SkelvUtf16_Next(const uint16_t* units, int32_t* position, int32_t end);

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dwz/DwzWriter.h"

// The body of a DefineFont3 tag (DwzFormat.md, "Fonts") with the glyphs of the given characters
// taken from a font file through FreeType, in an em of kDwzFontEmUnits, y down. Empty and *error
// when the file or a character cannot be had.
constexpr int32_t kDwzFontEmUnits = 1024 * 20;
constexpr const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> DwzFontBody(uint16_t id, const std::string& fontPath, const std::string& name, uint8_t styleFlags,
                                 const std::u16string& characters, std::string* error);
// The same with the layout a text field measures with: the characters in code order (duplicates
// dropped), then the ascent, descent and leading and each glyph's advance, empty glyph bounds and
// no kerning pairs.
std::vector<uint8_t> DwzFontBodyWithLayout(uint16_t id, const std::string& fontPath, const std::string& name,
                                           uint8_t styleFlags, const std::u16string& characters, std::string* error);
// The body of the alignment-zones tag (DwzTags.h) for the font DwzFontBodyWithLayout writes with
// the same characters: for each glyph in code order an x zone over its ink's width and a y zone
// over its ink's height (y down from the baseline, as the glyphs), fractions of the em as 16-bit
// floats; a glyph without ink gets no zone. Empty and *error as for the font.
std::vector<uint8_t> DwzFontAlignZonesBody(uint16_t id, const std::string& fontPath, const std::u16string& characters,
                                           std::string* error);
// A value as the zones' 16-bit float holds it: sign, five exponent bits e, ten fraction bits f,
// no hidden bit, 2^(e - 16) x f / 1024; the finest exponent that holds it.
uint16_t DwzZoneFloat(double value);
// The glyphs of text for a static text record in a font written with fontCharacters (in the order
// the font holds them): each character's index there and its advance from the font file, unhinted,
// at heightTwips to the em, rounded to whole twips. Empty and *error when the file cannot be read
// or a character is not in fontCharacters.
std::vector<DwzTextRecord::Glyph> DwzTextGlyphs(const std::string& fontPath, const std::u16string& fontCharacters,
                                                const std::u16string& text, int32_t heightTwips, std::string* error);

#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

#pragma once

#include <cstdint>
#include <string>

namespace mediasdk {

// Byte-level helpers of the URL parser: the character classes and the escaping rules.
enum URLCharClass : uint16_t {
    kURLUserChar = 0x04,
    kURLHostChar = 0x08,
    kURLBracketHostChar = 0x10,
    kURLSegmentEnd = 0x20,
    kURLEscapeChar = 0x40,
    kURLLetter = 0x80,
    kURLDigit = 0x100,
};

namespace urltext {

uint16_t charClass(uint8_t byte);
inline bool is(uint8_t byte, uint16_t flags) { return (charClass(byte) & flags) != 0; }

// Appends the well-formed UTF-8 sequences of bytes, dropping the bytes that do not decode.
void appendValidUTF8(std::string& out, const char* bytes, size_t length);
// Appends the code point U+0000-U+00FF of a byte in UTF-8.
void appendLatin1(std::string& out, uint8_t byte);

void escapePath(std::string& out, const std::string& text);
void escapeFragment(std::string& out, const std::string& text);
// The path starts with "/".
std::string removeDotSegments(const std::string& path);

}  // namespace urltext

}  // namespace mediasdk

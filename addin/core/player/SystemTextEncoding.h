#pragma once

#include <cstdint>

// The system's text encoding as the legacy text code knows it: a few encodings are double-byte,
// and in those a lead byte starts a two-byte character that a byte-wise scan must not split.
enum SystemTextEncoding : int32_t {
    kSystemEncodingRoman = 0,
    kSystemEncodingJapanese = 1,
    kSystemEncodingChineseTraditional = 2,
    kSystemEncodingKorean = 3,
    kSystemEncodingChineseSimplified = 25,
    kSystemEncodingUTF8 = 0x08000100,
    kSystemEncodingInvalid = -1,
};

// The encoding a locale's code-set name ("SHIFT_JIS", "BIG5", "UTF-8", ...) stands for; an empty
// or missing name is invalid, any other unknown name Roman.
SystemTextEncoding SystemEncodingOfCodeset(const char* codeset);
// The encoding of the environment's locale, asked once and kept; an invalid answer writes an
// assertion line and counts as Roman.
SystemTextEncoding SystemEncoding();
bool IsDbcsEncoding(SystemTextEncoding encoding);
// Whether the byte starts a double-byte character in the encoding (false in single-byte ones).
bool IsDbcsLeadByteIn(SystemTextEncoding encoding, uint8_t byte);
bool IsDbcsSystemEncoding();
bool IsDbcsLeadByte(uint8_t byte);

// The last occurrence of either character in the text, or null (also for a null text).
const char* FindLastOfEither(char first, char second, const char* text);

#pragma once

#include <cstdint>

// Text between UTF-8, UTF-16 and the encodings of legacy content and the system. No conversion
// fails outright: bad units become U+FFFD, too small a buffer gives an empty result.

namespace UTFConversion {
// The length of the UTF-8 sequence a lead byte starts (continuation bytes count as 1).
int ByteTable(unsigned char lead);
}  // namespace UTFConversion

// The runtime's encoding numbers.
enum TextEncoding : int {
    kTextUTF8 = 0,
    kTextUTF16BigEndian = 1,
    kTextUTF16Host = 2,
    kTextWindowsLatin1 = 3,
    kTextShiftJIS = 4,
    kTextPlatformUTF16 = 5,
    kTextSystem = 6,
};

// One sequence at p; the bytes it counts. unit2 is 0 unless a surrogate pair came out.
int DecodeUTF8Char(const unsigned char* p, const unsigned char* end, char16_t* unit1, char16_t* unit2);
// The same, but 0 when the sequence would run past end.
int DecodeUTF8CharBounded(const unsigned char* p, const unsigned char* end, char16_t* unit1, char16_t* unit2);
// One unit (or a pair with next) as UTF-8 at out; 0 when it does not fit before end.
int EncodeUTF8Char(char16_t unit, char16_t next, unsigned char* out, const unsigned char* end);

// Decodes into units, or counts them when units is null.
int ConvertUTF8ToUTF16(const char* bytes, int count, char16_t* units, int capacity);
// Encodes into bytes, or counts them (an upper bound) when bytes is null.
int UTF16ToUTF8Buffer(const char16_t* units, int count, char* bytes, int capacity);

// New NUL-terminated copies from systemAlloc.
char16_t* UTF8ToUTF16Dup(const char* text);
char* ConvertUTF16ToUTF8(const char16_t* units, bool swap);
char* ConvertToUTF8(const void* text, int encoding, bool winLatin1, int extra);
int DetectTextEncoding(const unsigned char* firstBytes);
char* SystemTextToUTF8(const char* text, int movieVersion, bool useCodePage);
char* EscapeNonASCII(const char* text, int movieVersion);
bool IsASCII(const char* text);
const char* StepBackUTF8(const char* position, int n, const char* start);

int WideStrLen(const char16_t* text);
char16_t* WideStrCpy(char16_t* destination, const char16_t* source);
int WideStrCompare(const char16_t* a, const char16_t* b);
int WideStrCompareN(const char16_t* a, const char16_t* b, int n);
int WideStrCompareNoCaseN(const char16_t* a, const char16_t* b, int n);
void WideStrToLower(char16_t* text);
void WideStrToUpper(char16_t* text);

bool IsUTF16CodePage(int codePage);
char16_t* DupUTF16ForCodePage(const char16_t* units, int codePage);

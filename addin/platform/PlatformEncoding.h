#pragma once

#include <cstdint>
#include <string>

// Text in the encodings of the operating system. Results are new NUL-terminated blocks of the C
// heap (the runtime frees them with systemFree); no conversion of text gives null: a failure
// gives the empty text.

enum PlatformEncodingKind : int {
    kEncodingLatin = 3,  // Windows-1252 when Windows Latin is preferred, else Mac Roman
    kEncodingShiftJIS = 4,
    kEncodingPlatformUTF16 = 5,  // UTF-16 in the machine's byte order
    kEncodingSystem = 6,         // the locale's; a Latin one reads as kind 3
};

constexpr int kCodePageUTF16LE = 1200;
constexpr int kCodePageUTF16BE = 1201;

// Text of kind 3-6 to UTF-8. Kind 3 converts byte by byte through the runtime's own table
// (Windows-1252 with its five holes kept as the same code points), whatever the preference.
char* ConvertPlatformToUTF8(const char* text, int kind, bool preferWindowsLatin);
// Text of kind 3-6 to UTF-16; outLength gets the code units. Bytes the encoding rejects give
// the empty text.
char16_t* ConvertPlatformToUTF16(const char* text, int kind, bool preferWindowsLatin, uint32_t* outLength);
// UTF-8 to kind 3-6, '?' for each character the encoding cannot hold.
char* ConvertUTF8ToPlatform(const char* text, int kind, bool preferWindowsLatin);
// UTF-8 to the system encoding (kind 6); the empty text for null.
char* UTF8ToSystemEncoding(const char* text, bool preferWindowsLatin);
// UTF-8 in normalisation form C; a copy of text when it cannot be normalised; null for null.
char* NormalizeToNFC(const char* text);
// UTF-16 to a Windows code page ('?' for what it cannot hold); 1200 and 1201 give the UTF-16
// bytes in that order. An unknown code page is Mac Roman.
char* UTF16ToCodePage(const char16_t* text, int codePage);
// A Windows code page's text (NUL-terminated, or UTF-16 units for 1200 and 1201) to UTF-16; text
// the code page rejects is read as UTF-8.
char16_t* CodePageToUTF16(const char* text, int codePage);
// The text cut to maxLength units (at least 3) with "..." in the middle.
std::u16string ShortenWithMiddleEllipsis(const std::u16string& text, uint32_t maxLength);

// The locale's encoding name as the converters know it, and whether it is of the Latin family.
std::string SystemEncodingName();
bool IsLatinSystemEncoding();

// Tests only: the system encoding's name (null: the locale's).
void SetSystemEncodingForTesting(const char* name);

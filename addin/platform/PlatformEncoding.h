#pragma once

// Text in the encodings of the operating system, through the C library's converters. Results are
// new NUL-terminated blocks of the C heap (the runtime releases them with systemFree), never null.

enum SystemEncodingNumber : int {
    kEncodingWindowsLatin1 = 3,  // code page 1252
    kEncodingShiftJIS = 4,
    kEncodingPlatformUTF16 = 5,
    kEncodingSystem = 6,
};

// Text in encoding 3-6 to UTF-8; with winLatin1 a Latin system encoding reads as code page 1252.
char* SystemEncodingToUTF8(const char* text, int encoding, bool winLatin1);
// UTF-8 to the system encoding, '?' for what it cannot hold; with winLatin1 a Latin system
// encoding writes code page 1252.
char* UTF8ToSystemEncoding(const char* text, bool winLatin1);

// Tests only: the system encoding's name as the converters know it (null: the locale's).
void SetSystemEncodingForTesting(const char* name);

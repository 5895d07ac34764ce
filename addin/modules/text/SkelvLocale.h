// Locale tags: the constant table of 144 locale records (language, region, flags, OpenType
// language tag) and the parser that maps a locale name to one of them.
#pragma once

#include <cstdint>

struct SkelvLocale {
    char language[4];  // zero-terminated, so a record is also its language string
    char region[3];
    uint8_t flags;  // bit 0 right-to-left, bit 1 Turkic case mapping
    uint32_t openTypeLanguage;

    static const SkelvLocale* Parse(const char* name, int32_t length);
};

enum : uint8_t { kSkelvLocaleRightToLeft = 1, kSkelvLocaleTurkic = 2 };

const SkelvLocale* SkelvLocale_Find(const char* language, int32_t languageLength, const char* region,
                                    int32_t regionLength);
const SkelvLocale* SkelvLocale_GetParent(const SkelvLocale* locale);

// The parser's string helpers: the bytes before the first zero byte (at most `maximum`; 0 for a
// null text), and -1 when the text is shorter than the prefix, else the byte comparison of the
// first `prefixLength` bytes of both, stopping at a zero byte (0: the text begins with it).
int32_t SkelvString_Length(const char* text, int32_t maximum);
int32_t SkelvString_Compare(const char* text, int32_t length, const char* prefix, int32_t prefixLength);
const char* SkelvLocale_GetLanguage(const SkelvLocale* locale);
uint32_t SkelvLocale_GetOpenTypeLanguage(const SkelvLocale* locale);
int32_t SkelvLocale_UsesTurkicCasing(const SkelvLocale* locale);

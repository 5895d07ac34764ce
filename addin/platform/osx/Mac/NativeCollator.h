#pragma once
// Locale-sensitive string comparison: six options, four of which change the comparison (case,
// diacritics, character width, numbers); symbols and kana type are kept but not supported.

#include <cstdint>

#include "platform/osx/Mac/ServiceLocales.h"

struct UCollator;

enum CollatorOption : uint32_t {
    kIgnoreCase = 1,
    kIgnoreSymbols = 2,
    kIgnoreKanaType = 4,
    kIgnoreDiacritics = 8,
    kIgnoreCharacterWidth = 16,
    kNumericComparison = 32,
};

enum CollatorMode : int32_t { kSortingMode = 0, kMatchingMode = 1 };

// The comparison's option word: always localized, plus the options of the set bits.
enum CompareOptions : uint64_t {
    kCompareCaseInsensitive = 1,
    kCompareLocalized = 32,
    kCompareNumerically = 64,
    kCompareDiacriticInsensitive = 128,
    kCompareWidthInsensitive = 256,
};

struct NativeCollator {
    uint32_t flags;
    ServiceLocales locales;
    uint64_t compareOptions;
    UCollator* collator;
};

NativeCollator* openCollator(const LocaleRecord* locale, int32_t* status);
void closeCollator(NativeCollator* collator);
void setCollatorOption(NativeCollator* collator, uint32_t bit, bool on, int32_t* status);
int32_t getCollatorOption(const NativeCollator* collator, uint32_t bit, int32_t* status);
void setCollatorMode(NativeCollator* collator, int32_t mode, int32_t* status);
// UTF-16 texts, lengths in units (-1: up to the NUL); each ends at its first NUL. -1, 0 or 1.
int32_t compareStrings(NativeCollator* collator, const char16_t* s1, int32_t n1, const char16_t* s2, int32_t n2,
                       int32_t* status);
LocaleRecord* getCollatorLocale(const NativeCollator* collator, int32_t which, int32_t* status);

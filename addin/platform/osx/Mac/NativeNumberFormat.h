#pragma once
// Locale-sensitive number and currency formats: the script's settings kept beside an ICU
// formatter they are pushed into at once, defaults read from an untouched formatter of the
// actual locale, and parsing by the service's own rules.

#include <cstdint>

#include <unicode/unum.h>

#include "platform/osx/Mac/ServiceLocales.h"

enum NumberFormatStyle : uint32_t { kDecimalStyle = 1, kCurrencyStyle = 2 };
enum CurrencySymbolMode : uint32_t { kShowCurrencySymbol = 0, kShowISOCode = 1 };

enum NumberAttribute : int32_t {
    kFractionalDigits = 0,
    kUseGrouping = 1,
    kDigitsType = 2,
    kLeadingZero = 3,
    kTrailingZeros = 4,
    kNegativeNumberFormat = 5,
    kNegativeCurrencyFormat = 6,
    kPositiveCurrencyFormat = 7,
};

enum NumberTextAttribute : int32_t {
    kDecimalSeparatorText = 0,
    kGroupingSeparatorText = 1,
    kMinusSignText = 2,
    kCurrencyISOCodeText = 3,
    kCurrencySymbolText = 4,
    kCurrencyDecimalSeparatorText = 5,
    kCurrencyGroupingSeparatorText = 6,
};

enum NumberParseMode : int32_t { kParseWholeText = 0, kParseSearch = 1, kParseCurrency = 2 };

// Which settings the script made.
enum NumberSetting : uint32_t {
    kSetFractionalDigits = 0x1,
    kSetUseGrouping = 0x2,
    kSetDigitsType = 0x4,
    kSetNegativeNumberFormat = 0x8,
    kSetDecimalSeparator = 0x10,
    kSetGroupingSeparator = 0x20,
    kSetCurrencySymbol = 0x40,
    kSetGroupingPattern = 0x80,
    kSetCurrencyDecimalSeparator = 0x100,
    kSetCurrencyGroupingSeparator = 0x200,
    kSetMinusSign = 0x400,
    kSetNegativeCurrencyFormat = 0x800,
    kSetPositiveCurrencyFormat = 0x1000,
    kSetLeadingZero = 0x2000,
    kSetTrailingZeros = 0x4000,
    kSetCurrencyISOCode = 0x8000,
};

enum NumberFlag : uint32_t { kFlagUseGrouping = 1, kFlagLeadingZero = 2, kFlagTrailingZeros = 4 };

struct NumberPlatformFormat {
    UNumberFormat* formatter;  // carries the settings
    uint32_t symbolMode;
    UNumberFormat* defaults;  // never changed: what the locale does by itself
};

struct NativeNumberFormat {
    uint32_t flags;
    uint32_t setMask;
    int16_t fractionalDigits;
    uint32_t digitsType;
    uint32_t negativeNumberFormat;
    uint32_t negativeCurrencyFormat;
    uint32_t positiveCurrencyFormat;
    ServiceLocales locales;
    uint32_t style;
    NumberPlatformFormat platform;
    char16_t decimalSeparator[8];
    char16_t groupingSeparator[8];
    char16_t currencyDecimalSeparator[8];
    char16_t currencyGroupingSeparator[8];
    char16_t currencySymbol[128];
    char16_t currencyISOCode[8];
    char16_t minusSign[8];
    char16_t groupingPattern[64];
};

NativeNumberFormat* openNumberFormat(uint32_t style, const LocaleRecord* locale, int32_t* status);
void closeNumberFormat(NativeNumberFormat* format);
void setNumberAttribute(NativeNumberFormat* format, int32_t index, int32_t value, int32_t* status);
int32_t getNumberAttribute(const NativeNumberFormat* format, int32_t index, int32_t* status);
void setTextAttribute(NativeNumberFormat* format, int32_t index, const char16_t* text, int32_t length, int32_t* status);
int32_t getTextAttribute(const NativeNumberFormat* format, int32_t index, char16_t* buffer, int32_t capacity,
                         int32_t* status);
void setGroupingPattern(NativeNumberFormat* format, const char16_t* text, int32_t length, int32_t* status);
int32_t getGroupingPattern(const NativeNumberFormat* format, char16_t* buffer, int32_t capacity, int32_t* status);
int32_t formatInteger(NativeNumberFormat* format, int64_t value, char16_t* buffer, int32_t capacity, int32_t* status);
int32_t formatDouble(NativeNumberFormat* format, double value, uint32_t symbolMode, char16_t* buffer, int32_t capacity,
                     int32_t* status);
// start and length select the text (length -1: up to the NUL); on success they receive the start
// and the end (exclusive) of the number read.
double parseNumberText(const NativeNumberFormat* format, const char16_t* text, int32_t* start, int32_t* length,
                       int32_t mode, int32_t* status);
// An amount with its currency; the currency text goes to currencyOut.
double parseCurrencyText(const NativeNumberFormat* format, const char16_t* text, int32_t length, char16_t* currencyOut,
                         int32_t capacity, int32_t* status);
LocaleRecord* getNumberFormatLocale(const NativeNumberFormat* format, int32_t which, int32_t* status);

// Pushes every setting into the ICU formatter (currency formats with the symbol mode given).
bool applyNumberSettings(NativeNumberFormat* format, uint32_t symbolMode, int32_t* status);

// Settings as the services read them (explicit, else the locale's); -1 when the platform fails.
int32_t readNumberText(const NativeNumberFormat* format, int32_t index, char16_t* out, int32_t capacity,
                       int32_t* status);
uint32_t localeZeroDigit(const NativeNumberFormat* format);

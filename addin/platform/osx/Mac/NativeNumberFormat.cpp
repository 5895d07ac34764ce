// Settings of a number format: stored, checked, read back (explicit or the locale's) and pushed
// into the ICU formatter after every change.
#include "platform/osx/Mac/NativeNumberFormat.h"

#include <cstring>
#include <iterator>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NumberPatterns.h"
#include "vm/memory/KitEntryPoints.h"

namespace {

constexpr int32_t kTextCapacity = 256;
constexpr int32_t kAffixLimit = 190;
constexpr int32_t kMostAffixSymbols = 6;
constexpr int32_t kUngroupedSecondarySize = 1024;
constexpr int32_t kLargestFractionDigits = 999;
constexpr uint32_t kLargestDigitsType = 0x10FFF6;
constexpr uint32_t kLargestNegativeNumberFormat = 4;
constexpr uint32_t kLargestNegativeCurrencyFormat = 15;
constexpr uint32_t kLargestPositiveCurrencyFormat = 3;
constexpr int32_t kLongestGroupingPattern = 9;
constexpr char16_t kNoCurrencySymbol[] = u"\u00A4";
constexpr char16_t kNoCurrencyCode[] = u"XXX";

// Locales whose sign and currency shapes the script may not change.
const char* const kFixedShapeLocales[] = {"or-IN", "en-IN", "ml-IN", "kn-IN", "ur-IN"};

struct TextSetting {
    size_t offset;  // of the stored text in NativeNumberFormat
    uint32_t capacity;
    uint32_t mask;
    int32_t minLength;
    int32_t maxLength;
    UNumberFormatSymbol symbol;  // how ICU holds it (the ISO code is a text attribute instead)
};

const TextSetting kTextSettings[] = {
    {offsetof(NativeNumberFormat, decimalSeparator), 8, kSetDecimalSeparator, 1, 3, UNUM_DECIMAL_SEPARATOR_SYMBOL},
    {offsetof(NativeNumberFormat, groupingSeparator), 8, kSetGroupingSeparator, 0, 3, UNUM_GROUPING_SEPARATOR_SYMBOL},
    {offsetof(NativeNumberFormat, minusSign), 8, kSetMinusSign, 1, 3, UNUM_MINUS_SIGN_SYMBOL},
    {offsetof(NativeNumberFormat, currencyISOCode), 8, kSetCurrencyISOCode, 3, 3, UNUM_INTL_CURRENCY_SYMBOL},
    {offsetof(NativeNumberFormat, currencySymbol), 128, kSetCurrencySymbol, 0, 127, UNUM_CURRENCY_SYMBOL},
    {offsetof(NativeNumberFormat, currencyDecimalSeparator), 8, kSetCurrencyDecimalSeparator, 1, 3,
     UNUM_MONETARY_SEPARATOR_SYMBOL},
    {offsetof(NativeNumberFormat, currencyGroupingSeparator), 8, kSetCurrencyGroupingSeparator, 0, 3,
     UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL},
};

char16_t* storedText(NativeNumberFormat* format, const TextSetting& setting) {
    return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(format) + setting.offset);
}
const char16_t* storedText(const NativeNumberFormat* format, const TextSetting& setting) {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(format) + setting.offset);
}

int32_t unitsToNul(const char16_t* text, int32_t length) {
    int32_t n = 0;
    while ((length < 0 || n < length) && text[n] != 0) ++n;
    return n;
}

int32_t copyUnits(char16_t* out, int32_t capacity, const char16_t* text, int32_t length) {
    if (length >= capacity) length = capacity - 1;
    std::memcpy(out, text, sizeof(char16_t) * static_cast<size_t>(length));
    out[length] = 0;
    return length;
}

bool hasFixedShapes(const NativeNumberFormat* format) {
    for (const char* name : kFixedShapeLocales) {
        if (std::strcmp(format->locales.actual->id, name) == 0) return true;
    }
    return false;
}

bool isValidDigitsType(uint32_t c) {
    return c <= kLargestDigitsType && !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
}

bool isValidGroupingPattern(const char16_t* text, int32_t length) {
    if (length < 1 || length > kLongestGroupingPattern || text[length - 1] == u';') return false;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (i % 2 == 1) {
            if (c != u';') return false;
        } else if (c == u'*') {
            if (i != length - 1) return false;
        } else if (c < u'1' || c > u'9') {
            return false;
        }
    }
    return true;
}

// ICU takes fraction digits from 0 to 999; the stored value may be anything a short holds.
int32_t acceptedFractionDigits(int32_t digits) {
    return digits < 0 ? 0 : digits > kLargestFractionDigits ? kLargestFractionDigits : digits;
}

int32_t derivedPatternIndex(const NativeNumberFormat* format, UNumberFormatTextAttribute prefixAttribute,
                            UNumberFormatTextAttribute suffixAttribute, int32_t* status) {
    char16_t minus[kTextCapacity];
    char16_t prefix[kTextCapacity];
    char16_t suffix[kTextCapacity];
    int32_t ignored = kNoError;
    const int32_t minusLength = readNumberText(format, kMinusSignText, minus, kTextCapacity, &ignored);
    UErrorCode error = U_ZERO_ERROR;
    const int32_t prefixLength =
        unum_getTextAttribute(format->platform.defaults, prefixAttribute, prefix, kTextCapacity, &error);
    const int32_t suffixLength =
        unum_getTextAttribute(format->platform.defaults, suffixAttribute, suffix, kTextCapacity, &error);
    if (U_FAILURE(error) || prefixLength >= kTextCapacity || suffixLength >= kTextCapacity) {
        *status = kUnsupportedError;
        return 1;
    }
    AffixSignature before{};
    AffixSignature after{};
    const size_t minusUnits = minusLength > 0 ? static_cast<size_t>(minusLength) : 0;
    affixSignature(minus, minusUnits, prefix, static_cast<size_t>(prefixLength), &before);
    affixSignature(minus, minusUnits, suffix, static_cast<size_t>(suffixLength), &after);
    char signature[24];
    std::strcpy(signature, before.symbols);
    std::strcat(signature, "#");
    std::strcat(signature, after.symbols);
    const NumberPattern* pattern = findNumberPatternText(signature);
    if (pattern == nullptr) {
        *status = kUnsupportedError;
        return 1;
    }
    return pattern->index;
}

bool setSymbol(UNumberFormat* formatter, UNumberFormatSymbol symbol, const char16_t* text, int32_t length,
               int32_t* status) {
    UErrorCode error = U_ZERO_ERROR;
    unum_setSymbol(formatter, symbol, text, length, &error);
    if (U_FAILURE(error)) *status = kPlatformAPIFailed;
    return U_SUCCESS(error);
}

bool setSymbolFromSetting(NativeNumberFormat* format, int32_t index, int32_t* status) {
    char16_t text[kTextCapacity];
    const int32_t length = readNumberText(format, index, text, kTextCapacity, status);
    return length >= 0 && setSymbol(format->platform.formatter, kTextSettings[index].symbol, text, length, status);
}

// The prefix and suffix of a sign or currency shape, with the currency and minus texts put in.
bool applyPatternAffixes(NativeNumberFormat* format, NumberPatternKind kind, uint32_t index, uint32_t symbolMode,
                         int32_t* status) {
    const NumberPattern* pattern = findNumberPattern(kind, index);
    if (pattern == nullptr) {
        *status = kIllegalArgumentError;
        return false;
    }
    char16_t minus[kTextCapacity];
    char16_t currency[kTextCapacity];
    const int32_t minusLength = readNumberText(format, kMinusSignText, minus, kTextCapacity, status);
    const int32_t currencyLength =
        readNumberText(format, symbolMode == kShowISOCode ? kCurrencyISOCodeText : kCurrencySymbolText, currency,
                       kTextCapacity, status);
    if (minusLength < 0 || currencyLength < 0) return false;
    const char* number = std::strchr(pattern->text, '#');
    const std::string_view parts[2] = {
        std::string_view(pattern->text, static_cast<size_t>(number - pattern->text)).substr(0, kMostAffixSymbols),
        std::string_view(number + 1).substr(0, kMostAffixSymbols)};
    char16_t affixes[2][kAffixLimit + 1];
    int32_t lengths[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        char16_t* out = affixes[part];
        int32_t& n = lengths[part];
        const auto put = [&](const char16_t* text, int32_t length) {
            for (int32_t i = 0; i < length && n < kAffixLimit; ++i) out[n++] = text[i];
        };
        for (char symbol : parts[part]) {
            const char16_t unit = static_cast<char16_t>(symbol);
            if (symbol == ' ' || symbol == '(' || symbol == ')') put(&unit, 1);
            if (symbol == '$') put(currency, currencyLength);
            if (symbol == '-') put(minus, minusLength);
        }
    }
    const bool negative = kind != kPositiveCurrencyPattern;
    UErrorCode error = U_ZERO_ERROR;
    unum_setTextAttribute(format->platform.formatter, negative ? UNUM_NEGATIVE_PREFIX : UNUM_POSITIVE_PREFIX,
                          affixes[0], lengths[0], &error);
    unum_setTextAttribute(format->platform.formatter, negative ? UNUM_NEGATIVE_SUFFIX : UNUM_POSITIVE_SUFFIX,
                          affixes[1], lengths[1], &error);
    if (U_FAILURE(error)) *status = kPlatformAPIFailed;
    return U_SUCCESS(error);
}

bool applyCommonSettings(NativeNumberFormat* format, int32_t* status) {
    UNumberFormat* formatter = format->platform.formatter;
    int32_t ignored = kNoError;
    unum_setAttribute(formatter, UNUM_GROUPING_USED, getNumberAttribute(format, kUseGrouping, &ignored));
    if ((format->setMask & kSetMinusSign) && !setSymbolFromSetting(format, kMinusSignText, status)) return false;
    const int32_t fractionDigits = acceptedFractionDigits(getNumberAttribute(format, kFractionalDigits, &ignored));
    unum_setAttribute(formatter, UNUM_MAX_FRACTION_DIGITS, fractionDigits);
    unum_setAttribute(formatter, UNUM_MIN_INTEGER_DIGITS, getNumberAttribute(format, kLeadingZero, &ignored) ? 1 : 0);
    unum_setAttribute(formatter, UNUM_MIN_FRACTION_DIGITS,
                      getNumberAttribute(format, kTrailingZeros, &ignored) ? fractionDigits : 0);
    // The chosen digits are put in after formatting; ICU keeps the locale's own.
    char16_t pattern[64];
    const int32_t length = getGroupingPattern(format, pattern, 64, status);
    if (length <= 0) return false;
    const int32_t units = length - 1;
    const int32_t primary = pattern[0] - u'0';
    unum_setAttribute(formatter, UNUM_GROUPING_SIZE, primary > 0 ? primary : 0);
    int32_t secondary = kUngroupedSecondarySize;
    if (units >= 3) secondary = (pattern[2] == u'*' ? pattern[0] : pattern[2]) - u'0';
    unum_setAttribute(formatter, UNUM_SECONDARY_GROUPING_SIZE, secondary > 0 ? secondary : 0);
    return true;
}

}  // namespace

// Pushes every setting into the ICU formatter; currency formats show the ISO code (mode 1) or the
// currency symbol (mode 0).
bool applyNumberSettings(NativeNumberFormat* format, uint32_t symbolMode, int32_t* status) {
    UNumberFormat* formatter = format->platform.formatter;
    if (format->style == kDecimalStyle) {
        if ((format->setMask & kSetNegativeNumberFormat) &&
            !applyPatternAffixes(format, kNegativeNumberPattern, format->negativeNumberFormat, symbolMode, status)) {
            return false;
        }
        if ((format->setMask & kSetDecimalSeparator) && !setSymbolFromSetting(format, kDecimalSeparatorText, status)) {
            return false;
        }
        if ((format->setMask & kSetGroupingSeparator) &&
            !setSymbolFromSetting(format, kGroupingSeparatorText, status)) {
            return false;
        }
        return applyCommonSettings(format, status);
    }
    if ((format->setMask & kSetNegativeCurrencyFormat) &&
        !applyPatternAffixes(format, kNegativeCurrencyPattern, format->negativeCurrencyFormat, symbolMode, status)) {
        return false;
    }
    if ((format->setMask & kSetPositiveCurrencyFormat) &&
        !applyPatternAffixes(format, kPositiveCurrencyPattern, format->positiveCurrencyFormat, symbolMode, status)) {
        return false;
    }
    format->platform.symbolMode = symbolMode;
    char16_t currency[kTextCapacity];
    const int32_t length =
        readNumberText(format, symbolMode == kShowISOCode ? kCurrencyISOCodeText : kCurrencySymbolText, currency,
                       kTextCapacity, status);
    if (length < 0 || !setSymbol(formatter, UNUM_CURRENCY_SYMBOL, currency, length, status)) return false;
    if ((format->setMask & kSetCurrencyDecimalSeparator) &&
        !setSymbolFromSetting(format, kCurrencyDecimalSeparatorText, status)) {
        return false;
    }
    if ((format->setMask & kSetCurrencyGroupingSeparator) &&
        !setSymbolFromSetting(format, kCurrencyGroupingSeparatorText, status)) {
        return false;
    }
    if (!applyCommonSettings(format, status)) return false;
    unum_setDoubleAttribute(formatter, UNUM_ROUNDING_INCREMENT, 0);
    return true;
}

NativeNumberFormat* openNumberFormat(uint32_t style, const LocaleRecord* locale, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (style != kDecimalStyle && style != kCurrencyStyle) {
        *status = kIllegalArgumentError;
        return nullptr;
    }
    auto* format = static_cast<NativeNumberFormat*>(zvm::kitAllocZeroed(1, sizeof(NativeNumberFormat)));
    format->style = style;
    format->platform.symbolMode = kShowISOCode;
    if (openServiceLocales(&format->locales, locale, kNumberFormatService, status) == 0) {
        zvm::kitFree(format);
        return nullptr;
    }
    const char* name = platformLocaleName(format->locales.actual->cfLocale);
    const UNumberFormatStyle icuStyle = style == kDecimalStyle ? UNUM_DECIMAL : UNUM_CURRENCY;
    UErrorCode error = U_ZERO_ERROR;
    format->platform.formatter = unum_open(icuStyle, nullptr, 0, name, nullptr, &error);
    format->platform.defaults = unum_open(icuStyle, nullptr, 0, name, nullptr, &error);
    if (U_FAILURE(error) || format->platform.formatter == nullptr || format->platform.defaults == nullptr) {
        closeNumberFormat(format);
        *status = kPlatformAPIFailed;
        return nullptr;
    }
    if (style == kCurrencyStyle) unum_setDoubleAttribute(format->platform.defaults, UNUM_ROUNDING_INCREMENT, 0);
    const int32_t opened = *status;
    if (!applyNumberSettings(format, kShowISOCode, status)) {
        closeNumberFormat(format);
        return nullptr;
    }
    *status = opened;
    return format;
}

void closeNumberFormat(NativeNumberFormat* format) {
    if (format == nullptr) return;
    if (format->platform.formatter != nullptr) unum_close(format->platform.formatter);
    if (format->platform.defaults != nullptr) unum_close(format->platform.defaults);
    closeServiceLocales(&format->locales);
    zvm::kitFree(format);
}

uint32_t localeZeroDigit(const NativeNumberFormat* format) {
    char16_t zero[kTextCapacity];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length =
        unum_getSymbol(format->platform.defaults, UNUM_ZERO_DIGIT_SYMBOL, zero, kTextCapacity, &error);
    if (U_FAILURE(error)) return 0;
    if (length == 1) return zero[0];
    size_t units = 0;
    if (length == 2 && codePointAt(zero, 2, 0, &units) > 0xFFFF) return codePointAt(zero, 2, 0, &units);
    return 0;
}

int32_t getNumberAttribute(const NativeNumberFormat* format, int32_t index, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    UNumberFormat* defaults = format->platform.defaults;
    const uint32_t set = format->setMask;
    switch (index) {
    case kFractionalDigits:
        return (set & kSetFractionalDigits) ? format->fractionalDigits
                                            : unum_getAttribute(defaults, UNUM_MAX_FRACTION_DIGITS);
    case kUseGrouping:
        return (set & kSetUseGrouping) ? (format->flags & kFlagUseGrouping) != 0
                                       : unum_getAttribute(defaults, UNUM_GROUPING_USED) != 0;
    case kDigitsType:
        return static_cast<int32_t>((set & kSetDigitsType) ? format->digitsType : localeZeroDigit(format));
    case kLeadingZero:
        return (set & kSetLeadingZero) ? (format->flags & kFlagLeadingZero) != 0
                                       : unum_getAttribute(defaults, UNUM_MIN_INTEGER_DIGITS) != 0;
    case kTrailingZeros:
        return (set & kSetTrailingZeros) ? (format->flags & kFlagTrailingZeros) != 0
                                         : unum_getAttribute(defaults, UNUM_MAX_FRACTION_DIGITS) ==
                                               unum_getAttribute(defaults, UNUM_MIN_FRACTION_DIGITS);
    case kNegativeNumberFormat:
        return (set & kSetNegativeNumberFormat)
                   ? static_cast<int32_t>(format->negativeNumberFormat)
                   : derivedPatternIndex(format, UNUM_NEGATIVE_PREFIX, UNUM_NEGATIVE_SUFFIX, status);
    case kNegativeCurrencyFormat:
        return (set & kSetNegativeCurrencyFormat)
                   ? static_cast<int32_t>(format->negativeCurrencyFormat)
                   : derivedPatternIndex(format, UNUM_NEGATIVE_PREFIX, UNUM_NEGATIVE_SUFFIX, status);
    case kPositiveCurrencyFormat:
        return (set & kSetPositiveCurrencyFormat)
                   ? static_cast<int32_t>(format->positiveCurrencyFormat)
                   : derivedPatternIndex(format, UNUM_POSITIVE_PREFIX, UNUM_POSITIVE_SUFFIX, status);
    default: *status = kIllegalArgumentError; return 0;
    }
}

void setNumberAttribute(NativeNumberFormat* format, int32_t index, int32_t value, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr || value < 0 || index < kFractionalDigits || index > kPositiveCurrencyFormat) {
        *status = kIllegalArgumentError;
        return;
    }
    if (index >= kNegativeNumberFormat && hasFixedShapes(format)) {
        *status = kUnsupportedError;
        return;
    }
    const uint32_t v = static_cast<uint32_t>(value);
    const bool valid = (index != kDigitsType || isValidDigitsType(v)) &&
                       (index != kNegativeNumberFormat || v <= kLargestNegativeNumberFormat) &&
                       (index != kNegativeCurrencyFormat || v <= kLargestNegativeCurrencyFormat) &&
                       (index != kPositiveCurrencyFormat || v <= kLargestPositiveCurrencyFormat);
    if (!valid) {
        *status = kInvalidAttrValue;
        return;
    }
    const auto flag = [&](uint32_t bit) {
        format->flags = value != 0 ? (format->flags | bit) : (format->flags & ~bit);
    };
    static constexpr uint32_t kMasks[] = {kSetFractionalDigits,
                                          kSetUseGrouping,
                                          kSetDigitsType,
                                          kSetLeadingZero,
                                          kSetTrailingZeros,
                                          kSetNegativeNumberFormat,
                                          kSetNegativeCurrencyFormat,
                                          kSetPositiveCurrencyFormat};
    switch (index) {
    case kFractionalDigits: format->fractionalDigits = static_cast<int16_t>(value); break;
    case kUseGrouping: flag(kFlagUseGrouping); break;
    case kDigitsType: format->digitsType = v; break;
    case kLeadingZero: flag(kFlagLeadingZero); break;
    case kTrailingZeros: flag(kFlagTrailingZeros); break;
    case kNegativeNumberFormat: format->negativeNumberFormat = v; break;
    case kNegativeCurrencyFormat: format->negativeCurrencyFormat = v; break;
    default: format->positiveCurrencyFormat = v; break;
    }
    format->setMask |= kMasks[index];
    applyNumberSettings(format, kShowISOCode, status);
}

int32_t readNumberText(const NativeNumberFormat* format, int32_t index, char16_t* out, int32_t capacity,
                       int32_t* status) {
    const TextSetting& setting = kTextSettings[index];
    if (format->setMask & setting.mask) {
        const char16_t* text = storedText(format, setting);
        return copyUnits(out, capacity, text, unitsToNul(text, -1));
    }
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = index == kCurrencyISOCodeText
                         ? unum_getTextAttribute(format->platform.defaults, UNUM_CURRENCY_CODE, out, capacity, &error)
                         : unum_getSymbol(format->platform.defaults, setting.symbol, out, capacity, &error);
    if (U_FAILURE(error) || length >= capacity || (index == kCurrencyISOCodeText && length == 0)) {
        if (index == kCurrencyISOCodeText) return copyUnits(out, capacity, kNoCurrencyCode, 3);
        if (index == kCurrencySymbolText) return copyUnits(out, capacity, kNoCurrencySymbol, 1);
        *status = kPlatformAPIFailed;
        return -1;
    }
    out[length] = 0;
    return length;
}

void setTextAttribute(NativeNumberFormat* format, int32_t index, const char16_t* text, int32_t length,
                      int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr || text == nullptr || index < 0 || index >= static_cast<int32_t>(std::size(kTextSettings))) {
        *status = kIllegalArgumentError;
        return;
    }
    const TextSetting& setting = kTextSettings[index];
    length = unitsToNul(text, length);
    bool valid = length >= setting.minLength && length <= setting.maxLength;
    if (index == kCurrencyISOCodeText) {
        for (int32_t i = 0; valid && i < length; ++i) valid = text[i] >= u'A' && text[i] <= u'Z';
    }
    if (!valid) {
        *status = kIllegalArgumentError;
        return;
    }
    copyUnits(storedText(format, setting), static_cast<int32_t>(setting.capacity), text, length);
    format->setMask |= setting.mask;
    applyNumberSettings(format, kShowISOCode, status);
}

int32_t getTextAttribute(const NativeNumberFormat* format, int32_t index, char16_t* buffer, int32_t capacity,
                         int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (format == nullptr || index < 0 || index >= static_cast<int32_t>(std::size(kTextSettings))) {
        *status = kIllegalArgumentError;
        return 0;
    }
    char16_t text[kTextCapacity];
    const int32_t length = readNumberText(format, index, text, kTextCapacity, status);
    if (length < 0) return 0;
    return putTextResult(text, static_cast<size_t>(length), buffer, capacity, status);
}

void setGroupingPattern(NativeNumberFormat* format, const char16_t* text, int32_t length, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr || text == nullptr) {
        *status = kIllegalArgumentError;
        return;
    }
    length = unitsToNul(text, length);
    if (!isValidGroupingPattern(text, length)) {
        *status = kIllegalArgumentError;
        return;
    }
    copyUnits(format->groupingPattern, static_cast<int32_t>(std::size(format->groupingPattern)), text, length);
    format->setMask |= kSetGroupingPattern;
    applyNumberSettings(format, kShowISOCode, status);
}

int32_t getGroupingPattern(const NativeNumberFormat* format, char16_t* buffer, int32_t capacity, int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (format == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    if (format->setMask & kSetGroupingPattern) {
        return putTextResult(format->groupingPattern, static_cast<size_t>(unitsToNul(format->groupingPattern, -1)),
                             buffer, capacity, status);
    }
    const int32_t primary = unum_getAttribute(format->platform.defaults, UNUM_GROUPING_SIZE);
    const int32_t secondary = unum_getAttribute(format->platform.defaults, UNUM_SECONDARY_GROUPING_SIZE);
    char16_t text[8];
    size_t n = 0;
    text[n++] = static_cast<char16_t>(u'0' + (primary > 0 && primary <= 9 ? primary : 3));
    text[n++] = u';';
    if (secondary > 0 && secondary <= 9) {
        text[n++] = static_cast<char16_t>(u'0' + secondary);
        text[n++] = u';';
    }
    text[n++] = u'*';
    return putTextResult(text, n, buffer, capacity, status);
}

LocaleRecord* getNumberFormatLocale(const NativeNumberFormat* format, int32_t which, int32_t* status) {
    if (format == nullptr) {
        if (status != nullptr) *status = kIllegalArgumentError;
        return nullptr;
    }
    return getServiceLocale(&format->locales, which, status);
}

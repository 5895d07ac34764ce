#include "platform/osx/Mac/NativeCollator.h"

#include <unicode/ucol.h>
#include <unicode/unorm2.h>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "vm/memory/KitEntryPoints.h"

namespace {

constexpr uint32_t kAllOptions =
    kIgnoreCase | kIgnoreSymbols | kIgnoreKanaType | kIgnoreDiacritics | kIgnoreCharacterWidth | kNumericComparison;
constexpr uint32_t kMatchingOptions =
    kIgnoreCase | kIgnoreSymbols | kIgnoreKanaType | kIgnoreDiacritics | kIgnoreCharacterWidth;
constexpr char16_t kIdeographicSpace = 0x3000;
constexpr char16_t kFirstWidthForm = 0xFF00;
constexpr char16_t kLastWidthForm = 0xFFEF;

bool isSingleOption(uint32_t bit) { return bit != 0 && (bit & kAllOptions) == bit && (bit & (bit - 1)) == 0; }

uint64_t optionsOf(uint32_t flags) {
    uint64_t options = kCompareLocalized;
    if (flags & kIgnoreCase) options |= kCompareCaseInsensitive;
    if (flags & kIgnoreDiacritics) options |= kCompareDiacriticInsensitive;
    if (flags & kIgnoreCharacterWidth) options |= kCompareWidthInsensitive;
    if (flags & kNumericComparison) options |= kCompareNumerically;
    return options;
}

// Case and diacritics become strength levels (diacritics ignored: primary, with the case level
// unless case is ignored too); numbers compare by value.
void configure(NativeCollator* collator) {
    collator->compareOptions = optionsOf(collator->flags);
    const uint64_t options = collator->compareOptions;
    UCollator* ucol = collator->collator;
    UErrorCode error = U_ZERO_ERROR;
    const bool caseless = options & kCompareCaseInsensitive;
    const bool diacriticless = options & kCompareDiacriticInsensitive;
    // Attributes are set only when they change: explicit defaults would slow ICU's comparison.
    const auto set = [&](UColAttribute attribute, UColAttributeValue value) {
        if (ucol_getAttribute(ucol, attribute, &error) != value) ucol_setAttribute(ucol, attribute, value, &error);
    };
    set(UCOL_STRENGTH, diacriticless ? UCOL_PRIMARY : caseless ? UCOL_SECONDARY : UCOL_TERTIARY);
    set(UCOL_CASE_LEVEL, diacriticless && !caseless ? UCOL_ON : UCOL_OFF);
    set(UCOL_NUMERIC_COLLATION, (options & kCompareNumerically) ? UCOL_ON : UCOL_OFF);
}

int32_t lengthToNul(const char16_t* text, int32_t length) {
    int32_t n = 0;
    while ((length < 0 || n < length) && text[n] != 0) ++n;
    return n;
}

// Full-width and half-width forms become their ordinary characters.
char16_t* foldWidth(const char16_t* text, int32_t length, int32_t* folded) {
    auto* out = static_cast<char16_t*>(zvm::kitAlloc(sizeof(char16_t) * (static_cast<size_t>(length) * 2 + 1)));
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&error);
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (unit == kIdeographicSpace) {
            out[n++] = u' ';
        } else if (unit >= kFirstWidthForm && unit <= kLastWidthForm && U_SUCCESS(error)) {
            UChar mapped[4];
            UErrorCode mapError = U_ZERO_ERROR;
            const int32_t m = unorm2_normalize(nfkc, &unit, 1, mapped, 4, &mapError);
            if (U_SUCCESS(mapError) && m > 0 && m <= 2) {
                for (int32_t k = 0; k < m; ++k) out[n++] = mapped[k];
            } else {
                out[n++] = unit;
            }
        } else {
            out[n++] = unit;
        }
    }
    *folded = n;
    return out;
}

}  // namespace

NativeCollator* openCollator(const LocaleRecord* locale, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    auto* collator = static_cast<NativeCollator*>(zvm::kitAllocZeroed(1, sizeof(NativeCollator)));
    if (openServiceLocales(&collator->locales, locale, kCollationService, status) == 0) {
        zvm::kitFree(collator);
        return nullptr;
    }
    UErrorCode error = U_ZERO_ERROR;
    collator->collator = ucol_open(platformLocaleName(collator->locales.actual->cfLocale), &error);
    if (U_FAILURE(error) || collator->collator == nullptr) {
        closeCollator(collator);
        *status = kPlatformAPIFailed;
        return nullptr;
    }
    configure(collator);
    return collator;
}

void closeCollator(NativeCollator* collator) {
    if (collator == nullptr) return;
    if (collator->collator != nullptr) ucol_close(collator->collator);
    closeServiceLocales(&collator->locales);
    zvm::kitFree(collator);
}

void setCollatorOption(NativeCollator* collator, uint32_t bit, bool on, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (collator == nullptr || !isSingleOption(bit)) {
        *status = kIllegalArgumentError;
        return;
    }
    if (bit == kIgnoreSymbols || bit == kIgnoreKanaType) *status = kUnsupportedError;
    collator->flags = on ? (collator->flags | bit) : (collator->flags & ~bit);
    configure(collator);
}

int32_t getCollatorOption(const NativeCollator* collator, uint32_t bit, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (collator == nullptr || !isSingleOption(bit)) {
        *status = kIllegalArgumentError;
        return 0;
    }
    return (collator->flags & bit) != 0 ? 1 : 0;
}

void setCollatorMode(NativeCollator* collator, int32_t mode, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (collator == nullptr || (mode != kSortingMode && mode != kMatchingMode)) {
        *status = kIllegalArgumentError;
        return;
    }
    collator->flags = mode == kMatchingMode ? kMatchingOptions : 0;
    configure(collator);
}

int32_t compareStrings(NativeCollator* collator, const char16_t* s1, int32_t n1, const char16_t* s2, int32_t n2,
                       int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (collator == nullptr || s1 == nullptr || s2 == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    n1 = lengthToNul(s1, n1);
    n2 = lengthToNul(s2, n2);
    if (n1 == 0 || n2 == 0) return n1 == n2 ? 0 : (n1 == 0 ? -1 : 1);
    UCollationResult result;
    if (collator->compareOptions & kCompareWidthInsensitive) {
        int32_t f1 = 0;
        int32_t f2 = 0;
        char16_t* folded1 = foldWidth(s1, n1, &f1);
        char16_t* folded2 = foldWidth(s2, n2, &f2);
        result = ucol_strcoll(collator->collator, folded1, f1, folded2, f2);
        zvm::kitFree(folded1);
        zvm::kitFree(folded2);
    } else {
        result = ucol_strcoll(collator->collator, s1, n1, s2, n2);
    }
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

LocaleRecord* getCollatorLocale(const NativeCollator* collator, int32_t which, int32_t* status) {
    if (collator == nullptr) {
        if (status != nullptr) *status = kIllegalArgumentError;
        return nullptr;
    }
    return getServiceLocale(&collator->locales, which, status);
}

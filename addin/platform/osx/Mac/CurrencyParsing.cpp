// Reading an amount typed with a currency: the number, then the shape of the text around it,
// which must be one the format accepts (spacing and sign variants of its own shape).
#include <cstring>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeNumberFormat.h"
#include "platform/osx/Mac/NumberPatterns.h"

namespace {

constexpr int32_t kMinusCapacity = 8;

}  // namespace

double parseCurrencyText(const NativeNumberFormat* format, const char16_t* text, int32_t length, char16_t* currencyOut,
                         int32_t capacity, int32_t* status) {
    status = statusOrScratch(status);
    *status = kNoError;
    if (format == nullptr || text == nullptr || currencyOut == nullptr || length == 0 || capacity <= 0) {
        *status = kIllegalArgumentError;
        return 0;
    }
    currencyOut[0] = 0;
    size_t end = 0;
    while ((length < 0 || end < static_cast<size_t>(length)) && text[end] != 0) ++end;
    size_t begin = 0;
    size_t units = 0;
    while (begin < end && isParseWhitespace(codePointAt(text, end, begin, &units))) begin += units;
    while (end > begin && isParseWhitespace(text[end - 1])) --end;
    if (begin == end) {
        *status = kParseError;
        return 0;
    }
    int32_t numberStart = static_cast<int32_t>(begin);
    int32_t numberEnd = static_cast<int32_t>(end);
    double value = parseNumberText(format, text, &numberStart, &numberEnd, kParseCurrency, status);
    if (isFailure(status)) return 0;
    char16_t minus[kMinusCapacity];
    int32_t ignored = kNoError;
    const int32_t minusLength = readNumberText(format, kMinusSignText, minus, kMinusCapacity, &ignored);
    const size_t minusUnits = minusLength > 0 ? static_cast<size_t>(minusLength) : 0;
    AffixSignature before{};
    AffixSignature after{};
    affixSignature(minus, minusUnits, text + begin, static_cast<size_t>(numberStart) - begin, &before);
    affixSignature(minus, minusUnits, text + numberEnd, end - static_cast<size_t>(numberEnd), &after);
    char signature[24];
    std::strcpy(signature, before.symbols);
    std::strcat(signature, "#");
    std::strcat(signature, after.symbols);
    const NumberPattern* found = findNumberPatternText(signature);
    if (found == nullptr) {
        *status = kParseError;
        return 0;
    }
    const bool negative = found->kind == kNegativeCurrencyPattern || found->kind == kNegativeNumberPattern;
    const int32_t configured =
        getNumberAttribute(format, negative ? kNegativeCurrencyFormat : kPositiveCurrencyFormat, &ignored);
    const NumberPattern* accepted = findNumberPattern(negative ? kNegativeCurrencyPattern : kPositiveCurrencyPattern,
                                                      static_cast<uint32_t>(configured));
    if (accepted == nullptr || (accepted->mask & found->mask) == 0) {
        *status = kParseError;
        return 0;
    }
    if (negative) value = -value;
    const char16_t* currency = nullptr;
    size_t currencyLength = 0;
    if (before.currencyLength > 0) {
        currency = text + begin + before.currencyStart;
        currencyLength = before.currencyLength;
    } else if (after.currencyLength > 0) {
        currency = text + numberEnd + after.currencyStart;
        currencyLength = after.currencyLength;
    }
    if (currencyLength + 1 > static_cast<size_t>(capacity)) {
        *status = kBufferOverflowError;
        return 0;
    }
    std::memcpy(currencyOut, currency != nullptr ? currency : u"", sizeof(char16_t) * currencyLength);
    currencyOut[currencyLength] = 0;
    return value;
}

// Formatting numbers through the ICU formatter, then putting in the chosen digits.
#include <unicode/unum.h>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeNumberFormat.h"
#include "vm/memory/KitEntryPoints.h"

namespace {

constexpr int32_t kFirstAttempt = 256;

struct FormattedText {
    char16_t* text;  // the local buffer or a kit allocation
    int32_t length;
};

template <typename Format>
bool formatWithPlatform(char16_t* local, Format format, FormattedText* out, int32_t* status) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = format(local, kFirstAttempt, &error);
    out->text = local;
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        error = U_ZERO_ERROR;
        out->text = static_cast<char16_t*>(zvm::kitAlloc(sizeof(char16_t) * (static_cast<size_t>(length) + 1)));
        length = format(out->text, length + 1, &error);
    }
    if (U_FAILURE(error)) {
        if (out->text != local) zvm::kitFree(out->text);
        *status = kPlatformAPIFailed;
        return false;
    }
    out->length = length;
    return true;
}

// Every digit of the locale's set becomes the same digit of the chosen set (two units for a
// supplementary one), into the caller's buffer under the buffer convention.
int32_t putDigits(const NativeNumberFormat* format, const FormattedText& formatted, char16_t* buffer, int32_t capacity,
                  int32_t* status) {
    const uint32_t zero = localeZeroDigit(format);
    const bool substitute = (format->setMask & kSetDigitsType) && format->digitsType != zero;
    if (!substitute)
        return putTextResult(formatted.text, static_cast<size_t>(formatted.length), buffer, capacity, status);
    if (capacity == 0) return 2 * (formatted.length + 1) + 1;
    auto* digits =
        static_cast<char16_t*>(zvm::kitAlloc(sizeof(char16_t) * (2 * static_cast<size_t>(formatted.length) + 1)));
    size_t n = 0;
    for (int32_t i = 0; i < formatted.length; ++i) {
        const char16_t unit = formatted.text[i];
        if (unit < zero || unit > zero + 9) {
            digits[n++] = unit;
            continue;
        }
        const uint32_t c = format->digitsType + (unit - zero);
        if (c > 0xFFFF) {
            digits[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            digits[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            digits[n++] = static_cast<char16_t>(c);
        }
    }
    const int32_t result = putTextResult(digits, n, buffer, capacity, status);
    zvm::kitFree(digits);
    return result;
}

template <typename Format>
int32_t formatNumber(NativeNumberFormat* format, Format platformFormat, char16_t* buffer, int32_t capacity,
                     int32_t* status) {
    char16_t local[kFirstAttempt];
    FormattedText formatted{};
    if (!formatWithPlatform(local, platformFormat, &formatted, status)) return 0;
    const int32_t result = putDigits(format, formatted, buffer, capacity, status);
    if (formatted.text != local) zvm::kitFree(formatted.text);
    return result;
}

}  // namespace

int32_t formatInteger(NativeNumberFormat* format, int64_t value, char16_t* buffer, int32_t capacity, int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (format == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    UNumberFormat* formatter = format->platform.formatter;
    return formatNumber(
        format,
        [&](char16_t* out, int32_t size, UErrorCode* error) {
            return unum_formatInt64(formatter, value, out, size, nullptr, error);
        },
        buffer, capacity, status);
}

int32_t formatDouble(NativeNumberFormat* format, double value, uint32_t symbolMode, char16_t* buffer, int32_t capacity,
                     int32_t* status) {
    status = statusOrScratch(status);
    if (!beginTextResult(buffer, capacity, status)) return 0;
    if (format == nullptr) {
        *status = kIllegalArgumentError;
        return 0;
    }
    if (format->style == kCurrencyStyle && symbolMode != format->platform.symbolMode &&
        !applyNumberSettings(format, symbolMode, status)) {
        return 0;
    }
    UNumberFormat* formatter = format->platform.formatter;
    return formatNumber(
        format,
        [&](char16_t* out, int32_t size, UErrorCode* error) {
            return unum_formatDouble(formatter, value, out, size, nullptr, error);
        },
        buffer, capacity, status);
}

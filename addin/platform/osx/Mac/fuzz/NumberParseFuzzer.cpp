// Any UTF-16 text parsed as a number (every mode) and as a currency amount, on a decimal and a
// currency format whose settings the first bytes choose.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzHeap.h"
#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeNumberFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzHeap();
    if (size < 2) return 0;
    int32_t status = 0;
    LocaleRecord* locale = openLocale("en-US", &status);
    NativeNumberFormat* format = openNumberFormat((data[0] & 1) != 0 ? kCurrencyStyle : kDecimalStyle, locale, &status);
    closeLocale(locale);
    setNumberAttribute(format, kNegativeNumberFormat, (data[0] >> 1) % 5, &status);
    setNumberAttribute(format, kNegativeCurrencyFormat, (data[0] >> 4) % 16, &status);
    setNumberAttribute(format, kPositiveCurrencyFormat, data[1] % 4, &status);
    std::vector<char16_t> text((size - 2) / 2 + 1, 0);
    std::memcpy(text.data(), data + 2, (size - 2) / 2 * 2);
    const int32_t length = static_cast<int32_t>(text.size() - 1);
    for (int32_t mode = kParseWholeText; mode <= kParseCurrency; ++mode) {
        int32_t start = 0;
        int32_t end = length;
        parseNumberText(format, text.data(), &start, &end, mode, &status);
        if (status == kNoError && (start < 0 || end > length || start >= end)) std::abort();
    }
    std::vector<char16_t> currency(text.size());
    parseCurrencyText(format, text.data(), length, currency.data(), static_cast<int32_t>(currency.size()), &status);
    closeNumberFormat(format);
    return 0;
}

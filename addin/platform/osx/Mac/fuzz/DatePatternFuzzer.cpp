// Any UTF-16 text applied as a date pattern and, when accepted, used to format a date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzHeap.h"
#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/NativeDateFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzHeap();
    static NativeDateFormat* format = [] {
        LocaleRecord* locale = openLocale("en-US", nullptr);
        NativeDateFormat* opened = openDateFormat(kLongStyle, kLongStyle, locale, nullptr);
        closeLocale(locale);
        return opened;
    }();
    std::vector<char16_t> text(size / 2 + 1, 0);
    std::memcpy(text.data(), data, size / 2 * 2);
    int32_t status = 0;
    applyPattern(format, text.data(), static_cast<int32_t>(size / 2), &status);
    if (isFailure(&status)) return 0;
    char16_t pattern[kDatePatternCapacity];
    if (getPattern(format, pattern, kDatePatternCapacity, &status) == 0) std::abort();
    const DateTimeParts parts = {2001, 9, 9, 1, 46, 40, true};
    char16_t out[64];
    formatDate(format, &parts, out, 64, &status);
    return 0;
}

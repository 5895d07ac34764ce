// Any bytes as a locale name: every accessor and keyword lookup stays inside the record, and
// parsing the canonical name again gives the same name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzHeap.h"
#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/LocaleRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzHeap();
    // The first line is the name, the rest a keyword to look up.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string name = input.substr(0, newline).c_str();
    const std::string keyword = newline == std::string::npos ? "calendar" : input.substr(newline + 1).c_str();
    int32_t status = 0;
    LocaleRecord* record = openLocale(name.c_str(), &status);
    char buffer[kLocaleIdCapacity];
    getLanguage(record, buffer, sizeof buffer, &status);
    getScript(record, buffer, sizeof buffer, &status);
    getRegion(record, buffer, sizeof buffer, &status);
    getVariant(record, buffer, sizeof buffer, &status);
    const int32_t keywords = countKeywords(record, &status);
    for (int32_t i = 0; i <= keywords; ++i) getKeywordName(record, i, buffer, sizeof buffer, &status);
    getKeywordValue(record, keyword.c_str(), buffer, sizeof buffer, &status);
    getKeywordValue(record, keyword.c_str(), buffer, 2, &status);
    getCharacterOrientation(record, &status);
    char first[kLocaleIdCapacity];
    if (getLocaleName(record, first, sizeof first, &status) == 0) std::abort();
    LocaleRecord* again = openLocale(first, &status);
    char second[kLocaleIdCapacity];
    getLocaleName(again, second, sizeof second, &status);
    if (std::strcmp(first, second) != 0) std::abort();
    closeLocale(again);
    closeLocale(record);
    return 0;
}

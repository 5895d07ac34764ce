#pragma once
// Helpers of the globalization tests: records that close themselves and UTF-8/UTF-16 text.

#include <memory>
#include <string>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/LocaleRecord.h"

// The current locale every test program sets (the machine's own would make results vary).
constexpr const char* kTestCurrentLocale = "en_US";

struct LocaleCloser {
    void operator()(LocaleRecord* record) const { closeLocale(record); }
};
using LocalePtr = std::unique_ptr<LocaleRecord, LocaleCloser>;

inline LocalePtr Open(const char* name) { return LocalePtr(openLocale(name, nullptr)); }

// Reads a text result through an accessor of the buffer convention.
template <typename Accessor>
std::string Read(Accessor accessor, int32_t* status) {
    char buffer[256];
    const int32_t length = accessor(buffer, static_cast<int32_t>(sizeof buffer), status);
    return length > 0 ? std::string(buffer) : std::string();
}

inline std::string NameOf(const LocaleRecord* record) {
    int32_t status = 0;
    return Read([&](char* b, int32_t c, int32_t* s) { return getLocaleName(record, b, c, s); }, &status);
}

std::u16string U16(const char* utf8);
std::string U8(const std::u16string& text);

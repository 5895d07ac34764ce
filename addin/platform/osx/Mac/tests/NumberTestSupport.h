#pragma once
// Number formats for tests: opened for a locale name, formatted and read into UTF-8.

#include <memory>
#include <string>

#include "GlobalizationTestSupport.h"
#include "platform/osx/Mac/NativeNumberFormat.h"

struct NumberFormatCloser {
    void operator()(NativeNumberFormat* format) const { closeNumberFormat(format); }
};
using NumberFormatPtr = std::unique_ptr<NativeNumberFormat, NumberFormatCloser>;

inline NumberFormatPtr OpenNumberFormat(uint32_t style, const char* name) {
    int32_t status = 0;
    return NumberFormatPtr(openNumberFormat(style, Open(name).get(), &status));
}

inline std::string FormatDouble(NativeNumberFormat* format, double value, uint32_t mode = kShowISOCode,
                                int32_t* status = nullptr) {
    char16_t buffer[512];
    int32_t local = 0;
    const int32_t n = formatDouble(format, value, mode, buffer, 512, status != nullptr ? status : &local);
    return n > 0 ? U8(std::u16string(buffer)) : std::string();
}

inline std::string TextAttribute(const NativeNumberFormat* format, int32_t index) {
    char16_t buffer[256];
    int32_t status = 0;
    return getTextAttribute(format, index, buffer, 256, &status) > 0 ? U8(buffer) : std::string();
}

inline void SetText(NativeNumberFormat* format, int32_t index, const char* text, int32_t* status) {
    const std::u16string units = U16(text);
    setTextAttribute(format, index, units.c_str(), -1, status);
}

#include "GlobalizationTestSupport.h"

#include <unicode/ustring.h>

std::u16string U16(const char* utf8) {
    char16_t buffer[1024];
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(buffer, 1024, &length, utf8, -1, &error);
    return std::u16string(buffer, static_cast<size_t>(length));
}

std::string U8(const std::u16string& text) {
    char buffer[4096];
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8(buffer, sizeof buffer, &length, text.data(), static_cast<int32_t>(text.size()), &error);
    return std::string(buffer, static_cast<size_t>(length));
}

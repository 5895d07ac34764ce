// Text from outside to a number: every parser in both widths and both modes, checked against
// strtod where the text is plainly a decimal number.
#include "vm/core/NumberUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool isPlainDecimal(const std::string& text) {
    // Digits with at most one point, an optional exponent with digits: strtod reads the same.
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        size_t exponentDigits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++exponentDigits;
        if (exponentDigits == 0 || exponentDigits > 6) return false;
    }
    return i == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t compat = data[0] & 0x30;
    const int radix = data[0] % 38;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int32_t length = static_cast<int32_t>(size - 1);
    double value = 0;
    for (const bool strict : {true, false}) {
        NumberUtils::parseDecimal(text, length, &value, strict, compat);
        NumberUtils::parseIntegral(text, length, radix, strict);
    }
    const double number = NumberUtils::convertStringToNumber(text, length, compat);

    std::vector<char16_t> wide(data + 1, data + size);
    if (size % 2 == 1) {
        // The same bytes read as UTF-16 units, for the wide paths' own characters.
        wide.assign(size / 2, 0);
        if (!wide.empty()) std::memcpy(wide.data(), data + 1, wide.size() * 2);
    } else if (NumberUtils::convertStringToNumber(wide.data(), static_cast<int32_t>(wide.size()), compat) != number &&
               !std::isnan(number)) {
        std::abort();  // Latin-1 text widened must read the same
    }
    NumberUtils::parseDecimal(wide.data(), static_cast<int32_t>(wide.size()), &value, false, compat);
    NumberUtils::parseIntegral(wide.data(), static_cast<int32_t>(wide.size()), radix, false);

    const std::string narrow(text, static_cast<size_t>(length));
    if (isPlainDecimal(narrow) && std::memchr(text, 0, static_cast<size_t>(length)) == nullptr) {
        const double expected = std::strtod(narrow.c_str(), nullptr);
        if (std::memcmp(&expected, &number, sizeof number) != 0) std::abort();
    }
    return 0;
}

#pragma once

#include "vm/core/NumberUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline uint64_t bitsOf(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double fromBits(uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline std::string hexBits(double value) {
    std::ostringstream out;
    out << std::hex << bitsOf(value);
    return out.str();
}

// The lines of a table in tests/data (empty when the file is missing, which the callers check).
inline std::vector<std::string> readDataLines(const char* name) {
    const char* folder = std::getenv("QUENTH_TEST_DATA");
    std::ifstream in(std::string(folder != nullptr ? folder : "data") + "/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The tables' text escapes: \\ and \uXXXX.
inline std::u16string unescapeText(const std::string& text) {
    std::u16string units;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            units.push_back(u'\\');
            ++i;
        } else if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            units.push_back(static_cast<char16_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16)));
            i += 5;
        } else {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
        }
    }
    return units;
}

inline std::string formatText(double value, int mode, int precision, uint32_t compat) {
    char text[NumberUtils::kDoubleTextCapacity];
    const int32_t length = NumberUtils::formatDouble(value, mode, precision, compat, text);
    return std::string(text, static_cast<size_t>(length));
}

inline std::string radixText(double value, int radix) {
    char text[NumberUtils::kRadixTextCapacity];
    const int32_t length = NumberUtils::formatDoubleRadix(value, radix, text);
    return length < 0 ? std::string("(bad radix)") : std::string(text, static_cast<size_t>(length));
}

inline double numberOf(const std::u16string& text, uint32_t compat) {
    return NumberUtils::convertStringToNumber(text.data(), static_cast<int32_t>(text.size()), compat);
}

// parseFloat: the lenient decimal parse, NaN when it refuses.
inline double parseFloatOf(const std::u16string& text, uint32_t compat) {
    double value = 0;
    return NumberUtils::parseDecimal(text.data(), static_cast<int32_t>(text.size()), &value, false, compat) ? value
                                                                                                            : NAN;
}

inline double parseIntOf(const std::u16string& text, int radix) {
    return NumberUtils::parseIntegral(text.data(), static_cast<int32_t>(text.size()), radix, false);
}

// Equal as numbers, NaN equal to NaN, -0 apart from +0.
inline bool sameNumber(double a, double b) { return (a != a && b != b) || bitsOf(a) == bitsOf(b); }

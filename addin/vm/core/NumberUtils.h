#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

// The script VM's numbers: tests and small functions on doubles, number-to-text in four modes
// and in radix 2-36, and text-to-number. The conversions work on plain buffers (Latin-1 bytes as
// char, UTF-16 units as char16_t); the String-producing forms at the end are thin templates over
// the core, which supplies newStringLatin1(chars, length) and currentBugCompatibility() (the
// first word of the running code's compatibility flags).
class NumberUtils {
public:
    // Modes of convertDoubleToString.
    static constexpr int kModeToString = 0;
    static constexpr int kModeFixed = 1;        // precision = fraction digits, 0-20
    static constexpr int kModePrecision = 2;    // precision = significant digits, 1-21
    static constexpr int kModeExponential = 3;  // precision = fraction digits, 0-20

    // Compatibility bits read by the conversions.
    // Set: a lenient decimal parse reads its digits only up to the end of the parsed number.
    static constexpr uint32_t kCompatDigitsEndWithNumber = 0x10;
    // Set: fixed text of a value below 1 with precision 0 drops the decimal point, and one whose
    // zeros fill the precision rounds on the first dropped digit only (clear: on the first
    // significant digit, wherever it lies).
    static constexpr uint32_t kCompatFixedNoPoint = 0x20;

    // Longest texts: fixed text of 1.8e308 with 20 fraction digits (331 characters), precision
    // text of 5e-324 with 21 digits (347), plus a rounding carry; radix 2 of -(2^1024 - 2^971)
    // needs 1,024 digits and the sign.
    static constexpr int32_t kDoubleTextCapacity = 400;
    static constexpr int32_t kRadixTextCapacity = 1032;
    static constexpr int32_t kIntegerTextCapacity = 72;
    // 2^53: every integer below it in magnitude is a double.
    static constexpr double kExactIntegers = 9007199254740992.0;

    static int isInfinite(double value);
    static bool isNaN(double value);
    static bool isNegZero(double value);
    static double toInteger(double value);
    // a % b, the value fmod gives; integers below 2^53 by integer division, which is exact there
    // and many times cheaper than fmod (a generator's `(x * k + c) % m` leaves the int range).
    static double modulo(double a, double b) {
        if (std::fabs(a) < kExactIntegers && std::fabs(b) < kExactIntegers) {  // false for NaN
            const auto ia = static_cast<int64_t>(a);
            const auto ib = static_cast<int64_t>(b);
            if (ib != 0 && static_cast<double>(ia) == a && static_cast<double>(ib) == b) {
                const int64_t r = ia % ib;
                // No remainder keeps the dividend's sign: -4 % 2 is -0.
                return r != 0 ? static_cast<double>(r) : std::copysign(0.0, a);
            }
        }
        return std::fmod(a, b);
    }
    static double powInternal(double base, double exponent);
    // The smallest power of two not below n, at least 2 (2^31 for n above 2^30).
    static uint32_t nextPowerOfTwo(int32_t n);
    static int32_t noise(int32_t x);

    // Writes the text of value into text (kDoubleTextCapacity characters) and answers its length.
    // The caller checks the precision's range for the mode.
    static int32_t formatDouble(double value, int mode, int precision, uint32_t compatFlags, char* text);
    // Writes the text of value (as unsigned with isUnsigned) in radix 2-36 at the end of buffer;
    // *length gives the buffer's size in and the text's length out. Answers the text's start, or
    // null for a bad radix or a buffer too small.
    static char* formatInteger(int64_t value, char* buffer, int32_t* length, int radix, bool isUnsigned);
    // Writes the integral part of value in radix 2-36 into text (kRadixTextCapacity characters)
    // and answers the length, or -1 for another radix. NaN and the infinities are for the caller.
    static int32_t formatDoubleRadix(double value, int radix, char* text);

    // True and *value when text is a decimal number; strict refuses anything left over.
    template <class Char>
    static bool parseDecimal(const Char* text, int32_t length, double* value, bool strict, uint32_t compatFlags);
    // The value of text as an integer in radix 0 (10, or 16 after "0x") or 2-36, else NaN.
    template <class Char>
    static double parseIntegral(const Char* text, int32_t length, int radix, bool strict);
    // ToNumber of a string.
    template <class Char>
    static double convertStringToNumber(const Char* text, int32_t length, uint32_t compatFlags);

    // The first word of the core's compatibility flags, whether it hands out the flag record or
    // the word itself.
    template <class Flags>
    static uint32_t compatWord(const Flags& flags) {
        if constexpr (std::is_integral_v<Flags>) {
            return static_cast<uint32_t>(flags);
        } else {
            return flags.word0;
        }
    }

    template <class Core>
    static auto convertDoubleToString(Core* core, double value, int mode, int precision) {
        char text[kDoubleTextCapacity];
        const uint32_t flags = compatWord(core->currentBugCompatibility());
        return core->newStringLatin1(text, formatDouble(value, mode, precision, flags, text));
    }
    // A radix outside 2-36 gives the empty string.
    template <class Core>
    static auto convertIntegerToString(Core* core, int64_t value, int radix, bool isUnsigned) {
        char buffer[kIntegerTextCapacity];
        int32_t length = kIntegerTextCapacity;
        const char* text = formatInteger(value, buffer, &length, radix, isUnsigned);
        return core->newStringLatin1(text != nullptr ? text : buffer, text != nullptr ? length : 0);
    }
    template <class Core>
    static auto convertInt32ToString(Core* core, int32_t value, bool isUnsigned) {
        const int64_t wide = isUnsigned ? static_cast<int64_t>(static_cast<uint32_t>(value)) : value;
        return convertIntegerToString(core, wide, 10, false);
    }
    // Null for a radix outside 2-36.
    template <class Core>
    static auto convertDoubleToStringRadix(Core* core, double value, int radix)
        -> decltype(core->newStringLatin1(nullptr, 0)) {
        char text[kRadixTextCapacity];
        const int32_t length = formatDoubleRadix(value, radix, text);
        if (length < 0) return nullptr;
        return core->newStringLatin1(text, length);
    }
};

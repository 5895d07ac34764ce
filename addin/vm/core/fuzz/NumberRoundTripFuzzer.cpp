// Doubles from the input through every text form and back: ToString reads back exactly, the
// other forms stay within their buffers and read back within their precision.
#include "vm/core/NumberUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    const int precision = data[8] % 22;
    const uint32_t compat = data[8] & 0x20;
    char text[NumberUtils::kDoubleTextCapacity];

    const int32_t length = NumberUtils::formatDouble(value, NumberUtils::kModeToString, 0, compat, text);
    if (length <= 0 || length >= NumberUtils::kDoubleTextCapacity) std::abort();
    const double back = NumberUtils::convertStringToNumber(text, length, compat);
    if (std::memcmp(&back, &value, sizeof value) != 0 && !(std::isnan(value) && std::isnan(back))) {
        // -0 prints as 0
        if (!(value == 0 && back == 0)) std::abort();
    }

    for (int mode = NumberUtils::kModeFixed; mode <= NumberUtils::kModeExponential; ++mode) {
        const int p = mode == NumberUtils::kModePrecision ? (precision == 0 ? 1 : precision) : precision % 21;
        const int32_t n = NumberUtils::formatDouble(value, mode, p, compat, text);
        if (n <= 0 || n >= NumberUtils::kDoubleTextCapacity) std::abort();
        const double read = NumberUtils::convertStringToNumber(text, n, compat);
        if (std::isnan(value) != std::isnan(read)) std::abort();
        // Rounding up may pass the largest double: the text then reads as Infinity.
        if (std::isfinite(value) && std::isfinite(read) && mode != NumberUtils::kModeFixed) {
            // Significant digits: off by at most half a unit of the last digit shown, and the
            // reading's own rounding.
            const int digits = mode == NumberUtils::kModePrecision ? p : p + 1;
            const double ulp = std::fabs(std::nextafter(value, INFINITY) - value);
            if (std::fabs(read - value) > std::fabs(value) * 0.51 * std::pow(10.0, 1 - digits) + 2 * ulp) std::abort();
        }
    }
    char radixText[NumberUtils::kRadixTextCapacity];
    if (std::isfinite(value)) {
        const int radix = 2 + data[8] % 35;
        const int32_t n = NumberUtils::formatDoubleRadix(value, radix, radixText);
        if (n <= 0 || n > NumberUtils::kRadixTextCapacity) std::abort();
        if (std::fabs(value) < 9007199254740992.0 &&
            NumberUtils::parseIntegral(radixText, n, radix, true) !=
                (value < 0 ? -std::floor(-value) : std::floor(value)) &&
            std::fabs(value) >= 1) {
            std::abort();
        }
    }
    return 0;
}

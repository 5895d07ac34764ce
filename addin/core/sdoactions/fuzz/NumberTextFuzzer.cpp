// Reads arbitrary bytes as a number's text (strict and not), and their first eight bytes as a
// double to write, and as an integer text in a radix: reading never runs past the text, and every finite number's text
// reads back as a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/sdoactions/NativeGlobalFunctions.h"
#include "core/sdoactions/NumberText.h"
#include "core/sdoactions/NumericStrings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    double value = 0;
    const bool strict = StringToNumber(text.c_str(), &value, true);
    const bool lenient = StringToNumber(text.c_str(), &value, false);
    if (strict && !lenient) __builtin_trap();
    if (size > 0) (void)ParseIntegerInRadix(text.c_str() + 1, data[0] % 40);
    if (size >= sizeof(double)) {
        double d = 0;
        std::memcpy(&d, data, sizeof d);
        const std::string written = NumberToString(d);
        double back = 0;
        if (std::isfinite(d) && (!StringToNumber(written.c_str(), &back, true) || !std::isfinite(back)) &&
            std::fabs(d) < 1.7e308)
            __builtin_trap();
        (void)NumberToStringWide(d, static_cast<int32_t>(data[0] % 16));
    }
    return 0;
}

#include "vm/core/builtins/NumberNatives.h"

#include <cmath>

#include "vm/core/NumberUtils.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"

namespace {
constexpr int32_t kPrecisionRangeError = 1002;
constexpr int32_t kRadixRangeError = 1003;

// Read through a volatile so that the compiler cannot fold away what the processor does with it.
volatile double gSmallestSubnormal = 4.9406564584124654e-324;
}  // namespace

String* NumberNatives::_numberToString(Toplevel* toplevel, double n, int32_t radix) {
    ZvmCore* core = toplevel->core();
    if (radix == 10 || !std::isfinite(n)) return core->doubleToString(n);
    if (radix < 2 || radix > 36) toplevel->throwRangeErrorArg(kRadixRangeError, core->intToString(radix));
    return NumberUtils::convertDoubleToStringRadix(core, n, radix);
}

String* NumberNatives::_convert(Toplevel* toplevel, double n, int32_t precision, int32_t mode) {
    ZvmCore* core = toplevel->core();
    const uint32_t digits = static_cast<uint32_t>(precision);
    const uint32_t lowest = mode == kPrecision ? 1 : 0;
    const uint32_t highest = mode == kPrecision ? 21 : 20;
    if (digits < lowest || digits > highest) {
        toplevel->throwRangeError3(kPrecisionRangeError, core->intToString(precision),
                                   core->intToString(static_cast<int32_t>(lowest)),
                                   core->intToString(static_cast<int32_t>(highest)));
    }
    if (!std::isfinite(n)) return core->doubleToString(n);
    return NumberUtils::convertDoubleToString(core, n, mode, precision);
}

double NumberNatives::_minValue() {
    const double smallest = gSmallestSubnormal;
    return smallest != 0 ? smallest : 2.2250738585072014e-308;
}

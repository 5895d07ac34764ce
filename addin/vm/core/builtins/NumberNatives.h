#pragma once
// The natives behind Number's text methods: `toString(radix)`, and `toFixed`, `toPrecision` and
// `toExponential` through one conversion with the digit count checked for its mode. The digits
// are the number code's; these add the range checks, the special values and the radix rule.

#include <cstdint>

class String;
class Toplevel;

struct NumberNatives {
    // Conversion modes, the class constants of Number.
    static constexpr int32_t kFixed = 1;
    static constexpr int32_t kPrecision = 2;
    static constexpr int32_t kExponential = 3;

    // Radix 10 (and NaN or an infinity in any radix) is the ordinary text; 2-36 the integral
    // part's digits ("0" below magnitude 1, unsigned); any other radix RangeError 1003.
    static String* _numberToString(Toplevel* toplevel, double n, int32_t radix);
    // Precision 1-21 for kPrecision, 0-20 otherwise, else RangeError 1002.
    static String* _convert(Toplevel* toplevel, double n, int32_t precision, int32_t mode);
    // The smallest positive double, or the smallest normal one where subnormals are flushed.
    static double _minValue();
};

#pragma once

#include <cstdint>
#include <string>

// The legacy text of a number: Infinity, -Infinity and NaN by name, 32-bit integers directly,
// anything else with 15 significant digits, plain from 1e-5 up to 1e15 and in the exponent form
// ("1.5e-6", "1e+15") outside.
std::string NumberToString(double d);
// The same as UTF-16 units, with at most `precision` significant digits (1 to 15).
std::u16string NumberToStringWide(double d, int32_t precision = 15);
// An integer's text in a radix of 2 to 36 (digits 0-9 then a-z, a minus sign before the magnitude
// of a negative value); false, with nothing written, for any other radix.
bool IntToStringRadix(int64_t value, int32_t radix, std::string* out);
// A decimal number after leading blanks and one sign: digits with an optional point and more
// digits, then an optional exponent. False without a mantissa digit, and in strict mode when
// anything follows the number. The value is the sum of each digit times its power of ten (not
// always the nearest double), as legacy content has always read it.
bool StringToNumber(const char* text, double* value, bool strict);
// The reader under StringToNumber: where the number ended, or null when there was none.
const char* ReadDecimalNumber(const char* text, double* value);

#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"

// Text conversions of the SDK: integers and decimals read from strings, ASCII lower case, and
// numbers written as text. None reports an error text; the parsers report failure through false.
namespace mediasdk::kernel {

// An optional sign, then decimal digits up to the first other character (32-bit, wrapping; no
// white space skipped). False, value unchanged, for an empty rest; false with 0 stored when no
// digit follows.
bool parseInt(const UTF8String& s, int32_t* value);

// Leading tab, line feed, carriage return and space, an optional sign, digits with one "." (a
// further "." is skipped), an optional exponent. The value is the sum of the digits' parts, not
// a correctly rounded conversion. False, value unchanged, without a mantissa digit.
bool parseDouble(const UTF8String& s, double* value);

// A copy with "A" to "Z" lowered; every other byte kept.
UTF8String toLowerASCII(const UTF8String& s);

// "%d", "%u" and "%g" texts.
UTF8String intToString(int32_t value);
UTF8String uintToString(uint32_t value);
UTF8String doubleToString(double value);

// The code points of source re-encoded one by one; bytes that do not decode are dropped.
UTF8String copyString(const UTF8String& source);

}  // namespace mediasdk::kernel

#pragma once
// Numbers in 8-bit, zero-terminated text as the legacy engine reads them: the hexadecimal and
// octal recognisers of its string-to-number conversion and parseInt's parser of a radix 2..36.

// One '-' or '+' skipped; negative is set for '-'.
const char* SkipSign(const char* text, bool* negative);
// Tabs, line feeds, carriage returns and spaces skipped.
const char* SkipBlanks(const char* text);
// "0x" or "0X" after an optional sign (nothing after the prefix is looked at).
bool IsHexNumberString(const char* text);
// '0' after an optional sign, then only digits 0 to 7 to the end ("0" itself is octal).
bool IsOctalNumberString(const char* text);
// Blanks and a sign skipped, then the longest run of digits of the radix; NaN for a radix
// outside 2..36 or without a digit. A '-' flips the sign bit (so "-0" is negative zero).
double ParseIntegerInRadix(const char* text, int radix);

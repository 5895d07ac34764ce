#pragma once

// The player's text-to-number parsers, as far as the core uses them.

// Skips leading blanks, takes a sign and reads digits of the radix (2 to 36) up to the first
// other character; strict mode then fails. False without a digit. The value wraps at 32 bits.
bool ParseIntRadix(const char* text, int* value, int radix, bool strict);
// The same over UTF-16 units.
bool ParseIntRadix16(const char16_t* text, int* value, int radix, bool strict);
// A decimal number with optional fraction and exponent; leading blanks and a sign accepted,
// trailing blanks allowed. False when unparsable.
bool ParsePlayerNumber(const char* text, double* value);

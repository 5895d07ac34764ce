#pragma once
// The two number conversions the atom operations need, on the number code (NumberUtils).

#include <cstdint>

class String;

constexpr int32_t kAtomNumberTextCapacity = 400;

// Writes the script text of value (mode 0, 15 significant digits) into text and answers its length.
int32_t atomFormatDouble(double value, uint32_t compatFlags, char* text);
// ToNumber of the string's characters.
double atomStringToNumber(const String* s, uint32_t compatFlags);

#pragma once

#include <cstddef>
#include <string>

// Text of movies older than version 6, in the system's code page. This platform's code pages
// have no double-byte lead bytes, so every byte is one unit.
std::u16string LegacyBytesToUnits(const char* bytes);
// Units below 256 as one byte, others as two bytes, high byte first; a new block (systemAlloc).
char* LegacyUnitsToBytes(const char16_t* units, size_t count);

#pragma once
// Reading the subtags of a locale identifier: the separator before each, its length and the
// kind of its characters.

#include <cstdint>

enum SubtagRest : uint8_t { kRestNone = 0, kRestLetters = 1, kRestDigits = 2, kRestBoth = 3 };

struct Subtag {
    uint32_t start;
    uint32_t length;
    char separator;  // 0 when none (start of text), else '-', '@', ';' or '='
    bool firstIsLetter;
    SubtagRest rest;
};

// Reads the subtag at *position, normalising its separator in place when text is writable
// ("," to ";", "_" to "-"); a read-only text is read as if normalised. Moves *position past the
// subtag. False when no subtag starts there.
bool nextSubtag(const char* text, char* writable, uint32_t* position, Subtag* subtag);

#pragma once
// The XML class settings that parsing, copying and printing read, with their defaults.

#include <cstdint>

struct XMLSettings {
    bool ignoreComments = true;
    bool ignoreProcessingInstructions = true;
    bool ignoreWhitespace = true;
    bool prettyPrinting = true;
    int32_t prettyIndent = 2;
};

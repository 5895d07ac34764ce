#pragma once
// Behaviour that changed between content versions, selected per running code.

#include <cstdint>

struct CompatFlags {
    // Bits of the first word.
    enum Word0 : uint16_t {
        kTracker504525 = 0x0008,
        kTokenizerKeepsNul = 0x0080,
        kTracker574600 = 0x1000,
        kLocaleCompareConverts = 0x2000,
        kUriLongForms = 0x8000,
    };
    // Bits of the second word.
    enum Word1 : uint16_t {
        kTracker661330 = 0x0002,
    };

    uint16_t word0 = 0;
    uint16_t word1 = 0;
};

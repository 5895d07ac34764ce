#pragma once

#include <cstdint>

// A solid fill's type data: its colour packed as one 32-bit pixel (alpha << 24 | red << 16 |
// green << 8 | blue, premultiplied), written when the fill is built for a canvas and stored by
// each run of the fill as it is.
struct SolidFillData {
    uint32_t packed = 0;
};

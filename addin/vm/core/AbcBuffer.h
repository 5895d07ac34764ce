#pragma once
// The bytes of one ABC file as the loader reads them.

#include <cstdint>

struct AbcBuffer {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

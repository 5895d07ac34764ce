#pragma once
// Reads of ABC fields whose positions the decoder checked before: still bounded by the end of
// the bytes, a short read gives 0 (which names nothing) and leaves the position at the end.

#include <cstdint>

#include "vm/opcodes/OperandDecoder.h"

inline uint32_t readCheckedU30(const uint8_t*& at, const uint8_t* end) {
    uint32_t value = 0;
    if (!readU30(&at, end, &value)) at = end;
    return value;
}

#pragma once

#include <cstdint>

#include "rtmfp/RangeSet.h"
#include "rtmfp/RtmfpBuffer.h"

// The fragments map of a multicast stream's availability flow (after its 0x22 byte): VLU H, the
// highest fragment held, then a bitmap whose bit i (byte i / 8, value 1 << (i % 8)) says that
// fragment H - 1 - i is held. A map names at most 8192 numbers below H.
class FragmentsMap {
public:
    static constexpr uint64_t kWindow = 8192;
    // A neighbour's map may come to no more ranges than this; beyond it the neighbour is dropped.
    static constexpr int32_t kMaxRanges = 4096;

    enum Result { kRead, kUnreadable, kTooLarge };

    // The held numbers above lowerBound; false (nothing appended) when none remain.
    static bool append(const RangeSet& held, uint64_t lowerBound, RtmfpBuffer* out);
    // Replaces held with what the map names. An unreadable or zero H leaves it empty; a map that
    // passes kMaxRanges leaves what was read and answers kTooLarge.
    static Result read(const uint8_t* bytes, uint32_t length, RangeSet* held);
};

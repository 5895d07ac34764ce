#pragma once

#include <cstdint>

#include "rtmfp/RangeSet.h"
#include "rtmfp/RtmfpBuffer.h"

// The range list of object replication's have messages: VLU begin, then (unless the range is a
// single index and the only one) VLU (end - begin), then for each further range VLU (begin -
// (previous end + 2)) and VLU (end - begin). Ranges ascend and neither overlap nor touch.
class ReplicationRangeList {
public:
    // A neighbour's have set may hold no more ranges than this; beyond it the neighbour is dropped.
    static constexpr int32_t kMaxRanges = 4096;

    static bool append(const RangeSet& ranges, RtmfpBuffer* out);
    static bool appendRange(uint64_t begin, uint64_t end, RtmfpBuffer* out);

    // Adds (or removes) every range read into set, stopping at the first malformed VLU or at a
    // range past 2^64 - 1. False when the set would pass kMaxRanges (what was read stays applied).
    static bool apply(const uint8_t* bytes, uint32_t length, bool add, RangeSet* set);
};

#pragma once

#include <cstdint>

namespace mediasdk {

class AttributeTable;

// A cue tag with the end time and sequence of the segment before it (DASH cues: 0 and -1).
struct HLSCue {
    AttributeTable* attributes = nullptr;
    int64_t time = 0;
    int64_t sequence = -1;
};

}  // namespace mediasdk

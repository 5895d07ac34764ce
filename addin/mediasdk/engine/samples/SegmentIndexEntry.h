#pragma once

#include <cstdint>

namespace mediasdk {

// One entry of the segment list a demuxer reports from a file's segment index (or the one
// entry of an unfragmented file): where the segment's bytes lie and the time it covers.
struct SegmentIndexEntry {
    int64_t offset = 0;
    int64_t size = 0;
    int64_t startTime = 0;
    int64_t duration = 0;
};

}  // namespace mediasdk

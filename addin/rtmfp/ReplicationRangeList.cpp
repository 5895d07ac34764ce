#include "rtmfp/ReplicationRangeList.h"

#include "rtmfp/PacketFormat.h"

namespace {
struct Writer {
    RtmfpBuffer* out;
    bool first = true;
    uint64_t previousEnd = 0;
};

bool readVlu(const uint8_t** cursor, const uint8_t* end, uint64_t* value) {
    const uint32_t n = decodeVlu(*cursor, value, end);
    *cursor += n;
    return n != 0;
}
}  // namespace

bool ReplicationRangeList::append(const RangeSet& ranges, RtmfpBuffer* out) {
    // One single index is its begin alone.
    if (ranges.rangeCount() == 1 && ranges.lowest() == ranges.highest()) return appendVlu(ranges.lowest(), out);
    Writer writer{out};
    return ranges.forEachRange(
        [](uint64_t begin, uint64_t end, void* raw) {
            auto* w = static_cast<Writer*>(raw);
            const uint64_t first = w->first ? begin : begin - (w->previousEnd + 2);
            w->first = false;
            w->previousEnd = end;
            return appendVlu(first, w->out) && appendVlu(end - begin, w->out);
        },
        &writer);
}

bool ReplicationRangeList::appendRange(uint64_t begin, uint64_t end, RtmfpBuffer* out) {
    if (end < begin) return false;
    return appendVlu(begin, out) && (begin == end || appendVlu(end - begin, out));
}

bool ReplicationRangeList::apply(const uint8_t* bytes, uint32_t length, bool add, RangeSet* set) {
    if (bytes == nullptr) return true;
    const uint8_t* cursor = bytes;
    const uint8_t* end = bytes + length;
    uint64_t begin = 0;
    uint64_t span = 0;
    if (!readVlu(&cursor, end, &begin)) return true;
    if (cursor < end && !readVlu(&cursor, end, &span)) return true;
    for (;;) {
        if (span > UINT64_MAX - begin) return true;
        const uint64_t rangeEnd = begin + span;
        if (!(add ? set->addRange(begin, rangeEnd) : set->removeRange(begin, rangeEnd))) return true;
        if (set->rangeCount() > kMaxRanges) return false;
        uint64_t gap = 0;
        if (cursor >= end || !readVlu(&cursor, end, &gap) || !readVlu(&cursor, end, &span)) return true;
        if (rangeEnd > UINT64_MAX - 2 || gap > UINT64_MAX - 2 - rangeEnd) return true;
        begin = rangeEnd + 2 + gap;
    }
}

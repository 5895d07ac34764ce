#pragma once

#include <cstdint>
#include <vector>

// The element ranges of a buffer that were never uploaded: ascending, without overlap, end exclusive.
class UninitializedRanges {
public:
    struct Range {
        int32_t start, end;
    };
    // One range covering every element.
    void Reset(int32_t count);
    // Removes [start, start + count); false (and no change) when the range leaves the buffer or is negative.
    bool MarkUploaded(int32_t start, int32_t count);
    bool Empty() const { return m_ranges.empty(); }
    const std::vector<Range>& Ranges() const { return m_ranges; }
    int32_t Count() const { return m_count; }

private:
    int32_t m_count = 0;
    std::vector<Range> m_ranges;
};

#include "core/Bitmap3D/UninitializedRanges.h"

void UninitializedRanges::Reset(int32_t count) {
    m_count = count;
    m_ranges.clear();
    if (count > 0) m_ranges.push_back({0, count});
}

bool UninitializedRanges::MarkUploaded(int32_t start, int32_t count) {
    // In 64 bits: start + count must not wrap past the element count.
    const int64_t first = start, last = int64_t(start) + count;
    if (start < 0 || count < 0 || first > m_count || last > m_count) return false;
    if (count == 0) return true;
    const int32_t e = int32_t(last);
    std::vector<Range> kept;
    kept.reserve(m_ranges.size() + 1);
    for (const Range& r : m_ranges) {
        if (r.end <= start || r.start >= e) {
            kept.push_back(r);
            continue;
        }
        if (r.start < start) kept.push_back({r.start, start});
        if (r.end > e) kept.push_back({e, r.end});
    }
    m_ranges.swap(kept);
    return true;
}

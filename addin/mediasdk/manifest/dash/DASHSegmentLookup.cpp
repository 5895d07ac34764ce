// Segment numbers to URLs, byte ranges and times, and times back to numbers.
#include <algorithm>

#include "mediasdk/manifest/dash/DASHSegmentInfo.h"
#include "mediasdk/manifest/dash/DASHTime.h"

namespace mediasdk {

namespace {
// The Initialization of a SegmentBase or a list: its URL and range.
bool initializationOf(const DASHSegmentBase& b, kernel::UTF8String* url, int64_t* start, int64_t* length) {
    if (b.initialization == nullptr || b.initialization->sourceURL == nullptr) return false;
    *url = *b.initialization->sourceURL;
    if (b.initialization->hasRange) {
        *start = b.initialization->rangeStart;
        *length = b.initialization->rangeLength;
    }
    return true;
}
}  // namespace

int64_t DASHSegmentInfo::segmentCount(int64_t periodDuration) const {
    if (segmentLists.count() != 0) {
        int64_t n = 0;
        for (uint32_t i = 0; i < segmentLists.count(); ++i)
            n += segmentLists[i]->segmentURLs.count() != 0 ? int64_t(segmentLists[i]->segmentURLs.count()) : -1;
        return n;
    }
    if (segmentBase != nullptr) return 1;
    if (segmentTemplate != nullptr) {
        const DASHSegmentTemplate& t = *segmentTemplate;
        if (t.timeline != nullptr) {
            __int128 n = t.numberOffset;
            for (uint32_t i = 0; i < t.timeline->entries.count(); ++i) n += int64_t(t.timeline->entries[i].r) + 1;
            return dashSaturate(n);
        }
        const int64_t d = t.segmentDuration();
        // Without a duration the level names no segment.
        if (d <= 0) return 0;
        return dashSaturate((__int128(periodDuration) + d - 1) / d + t.numberOffset);
    }
    return 1;
}

bool DASHSegmentInfo::segmentTimeRange(int64_t number, int64_t* start, int64_t* end) const {
    if (segmentBase != nullptr) {
        if (number == -1) {
            *start = *end = 0;
            return segmentBase->initialization != nullptr;
        }
        if (segmentLists.count() == 0) return true;
    }
    if (segmentLists.count() != 0) {
        if (number < 0) return false;
        for (uint32_t i = 0; i < segmentLists.count(); ++i) {
            const DASHSegmentList* l = segmentLists[i];
            if (int64_t(l->segmentURLs.count()) <= number) continue;
            const int64_t d = l->segmentDuration();
            *start = dashSaturate(__int128(number) * d);
            *end = dashSaturate(__int128(number + 1) * d);
            return true;
        }
        return false;
    }
    if (segmentTemplate == nullptr) return false;
    const DASHSegmentTemplate& t = *segmentTemplate;
    if (number == -1) {
        *start = *end = 0;
        return true;
    }
    const int64_t n = number - t.numberOffset;
    if (t.timeline != nullptr) {
        if (!t.timeline->segmentTimeRange(n, t.timescale, start, end)) return false;
    } else {
        const int64_t d = t.segmentDuration();
        if (d <= 0 || n < 0) return false;
        *start = dashSaturate(__int128(n) * d);
        *end = dashSaturate(__int128(n + 1) * d);
    }
    *start = dashSaturate(__int128(*start) + t.timeOffset);
    *end = dashSaturate(__int128(*end) + t.timeOffset);
    return true;
}

uint32_t DASHSegmentInfo::segmentAtTime(int64_t time) const {
    if (segmentLists.count() == 0 && segmentTemplate != nullptr) {
        const DASHSegmentTemplate& t = *segmentTemplate;
        if (t.timeline == nullptr) {
            const int64_t d = t.segmentDuration();
            return d > 0 && time > 0 ? uint32_t(std::min<int64_t>(time / d, UINT32_MAX)) : 0;
        }
        __int128 result = 0;
        int64_t rest = time - t.timeOffset;
        for (uint32_t i = 0; i < t.timeline->entries.count(); ++i) {
            const DASHTimelineEntry& e = t.timeline->entries[i];
            const int64_t d = dashToNanos(e.d, t.timescale);
            if (d <= 0) break;
            // A time in the gap before an entry lands on its first segment.
            const int64_t from = dashToNanos(__int128(e.t) - t.timeline->entries[0].t, t.timescale);
            if (rest < from) break;
            const __int128 span = __int128(e.r + int64_t(1)) * d;
            if (rest - from < span) {
                result += rest > 0 ? (rest - from) / d : 0;
                break;
            }
            result += e.r + int64_t(1);
        }
        result += t.numberOffset;
        return result < 0 ? 0 : result > UINT32_MAX ? UINT32_MAX : uint32_t(result);
    }
    if (segmentLists.count() != 0 && time > 0) {
        uint64_t result = 0;
        for (uint32_t i = 0; i < segmentLists.count(); ++i) {
            const DASHSegmentList* l = segmentLists[i];
            const int64_t d = l->segmentDuration();
            if (d <= 0) break;
            const int64_t k = std::min<int64_t>(l->segmentURLs.count(), time / d);
            result += uint64_t(k);
            if (__int128(k) * d >= time) break;
            time -= k * d;
        }
        return uint32_t(std::min<uint64_t>(result, UINT32_MAX));
    }
    return 0;
}

bool DASHSegmentInfo::segmentURL(int64_t number, kernel::UTF8String* url, const kernel::UTF8String& representationId,
                                 int64_t bandwidth, int64_t* rangeStart, int64_t* rangeLength) const {
    if (segmentBase != nullptr) {
        if (number == -1) return initializationOf(*segmentBase, url, rangeStart, rangeLength);
        if (segmentLists.count() == 0) return false;
    }
    if (segmentLists.count() == 0) {
        if (segmentTemplate != nullptr) return segmentTemplate->expand(number, url, representationId, bandwidth);
        return number == 0;
    }
    if (number == -1) return initializationOf(*segmentLists[0], url, rangeStart, rangeLength);
    for (uint32_t i = 0; i < segmentLists.count(); ++i) {
        const DASHSegmentList* l = segmentLists[i];
        if (number < 0 || number >= int64_t(l->segmentURLs.count())) continue;
        const DASHSegmentURL* s = l->segmentURLs[uint32_t(number)];
        if (s->media == nullptr) return false;
        *url = *s->media;
        if (s->hasMediaRange) {
            *rangeStart = s->mediaRangeStart;
            *rangeLength = s->mediaRangeLength;
        }
        return true;
    }
    return false;
}

}  // namespace mediasdk

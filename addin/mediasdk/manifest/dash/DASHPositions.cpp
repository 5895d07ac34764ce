// Where a representation and its adaptation set stand: segment numbers, subsegments and times on
// the period's clock, the usability of a position, and the switch between representations.
#include <algorithm>

#include "mediasdk/manifest/ManifestURL.h"
#include "mediasdk/manifest/dash/DASHElements.h"
#include "mediasdk/manifest/dash/DASHPeriod.h"
#include "mediasdk/manifest/dash/DASHTime.h"

namespace mediasdk {

namespace {
bool overlaps(int64_t start, int64_t end, int64_t windowStart, int64_t windowEnd) {
    return start < windowEnd && end > windowStart;
}

int64_t averageOf(const DASHSegmentInfo& info) {
    const DASHMultipleSegmentBase* level = nullptr;
    if (info.segmentLists.count() != 0)
        level = info.segmentLists[0];
    else if (info.segmentTemplate != nullptr)
        level = info.segmentTemplate.get();
    if (level == nullptr) return INT64_MAX;
    if (level->timeline == nullptr || level->timeline->entries.count() == 0) return level->segmentDuration();
    // Each S stands for its repeats too; an open repeat (r < 0) counts once.
    __int128 sum = 0;
    int64_t count = 0;
    for (uint32_t i = 0; i < level->timeline->entries.count(); ++i) {
        const DASHTimelineEntry& e = level->timeline->entries[i];
        const int64_t times = e.r >= 0 ? int64_t(e.r) + 1 : 1;
        sum += __int128(dashToNanos(e.d, level->timescale)) * times;
        count += times;
    }
    return dashSaturate(sum / count);
}
}  // namespace

int64_t averageSegmentDurationOf(const DASHSegmentInfo& info) { return averageOf(info); }

bool DASHRepresentation::singleResource() const {
    return segmentInfo.segmentTemplate == nullptr && segmentInfo.segmentLists.count() == 0;
}

int64_t DASHRepresentation::segmentCount() const { return segmentInfo.segmentCount(owner->period->addressedSpan()); }

bool DASHRepresentation::timeRange(int64_t n, int64_t* start, int64_t* end) const {
    const DASHPeriod& p = *owner->period;
    // A single resource answers without touching the range: it spans the period.
    int64_t s = 0;
    int64_t e = p.duration;
    if (!segmentInfo.segmentTimeRange(n, &s, &e)) return false;
    *start = dashSaturate(__int128(s) + p.origin);
    *end = dashSaturate(__int128(e) + p.origin);
    return true;
}

bool DASHRepresentation::isOutsideWindow(int64_t periodDuration, int32_t margin, int32_t step, int64_t windowStart,
                                         int64_t windowEnd) const {
    if (subsegments.count() != 0) {
        const int64_t i = int64_t(subsegmentIndex) + step;
        if (i >= 0 && i < int64_t(subsegments.count()) - margin) {
            const DASHSubsegment& s = subsegments[uint32_t(i)];
            return !overlaps(s.start, dashSaturate(__int128(s.start) + s.duration), windowStart, windowEnd);
        }
    }
    const int64_t n = int64_t(segmentNumber) + step;
    if (n < 0 || n >= segmentInfo.segmentCount(periodDuration) - margin) return true;
    int64_t s = 0;
    int64_t e = 0;
    if (!timeRange(n, &s, &e)) return true;
    return !overlaps(s, e, windowStart, windowEnd);
}

bool DASHRepresentation::moveBy(int32_t step, int32_t margin, int64_t windowStart, int64_t windowEnd) {
    const int64_t count = segmentCount();
    // Numbers are int32: an open-ended timeline counts further than they reach.
    const int64_t target = std::min<int64_t>({int64_t(segmentNumber) + step, count, INT32_MAX});
    const int32_t clamped = int32_t(std::max<int64_t>(target - segmentNumber, INT32_MIN));
    if (!isOutsideWindow(owner->period->addressedSpan(), margin, clamped, windowStart, windowEnd)) {
        segmentNumber = int32_t(target);
        subsegmentIndex = -1;
        subsegments.clear();
        return true;
    }
    segmentNumber = step < 0 ? -1 : int32_t(std::min<int64_t>(count, INT32_MAX));
    return false;
}

int32_t DASHRepresentation::subsegmentAt(int64_t time) const {
    for (uint32_t i = 0; i < subsegments.count(); ++i) {
        const DASHSubsegment& s = subsegments[i];
        if (time >= s.start && time < dashSaturate(__int128(s.start) + s.duration)) return int32_t(i);
    }
    return -1;
}

int64_t DASHRepresentation::subsegmentTime() const {
    const uint32_t count = subsegments.count();
    if (count == 0 || subsegmentIndex < 0) return pendingTime;
    if (uint32_t(subsegmentIndex) >= count) {
        const DASHSubsegment& last = subsegments[count - 1];
        return dashSaturate(__int128(last.start) + last.duration);
    }
    return subsegments[uint32_t(subsegmentIndex)].start;
}

void DASHRepresentation::setSubsegments(const DASHSubsegment* records, uint32_t count) {
    subsegments.clear();
    for (uint32_t i = 0; i < count && i < kernel::kArrayLimit; ++i)
        if (!subsegments.append(records[i])) break;
    if (subsegmentIndex >= 0 || subsegments.count() == 0) return;
    const int32_t found = pendingTime == kNoTime ? -1 : subsegmentAt(pendingTime);
    subsegmentIndex = found < 0 ? 0 : found;
    pendingTime = kNoTime;
}

int64_t DASHAdaptationSet::seek(int64_t time) {
    const int64_t relative = dashSaturate(__int128(time) - period->origin);
    for (uint32_t i = 0; i < representations.count(); ++i) {
        DASHRepresentation* r = representations[i];
        r->segmentNumber = int32_t(std::min<uint32_t>(r->segmentInfo.segmentAtTime(relative), INT32_MAX));
        r->pendingTime = time;
        r->subsegmentIndex = r->subsegmentAt(time);
    }
    if (currentRepresentation == nullptr) return kNoTime;
    int64_t s = 0;
    int64_t e = 0;
    if (!currentRepresentation->timeRange(currentRepresentation->segmentNumber, &s, &e)) return kNoTime;
    return s;
}

void DASHAdaptationSet::selectRepresentation(DASHRepresentation* next) {
    DASHRepresentation* old = currentRepresentation;
    if (old != nullptr && next != nullptr && old != next) {
        next->segmentNumber = old->segmentNumber;
        next->subsegmentIndex = old->subsegmentIndex;
        if (old->singleResource()) {
            next->pendingTime = old->subsegmentTime();
            // Another representation's subsegment numbers do not carry over without its index.
            if (next->subsegmentIndex == -1) next->subsegmentIndex = next->subsegmentAt(next->pendingTime);
        }
    }
    currentRepresentation = next;
}

bool DASHAdaptationSet::segmentURL(const DASHRepresentation* r, int64_t n, const kernel::UTF8String& base,
                                   bool keepQuery, kernel::UTF8String* url, int64_t* rangeStart,
                                   int64_t* rangeLength) const {
    kernel::UTF8String level = base;
    if (baseURLs.count() != 0) level = resolvePlaylistURL(*baseURLs[0], level, keepQuery);
    const bool ownBase = baseURLs.count() != 0 || r->baseURLs.count() != 0;
    if (r->baseURLs.count() != 0) level = resolvePlaylistURL(*r->baseURLs[0], level, keepQuery);
    kernel::UTF8String text;
    if (r->segmentInfo.segmentURL(n, &text, r->id, r->bandwidth, rangeStart, rangeLength)) {
        *url = resolvePlaylistURL(text, level, keepQuery);
        return true;
    }
    // A SegmentBase, or a SegmentURL without media, addresses the BaseURL's resource by ranges.
    if (!ownBase || n < 0) return false;
    const kernel::Array<DASHSegmentList*>& lists = r->segmentInfo.segmentLists;
    if (lists.count() == 0) {
        if (r->segmentInfo.segmentBase == nullptr) return false;
        *url = level;
        return true;
    }
    for (uint32_t i = 0; i < lists.count(); ++i) {
        if (n >= int64_t(lists[i]->segmentURLs.count())) continue;
        const DASHSegmentURL* entry = lists[i]->segmentURLs[uint32_t(n)];
        if (entry->media != nullptr) return false;
        if (entry->hasMediaRange) {
            *rangeStart = entry->mediaRangeStart;
            *rangeLength = entry->mediaRangeLength;
        }
        *url = level;
        return true;
    }
    return false;
}

bool DASHAdaptationSet::initializationURL(const DASHRepresentation* r, const kernel::UTF8String& base, bool keepQuery,
                                          kernel::UTF8String* url, int64_t* rangeStart, int64_t* rangeLength) const {
    const DASHSegmentInfo& info = r->segmentInfo;
    const bool available =
        info.segmentBase != nullptr ||
        (info.segmentTemplate != nullptr && info.segmentTemplate->initializationTemplate.length() != 0) ||
        info.segmentLists.count() != 0;
    if (!available) return false;
    if (segmentURL(r, -1, base, keepQuery, url, rangeStart, rangeLength)) return true;
    // An Initialization without sourceURL is a byte range of the BaseURL's resource.
    const DASHSegmentBase* init = info.segmentLists.count() != 0 ? info.segmentLists[0] : info.segmentBase.get();
    if (init == nullptr || init->initialization == nullptr || init->initialization->sourceURL != nullptr ||
        (baseURLs.count() == 0 && r->baseURLs.count() == 0))
        return false;
    kernel::UTF8String level = base;
    if (baseURLs.count() != 0) level = resolvePlaylistURL(*baseURLs[0], level, keepQuery);
    if (r->baseURLs.count() != 0) level = resolvePlaylistURL(*r->baseURLs[0], level, keepQuery);
    *url = level;
    if (init->initialization->hasRange) {
        *rangeStart = init->initialization->rangeStart;
        *rangeLength = init->initialization->rangeLength;
    }
    return true;
}

int64_t DASHAdaptationSet::averageSegmentDuration() const {
    const DASHRepresentation* r = currentRepresentation;
    if (r == nullptr && representations.count() != 0) r = representations[0];
    return r != nullptr ? averageOf(r->segmentInfo) : INT64_MAX;
}

}  // namespace mediasdk

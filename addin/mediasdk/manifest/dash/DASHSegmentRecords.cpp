#include <cstring>

#include "mediasdk/manifest/dash/DASHSegmentInfo.h"
#include "mediasdk/manifest/dash/DASHTime.h"

namespace mediasdk {

namespace {
template <typename T>
std::unique_ptr<T> cloneOf(const std::unique_ptr<T>& p) {
    return p != nullptr ? std::make_unique<T>(*p) : nullptr;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits from *p; false without one or past INT64_MAX.
bool digits(const char** p, int64_t* value) {
    const char* s = *p;
    int64_t v = 0;
    while (isDigit(**p)) {
        const int d = **p - '0';
        if (v > (INT64_MAX - d) / 10) return false;
        v = v * 10 + d;
        ++*p;
    }
    *value = v;
    return *p > s;
}
}  // namespace

std::unique_ptr<DASHURL> DASHURL::clone() const {
    auto copy = std::make_unique<DASHURL>();
    copy->sourceURL = cloneOf(sourceURL);
    copy->hasRange = hasRange;
    copy->rangeStart = rangeStart;
    copy->rangeLength = rangeLength;
    return copy;
}

DASHSegmentBase::DASHSegmentBase(const DASHSegmentBase& o)
    : initialization(o.initialization ? o.initialization->clone() : nullptr),
      representationIndex(o.representationIndex ? o.representationIndex->clone() : nullptr), timescale(o.timescale),
      presentationTimeOffset(o.presentationTimeOffset), indexRange(o.indexRange), indexRangeExact(o.indexRangeExact) {}

DASHMultipleSegmentBase::DASHMultipleSegmentBase(const DASHMultipleSegmentBase& o)
    : DASHSegmentBase(o), duration(o.duration), startNumber(o.startNumber), numberOffset(o.numberOffset),
      timeOffset(o.timeOffset), bitstreamSwitching(o.bitstreamSwitching ? o.bitstreamSwitching->clone() : nullptr) {
    if (o.timeline != nullptr) {
        timeline = std::make_unique<DASHSegmentTimeline>();
        for (uint32_t i = 0; i < o.timeline->entries.count(); ++i)
            (void)timeline->entries.append(o.timeline->entries[i]);
    }
}

int64_t DASHMultipleSegmentBase::segmentDuration() const {
    return timescale == 0 ? 0 : dashToNanos(duration, timescale);
}

DASHSegmentList::DASHSegmentList(const DASHSegmentList& o) : DASHMultipleSegmentBase(o) {
    for (uint32_t i = 0; i < o.segmentURLs.count(); ++i) {
        const DASHSegmentURL* s = o.segmentURLs[i];
        auto* copy = new DASHSegmentURL();
        copy->media = cloneOf(s->media);
        copy->hasMediaRange = s->hasMediaRange;
        copy->mediaRangeStart = s->mediaRangeStart;
        copy->mediaRangeLength = s->mediaRangeLength;
        copy->index = cloneOf(s->index);
        copy->hasIndexRange = s->hasIndexRange;
        copy->indexRangeStart = s->indexRangeStart;
        copy->indexRangeLength = s->indexRangeLength;
        if (!segmentURLs.append(copy)) delete copy;
    }
}

DASHSegmentList::~DASHSegmentList() {
    for (uint32_t i = 0; i < segmentURLs.count(); ++i) delete segmentURLs[i];
}

bool DASHSegmentTimeline::segmentTimeRange(int64_t n, uint32_t timescale, int64_t* start, int64_t* end) const {
    if (n < 0 || entries.count() == 0) return false;
    for (uint32_t i = 0; i < entries.count(); ++i) {
        const DASHTimelineEntry& e = entries[i];
        if (n > e.r) {
            n -= e.r + int64_t(1);
            continue;
        }
        // Each entry starts at its own time (a gap may lie before it), counted from the first's.
        const __int128 from = __int128(e.t) - entries[0].t;
        *start = dashSaturate(dashToNanos(from + __int128(n) * e.d, timescale));
        *end = dashSaturate(dashToNanos(from + __int128(n + 1) * e.d, timescale));
        return true;
    }
    return false;
}

DASHSegmentInfo::DASHSegmentInfo(const DASHSegmentInfo& o)
    : segmentTemplate(cloneOf(o.segmentTemplate)), segmentBase(cloneOf(o.segmentBase)) {
    for (uint32_t i = 0; i < o.segmentLists.count(); ++i) {
        auto* copy = new DASHSegmentList(*o.segmentLists[i]);
        if (!segmentLists.append(copy)) delete copy;
    }
}

DASHSegmentInfo::~DASHSegmentInfo() {
    for (uint32_t i = 0; i < segmentLists.count(); ++i) delete segmentLists[i];
}

void DASHSegmentInfo::inheritFrom(const DASHSegmentInfo& parent) {
    if (segmentBase == nullptr) segmentBase = cloneOf(parent.segmentBase);
    if (segmentTemplate == nullptr) segmentTemplate = cloneOf(parent.segmentTemplate);
    if (segmentLists.count() == 0)
        for (uint32_t i = 0; i < parent.segmentLists.count(); ++i) {
            auto* copy = new DASHSegmentList(*parent.segmentLists[i]);
            if (!segmentLists.append(copy)) delete copy;
        }
}

bool parseByteRange(const char* text, int64_t* start, int64_t* length) {
    const char* p = text;
    int64_t first = 0;
    if (!digits(&p, &first)) return false;
    *start = first;
    if (*p == 0) {
        *length = kNoTime;
        return true;
    }
    if (*p != '-') return false;
    ++p;
    int64_t last = 0;
    if (!digits(&p, &last) || *p != 0 || last < first) return false;
    *length = last - first + 1;
    return true;
}

}  // namespace mediasdk

// Playing a period: seeking its streams, moving them on, their segment edges, and the next
// fragment request with its URLs, ranges and times.
#include <algorithm>

#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/ManifestURL.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/dash/DASHManifest.h"
#include "mediasdk/manifest/dash/DASHPeriod.h"
#include "mediasdk/manifest/dash/DASHTime.h"

namespace mediasdk {

namespace {
constexpr uint32_t kVideoBit = 1;
constexpr uint32_t kAudioBit = 2;
}  // namespace

int32_t DASHPeriod::seek(int64_t time, int64_t* position, int32_t, int64_t, int64_t) {
    const int64_t at = seekStreams(time);
    *position = dashSaturate(__int128(at) + timelineStart - start);
    return kStatusSuccess;
}

int64_t DASHPeriod::seekStreams(int64_t time) {
    m_pendingSeek = time;
    int64_t earliest = kNoTime;
    for (uint32_t i = 0; i < adaptationSets.count(); ++i) {
        DASHAdaptationSet* set = adaptationSets[i];
        const int64_t at = set->seek(time);
        if ((set->mediaKinds & kDASHText) == 0) earliest = std::min(earliest, at);
    }
    return earliest != kNoTime ? earliest : time;
}

uint32_t DASHPeriod::trackBit(uint32_t stream) const {
    uint32_t track = 0;
    for (uint32_t before = 0; before < stream && before < kStreamCount; ++before)
        if (m_selected[before] != nullptr && m_selected[before]->currentRepresentation != nullptr) ++track;
    return 1u << track;
}

int32_t DASHPeriod::advance(uint32_t streamMask, int32_t margin, int32_t step, uint32_t* switchedMask, bool* highSAP,
                            NotificationSink*) {
    *switchedMask = 0;
    *highSAP = false;
    const int64_t end = windowEnd();
    bool allExhausted = true;
    for (uint32_t stream = 0; stream < kStreamCount; ++stream) {
        DASHAdaptationSet* set = m_selected[stream];
        if (set == nullptr) continue;
        bool exhausted = false;
        if ((streamMask & trackBit(stream)) == 0) {
            const DASHRepresentation* r = set->currentRepresentation;
            exhausted = r == nullptr || r->isOutsideWindow(addressedSpan(), margin, 0, start, end);
        } else {
            if (set->pendingRepresentation != set->currentRepresentation) {
                set->selectRepresentation(set->pendingRepresentation);
                *switchedMask |= trackBit(stream);
            }
            DASHRepresentation* r = set->currentRepresentation;
            exhausted = r == nullptr || !r->moveBy(step, margin, start, end);
        }
        if (set->currentRepresentation != nullptr && set->currentRepresentation->common.startWithSAP > 2)
            *highSAP = true;
        allExhausted = allExhausted && exhausted;
    }
    return allExhausted ? kStatusEndOfPeriod : kStatusSuccess;
}

int32_t DASHPeriod::stepStreams(uint32_t streamMask, int32_t count, uint32_t* switchedMask, bool* highSAP) {
    *switchedMask = 0;
    *highSAP = false;
    const int64_t end = windowEnd();
    bool allExhausted = true;
    for (uint32_t stream = 0; stream < kStreamCount; ++stream) {
        DASHAdaptationSet* set = m_selected[stream];
        if (set == nullptr) continue;
        bool exhausted = false;
        if ((streamMask & trackBit(stream)) == 0) {
            const DASHRepresentation* r = set->currentRepresentation;
            exhausted = r == nullptr || r->isOutsideWindow(addressedSpan(), 0, 0, start, end);
        } else {
            if (set->pendingRepresentation != set->currentRepresentation) {
                set->selectRepresentation(set->pendingRepresentation);
                *switchedMask |= trackBit(stream);
            }
            DASHRepresentation* r = set->currentRepresentation;
            if (r == nullptr) return kStatusGenericError;
            const int64_t total = r->subsegments.count();
            const int64_t moved = std::clamp<int64_t>(int64_t(std::max(r->subsegmentIndex, 0)) + count, 0, total);
            r->subsegmentIndex = int32_t(moved);
            exhausted = moved >= total;
        }
        if (set->currentRepresentation != nullptr && set->currentRepresentation->common.startWithSAP > 2)
            *highSAP = true;
        allExhausted = allExhausted && exhausted;
    }
    return allExhausted ? kStatusEndOfPeriod : kStatusSuccess;
}

int64_t DASHPeriod::segmentBoundary(bool wantEnd, uint32_t streamMask, uint32_t kindMask) {
    const int64_t end = windowEnd();
    const int64_t periodEnd = dashSaturate(__int128(start) + duration);
    int64_t result = kNoTime;
    const struct {
        uint32_t bit;
        uint32_t stream;
    } streams[] = {{kVideoBit, kVideoStream}, {kAudioBit, kAudioStream}};
    for (const auto& s : streams) {
        const DASHAdaptationSet* set = m_selected[s.stream];
        if ((streamMask & s.bit) == 0 || set == nullptr || (uint32_t(set->mediaKinds) & kindMask) == 0) continue;
        const DASHRepresentation* r = set->currentRepresentation;
        int64_t from = start;
        int64_t to = periodEnd;
        if (r != nullptr && r->isOutsideWindow(addressedSpan(), 0, 0, start, end)) {
            from = to = periodEnd;
        } else if (r != nullptr) {
            int64_t a = 0;
            int64_t b = 0;
            if (r->timeRange(r->segmentNumber, &a, &b)) {
                from = a;
                to = b;
            }
        }
        result = std::min(result, wantEnd ? to : from);
    }
    return result;
}

void DASHPeriod::segmentRangeOf(int64_t n, int64_t* from, int64_t* to) const {
    const DASHAdaptationSet* video = m_selected[kVideoStream];
    const DASHRepresentation* r = video != nullptr ? video->currentRepresentation : nullptr;
    int64_t a = 0;
    int64_t b = duration;
    const bool found =
        r != nullptr ? r->segmentInfo.segmentTimeRange(n, &a, &b) : segmentInfo.segmentTimeRange(n, &a, &b);
    if (!found) {
        a = 0;
        b = duration;
    }
    *from = dashSaturate(__int128(a) + origin);
    *to = dashSaturate(__int128(b) + origin);
    if (duration != 0) *to = std::min(*to, dashSaturate(__int128(start) + duration));
}

int64_t DASHPeriod::mainSegmentCount() const {
    const DASHAdaptationSet* video = m_selected[kVideoStream];
    const DASHRepresentation* r = video != nullptr ? video->currentRepresentation : nullptr;
    return r != nullptr ? r->segmentCount() : segmentInfo.segmentCount(addressedSpan());
}

kernel::UTF8String DASHPeriod::segmentBase() const {
    const auto* m = static_cast<const DASHManifest*>(manifest);
    const kernel::UTF8String mpd = m != nullptr ? m->segmentBase() : kernel::UTF8String();
    if (currentBaseURL < 0 || uint32_t(currentBaseURL) >= baseURLs.count()) return mpd;
    // A relative period BaseURL is itself relative to the MPD's.
    return resolvePlaylistURL(*baseURLs[uint32_t(currentBaseURL)], mpd, m == nullptr || m->keepQuery());
}

void DASHPeriod::fillSlot(DASHStreamSlot* slot, DASHAdaptationSet* set, int64_t n, int32_t offset) {
    const DASHRepresentation* r = set->currentRepresentation;
    slot->set = set;
    const kernel::UTF8String base = segmentBase();
    const bool keepQuery = manifest == nullptr || static_cast<DASHManifest*>(manifest)->keepQuery();
    slot->mediaStart = 0;
    slot->mediaLength = kNoTime;
    // No URL for the number: the request fetches what the BaseURLs name, unless the number is past
    // the end of a segment list, where there is nothing to fetch.
    slot->noSegment = false;
    if (!set->segmentURL(r, n, base, keepQuery, &slot->mediaURL, &slot->mediaStart, &slot->mediaLength)) {
        slot->mediaURL = base;
        slot->noSegment = r->segmentInfo.segmentLists.count() != 0 && n >= r->segmentCount();
    }
    slot->initStart = 0;
    slot->initLength = kNoTime;
    if (!set->initializationURL(r, base, keepQuery, &slot->initURL, &slot->initStart, &slot->initLength))
        slot->initURL = kernel::UTF8String();
    slot->exhausted = r->isOutsideWindow(addressedSpan(), 0, offset, start, windowEnd());
}

int32_t DASHPeriod::nextFragment(FragmentRequest* request, int32_t offset, int32_t) {
    request->fragment = &m_fragmentInfo;
    request->manifest = manifest;
    const bool isStatic = manifest == nullptr || !static_cast<DASHManifest*>(manifest)->dynamic();
    const int64_t periodEnd = dashSaturate(__int128(start) + duration);
    int64_t earliest = kNoTime;
    int64_t firstEnd = kNoTime;
    int64_t exhaustedStart = kNoTime;  // the same over every stream, the exhausted ones included
    int64_t exhaustedEnd = kNoTime;
    bool allLast = true;
    uint32_t filled = 0;
    for (const uint32_t stream : {uint32_t(kVideoStream), uint32_t(kAudioStream)}) {
        DASHAdaptationSet* set = m_selected[stream];
        if (set == nullptr || set->currentRepresentation == nullptr) continue;
        DASHRepresentation* r = set->currentRepresentation;
        const int64_t n = int64_t(r->segmentNumber) + offset;
        if (n < 0) return kStatusCurrentPeriodExpired;
        const int64_t count = r->segmentCount();
        DASHStreamSlot* slot = &m_slots[filled];
        int64_t from = 0;
        int64_t to = 0;
        if (!r->timeRange(n, &from, &to)) {
            from = start;
            to = periodEnd;
        }
        fillSlot(slot, set, n, offset);
        // Past its last segment (the sound ends before the pictures, or they before it), a
        // stream of a static presentation has nothing to fetch.
        if (n >= count) slot->exhausted = true;
        if (n >= count && isStatic) slot->noSegment = true;
        if (r->singleResource()) {
            const int64_t at = r->subsegmentTime();
            if (at != kNoTime && at >= from) from = at;
        }
        slot->segmentStart = from;
        // A stream past its last segment (its sound or pictures end earlier than the other's)
        // says nothing of where the fragment lies.
        if (!slot->exhausted) {
            earliest = std::min(earliest, from);
            firstEnd = std::min(firstEnd, to);
        }
        exhaustedStart = std::min(exhaustedStart, from);
        exhaustedEnd = std::min(exhaustedEnd, to);
        if (from < start) request->skip = std::max(request->skip, start - from);
        if (m_pendingSeek != kNoTime) request->skip = std::max(request->skip, m_pendingSeek - from);
        if (!live && duration > 0 && to > periodEnd) request->endLimit = periodEnd;
        allLast = allLast && isStatic && n >= count - 1;
        ++filled;
    }
    // Nothing selected that could play: the period has nothing more to give.
    if (filled == 0) return kStatusEndOfPeriod;
    if (earliest == kNoTime) {
        earliest = exhaustedStart;
        firstEnd = exhaustedEnd;
    }
    m_fragmentInfo.time = earliest;
    m_fragmentInfo.fragmentDuration = dashSaturate(__int128(firstEnd) - earliest);
    request->start = m_fragmentInfo.time;
    request->duration = m_fragmentInfo.fragmentDuration;
    m_pendingSeek = kNoTime;
    request->last = allLast;

    StreamSource* source = manifest != nullptr ? manifest->source() : nullptr;
    CaptionSink* sink = source != nullptr ? source->captionSink() : nullptr;
    DASHAdaptationSet* captions = m_selected[kCaptionStream];
    if (sink != nullptr && sink->isEnabled() && captions != nullptr && captions->currentRepresentation != nullptr) {
        const int64_t n = int64_t(captions->currentRepresentation->segmentNumber) + offset;
        if (n >= 0) {
            DASHStreamSlot* slot = &m_slots[filled];
            fillSlot(slot, captions, n, offset);
            int64_t from = start;
            int64_t to = periodEnd;
            (void)captions->currentRepresentation->timeRange(n, &from, &to);
            slot->segmentStart = from;
            auto* info = new DASHFragmentInfo();
            info->period = this;
            info->count = 1;
            info->base = int32_t(filled);
            info->time = from;
            info->fragmentDuration = dashSaturate(__int128(to) - from);
            if (!request->subtitles.append(info)) delete info;
        }
    }
    m_fragmentInfo.period = this;
    m_fragmentInfo.count = int32_t(filled);
    m_fragmentInfo.base = 0;
    return kStatusSuccess;
}

int32_t DASHPeriod::updateSubsegments(uint32_t index, const DASHSubsegment* records, uint32_t count) {
    if (index >= kStreamCount || m_slots[index].set == nullptr) return kStatusGenericError;
    DASHStreamSlot& slot = m_slots[index];
    DASHRepresentation* r = slot.set->currentRepresentation;
    if (r == nullptr) return kStatusGenericError;
    r->setSubsegments(records, count);
    if (r->singleResource()) slot.segmentStart = r->subsegmentTime();
    return kStatusSuccess;
}

}  // namespace mediasdk

// What the MPD does with its parsed periods: start inference, their tracks, the average segment
// length, and the move of their live windows to a reloaded MPD's.
#include "mediasdk/manifest/dash/DASHElements.h"
#include "mediasdk/manifest/dash/DASHTime.h"

namespace {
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

const DASHAdaptationSet* videoSet(const DASHPeriod& period) {
    for (uint32_t i = 0; i < period.adaptationSets.count(); ++i)
        if ((period.adaptationSets[i]->mediaKinds & kDASHVideo) != 0) return period.adaptationSets[i];
    return nullptr;
}

const DASHRepresentation* currentOf(const DASHAdaptationSet* set) {
    if (set == nullptr) return nullptr;
    if (set->currentRepresentation != nullptr) return set->currentRepresentation;
    return set->representations.count() != 0 ? set->representations[0] : nullptr;
}

// The time of the first timeline entry of the video representation being played, 0 without one.
int64_t firstEntryTime(const DASHPeriod& period) {
    const DASHRepresentation* r = currentOf(videoSet(period));
    if (r == nullptr || r->segmentInfo.segmentTemplate == nullptr) return 0;
    const DASHSegmentTemplate& t = *r->segmentInfo.segmentTemplate;
    if (t.timeline == nullptr || t.timeline->entries.count() == 0) return 0;
    return dashToNanos(t.timeline->entries[0].t, t.timescale);
}

template <typename T, typename Key>
T* findBy(const kernel::Array<T*>& list, const Key& key, bool (*same)(const T&, const Key&)) {
    for (uint32_t i = 0; i < list.count(); ++i)
        if (same(*list[i], key)) return list[i];
    return nullptr;
}
}  // namespace

void DASHPeriod::finish(const DASHPeriod* previous) {
    if (previous != nullptr && start == 0) start = dashSaturate(__int128(previous->start) + previous->duration);
    for (uint32_t i = 0; i < adaptationSets.count(); ++i) adaptationSets[i]->addTrack(&trackLists);
}

int64_t DASHPeriod::averageSegmentDuration() const {
    if (adaptationSets.count() == 0) return averageOf(segmentInfo);
    const DASHAdaptationSet* set = videoSet(*this);
    const DASHRepresentation* r = currentOf(set != nullptr ? set : adaptationSets[0]);
    return r != nullptr ? averageOf(r->segmentInfo) : INT64_MAX;
}

int32_t DASHPeriod::mergeRefreshed(const DASHPeriod& fresh, int64_t timeShift) {
    const int64_t before = firstEntryTime(*this);
    int32_t status = kStatusSuccess;
    for (uint32_t i = 0; i < adaptationSets.count() && status == kStatusSuccess; ++i) {
        DASHAdaptationSet* set = adaptationSets[i];
        const DASHAdaptationSet* freshSet = findBy<DASHAdaptationSet, int32_t>(
            fresh.adaptationSets, set->id, [](const DASHAdaptationSet& s, const int32_t& id) { return s.id == id; });
        if (freshSet == nullptr) {
            status = kStatusGenericError;
            break;
        }
        for (uint32_t r = 0; r < set->representations.count(); ++r) {
            DASHRepresentation* rep = set->representations[r];
            const DASHRepresentation* freshRep = findBy<DASHRepresentation, kernel::UTF8String>(
                freshSet->representations, rep->id, [](const DASHRepresentation& x, const kernel::UTF8String& id) {
                    return kernel::UTF8String::compare(x.id, id) == 0;
                });
            if (freshRep == nullptr) {
                status = kStatusGenericError;
                break;
            }
            if (rep->segmentInfo.segmentTemplate == nullptr) continue;
            status = rep->segmentInfo.segmentTemplate->mergeRefreshed(freshRep->segmentInfo.segmentTemplate.get(),
                                                                      timeShift);
            if (status != kStatusSuccess) break;
        }
    }
    const int64_t moved = dashSaturate(__int128(firstEntryTime(*this)) - before + timeShift);
    start = dashSaturate(__int128(start) + moved);
    timelineStart = dashSaturate(__int128(timelineStart) + moved);
    return status;
}

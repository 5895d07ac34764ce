// The move of a period's live windows to those of the same period in a reloaded MPD.
#include "mediasdk/manifest/dash/DASHPeriod.h"
#include "mediasdk/manifest/dash/DASHTime.h"

namespace mediasdk {

namespace {
const DASHAdaptationSet* videoSet(const DASHPeriod& period) {
    if (const DASHAdaptationSet* s = period.selected(DASHPeriod::kVideoStream)) return s;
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

int64_t DASHPeriod::averageSegmentDuration() {
    if (adaptationSets.count() == 0) return averageSegmentDurationOf(segmentInfo);
    const DASHAdaptationSet* set = videoSet(*this);
    return (set != nullptr ? set : adaptationSets[0])->averageSegmentDuration();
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

}  // namespace mediasdk

// The timeline's edits: placing, removing and replacing ad breaks, deleting content ranges,
// reservations, and taking the ads out of the stream and back.
#include <algorithm>
#include <cmath>
#include <utility>

#include "mediasdk/sdk/AdPlaybackTracker.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/sdk/TimelineOperationQueue.h"

namespace mediasdk {

namespace {

constexpr int32_t kLinear = int32_t(AdType::LINEAR);
constexpr int32_t kPreRoll = int32_t(PlacementType::PRE_ROLL);

int64_t nanoseconds(double ms) { return int64_t(ms * 1000000.0 + 0.5); }

template <typename T>
T* as(TimelineOperation* operation, int32_t id) {
    void* face = nullptr;
    if (operation == nullptr || operation->queryInterface(id, &face) != kSDKSuccess) return nullptr;
    return dynamic_cast<T*>(operation);
}

}  // namespace

// Holds the timeline's lock for one entry point; the outermost one, once unlocked, delivers what
// the edits reported, so no observer runs with the lock held.
class TimelineEntry {
public:
    explicit TimelineEntry(Timeline* timeline) : m_timeline(timeline) {
        m_timeline->m_lock.lock();
        ++m_timeline->m_depth;
    }
    ~TimelineEntry() {
        const bool outermost = --m_timeline->m_depth == 0;
        m_timeline->m_lock.unlock();
        if (outermost) m_timeline->deliverReports();
    }
    TimelineEntry(const TimelineEntry&) = delete;
    TimelineEntry& operator=(const TimelineEntry&) = delete;

private:
    Timeline* m_timeline;
};

ReplaceAdBreakOperation::ReplaceAdBreakOperation(AdBreakTimelineItem* item, const Placement& placement)
    : m_item(item), m_placement(placement) {
    if (m_item) m_item->addRef();
}

ReplaceAdBreakOperation::~ReplaceAdBreakOperation() {
    if (m_item) m_item->release();
}

int32_t ReplaceAdBreakOperation::getPlacement(Placement* out) const {
    if (out == nullptr) return kSDKNullPointer;
    *out = m_placement;
    return kSDKSuccess;
}

Timeline::Timeline(MediaPlayerCore* player, int32_t resourceId) : m_player(player), m_resourceId(resourceId) {
    m_operationQueue = new TimelineOperationQueue(this);
}

Timeline::~Timeline() {
    delete m_operationQueue;
    if (m_currentOperation) m_currentOperation->release();
    if (m_reservationSchedule) m_reservationSchedule->release();
    if (m_adSettings) m_adSettings->release();
}

void Timeline::setReservationSchedule(ReservationSchedule* schedule) {
    if (schedule) schedule->addRef();
    if (m_reservationSchedule) m_reservationSchedule->release();
    m_reservationSchedule = schedule;
}

void Timeline::deliverReports() {
    if (m_depth > 0) return;
    std::vector<std::pair<int32_t, double>> reports;
    int32_t prepare = -1;
    TimelineCustomAds* customAds = nullptr;
    {
        kernel::MutexLocker lock(&m_lock);
        reports.swap(m_reports);
        prepare = std::exchange(m_customAdsToPrepare, -1);
        customAds = m_customAds;
    }
    if (prepare != -1 && customAds) customAds->prepareCustomAds(prepare);
    if (m_observer == nullptr) return;
    for (const auto& [type, time] : reports) m_observer->timelineEvent(type, time);
}

int32_t Timeline::addOperation(TimelineOperation* operation) {
    TimelineEntry entry(this);
    m_operationQueue->add(operation);
    return kSDKSuccess;
}

bool Timeline::isKnownOperation(TimelineOperation* operation) {
    void* face = nullptr;
    if (operation == nullptr) return false;
    for (int32_t id : {int32_t(kIdAdBreakPlacement), RemoveAdBreakOperation::kIdRemoveAdBreakOperation,
                       ReplaceAdBreakOperation::kIdReplaceAdBreakOperation, int32_t(kIdDeleteRangeTimelineOperation)})
        if (operation->queryInterface(id, &face) == kSDKSuccess) return true;
    return false;
}

void Timeline::setCurrent(TimelineOperation* operation) {
    if (operation) operation->addRef();
    if (m_currentOperation) m_currentOperation->release();
    m_currentOperation = operation;
}

int32_t Timeline::executeOperation(TimelineOperation* operation) {
    TimelineEntry entry(this);
    setCurrent(operation);
    if (operation == nullptr) return kSDKInvalidArgument;
    if (auto* placement = as<AdBreakPlacement>(operation, kIdAdBreakPlacement)) return placeAdBreak(placement);
    if (as<RemoveAdBreakOperation>(operation, RemoveAdBreakOperation::kIdRemoveAdBreakOperation))
        return removeAdBreak(operation);
    if (auto* replace = as<ReplaceAdBreakOperation>(operation, ReplaceAdBreakOperation::kIdReplaceAdBreakOperation))
        return replaceAdBreak(replace);
    if (as<DeleteRangeTimelineOperation>(operation, kIdDeleteRangeTimelineOperation)) return deleteRange(operation);
    return kSDKNotImplemented;
}

int32_t Timeline::effectivePlacement(const TimelineOperation* operation, Effective* out) const {
    Placement p(0, -1.0, -1.0, 0);
    const int32_t result = operation->getPlacement(&p);
    if (result != kSDKSuccess) return result;
    *out = Effective{p.type, p.time, p.duration, p.mode};
    if (out->mode == int32_t(PlacementMode::DEFAULT) && m_source)
        out->mode = int32_t(m_source->isLive() ? PlacementMode::REPLACE : PlacementMode::INSERT);
    if (m_hasPlaybackRange) {
        const double v = convertToVirtualTime(out->time);
        if (v < m_playbackRange.begin || v > m_playbackRange.end)
            out->time = convertToLocalTime(out->type == kPreRoll ? m_playbackRange.begin : m_playbackRange.end);
    }
    if (out->mode == int32_t(PlacementMode::FREEREPLACE)) out->duration = 0.0;
    return kSDKSuccess;
}

bool Timeline::conflicts(const Effective& p) const {
    const double b = p.time;
    const double e = p.time + std::max(0.0, p.duration);
    for (uint32_t i = 0; i < m_adBreakItems.count(); ++i) {
        double lb = m_adBreakItems[i]->localRange.begin;
        double le = m_adBreakItems[i]->localRange.end;
        if (p.type == kPreRoll && startPosition != 0.0) lb -= startPosition, le -= startPosition;
        // Ranges that touch conflict.
        if (!(lb > e) && !(le < b)) return true;
    }
    return false;
}

void Timeline::placementFailed() {
    TimelineOperation* operation = m_currentOperation;
    m_currentOperation = nullptr;
    report(kEventPlacementFailed);
    m_operationQueue->finished(operation, kEventPlacementFailed);
    if (operation) operation->release();
}

int32_t Timeline::placeAdBreak(AdBreakPlacement* operation) {
    if (m_source == nullptr) {
        placementFailed();
        return kSDKIllegalState;
    }
    Effective p;
    const int32_t copied = effectivePlacement(operation, &p);
    if (copied != kSDKSuccess) {
        placementFailed();
        return copied;
    }
    if (conflicts(p)) {
        placementFailed();
        return kSDKInvalidArgument;
    }
    AdBreak* adBreak = operation->adBreak();
    if (adBreak == nullptr || adBreak->ads() == nullptr || adBreak->ads()->count() == 0) {
        // Nothing would ever load: refused now rather than left blocking the queue.
        placementFailed();
        return kSDKDataNotAvailable;
    }
    if (m_resolver == nullptr) {
        adsLoaded();
        return kSDKSuccess;
    }
    if (m_resolver->resolve(adBreak) != kSDKSuccess) {
        placementFailed();
        return kSDKInvalidArgument;
    }
    return kSDKSuccess;
}

void Timeline::adsLoaded() {
    {
        TimelineEntry entry(this);
        auto* operation = as<AdBreakPlacement>(m_currentOperation, kIdAdBreakPlacement);
        if (operation == nullptr) return;
        Effective p;
        AdBreakTimelineItem* built = nullptr;
        AdBreak* resolved = nullptr;
        if (resolveAdBreak(operation->adBreak(), &resolved) == kSDKSuccess &&
            effectivePlacement(operation, &p) == kSDKSuccess)
            built = buildItems(p, resolved, nullptr);
        if (resolved) resolved->release();
        bool placed = built != nullptr;
        if (placed && engineInsertionEnabled) placed = insertIntoSource(built) == kSDKSuccess;
        if (placed) placed = commit(built) == kSDKSuccess;
        if (built) built->release();
        if (!placed) {
            placementFailed();
        } else {
            recomputeVirtualRanges();
            TimelineOperation* done = m_currentOperation;
            m_currentOperation = nullptr;
            report(kEventPlacementCompleted);
            m_operationQueue->finished(done, kEventPlacementCompleted);
            done->release();
        }
    }
}

int32_t Timeline::resolveAdBreak(AdBreak* adBreak, AdBreak** out) {
    *out = nullptr;
    if (adBreak == nullptr || adBreak->ads() == nullptr) return kSDKInvalidArgument;
    if (m_resolver == nullptr) {
        adBreak->addRef();
        *out = adBreak;
        return kSDKSuccess;
    }
    auto* kept = new AdList;
    const AdList& ads = *adBreak->ads();
    for (uint32_t i = 0; i < ads.count(); ++i) {
        Ad* ad = ads[i];
        if (ad == nullptr) continue;
        int32_t manifest = -1;
        double duration = 0.0;
        if (ad->isVPAIDAd() || ad->isCustomAd()) {
            (void)kept->appendElement(ad);
            continue;
        }
        // An ad whose media did not load has nothing to play: it would only shift the clock.
        if (m_resolver->lookup(ad, &manifest, &duration) != kSDKSuccess) continue;
        // The loaded media's own length is what plays.
        if (duration == ad->duration()) {
            (void)kept->appendElement(ad);
            continue;
        }
        auto* timed =
            new Ad(ad->id(), ad->adType(), ad->isCustomAd(), ad->primaryAsset(), ad->companionAssets(), duration,
                   ad->tracker(), ad->insertionType(), ad->isClickable(), ad->isCustomAd() || ad->isVPAIDAd());
        if (!kept->appendElement(timed)) {
            timed->addRef();
            timed->release();
        }
    }
    if (kept->count() == 0) {
        kept->addRef();
        kept->release();
        return kSDKDataNotAvailable;
    }
    auto* made = new AdBreak(kept, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED));
    made->addRef();
    *out = made;
    return kSDKSuccess;
}

bool Timeline::keepsVpaidOnLive(int32_t placementType) const {
    return placementType == kPreRoll && m_adSettings != nullptr && m_adSettings->vpaidAdWithLive();
}

AdBreakTimelineItem* Timeline::buildItems(const Effective& placement, AdBreak* adBreak,
                                          const AdBreakTimelineItem* keepIdsOf) {
    if (adBreak == nullptr || adBreak->ads() == nullptr) return nullptr;
    Effective p = placement;
    bool replace = p.duration > 0.0;
    if (p.type == kPreRoll && prerollTime >= 0.0) p.time = prerollTime;
    double l = p.time;
    double v = convertToVirtualTime(p.time);
    const AdList& ads = *adBreak->ads();
    if (ads.count() > 0 && p.mode == int32_t(PlacementMode::REPLACE)) replace = true;
    kernel::Array<AdTimelineItem*> items(kernel::kArrayInitialCapacity);
    bool ok = true;
    for (uint32_t i = 0; i < ads.count() && ok; ++i) {
        Ad* ad = ads[i];
        if (ad == nullptr) continue;
        const double vd = ad->adType() == kLinear ? ad->duration() : 0.0;
        const double ld = replace ? ad->duration() : 0.0;
        int32_t id = 0;
        if (keepIdsOf) {
            if (i >= keepIdsOf->adItems().count()) break;
            id = keepIdsOf->adItems()[i]->id;
        } else {
            id = nextItemId();
        }
        auto* item = new AdTimelineItem(id, TimeRange{v, v + vd, 0}, TimeRange{l, l + ld, 0}, adBreak, ad);
        item->addRef();
        if (keepIdsOf) item->watched = keepIdsOf->adItems()[i]->watched;
        ok = items.append(item);
        if (!ok) item->release();
        v += vd;
        l += ld;
    }
    AdBreakTimelineItem* built = nullptr;
    if (ok) {
        built = new AdBreakTimelineItem(keepIdsOf ? keepIdsOf->id : nextItemId(), items, p.type);
        built->addRef();
        if (keepIdsOf) built->watched = keepIdsOf->watched;
    }
    for (uint32_t i = 0; i < items.count(); ++i) items[i]->release();
    return built;
}

int32_t Timeline::periodOfUserData(int32_t userData, SourcePeriod* out) const {
    if (m_source == nullptr) return kSDKDataNotAvailable;
    for (const SourcePeriod& period : m_source->periods())
        if (period.userData == userData) {
            *out = period;
            return kSDKSuccess;
        }
    return kSDKDataNotAvailable;
}

int32_t Timeline::insertIntoSource(const AdBreakTimelineItem* item) {
    if (item->localRange.begin == -1.0 || item->localRange.begin > item->localRange.end) return kSDKInvalidArgument;
    if (m_source == nullptr) return kSDKIllegalState;
    const std::vector<SourcePeriod> periods = m_source->periods();
    const double t = std::min(item->localRange.begin, 2147483647.0);
    int32_t period = -1;
    double at = -3.0;
    const SourcePeriod* after = nullptr;
    const SourcePeriod* before = nullptr;
    for (const SourcePeriod& s : periods) {
        if (s.userData != m_resourceId) continue;
        if (s.localStart <= t && t < s.localStart + s.duration) {
            period = s.index, at = item->localRange.begin;
            break;
        }
        if (s.localStart > t && (after == nullptr || s.localStart < after->localStart)) after = &s;
        if (s.localStart + s.duration <= t &&
            (before == nullptr || s.localStart + s.duration > before->localStart + before->duration))
            before = &s;
    }
    if (period < 0 && after) period = after->index, at = after->localStart;
    if (period < 0 && before) period = before->index, at = before->localStart + before->duration;
    double r = item->localRange.end - item->localRange.begin;
    const kernel::Array<AdTimelineItem*>& ads = item->adItems();
    bool holdsStreamedAd = false;
    for (uint32_t i = 0; i < ads.count(); ++i)
        holdsStreamedAd = holdsStreamedAd || (ads[i]->adObject() && !ads[i]->adObject()->isVPAIDAd());
    // On a live item only a pre-roll whose ad settings allow VPAID ads stops for them.
    const bool pausesForCustomAds = holdsStreamedAd && m_customAds && m_customAds->holdsPlaybackHandlers() &&
                                    (!m_source->isLive() || keepsVpaidOnLive(item->placementType));
    const int32_t contentPeriod = period;
    int32_t precedingPeriod = contentPeriod;
    for (uint32_t i = 0; i < ads.count(); ++i) {
        const Ad* ad = ads[i]->adObject();
        if (ad == nullptr) continue;
        // Ads the application plays itself stay out of the stream: it stops where they begin.
        if (ad->isVPAIDAd()) {
            if (pausesForCustomAds && ads[i]->virtualRange.begin > 0.0) {
                if (!(i == 0 && item->placementType == kPreRoll))
                    (void)m_source->clearPauseAtPeriodEnd(precedingPeriod);
                (void)m_source->setPauseAtPeriodEnd(precedingPeriod, ads[i]->id);
            }
            continue;
        }
        int32_t inserted = -1;
        int32_t manifest = -1;
        double loadedDuration = 0.0;
        if (m_resolver != nullptr) (void)m_resolver->lookup(ad, &manifest, &loadedDuration);
        if (m_source->insertByLocalTime(period, nanoseconds(at), manifest, ads[i]->id, nanoseconds(r), &inserted) ==
            kSDKSuccess) {
            precedingPeriod = inserted;
            const std::vector<SourcePeriod> now = m_source->periods();
            if (!now.empty() && inserted != now.back().index) {
                period = inserted + 1, at = 0.0;
            } else if (!now.empty()) {
                period = now.back().index, at = now.back().duration + 5.0;
            }
            r = 0.0;
            continue;
        }
        precedingPeriod = -1;
        SourcePeriod stale;
        if (periodOfUserData(ads[i]->id, &stale) == kSDKSuccess) {
            const double end = std::max(stale.localStart + stale.duration, stale.localStart + 1.0);
            (void)m_source->removeByLocalTime(stale.index, nanoseconds(stale.localStart), nanoseconds(end), r != 0.0);
        }
        if (r > 0.0 && r > ad->duration()) r -= ad->duration();
    }
    return kSDKSuccess;
}

void Timeline::reestablishPausePoints(const AdBreakTimelineItem* item) {
    const kernel::Array<AdTimelineItem*>& ads = item->adItems();
    const auto periodOf = [this](const AdTimelineItem* ad) {
        SourcePeriod s;
        return periodOfUserData(ad->id, &s) == kSDKSuccess ? s.index : -1;
    };
    const auto isCustom = [](const AdTimelineItem* ad) { return ad->adObject() && ad->adObject()->isVPAIDAd(); };
    int32_t firstStreamed = -1;
    int32_t lastStreamed = -1;
    for (uint32_t i = 0; i < ads.count(); ++i) {
        if (ads[i]->adObject() == nullptr || isCustom(ads[i])) continue;
        const int32_t p = periodOf(ads[i]);
        (void)m_source->clearPauseAtPeriodEnd(p - 1);
        (void)m_source->clearPauseAtPeriodEnd(p);
        if (firstStreamed < 0) firstStreamed = int32_t(i);
        lastStreamed = int32_t(i);
    }
    if (firstStreamed < 0) return;
    if (firstStreamed > 0 && isCustom(ads[0]))
        (void)m_source->setPauseAtPeriodEnd(periodOf(ads[uint32_t(firstStreamed)]) - 1, ads[0]->id);
    // A run of custom ads after a streamed one stops the stream at that ad's period end.
    for (uint32_t i = uint32_t(firstStreamed) + 1; i < ads.count(); ++i) {
        if (!isCustom(ads[i]) || isCustom(ads[i - 1]) || ads[i - 1]->adObject() == nullptr) continue;
        const int32_t runFirst = ads[i]->id;
        if (int32_t(i) > lastStreamed) {
            // The custom ads after the last streamed ad: the run's last one names the stop.
            uint32_t last = i;
            for (uint32_t j = i; j < ads.count(); ++j)
                if (isCustom(ads[j])) last = j;
            (void)m_source->setPauseAtPeriodEnd(periodOf(ads[uint32_t(lastStreamed)]), ads[last]->id);
            break;
        }
        (void)m_source->setPauseAtPeriodEnd(periodOf(ads[i - 1]), runFirst);
    }
}

int32_t Timeline::commit(const AdBreakTimelineItem* built) {
    const kernel::Array<AdTimelineItem*>& ads = built->adItems();
    // A live item keeps its VPAID ads only in a pre-roll its ad settings allow them in.
    const bool dropVpaid = m_source && m_source->isLive() && !keepsVpaidOnLive(built->placementType);
    auto* kept = new AdList;
    kernel::Array<AdTimelineItem*> items(kernel::kArrayInitialCapacity);
    for (uint32_t i = 0; i < ads.count(); ++i) {
        Ad* ad = ads[i]->adObject();
        if (ad == nullptr || (dropVpaid && ad->isVPAIDAd())) continue;
        (void)kept->appendElement(ad);
    }
    auto* adBreak = new AdBreak(kept, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED));
    adBreak->addRef();
    for (uint32_t i = 0; i < ads.count(); ++i) {
        Ad* ad = ads[i]->adObject();
        if (ad == nullptr || (dropVpaid && ad->isVPAIDAd())) continue;
        auto* item = new AdTimelineItem(ads[i]->id, ads[i]->virtualRange, ads[i]->localRange, adBreak, ad);
        item->addRef();
        item->watched = ads[i]->watched;
        if (!items.append(item)) item->release();
    }
    if (items.count() > 0) {
        auto* breakItem = new AdBreakTimelineItem(built->id, items, built->placementType);
        breakItem->addRef();
        breakItem->watched = built->watched;
        (void)addAdBreakItem(breakItem);
        breakItem->release();
    }
    for (uint32_t i = 0; i < items.count(); ++i) items[i]->release();
    adBreak->release();
    report(kEventTimelineUpdated);
    return kSDKSuccess;
}

void Timeline::removeFromSource(const AdBreakTimelineItem* item) {
    if (m_source == nullptr) return;
    const kernel::Array<AdTimelineItem*>& ads = item->adItems();
    if (item->localRange.end - item->localRange.begin > 0.0) {
        for (uint32_t i = 0; i < ads.count(); ++i) {
            SourcePeriod s;
            if (periodOfUserData(ads[i]->id, &s) != kSDKSuccess) continue;
            (void)m_source->removeByLocalTime(s.index, nanoseconds(s.localStart),
                                              nanoseconds(s.localStart + s.duration), true);
        }
        return;
    }
    const AdTimelineItem* first = nullptr;
    const AdTimelineItem* last = nullptr;
    for (uint32_t i = 0; i < ads.count(); ++i) {
        const Ad* ad = ads[i]->adObject();
        if (ad == nullptr || ad->isVPAIDAd()) continue;
        if (first == nullptr) first = ads[i];
        last = ads[i];
    }
    SourcePeriod a;
    SourcePeriod b;
    if (first == nullptr || periodOfUserData(first->id, &a) != kSDKSuccess ||
        periodOfUserData(last->id, &b) != kSDKSuccess)
        return;
    (void)m_source->removeByVirtualTime(nanoseconds(a.virtualStart), nanoseconds(b.virtualStart + b.duration), true,
                                        false);
}

int32_t Timeline::forget(const AdBreakTimelineItem* item) {
    for (uint32_t i = 0; i < m_adBreakItems.count(); ++i) {
        AdBreakTimelineItem* placed = m_adBreakItems[i];
        if (placed->id != item->id) continue;
        const kernel::Array<AdTimelineItem*>& ads = placed->adItems();
        for (uint32_t k = 0; k < ads.count(); ++k) {
            for (uint32_t j = 0; j < m_adItems.count(); ++j)
                if (m_adItems[j] == ads[k]) {
                    m_adItems[j] = nullptr;
                    m_adItems.removeAt(j);
                    ads[k]->release();
                    break;
                }
            m_adBreakOfAd.erase(ads[k]->id);
        }
        m_adBreakItems[i] = nullptr;
        m_adBreakItems.removeAt(i);
        placed->release();
        report(kEventTimelineUpdated);
        return kSDKSuccess;
    }
    return kSDKDataNotAvailable;
}

int32_t Timeline::removeAdBreak(TimelineOperation* operation) {
    auto* remove = static_cast<RemoveAdBreakOperation*>(operation);
    if (remove->item() == nullptr) return kSDKInvalidArgument;
    removeFromSource(remove->item());
    (void)forget(remove->item());
    recomputeVirtualRanges();
    if (m_player) m_player->updateMetrics();
    TimelineOperation* done = m_currentOperation;
    m_currentOperation = nullptr;
    report(kEventAdBreakRemoved);
    m_operationQueue->finished(done, kEventAdBreakRemoved);
    if (done) done->release();
    return kSDKSuccess;
}

int32_t Timeline::replaceAdBreak(ReplaceAdBreakOperation* operation) {
    AdBreakTimelineItem* old = operation->item();
    if (old == nullptr) return kSDKInvalidArgument;
    old->addRef();
    AdBreak* adBreak = nullptr;
    int32_t result = old->adBreak(&adBreak);
    Effective p;
    if (result == kSDKSuccess) result = effectivePlacement(operation, &p);
    AdBreakTimelineItem* built = nullptr;
    // An old break that opens with a custom ad before streamed ones has its custom ads prepared.
    bool prepare = false;
    const kernel::Array<AdTimelineItem*>& oldAds = old->adItems();
    if (oldAds.count() > 0 && oldAds[0]->adObject() && oldAds[0]->adObject()->isVPAIDAd())
        for (uint32_t i = 1; i < oldAds.count(); ++i)
            prepare = prepare || (oldAds[i]->adObject() && !oldAds[i]->adObject()->isVPAIDAd());
    const int32_t firstAdItem = oldAds.count() > 0 ? oldAds[0]->id : -1;
    if (result == kSDKSuccess) {
        removeFromSource(old);
        (void)forget(old);
        built = buildItems(p, adBreak, old);
        if (built == nullptr || insertIntoSource(built) != kSDKSuccess || commit(built) != kSDKSuccess)
            result = kSDKInvalidArgument;
    }
    if (built) built->release();
    if (adBreak) adBreak->release();
    old->release();
    if (result != kSDKSuccess) return kSDKInvalidArgument;
    recomputeVirtualRanges();
    if (m_source)
        for (uint32_t i = 0; i < m_adBreakItems.count(); ++i) reestablishPausePoints(m_adBreakItems[i]);
    if (prepare) m_customAdsToPrepare = firstAdItem;
    TimelineOperation* done = m_currentOperation;
    m_currentOperation = nullptr;
    report(kEventAdBreakRemoved);
    m_operationQueue->finished(done, kEventAdBreakRemoved);
    if (done) done->release();
    return kSDKSuccess;
}

int32_t Timeline::deleteRange(TimelineOperation* operation) {
    if (m_source == nullptr) return kSDKIllegalState;
    if (m_source->isLive()) return kSDKNotImplemented;
    Placement p(0, -1.0, -1.0, 0);
    const int32_t copied = operation->getPlacement(&p);
    if (copied != kSDKSuccess) return copied;
    for (const SourcePeriod& s : m_source->periods()) {
        if (!(s.localStart <= p.time && p.time < s.localStart + s.duration)) continue;
        const double end = p.time + p.duration;
        const int32_t removed =
            p.time == 0.0 ? m_source->removeByVirtualTime(0, nanoseconds(end), false, false)
                          : m_source->removeByLocalTime(s.index, nanoseconds(p.time), nanoseconds(end), false);
        if (removed == kSDKSuccess) {
            addDeletedRange(TimeRange{p.time, end, 0});
            // The breaks after the cut move up on the played clock.
            recomputeVirtualRanges();
            if (m_player) m_player->updateMetrics();
        }
        break;
    }
    TimelineOperation* done = m_currentOperation;
    m_currentOperation = nullptr;
    report(kEventRangeDeleted);
    m_operationQueue->finished(done, kEventRangeDeleted);
    if (done) done->release();
    return kSDKSuccess;
}

int32_t Timeline::hold(const TimeRange& range, Reservation** out) {
    TimelineEntry entry(this);
    if (m_reservationSchedule == nullptr) return kSDKIllegalState;
    double b = range.begin;
    const double duration = range.end - range.begin;
    if (m_source && m_source->isComplete() && m_hasPlaybackRange && m_playbackRange.end < b) b = m_playbackRange.end;
    const int32_t result = m_reservationSchedule->reserve(TimeRange{b, b + duration, 0}, out);
    if (result == kSDKSuccess) report(kEventReservationsChanged);
    return result;
}

int32_t Timeline::cancel(Reservation* reservation) {
    TimelineEntry entry(this);
    if (m_reservationSchedule == nullptr) return kSDKIllegalState;
    const int32_t result = m_reservationSchedule->unreserve(reservation);
    if (result == kSDKSuccess) report(kEventReservationsChanged);
    return result;
}

bool Timeline::operationsIdle() const { return m_operationQueue == nullptr || m_operationQueue->isIdle(); }

bool Timeline::isReserved(double t) const { return m_reservationSchedule && m_reservationSchedule->isReserved(t); }

void Timeline::removeAllAdsFromSource() {
    TimelineEntry entry(this);
    engineInsertionEnabled = false;
    for (uint32_t i = 0; i < m_adBreakItems.count(); ++i) removeFromSource(m_adBreakItems[i]);
}

void Timeline::insertAllAdsIntoSource() {
    TimelineEntry entry(this);
    engineInsertionEnabled = true;
    for (uint32_t i = 0; i < m_adBreakItems.count(); ++i) (void)insertIntoSource(m_adBreakItems[i]);
}

void Timeline::updatePlaybackWindow(const TimeRange& range) {
    {
        TimelineEntry entry(this);
        if (m_currentOperation != nullptr || !m_operationQueue->isIdle()) return;
        std::vector<AdBreakTimelineItem*> passed;
        for (uint32_t i = 0; i < m_adBreakItems.count() && range.begin > m_adBreakItems[i]->virtualRange.end; ++i)
            passed.push_back(m_adBreakItems[i]);
        for (AdBreakTimelineItem* item : passed) {
            auto* remove = new RemoveAdBreakOperation(item);
            remove->addRef();
            m_operationQueue->add(remove);
            remove->release();
        }
        recomputeVirtualRanges();
    }
}

}  // namespace mediasdk

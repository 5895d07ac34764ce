#include "mediasdk/sdk/AdPlaybackTracker.h"

#include <utility>

#include "mediasdk/sdk/CustomAdPlaybackHandler.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"

namespace mediasdk {

namespace {

ContentTracker* trackerOf(const Ad* ad) { return ad ? dynamic_cast<ContentTracker*>(ad->tracker()) : nullptr; }

AdBreak* breakOf(const AdTimelineItem* item) {
    AdBreak* adBreak = nullptr;
    if (item && item->adBreak(&adBreak) == kSDKSuccess) adBreak->release();  // the item keeps it
    return adBreak;
}

Ad* adOf(const AdTimelineItem* item) { return item ? item->adObject() : nullptr; }

// The first or last ad of a break (null without one); the break keeps it.
Ad* endAd(const AdBreak* adBreak, bool last) {
    if (adBreak == nullptr || adBreak->ads() == nullptr || adBreak->ads()->count() == 0) return nullptr;
    const AdList& ads = *adBreak->ads();
    return ads[last ? ads.count() - 1 : 0];
}

bool sameId(const Ad* a, const Ad* b) { return a && b && kernel::UTF8String::compare(a->id(), b->id()) == 0; }

}  // namespace

DefaultAdPolicyState::DefaultAdPolicyState(MediaPlayerCore* core, Timeline* timeline, AdPolicySelector* selector)
    : m_core(core), m_timeline(timeline), m_selector(selector) {
    if (m_selector) m_selector->addRef();
}

DefaultAdPolicyState::~DefaultAdPolicyState() {
    if (m_selector) m_selector->release();
}

int32_t DefaultAdPolicyState::policyForAdBreak(AdBreakTimelineItem* item) {
    if (item == nullptr || m_selector == nullptr || m_core == nullptr || m_core->item() == nullptr)
        return int32_t(AdBreakPolicy::SKIP);
    SdkRef<AdBreakTimelineItemList> breaks = SdkRef<AdBreakTimelineItemList>::adopt(new AdBreakTimelineItemList);
    breaks->addRef();
    if (!breaks->appendElement(item)) return int32_t(AdBreakPolicy::SKIP);
    AdPolicyInfo info;
    info.adBreakItems = breaks.get();
    info.currentTime = m_core->playedTime();
    info.seekToTime = item->virtualRange.begin;
    info.rate = m_core->currentRate();
    bool watched = item->watched;
    for (int32_t id : m_played)
        if (id == item->id) watched = true;
    return watched ? m_selector->selectWatchedPolicyForAdBreak(info) : m_selector->selectPolicyForAdBreak(info);
}

void DefaultAdPolicyState::skipAdBreak(AdBreakTimelineItem* item) {
    // The policy decided already: the seek past the break (or on to where a seek that sent
    // playback through it was going) is not asked about again.
    if (item == nullptr || m_core == nullptr || m_core->continueSeekAfterAdBreak(item)) return;
    (void)m_core->seekDirect(item->virtualRange.end);
}

void DefaultAdPolicyState::adBreakPlayed(AdBreakTimelineItem* item) {
    if (item == nullptr) return;
    forgetAdBreak(item);
    m_played.push_back(item->id);
    item->watched = true;
    if (m_core) (void)m_core->continueSeekAfterAdBreak(item);
}

void DefaultAdPolicyState::forgetAdBreak(AdBreakTimelineItem* item) {
    if (item == nullptr) return;
    for (size_t i = 0; i < m_played.size(); ++i)
        if (m_played[i] == item->id) {
            m_played.erase(m_played.begin() + std::ptrdiff_t(i));
            return;
        }
}

void DefaultAdPolicyState::queueOperation(TimelineOperation* operation) {
    if (m_timeline != nullptr && operation != nullptr) (void)m_timeline->addOperation(operation);
}

int32_t RemoveAdBreakOperation::getPlacement(Placement* out) const {
    if (m_item == nullptr) return kSDKDataNotAvailable;
    *out = Placement(0, m_item->localRange.begin, m_item->localRange.end - m_item->localRange.begin, 0);
    return kSDKSuccess;
}

AdPlaybackTracker::AdPlaybackTracker(MediaPlayerCore* core, Timeline* timeline)
    : m_core(core), m_timeline(timeline), m_dispatcher(core ? core->dispatcher() : nullptr) {
    if (m_timeline) m_timeline->addRef();
    if (m_dispatcher) {
        m_dispatcher->addRef();
        listen(true);
    }
}

AdPlaybackTracker::~AdPlaybackTracker() {
    if (m_dispatcher) {
        listen(false);
        m_dispatcher->release();
    }
    if (m_lastSkippedBreakItem) m_lastSkippedBreakItem->release();
    if (m_removeAfterPlay) m_removeAfterPlay->release();
    if (m_adPolicyState) m_adPolicyState->release();
    if (m_lastProgressAd) m_lastProgressAd->release();
    if (m_currentAdItem) m_currentAdItem->release();
    if (m_timeline) m_timeline->release();
}

void AdPlaybackTracker::listen(bool on) {
    using Listener = KSDKMemberListener<AdPlaybackTracker>;
    static constexpr std::pair<int32_t, Listener::Member> kListeners[] = {
        {kCoreAdoptItem, &AdPlaybackTracker::onDispatcherMoved},
        {kCorePeriodChanged, &AdPlaybackTracker::onPeriodEvent},
        {kTimeChanged, &AdPlaybackTracker::onTimeEvent}};
    for (const auto& [type, member] : kListeners) {
        if (on) {
            m_dispatcher->addEventListener(new Listener(type, this, member));
        } else {
            const Listener key(type, this, member);
            m_dispatcher->removeEventListener(&key);
        }
    }
}

void AdPlaybackTracker::onDispatcherMoved(KSDKEvent* event) {
    auto* moved = dynamic_cast<DispatcherMovedEvent*>(event);
    if (moved == nullptr || !moved->dispatcher || moved->dispatcher.get() == m_dispatcher) return;
    // The adopting player posts periods and times on its own dispatcher; the ad events go there too.
    // The move listener goes along, so a later adoption is heard as well.
    if (m_dispatcher) {
        listen(false);
        m_dispatcher->release();
    }
    m_dispatcher = moved->dispatcher.get();
    m_dispatcher->addRef();
    listen(true);
}

void AdPlaybackTracker::setAdPolicyState(AdPolicyState* state) {
    assignCounted(&m_adPolicyState, state);
    if (m_removeAfterPlay == nullptr) {
        m_removeAfterPlay = new AdBreakTimelineItemList;
        m_removeAfterPlay->addRef();
    }
}

bool AdPlaybackTracker::isSameAd(const Ad* a, const Ad* b) {
    return a && b && sameId(a, b) && kernel::UTF8String::compare(a->primaryAsset().id, b->primaryAsset().id) == 0;
}

int32_t AdPlaybackTracker::adsSnapshot(const AdBreak* adBreak, KSDKObjectListSnapshot<Ad>** out) {
    if (out == nullptr) return kSDKNullPointer;
    *out = nullptr;
    if (adBreak == nullptr || adBreak->ads() == nullptr) return kSDKDataNotAvailable;
    return KSDKObjectListSnapshot<Ad>::take(adBreak->ads(), out);
}

float AdPlaybackTracker::rate() const { return m_core ? m_core->currentRate() : 1.0f; }

void AdPlaybackTracker::post(KSDKEvent* event) {
    event->addRef();
    if (m_dispatcher) m_dispatcher->dispatchEvent(event);
    event->release();
}

void AdPlaybackTracker::announceAdBreak(int32_t type, AdBreakTimelineItem* item) {
    AdBreak* adBreak = nullptr;
    if (item == nullptr || item->adBreak(&adBreak) != kSDKSuccess) return;
    const SdkRef<AdBreak> held = SdkRef<AdBreak>::adopt(adBreak);
    post(new AdBreakPlaybackEvent(type, m_core ? m_core->owner() : nullptr, adBreak));
}

void AdPlaybackTracker::adEvent(int32_t type, AdBreak* adBreak, Ad* ad, float progress, double time) {
    post(new AdPlaybackEvent(type, m_core ? m_core->owner() : nullptr, adBreak, ad, progress, rate(), time));
}

void AdPlaybackTracker::forgetProgress() {
    if (m_lastProgressAd) m_lastProgressAd->release();
    m_lastProgressAd = nullptr;
    m_lastProgress = -1.0f;
    m_lastProgressItemId = 0;
}

void AdPlaybackTracker::onPeriodEvent(KSDKEvent* event) {
    auto* e = dynamic_cast<CoreEvent*>(event);
    if (e) onPeriodChange(int32_t(e->value), e->time);
}

void AdPlaybackTracker::onPeriodChange(int32_t periodId, double time) {
    m_periodKnown = true;
    m_pendingPeriodId = -1;
    m_periodStart = time;
    m_currentPeriodId = periodId;
    m_lastTime = -1.0;
    onTime(time);
}

void AdPlaybackTracker::onTimeEvent(KSDKEvent* event) {
    auto* e = dynamic_cast<TimeChangeEvent*>(event);
    if (e) onTimeChanged(e->time);
}

void AdPlaybackTracker::onTimeChanged(double t) {
    if (!m_periodKnown || m_timeline == nullptr) return;
    AdTimelineItem* item = nullptr;
    (void)m_timeline->findAdItemAt(false, t, &item);
    const SdkRef<AdTimelineItem> held = SdkRef<AdTimelineItem>::adopt(item);
    int32_t emulated = m_currentPeriodId;
    bool change = false;
    // Custom ads play outside the stream: their periods are emulated from the time.
    if (item && adOf(item) && adOf(item)->isCustomAd() && item->id != m_currentPeriodId) {
        emulated = m_pendingPeriodId = item->id;
        change = true;
    } else if (item == nullptr && m_pendingPeriodId != -1) {
        emulated = m_pendingPeriodId = -1;
        change = true;
    }
    if (change) {
        m_periodStart = t;
        m_currentPeriodId = emulated;
        m_lastTime = -1.0;
        onTime(t);
    }
    if (m_core) m_core->reportPassedAdBreaks(false);
}

void AdPlaybackTracker::onTime(double t) {
    if (t == m_lastTime) return;
    m_lastTime = t;
    if (suspended) {
        trickPlayRule(t);
        return;
    }
    if (m_timeline == nullptr) return;
    AdTimelineItem* found = nullptr;
    (void)m_timeline->findAdItemById(m_currentPeriodId, &found);
    const SdkRef<AdTimelineItem> item = SdkRef<AdTimelineItem>::adopt(found);
    if (m_currentAdItem) {
        if (!item) {
            changeCurrentAd(nullptr);
            return;
        }
        if (item.get() == m_currentAdItem) {
            // An inserted ad plays on its own clock, which may start below the position the
            // period change was seen at (where the content before it ended): the ad began at the
            // lowest position it reports.
            if (t < m_periodStart) m_periodStart = t;
            reportProgress(item.get(), t);
            return;
        }
    } else if (!item) {
        return;
    }
    AdTimelineItem* before = nullptr;
    (void)m_timeline->findAdItemBeforeInBreak(m_currentPeriodId, &before);
    const SdkRef<AdTimelineItem> previous = SdkRef<AdTimelineItem>::adopt(before);
    if (previous && adOf(previous.get()) && adOf(previous.get())->isVPAIDAd()) {
        // The ad after a VPAID ad waits for the custom ad handler to move to it.
        if (m_currentAdItem && pendingAfterVpaid == nullptr) {
            Ad* ad = adOf(m_currentAdItem);
            adEvent(kAdCompleted, breakOf(m_currentAdItem), ad, 100.0f, ad ? ad->duration() : 0.0);
            if (ContentTracker* tracker = trackerOf(ad)) tracker->onAdComplete(ad);
            forgetProgress();
        }
        pendingAfterVpaid = item.get();
        return;
    }
    changeCurrentAd(item.get());
}

void AdPlaybackTracker::changeCurrentAd(AdTimelineItem* item) {
    // The previous item stays alive through the change.
    const SdkRef<AdTimelineItem> prevItem = holdReference(m_currentAdItem);
    AdBreak* prevBreak = breakOf(prevItem.get());
    Ad* prevAd = adOf(prevItem.get());
    AdBreak* newBreak = breakOf(item);
    Ad* newAd = adOf(item);
    if (prevItem && !m_breakRefused) {
        bool vpaidBefore = false;
        if (item && m_timeline) {
            AdTimelineItem* before = nullptr;
            if (m_timeline->findAdItemBeforeInBreak(item->id, &before) == kSDKSuccess) {
                vpaidBefore = adOf(before) && adOf(before)->isVPAIDAd();
                before->release();
            }
        }
        if (!(item && (isSameAd(prevAd, newAd) || vpaidBefore))) {
            adEvent(kAdCompleted, prevBreak, prevAd, 100.0f, prevAd ? prevAd->duration() : 0.0);
            if (ContentTracker* tracker = trackerOf(prevAd)) tracker->onAdComplete(prevAd);
            forgetProgress();
        }
        if (item == nullptr || newBreak != prevBreak) {
            Ad* last = endAd(prevBreak, true);
            if (prevAd && last && sameId(prevAd, last) && !last->isVPAIDAd()) {
                post(new AdBreakPlaybackEvent(kAdBreakCompleted, m_core ? m_core->owner() : nullptr, prevBreak));
                AdBreakTimelineItem* breakItem = nullptr;
                if (m_timeline && m_timeline->findAdBreakItemOfAd(prevItem.get(), &breakItem) == kSDKSuccess) {
                    completeAdBreak(breakItem);
                    breakItem->release();
                }
            }
        }
    }
    assignCounted(&m_currentAdItem, item);
    m_breakRefused = false;
    if (item == nullptr) return;
    if (newBreak != prevBreak) {
        AdBreakTimelineItem* breakItem = nullptr;
        if (m_timeline && m_timeline->findAdBreakItemOfAd(item, &breakItem) == kSDKSuccess) {
            Ad* first = endAd(newBreak, false);
            if (first && sameId(first, newAd) && !first->isVPAIDAd()) {
                if (startAdBreak(breakItem))
                    post(new AdBreakPlaybackEvent(kAdBreakStarted, m_core ? m_core->owner() : nullptr, newBreak));
                else
                    m_breakRefused = true;
            }
            breakItem->release();
        }
    }
    if (!isSameAd(newAd, prevAd) && !m_breakRefused) {
        adEvent(kAdStarted, newBreak, newAd, 0.0f, 0.0);
        if (ContentTracker* tracker = trackerOf(newAd)) tracker->onAdStart(newAd);
    }
}

void AdPlaybackTracker::reportProgress(AdTimelineItem* item, double t) {
    if (item == nullptr || m_breakRefused) return;
    Ad* ad = adOf(item);
    if (ad == nullptr || ad->duration() <= 0.0) return;
    const auto percent = float(100.0 * (t - m_periodStart) / ad->duration());
    if (percent < 0.0f || percent > 100.0f) return;
    if (m_lastProgressAd && m_lastProgressItemId != 0 && m_lastProgressItemId == item->id && m_lastProgress != -1.0f &&
        !(percent > m_lastProgress))
        return;
    assignCounted(&m_lastProgressAd, ad);
    m_lastProgress = percent;
    m_lastProgressItemId = item->id;
    if (ContentTracker* tracker = trackerOf(ad)) tracker->onAdProgress(ad, percent);
    adEvent(kAdProgress, breakOf(item), ad, percent, t - m_periodStart);
}

bool AdPlaybackTracker::startAdBreak(AdBreakTimelineItem* item) {
    if (item == nullptr || m_removeAfterPlay == nullptr || m_adPolicyState == nullptr) return false;
    AdBreak* adBreak = nullptr;
    (void)item->adBreak(&adBreak);
    const SdkRef<AdBreak> held = SdkRef<AdBreak>::adopt(adBreak);
    switch (AdBreakPolicy(m_adPolicyState->policyForAdBreak(item))) {
    case AdBreakPolicy::SKIP:
        m_adPolicyState->skipAdBreak(item);
        post(new AdBreakPlaybackEvent(kAdBreakSkipped, m_core ? m_core->owner() : nullptr, adBreak));
        return false;
    case AdBreakPolicy::REMOVE:
        removeBreak(item, false);
        post(new AdBreakPlaybackEvent(kAdBreakSkipped, m_core ? m_core->owner() : nullptr, adBreak));
        return false;
    case AdBreakPolicy::REMOVE_AFTER_PLAY: (void)m_removeAfterPlay->appendElement(item); break;
    default: break;
    }
    Ad* last = endAd(adBreak, true);
    if (ContentTracker* tracker = trackerOf(last)) tracker->onAdBreakStart(adBreak);
    m_adPolicyState->adBreakStarted(item);
    return true;
}

void AdPlaybackTracker::completeAdBreak(AdBreakTimelineItem* item) {
    if (item == nullptr || m_adPolicyState == nullptr) return;
    m_adPolicyState->adBreakPlayed(item);
    AdBreak* adBreak = nullptr;
    (void)item->adBreak(&adBreak);
    const SdkRef<AdBreak> held = SdkRef<AdBreak>::adopt(adBreak);
    Ad* last = endAd(adBreak, true);
    if (ContentTracker* tracker = trackerOf(last)) tracker->onAdBreakComplete(adBreak);
    for (uint32_t i = 0; m_removeAfterPlay && i < m_removeAfterPlay->count(); ++i) {
        if ((*m_removeAfterPlay)[i] != item) continue;
        const SdkRef<AdBreakTimelineItem> keep = holdReference(item);
        (void)m_removeAfterPlay->removeAt(i);
        item->release();
        removeBreak(item, true);
        return;
    }
    m_adPolicyState->releaseAdBreak(item);
}

void AdPlaybackTracker::removeBreak(AdBreakTimelineItem* item, bool alreadySkipped) {
    if (!alreadySkipped) m_adPolicyState->skipAdBreak(item);
    m_adPolicyState->forgetAdBreak(item);
    auto* operation = new RemoveAdBreakOperation(item);
    operation->addRef();
    m_adPolicyState->queueOperation(operation);
    operation->release();
}

void AdPlaybackTracker::suspendTracking() {
    suspended = true;
    skippedDuration = 0.0;
}

void AdPlaybackTracker::resumeTracking() {
    suspended = false;
    skippedDuration = 0.0;
    if (m_lastSkippedBreakItem) m_lastSkippedBreakItem->release();
    m_lastSkippedBreakItem = nullptr;
}

void AdPlaybackTracker::trickPlayRule(double t) {
    if (m_timeline == nullptr) return;
    AdBreakTimelineItemSnapshot* markers = nullptr;
    if (m_timeline->getTimelineMarkers(&markers) != kSDKSuccess || markers == nullptr) return;
    for (uint32_t i = 0; i < markers->count(); ++i) {
        AdBreakTimelineItem* item = (*markers)[i];
        const double b = m_timeline->convertToLocalTime(item->time());
        if (!(b <= t && t <= b + item->duration()) || item == m_lastSkippedBreakItem) continue;
        AdBreak* adBreak = nullptr;
        (void)item->adBreak(&adBreak);
        post(new AdBreakPlaybackEvent(kAdBreakSkipped, m_core ? m_core->owner() : nullptr, adBreak));
        if (adBreak) adBreak->release();
        assignCounted(&m_lastSkippedBreakItem, item);
        skippedDuration += item->duration();
    }
    markers->release();
}

void AdPlaybackTracker::onClick() {
    if (m_timeline == nullptr) return;
    AdTimelineItem* found = nullptr;
    (void)m_timeline->findAdItemById(m_currentPeriodId, &found);
    const SdkRef<AdTimelineItem> item = SdkRef<AdTimelineItem>::adopt(found);
    if (!item) return;
    Ad* ad = adOf(item.get());
    AdBreak* adBreak = breakOf(item.get());
    // While a custom ad plays, the click is on the break's ad that the handler plays.
    SdkRef<KSDKObjectListSnapshot<Ad>> ads;
    const CustomAdPlaybackHandler* custom = m_core ? m_core->customAdHandler() : nullptr;
    if (custom && custom->playsAd() && adBreak) {
        KSDKObjectListSnapshot<Ad>* snapshot = nullptr;
        if (adsSnapshot(adBreak, &snapshot) == kSDKSuccess) ads = SdkRef<KSDKObjectListSnapshot<Ad>>::adopt(snapshot);
        const int32_t index = custom->currentAdIndex();
        ad = ads && index >= 0 && uint32_t(index) < ads->count() ? (*ads)[uint32_t(index)] : nullptr;
    }
    if (ad == nullptr || adBreak == nullptr) return;
    const AdClick& click = ad->primaryAsset().adClick;
    if (click.url.isNull() || click.url.length() == 0) return;
    if (ContentTracker* tracker = trackerOf(ad)) tracker->onAdClick(ad);
    post(new AdClickEvent(kAdClick, m_core ? m_core->owner() : nullptr, adBreak, ad, click));
}

void AdPlaybackTracker::stop() {
    if (m_currentAdItem) m_currentAdItem->release();
    m_currentAdItem = nullptr;
    m_currentPeriodId = 0;
    m_periodStart = 0.0;
    m_lastTime = -1.0;
    forgetProgress();
    if (m_dispatcher) {
        KSDKMemberListener<AdPlaybackTracker> period(kCorePeriodChanged, this, &AdPlaybackTracker::onPeriodEvent);
        m_dispatcher->removeEventListener(&period);
    }
    m_breakRefused = false;
    suspended = false;
    skippedDuration = 0.0;
    if (m_lastSkippedBreakItem) m_lastSkippedBreakItem->release();
    m_lastSkippedBreakItem = nullptr;
}

}  // namespace mediasdk

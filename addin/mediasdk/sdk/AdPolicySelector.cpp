#include "mediasdk/sdk/AdPolicySelector.h"

#include <algorithm>

#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"

namespace mediasdk {

AdPolicyInfo::AdPolicyInfo(MediaPlayerCore* core, Timeline* timeline, AdPolicySelector* selector)
    : m_core(core), m_timeline(timeline), m_selector(selector) {
    if (m_timeline) m_timeline->addRef();
    if (m_selector) m_selector->addRef();
}

AdPolicyInfo::~AdPolicyInfo() {
    if (m_selector) m_selector->release();
    if (m_timeline) m_timeline->release();
}

int32_t AdPolicyInfo::evaluate(int32_t period, int32_t policyMode, double desiredPosition, double time) {
    periodIndex = period;
    mode = policyMode;
    seekToTime = desiredPosition;
    currentTime = time;
    if (m_core == nullptr) return kSDKIllegalState;
    std::vector<int32_t> breaks;
    const double adjusted = adjust(&breaks);
    m_core->playAdBreaksBeforeSeek(std::move(breaks), desiredPosition);
    m_core->postInternal(new SeekEvent(kSeekPositionAdjusted, m_core->owner(), desiredPosition, adjusted, false));
    return kSDKSuccess;
}

double AdPolicyInfo::adjust(std::vector<int32_t>* breaksToPlay) {
    if (m_timeline == nullptr || m_selector == nullptr) return seekToTime;
    AdBreakTimelineItemSnapshot* all = nullptr;
    if (m_timeline->adBreakItems(&all) != kSDKSuccess || all == nullptr) return seekToTime;
    const SdkRef<AdBreakTimelineItemSnapshot> held = SdkRef<AdBreakTimelineItemSnapshot>::adopt(all);
    // The breaks wholly between where playback is and where it goes, and the one it lands in.
    const bool forward = seekToTime >= currentTime;
    const double low = forward ? currentTime : seekToTime;
    const double high = forward ? seekToTime : currentTime;
    const SdkRef<AdBreakTimelineItemList> crossed = SdkRef<AdBreakTimelineItemList>::adopt(new AdBreakTimelineItemList);
    crossed->addRef();
    AdBreakTimelineItem* landing = nullptr;
    for (uint32_t i = 0; i < all->count(); ++i) {
        AdBreakTimelineItem* item = (*all)[i];
        const TimeRange& r = item->virtualRange;
        if (!(r.end > r.begin)) continue;  // nothing plays there
        if (r.begin <= seekToTime && seekToTime < r.end) {
            landing = item;
        } else if (r.begin >= low && r.end <= high && !crossed->appendElement(item)) {
            return seekToTime;
        }
    }
    if (crossed->count() != 0) {
        adBreakItems = crossed.get();
        adItem = nullptr;
        AdBreakTimelineItemList* chosen = nullptr;
        const int32_t answer = m_selector->selectAdBreaksToPlay(*this, &chosen);
        const SdkRef<AdBreakTimelineItemList> chosenHeld = SdkRef<AdBreakTimelineItemList>::adopt(chosen);
        adBreakItems = nullptr;
        // Only breaks the seek crosses are played on its way, each once, in timeline order.
        std::vector<const AdBreakTimelineItem*> play;
        for (uint32_t i = 0; answer == kSDKSuccess && chosen != nullptr && i < chosen->count(); ++i) {
            const AdBreakTimelineItem* item = (*chosen)[i];
            bool known = false;
            for (uint32_t k = 0; k < crossed->count() && !known; ++k) known = (*crossed)[k] == item;
            if (known && std::find(play.begin(), play.end(), item) == play.end()) play.push_back(item);
        }
        std::sort(play.begin(), play.end(), [](const AdBreakTimelineItem* a, const AdBreakTimelineItem* b) {
            return a->virtualRange.begin < b->virtualRange.begin;
        });
        if (!play.empty()) {
            for (const AdBreakTimelineItem* item : play) breaksToPlay->push_back(item->id);
            return play.front()->virtualRange.begin;
        }
    }
    if (landing == nullptr) return seekToTime;
    const SdkRef<AdBreakTimelineItemList> one = SdkRef<AdBreakTimelineItemList>::adopt(new AdBreakTimelineItemList);
    one->addRef();
    if (!one->appendElement(landing)) return seekToTime;
    AdTimelineItem* ad = nullptr;
    (void)m_timeline->findAdItemAt(false, seekToTime, &ad);
    const SdkRef<AdTimelineItem> adHeld = SdkRef<AdTimelineItem>::adopt(ad);
    adBreakItems = one.get();
    adItem = ad;
    const auto policy = AdBreakPolicy(m_selector->selectPolicyForSeekIntoAd(*this));
    adBreakItems = nullptr;
    adItem = nullptr;
    // A break the seek may not play from inside is left at its end.
    if (policy == AdBreakPolicy::SKIP || policy == AdBreakPolicy::REMOVE) return landing->virtualRange.end;
    return seekToTime;
}

int32_t ContentFactory::retrieveAdPolicySelector(MediaPlayerItem* item, AdPolicySelector** out) {
    if (out == nullptr) return kSDKNullPointer;
    *out = new DefaultAdPolicySelector(item);
    (*out)->addRef();
    return kSDKSuccess;
}

DefaultAdPolicySelector::DefaultAdPolicySelector(MediaPlayerItem* item) : m_item(item) {
    if (m_item) m_item->addRef();
}

DefaultAdPolicySelector::~DefaultAdPolicySelector() {
    if (m_item) m_item->release();
}

int32_t DefaultAdPolicySelector::selectPolicyForAdBreak(const AdPolicyInfo&) { return int32_t(AdBreakPolicy::PLAY); }

int32_t DefaultAdPolicySelector::selectWatchedPolicyForAdBreak(const AdPolicyInfo&) {
    return int32_t(AdBreakPolicy::SKIP);
}

int32_t DefaultAdPolicySelector::selectPolicyForSeekIntoAd(const AdPolicyInfo&) { return int32_t(AdBreakPolicy::PLAY); }

int32_t DefaultAdPolicySelector::selectAdBreaksToPlay(const AdPolicyInfo& info, AdBreakTimelineItemList** out) {
    if (out == nullptr) return kSDKNullPointer;
    auto* chosen = new AdBreakTimelineItemList;
    chosen->addRef();
    *out = chosen;
    if (info.adBreakItems == nullptr) return kSDKSuccess;
    // The break nearest the target on the way there: seeking forward that is the latest one,
    // seeking back the earliest one.
    const bool forward = info.seekToTime >= info.currentTime;
    AdBreakTimelineItem* pick = nullptr;
    const AdBreakTimelineItemList& crossed = *info.adBreakItems;
    for (uint32_t i = 0; i < crossed.count(); ++i) {
        AdBreakTimelineItem* item = crossed[i];
        if (item == nullptr || item->watched) continue;
        if (pick == nullptr || (forward ? item->localRange.begin > pick->localRange.begin
                                        : item->localRange.begin < pick->localRange.begin))
            pick = item;
    }
    if (pick != nullptr && !chosen->appendElement(pick)) return kSDKCreationFailed;
    return kSDKSuccess;
}

}  // namespace mediasdk

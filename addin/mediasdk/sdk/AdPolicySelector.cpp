#include "mediasdk/sdk/AdPolicySelector.h"

#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/MediaPlayerItem.h"

namespace mediasdk {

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

#include "mediasdk/sdk/CustomAdHandler.h"

#include "mediasdk/sdk/AdPlaybackTracker.h"
#include "mediasdk/sdk/Timeline.h"

namespace mediasdk {

CustomAdHandler::CustomAdHandler(Timeline* timeline, AdPlaybackTracker* tracker)
    : m_timeline(timeline), m_tracker(tracker) {}

CustomAdHandler::~CustomAdHandler() { stop(); }

void CustomAdHandler::resume() {
    m_active = true;
    m_paused = false;
}

void CustomAdHandler::pause() { m_paused = true; }

void CustomAdHandler::clearPlayback() {
    m_inProgress = false;
    m_active = false;
    m_paused = false;
    m_adItem.reset();
    m_adBreakItem.reset();
    m_adIndex = -1;
}

void CustomAdHandler::stop() {
    clearPlayback();
    m_preparedBreak.reset();
}

void CustomAdHandler::pauseAtPeriodEnd(uint32_t adId) {
    if (m_timeline == nullptr || m_tracker == nullptr || adId > uint32_t(INT32_MAX)) return;
    AdTimelineItem* found = nullptr;
    if (m_timeline->findAdItemById(int32_t(adId), &found) != kSDKSuccess) return;
    SdkRef<AdTimelineItem> item = SdkRef<AdTimelineItem>::adopt(found);
    const Ad* ad = item->adObject();
    if (ad == nullptr || !(ad->isCustomAd() || ad->isVPAIDAd())) return;
    AdBreakTimelineItem* breakFound = nullptr;
    (void)m_timeline->findAdBreakItemOfAd(item.get(), &breakFound);
    SdkRef<AdBreakTimelineItem> breakItem = SdkRef<AdBreakTimelineItem>::adopt(breakFound);
    int32_t index = -1;
    if (breakItem) {
        const kernel::Array<AdTimelineItem*>& items = breakItem->adItems();
        for (uint32_t i = 0; i < items.count() && index < 0; ++i)
            if (items[i] == item.get()) index = int32_t(i);
    }
    m_adItem = item;
    m_adBreakItem = breakItem;
    m_adIndex = index;
    m_inProgress = true;
    m_active = true;
    m_paused = false;
    // The tracker starts no break whose first ad is VPAID: an ad that opens its break starts it.
    if (index == 0) (void)m_tracker->startAdBreak(breakItem.get());
    m_tracker->changeCurrentAd(item.get());
}

void CustomAdHandler::adEnded() {
    if (!m_adItem || m_tracker == nullptr) return;
    const SdkRef<AdBreakTimelineItem> breakItem = m_adBreakItem;
    clearPlayback();
    if (AdTimelineItem* next = m_tracker->pendingAfterVpaid) {
        m_tracker->changeCurrentAd(next);
        m_tracker->pendingAfterVpaid = nullptr;
        return;
    }
    // The break's last ad: out of ads, and the break is played.
    m_tracker->changeCurrentAd(nullptr);
    if (breakItem) m_tracker->completeAdBreak(breakItem.get());
}

void CustomAdHandler::prepareCustomAds(int32_t adItemId) {
    if (m_timeline == nullptr) return;
    AdBreakTimelineItemList* list = nullptr;
    if (m_timeline->adBreakItemsWithAd(adItemId, &list) != kSDKSuccess || list == nullptr) return;
    const SdkRef<AdBreakTimelineItemList> breaks = SdkRef<AdBreakTimelineItemList>::adopt(list);
    if (breaks->count() > 0) m_preparedBreak = SdkRef<AdBreakTimelineItem>::adopt(held((*breaks)[0]));
}

}  // namespace mediasdk

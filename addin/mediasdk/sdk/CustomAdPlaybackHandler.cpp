#include "mediasdk/sdk/CustomAdPlaybackHandler.h"

#include <mutex>

#include "mediasdk/sdk/AdPlaybackTracker.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/KSDKEvent.h"
#include "mediasdk/sdk/Timeline.h"

namespace mediasdk {

// The client every handler of one player reports to. Once detached it drops what it hears, so a
// handler that outlives the player cannot reach it. The post only queues an event and never
// calls back here, so it may run under the client's own lock.
class CustomAdPlaybackHandler::Client final : public KSDKCounted<KSDKWithUserData<CustomAdHandlerClient>> {
public:
    explicit Client(std::function<void(int32_t)> post) : m_post(std::move(post)) {}
    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdCustomAdHandlerClient);
    }
    int32_t onAdBegin() override { return tell(kAdBegin); }
    int32_t onAdPaused() override { return tell(kAdPaused); }
    int32_t onAdResumed() override { return tell(kAdResumed); }
    int32_t onAdError() override { return tell(kAdError); }
    int32_t onAdEnd() override { return tell(kAdEnd); }
    int32_t onAdProgress(float, float) override { return kSDKSuccess; }
    int32_t onAdClickThru(const kernel::UTF8String&) override { return kSDKSuccess; }
    void detach() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_post = nullptr;
    }

private:
    int32_t tell(int32_t notice) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_post) return kSDKIllegalState;
        m_post(notice);
        return kSDKSuccess;
    }
    std::mutex m_mutex;
    std::function<void(int32_t)> m_post;
};

int32_t ContentFactory::retrieveCustomAdPlaybackHandlers(MediaPlayerItem*, CustomAdHandlerList** out) {
    if (out == nullptr) return kSDKNullPointer;
    *out = new CustomAdHandlerList;
    (*out)->addRef();
    return kSDKSuccess;
}

CustomAdPlaybackHandler::CustomAdPlaybackHandler(Timeline* timeline, AdPlaybackTracker* tracker)
    : m_timeline(timeline), m_tracker(tracker) {}

CustomAdPlaybackHandler::~CustomAdPlaybackHandler() { stop(); }

void CustomAdPlaybackHandler::setPlaybackHandlers(CustomAdHandlerList* handlers, MediaPlayerItem* item,
                                                  std::function<void(int32_t)> post) {
    stop();
    if (handlers == nullptr || handlers->count() == 0) return;
    m_handlers = SdkRef<CustomAdHandlerList>::adopt(held(handlers));
    m_client = SdkRef<Client>::adopt(held(new Client(std::move(post))));
    for (uint32_t i = 0; i < m_handlers->count(); ++i)
        if (CustomAdHandler* handler = (*m_handlers)[i]) (void)handler->configure(item, m_client.get());
}

void CustomAdPlaybackHandler::customAdNotification(int32_t notice) {
    if (!m_adItem) return;
    switch (notice) {
    case kAdPaused: m_paused = true; break;
    case kAdResumed: m_paused = false; break;
    case kAdError:
    case kAdEnd: adEnded(); break;
    default: break;
    }
}

void CustomAdPlaybackHandler::resume() {
    m_active = true;
    m_paused = false;
    if (m_playing && m_adItem) (void)m_playing->resumeAd(m_adItem->adObject());
}

void CustomAdPlaybackHandler::pause() {
    m_paused = true;
    if (m_playing && m_adItem) (void)m_playing->pauseAd(m_adItem->adObject());
}

void CustomAdPlaybackHandler::startCustomPlayback() {
    Ad* ad = m_adItem ? m_adItem->adObject() : nullptr;
    for (uint32_t i = 0; ad && m_handlers && i < m_handlers->count() && m_playing == nullptr; ++i) {
        CustomAdHandler* handler = (*m_handlers)[i];
        if (handler == nullptr || handler->initAd(ad) != kSDKSuccess) continue;
        m_playing = handler;
        (void)handler->startAd(ad);
    }
}

void CustomAdPlaybackHandler::clearPlayback() {
    m_inProgress = false;
    m_active = false;
    m_paused = false;
    m_adItem.reset();
    m_adBreakItem.reset();
    m_adIndex = -1;
    m_playing = nullptr;
}

void CustomAdPlaybackHandler::stop() {
    if (m_playing && m_adItem) (void)m_playing->stopAd(m_adItem->adObject());
    clearPlayback();
    m_preparedBreak.reset();
    if (m_client) m_client->detach();
    m_client.reset();
    const SdkRef<CustomAdHandlerList> handlers = std::move(m_handlers);
    for (uint32_t i = 0; handlers && i < handlers->count(); ++i)
        if (CustomAdHandler* handler = (*handlers)[i]) (void)handler->dispose();
}

void CustomAdPlaybackHandler::pauseAtPeriodEnd(uint32_t adId) {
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
    if (index == 0 && m_tracker->startAdBreak(breakItem.get()))
        m_tracker->announceAdBreak(kAdBreakStarted, breakItem.get());
    m_tracker->changeCurrentAd(item.get());
    startCustomPlayback();
}

void CustomAdPlaybackHandler::adEnded() {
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
    if (!breakItem) return;
    m_tracker->announceAdBreak(kAdBreakCompleted, breakItem.get());
    m_tracker->completeAdBreak(breakItem.get());
}

void CustomAdPlaybackHandler::prepareCustomAds(int32_t adItemId) {
    if (m_timeline == nullptr) return;
    AdBreakTimelineItemList* list = nullptr;
    if (m_timeline->adBreakItemsWithAd(adItemId, &list) != kSDKSuccess || list == nullptr) return;
    const SdkRef<AdBreakTimelineItemList> breaks = SdkRef<AdBreakTimelineItemList>::adopt(list);
    if (breaks->count() > 0) m_preparedBreak = SdkRef<AdBreakTimelineItem>::adopt(held((*breaks)[0]));
}

}  // namespace mediasdk

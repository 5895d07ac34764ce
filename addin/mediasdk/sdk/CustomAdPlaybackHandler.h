#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/CustomAdHandler.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/sdk/TimelineItems.h"

namespace mediasdk {

class AdPlaybackTracker;
class MediaPlayerItem;
class Timeline;

// Plays a player's custom (VPAID) ads outside the stream. The stream pauses at the end of the
// period before such an ad and names its ad item; the handler then takes the ad tracker into
// that ad and has the content factory's first handler that takes the ad play it; when the ad's
// own playback ends (the handler's client says so), on to the ad after it (or out of its break).
// While a custom ad is the active playback the player's status is the handler's, and the core's
// own status changes are not announced.
//
// Threads: every operation runs on the player's main thread; the flags are also read by the
// status getter from the application's thread.
class CustomAdPlaybackHandler final : public TimelineCustomAds {
public:
    // The tracker is the core's, made before the handler and dropped after it.
    CustomAdPlaybackHandler(Timeline* timeline, AdPlaybackTracker* tracker);
    CustomAdPlaybackHandler(const CustomAdPlaybackHandler&) = delete;
    CustomAdPlaybackHandler& operator=(const CustomAdPlaybackHandler&) = delete;
    ~CustomAdPlaybackHandler() override;

    // What the handlers' client reports, as customAdNotification receives it.
    enum ClientNotice : int32_t { kAdBegin = 0, kAdPaused = 1, kAdResumed = 2, kAdError = 3, kAdEnd = 4 };
    // The content factory's handlers for the item, each configured with one client. The client
    // hands what it hears to post (from any thread, until stop); the player brings it back to its
    // own thread and to customAdNotification.
    void setPlaybackHandlers(CustomAdHandlerList* handlers, MediaPlayerItem* item, std::function<void(int32_t)> post);
    // A notice of the client: an end or an error ends the ad as adEnded does, a pause or resume
    // sets the paused flag.
    void customAdNotification(int32_t notice);

    bool customAdInProgress() const { return m_inProgress.load(); }
    bool isActivePlayback() const { return m_active.load(); }
    bool isPaused() const { return m_paused.load(); }
    void resume();
    void pause();
    // Clears every flag and lets go of the ad, its break and the prepared break; an ad still
    // playing is stopped and the handlers are disposed of.
    void stop();
    // The player's time on every time update.
    void timeUpdate(double time) { m_lastTime = time; }
    double lastTime() const { return m_lastTime; }

    // The stream paused before the ad item adId: when its ad is a custom or VPAID ad, its custom
    // playback starts (the break starts first when the ad opens it).
    void pauseAtPeriodEnd(uint32_t adId);
    // The custom ad's playback ended: the tracker moves to the ad waiting after it, or, with none,
    // the ad's break is complete.
    void adEnded();
    // Prepares the custom playback of the first ad break that holds the ad item.
    void prepareCustomAds(int32_t adItemId) override;
    AdBreakTimelineItem* preparedBreak() const { return m_preparedBreak.get(); }

    // Only with handlers does the stream pause for a custom ad.
    bool holdsPlaybackHandlers() const override { return m_handlers && m_handlers->count() > 0; }
    bool playsAd() const { return m_adItem.get() != nullptr; }
    // The index of the ad being played in its break (-1 when none).
    int32_t currentAdIndex() const { return m_adIndex; }

    class Client;

private:
    void clearPlayback();
    // The first handler that takes the ad plays it.
    void startCustomPlayback();

    Timeline* m_timeline;
    AdPlaybackTracker* m_tracker;
    std::atomic<bool> m_inProgress{false};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_paused{false};
    double m_lastTime = 0.0;
    SdkRef<AdTimelineItem> m_adItem;
    SdkRef<AdBreakTimelineItem> m_adBreakItem;
    int32_t m_adIndex = -1;
    SdkRef<AdBreakTimelineItem> m_preparedBreak;
    SdkRef<CustomAdHandlerList> m_handlers;
    SdkRef<Client> m_client;
    // The handler playing the current ad, one of m_handlers.
    CustomAdHandler* m_playing = nullptr;
};

}  // namespace mediasdk

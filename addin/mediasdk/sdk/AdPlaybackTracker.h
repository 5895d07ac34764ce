#pragma once

#include <vector>

#include "mediasdk/sdk/AdPolicySelector.h"
#include "mediasdk/sdk/ContentTracker.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/Timeline.h"

namespace mediasdk {

class MediaPlayerCore;

// What the ad code keeps for the tracker: the policy of each break as it starts, the record of
// breaks started and played, skipping a break and queueing edits of the timeline.
class AdPolicyState : public KSDKCountedObject {
public:
    virtual int32_t policyForAdBreak(AdBreakTimelineItem* item) = 0;
    virtual void skipAdBreak(AdBreakTimelineItem* item) = 0;
    virtual void adBreakStarted(AdBreakTimelineItem* item) = 0;
    virtual void adBreakPlayed(AdBreakTimelineItem* item) = 0;
    virtual void forgetAdBreak(AdBreakTimelineItem* item) = 0;
    virtual void releaseAdBreak(AdBreakTimelineItem* item) = 0;
    virtual void queueOperation(TimelineOperation* operation) = 0;
};

// The policy state a player keeps when no ad code gives its own: the selector chooses each
// break's policy as it starts (the watched policy for a break already played), a skipped break is
// sought past, and edits go to the timeline.
class DefaultAdPolicyState final : public KSDKCounted<AdPolicyState> {
public:
    // Keeps a reference to the selector (null: every break is skipped).
    DefaultAdPolicyState(MediaPlayerCore* core, Timeline* timeline, AdPolicySelector* selector);
    ~DefaultAdPolicyState() override;
    DefaultAdPolicyState(const DefaultAdPolicyState&) = delete;
    DefaultAdPolicyState& operator=(const DefaultAdPolicyState&) = delete;
    // 1 (SKIP) without an item or a selector; otherwise the selector's answer for the break.
    int32_t policyForAdBreak(AdBreakTimelineItem* item) override;
    // Seeks the player to the end of the break on the played clock.
    void skipAdBreak(AdBreakTimelineItem* item) override;
    void adBreakStarted(AdBreakTimelineItem*) override {}
    void adBreakPlayed(AdBreakTimelineItem* item) override;
    void forgetAdBreak(AdBreakTimelineItem* item) override;
    void releaseAdBreak(AdBreakTimelineItem*) override {}
    void queueOperation(TimelineOperation* operation) override;

private:
    MediaPlayerCore* m_core;
    Timeline* m_timeline;
    AdPolicySelector* m_selector;
    std::vector<int32_t> m_played;
};

// The operation that takes a played or refused break off the timeline.
class RemoveAdBreakOperation final : public KSDKCounted<KSDKWithUserData<TimelineOperation>> {
public:
    static constexpr int32_t kIdRemoveAdBreakOperation = 10153;

    explicit RemoveAdBreakOperation(AdBreakTimelineItem* item) : m_item(holdItem(item)) {}
    ~RemoveAdBreakOperation() override {
        if (m_item) m_item->release();
    }
    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdTimelineOperation || id == kIdRemoveAdBreakOperation);
    }
    int32_t interfaceId() const override { return kIdTimelineOperation; }
    // 7 without an item; else the break's content position and length.
    int32_t getPlacement(Placement* out) const override;
    void setPlacement(const Placement&) override {}
    AdBreakTimelineItem* item() const { return m_item; }

private:
    static AdBreakTimelineItem* holdItem(AdBreakTimelineItem* item) {
        if (item) item->addRef();
        return item;
    }
    AdBreakTimelineItem* m_item;
};

// Turns the playback of the ads inserted into the stream into the SDK's ad events and the ads'
// content trackers' calls, from the periods the engine reports (the id of an ad's timeline item,
// or the content's resource id) and the time updates. Main thread only; no lock of its own.
class AdPlaybackTracker final : public KSDKCounted<KSDKCountedObject> {
public:
    // Listens on the core's dispatcher for period changes and time updates, and follows the
    // core's items to an adopting player's dispatcher.
    AdPlaybackTracker(MediaPlayerCore* core, Timeline* timeline);
    ~AdPlaybackTracker() override;
    AdPlaybackTracker(const AdPlaybackTracker&) = delete;
    AdPlaybackTracker& operator=(const AdPlaybackTracker&) = delete;

    // The ad code's state; until it is set no break starts.
    void setAdPolicyState(AdPolicyState* state);
    // A period change: the period's id and the position it began at.
    void onPeriodChange(int32_t periodId, double time);
    void onTimeChanged(double time);
    void onTime(double time);
    void changeCurrentAd(AdTimelineItem* item);
    void reportProgress(AdTimelineItem* item, double time);
    bool isInAd() const { return m_currentAdItem != nullptr; }
    bool startAdBreak(AdBreakTimelineItem* item);
    void completeAdBreak(AdBreakTimelineItem* item);
    // Posts a break event (started or completed) of the item's break: the custom ad handler's,
    // for breaks a custom ad opens or closes, whose ends the stream's periods do not show.
    void announceAdBreak(int32_t type, AdBreakTimelineItem* item);
    void onClick();
    void stop();
    // Trick play: while suspended a break crossed is reported as skipped (once), and its length
    // counted; resuming forgets both, so a later pass over the same break reports it again.
    void suspendTracking();
    void resumeTracking();

    static bool isSameAd(const Ad* a, const Ad* b);
    // The break's ads with a reference each; 7 when it has no list.
    static int32_t adsSnapshot(const AdBreak* adBreak, KSDKObjectListSnapshot<Ad>** out);

    bool suspended = false;
    double skippedDuration = 0.0;
    AdTimelineItem* pendingAfterVpaid = nullptr;

private:
    // Adds (or removes) the tracker's listeners on its dispatcher.
    void listen(bool on);
    void onDispatcherMoved(KSDKEvent* event);
    void onPeriodEvent(KSDKEvent* event);
    void onTimeEvent(KSDKEvent* event);
    void post(KSDKEvent* event);
    void adEvent(int32_t type, AdBreak* adBreak, Ad* ad, float progress, double time);
    void forgetProgress();
    void removeBreak(AdBreakTimelineItem* item, bool alreadySkipped);
    void trickPlayRule(double time);
    float rate() const;

    MediaPlayerCore* m_core;
    Timeline* m_timeline;
    KSDKEventDispatcher* m_dispatcher;
    double m_periodStart = 0.0;
    int32_t m_currentPeriodId = 0;
    int32_t m_pendingPeriodId = -1;
    bool m_periodKnown = false;
    double m_lastTime = -1.0;
    AdTimelineItem* m_currentAdItem = nullptr;
    Ad* m_lastProgressAd = nullptr;
    float m_lastProgress = -1.0f;
    int32_t m_lastProgressItemId = 0;
    AdPolicyState* m_adPolicyState = nullptr;
    AdBreakTimelineItemList* m_removeAfterPlay = nullptr;
    AdBreakTimelineItem* m_lastSkippedBreakItem = nullptr;
    bool m_breakRefused = false;
};

}  // namespace mediasdk

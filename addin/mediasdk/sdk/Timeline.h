#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "mediasdk/kernel/Sync.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/TimelineItems.h"

namespace mediasdk {

class MediaPlayerCore;
class TimelineOperationQueue;

// One period of the adaptive streaming source as the timeline sees it (milliseconds): content
// periods carry the player's resource id as user data, ad periods the id of their ad item.
struct SourcePeriod {
    int32_t index = -1;
    int32_t userData = 0;
    double localStart = 0.0;
    double virtualStart = 0.0;
    double duration = 0.0;
};

// The edits the timeline makes in the player's streaming source. Times are nanoseconds.
class TimelineSource {
public:
    virtual ~TimelineSource() = default;
    virtual bool isLive() const = 0;
    virtual bool isComplete() const = 0;
    // The periods from the first index to the last.
    virtual std::vector<SourcePeriod> periods() const = 0;
    // 0 with the index of the new period, else an error.
    virtual int32_t insertByLocalTime(int32_t period, int64_t localTime, int32_t manifest, int32_t userData,
                                      int64_t replaceDuration, int32_t* inserted) = 0;
    virtual int32_t removeByLocalTime(int32_t period, int64_t begin, int64_t end, bool flag) = 0;
    virtual int32_t removeByVirtualTime(int64_t begin, int64_t end, bool first, bool second) = 0;
    // The source stops at the end of the period and reports userData; sources that cannot stop
    // there answer kSDKNotImplemented.
    virtual int32_t setPauseAtPeriodEnd(int32_t, int32_t) { return kSDKNotImplemented; }
    virtual int32_t clearPauseAtPeriodEnd(int32_t) { return kSDKNotImplemented; }
};

// The player's custom ad playback as the timeline's edits see it.
class TimelineCustomAds {
public:
    virtual ~TimelineCustomAds() = default;
    // Whether custom ad playback handlers exist: only then does the stream pause for a custom ad.
    virtual bool holdsPlaybackHandlers() const = 0;
    // Called after the edit, with no lock held.
    virtual void prepareCustomAds(int32_t adItemId) = 0;
};

// Loads the ads of a break before it is placed; calls Timeline::adsLoaded when they are ready.
// Without one the ads are placed as they are.
class TimelineAdResolver {
public:
    virtual ~TimelineAdResolver() = default;
    // 0 when loading started.
    virtual int32_t resolve(AdBreak* adBreak) = 0;
    // The source's handle of an ad's loaded media and its duration; 7 when it was not loaded.
    virtual int32_t lookup(const Ad*, int32_t* manifest, double* durationMs) {
        *manifest = -1;
        *durationMs = 0.0;
        return kSDKDataNotAvailable;
    }
};

// Hears what the timeline's edits and its queue report: the event type and, for 149 and 150, the
// placement's time. Called with no lock held, after the call that caused it.
class TimelineObserver {
public:
    virtual ~TimelineObserver() = default;
    virtual void timelineEvent(int32_t type, double time) = 0;
};

// Replaces a placed break at a new position, keeping its items' ids.
class ReplaceAdBreakOperation final : public KSDKCounted<KSDKWithUserData<TimelineOperation>> {
public:
    static constexpr int32_t kIdReplaceAdBreakOperation = 10154;

    ReplaceAdBreakOperation(AdBreakTimelineItem* item, const Placement& placement);
    ~ReplaceAdBreakOperation() override;
    ReplaceAdBreakOperation(const ReplaceAdBreakOperation&) = delete;
    ReplaceAdBreakOperation& operator=(const ReplaceAdBreakOperation&) = delete;
    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdTimelineOperation || id == kIdReplaceAdBreakOperation);
    }
    int32_t interfaceId() const override { return kIdReplaceAdBreakOperation; }
    int32_t getPlacement(Placement* out) const override;
    void setPlacement(const Placement& placement) override { m_placement = placement; }
    AdBreakTimelineItem* item() const { return m_item; }

private:
    AdBreakTimelineItem* m_item;
    Placement m_placement;
};

using AdBreakTimelineItemList = KSDKObjectList<AdBreakTimelineItem>;
using AdBreakTimelineItemSnapshot = KSDKObjectListSnapshot<AdBreakTimelineItem>;
using AdTimelineItemSnapshot = KSDKObjectListSnapshot<AdTimelineItem>;

// Where advertising sits in the playback of one item: the placed ad breaks and their ads, each
// with its range on the played (virtual) clock and on the content's (local) clock, the content
// ranges deleted, and the conversions between the two clocks. One per loaded item; every call
// comes from the thread of the player's event queue, and the changes take the recursive lock.
class Timeline final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    static constexpr int32_t kIdTimeline = 22;
    static constexpr int32_t kIdTimelineInternal = 10147;
    static constexpr int32_t kFirstItemId = 3000;

    static constexpr int32_t kEventTimelineUpdated = 129;
    static constexpr int32_t kEventPlacementCompleted = 138;
    static constexpr int32_t kEventPlacementFailed = 139;
    static constexpr int32_t kEventAdBreakRemoved = 143;
    static constexpr int32_t kEventReservationsChanged = 151;
    static constexpr int32_t kEventRangeDeleted = 169;

    Timeline(MediaPlayerCore* player, int32_t resourceId);
    ~Timeline() override;
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdTimeline || id == kIdTimelineInternal);
    }
    int32_t interfaceId() const override { return kIdTimeline; }

    double convertToLocalTime(double virtualTime) const;
    double convertToVirtualTime(double localTime) const;
    // The ad break items as markers, in order (an empty snapshot without breaks). 0.
    int32_t getTimelineMarkers(AdBreakTimelineItemSnapshot** out) const;
    // 7 and no snapshot when there is nothing to list.
    int32_t getTimelineItems(AdTimelineItemSnapshot** out) const;
    int32_t adBreakItems(AdBreakTimelineItemSnapshot** out) const;

    // Lookups: 0 with the item and a reference for the caller, 7 when not found.
    int32_t findAdBreakItemOfAd(const AdTimelineItem* ad, AdBreakTimelineItem** out) const;
    int32_t findAdItemById(int32_t id, AdTimelineItem** out) const;
    // The item before it in the list when both were inserted at one content position.
    int32_t findAdItemBeforeInBreak(int32_t id, AdTimelineItem** out) const;
    // The first ad whose range (local or virtual) holds the time, bounds included.
    int32_t findAdItemAt(bool local, double time, AdTimelineItem** out) const;
    // The first ad that begins at most 500 ms after the time or less than 1000 ms before it.
    int32_t findAdItemNear(bool local, double time, AdTimelineItem** out) const;
    // New lists of the ad breaks that begin at the local time exactly, or hold the ad. 0.
    int32_t adBreakItemsAtLocalTime(double time, AdBreakTimelineItemList** out) const;
    int32_t adBreakItemsWithAd(int32_t adItemId, AdBreakTimelineItemList** out) const;

    // What the timeline's edits use: the next item id (3001 first), the new break with its ads in
    // the lists (virtual ranges recomputed and both lists sorted), a deleted content range.
    int32_t nextItemId() { return ++m_nextItemId; }
    bool addAdBreakItem(AdBreakTimelineItem* item);
    void addDeletedRange(const TimeRange& range);
    // The ads' virtual ranges again from their breaks' local positions, then both lists sorted.
    void recomputeVirtualRanges();

    // The edits. Operations go through the queue, one at a time; results are SDK result codes.
    int32_t addOperation(TimelineOperation* operation);
    static bool isKnownOperation(TimelineOperation* operation);
    // Used by the queue only.
    int32_t executeOperation(TimelineOperation* operation);
    // The ads of the current placement are loaded: the placement goes on.
    void adsLoaded();
    // A reservation for the caller (one reference); 3 without a schedule.
    int32_t hold(const TimeRange& range, Reservation** out);
    int32_t cancel(Reservation* reservation);
    void removeAllAdsFromSource();
    void insertAllAdsIntoSource();
    // Breaks the live window has left behind are queued for removal (only while the queue is idle).
    void updatePlaybackWindow(const TimeRange& range);
    bool isReserved(double t) const;
    TimelineOperation* currentOperation() const { return m_currentOperation; }
    // No operation runs or waits.
    bool operationsIdle() const;
    const std::vector<TimeRange>& deletedRanges() const { return m_deletedRanges; }

    // Not counted; the owner clears them before they go.
    void setSource(TimelineSource* source) { m_source = source; }
    void setAdResolver(TimelineAdResolver* resolver) { m_resolver = resolver; }
    void setObserver(TimelineObserver* observer) { m_observer = observer; }
    void setCustomAds(TimelineCustomAds* customAds) { m_customAds = customAds; }
    // The item's ad settings (counted; null: none): they say whether VPAID ads play on live.
    void setAdSettings(AdvertisingMetadata* settings) { assignCounted(&m_adSettings, settings); }
    // Counted.
    void setReservationSchedule(ReservationSchedule* schedule);
    ReservationSchedule* reservationSchedule() const { return m_reservationSchedule; }
    // Where playback may go on the played clock; placements outside it move to its edge.
    void setPlaybackRange(const TimeRange& range) { m_playbackRange = range, m_hasPlaybackRange = true; }
    // Where playback started (pre-rolls are checked against breaks relative to it).
    double startPosition = 0.0;
    // Reported to the observer after the call that caused it.
    void report(int32_t type, double time = 0.0) { m_reports.emplace_back(type, time); }
    void deliverReports();
    // The pause points of a break's VPAID ads, set again after a replacement.
    void reestablishPausePoints(const AdBreakTimelineItem* item);

    int32_t resourceId() const { return m_resourceId; }
    MediaPlayerCore* player() const { return m_player; }
    bool engineInsertionEnabled = true;
    int32_t prerollPeriodIndex = -1;
    double prerollTime = -3.0;

private:
    struct Effective {
        int32_t type = 0;
        double time = -1.0;
        double duration = -1.0;
        int32_t mode = 0;
    };
    int32_t effectivePlacement(const TimelineOperation* operation, Effective* out) const;
    bool conflicts(const Effective& p) const;
    int32_t placeAdBreak(AdBreakPlacement* operation);
    void placementFailed();
    // The break with each ad timed by its loaded media, the ads whose media did not load left out
    // (one reference in *out); without a resolver the break as it is. 7 when no ad is left.
    int32_t resolveAdBreak(AdBreak* adBreak, AdBreak** out);
    // A VPAID ad of the break goes on the timeline of a live item.
    bool keepsVpaidOnLive(int32_t placementType) const;
    AdBreakTimelineItem* buildItems(const Effective& p, AdBreak* adBreak, const AdBreakTimelineItem* keepIdsOf);
    int32_t insertIntoSource(const AdBreakTimelineItem* item);
    void removeFromSource(const AdBreakTimelineItem* item);
    int32_t commit(const AdBreakTimelineItem* built);
    int32_t forget(const AdBreakTimelineItem* item);
    int32_t removeAdBreak(TimelineOperation* operation);
    int32_t replaceAdBreak(ReplaceAdBreakOperation* operation);
    int32_t deleteRange(TimelineOperation* operation);
    int32_t periodOfUserData(int32_t userData, SourcePeriod* out) const;
    void setCurrent(TimelineOperation* operation);

    MediaPlayerCore* m_player;
    TimelineSource* m_source = nullptr;
    TimelineAdResolver* m_resolver = nullptr;
    TimelineObserver* m_observer = nullptr;
    TimelineCustomAds* m_customAds = nullptr;
    // The ad item whose break the custom ad playback prepares once the edit is over; -1 none.
    int32_t m_customAdsToPrepare = -1;
    ReservationSchedule* m_reservationSchedule = nullptr;
    AdvertisingMetadata* m_adSettings = nullptr;
    TimelineOperationQueue* m_operationQueue = nullptr;
    TimelineOperation* m_currentOperation = nullptr;
    TimeRange m_playbackRange;
    bool m_hasPlaybackRange = false;
    std::vector<std::pair<int32_t, double>> m_reports;
    // Entry points running on this thread; reports go out when the outermost one returns.
    int32_t m_depth = 0;
    friend class TimelineEntry;
    int32_t m_resourceId;
    int32_t m_nextItemId = kFirstItemId;
    AdBreakTimelineItemList m_adBreakItems;
    AdTimelineItemList m_adItems;
    std::unordered_map<int32_t, int32_t> m_adBreakOfAd;
    std::vector<TimeRange> m_deletedRanges;
    kernel::Mutex m_lock;
};

}  // namespace mediasdk

#pragma once

#include <unordered_map>
#include <vector>

#include "mediasdk/kernel/Sync.h"
#include "mediasdk/sdk/TimelineItems.h"

namespace mediasdk {

class MediaPlayerCore;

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

    Timeline(MediaPlayerCore* player, int32_t resourceId) : m_player(player), m_resourceId(resourceId) {}
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdTimeline || id == kIdTimelineInternal);
    }
    int32_t interfaceId() const override { return kIdTimeline; }

    double convertToLocalTime(double virtualTime) const;
    double convertToVirtualTime(double localTime) const;
    // The ad break items as markers, in order (an empty snapshot without breaks). 0.
    int32_t timelineMarkers(AdBreakTimelineItemSnapshot** out) const;
    // 7 and no snapshot when there is nothing to list.
    int32_t timelineItems(AdTimelineItemSnapshot** out) const;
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

    int32_t resourceId() const { return m_resourceId; }
    MediaPlayerCore* player() const { return m_player; }
    bool engineInsertionEnabled = true;
    int32_t prerollPeriodIndex = -1;
    double prerollTime = -3.0;

private:
    MediaPlayerCore* m_player;
    int32_t m_resourceId;
    int32_t m_nextItemId = kFirstItemId;
    AdBreakTimelineItemList m_adBreakItems;
    AdTimelineItemList m_adItems;
    std::unordered_map<int32_t, int32_t> m_adBreakOfAd;
    std::vector<TimeRange> m_deletedRanges;
    kernel::Mutex m_lock;
};

}  // namespace mediasdk

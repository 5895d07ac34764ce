#pragma once

#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/ReservationSchedule.h"

namespace mediasdk {

constexpr int32_t kIdTimelineMarker = 23;
constexpr int32_t kIdTimelineItem = 86;
constexpr int32_t kIdAdBreakTimelineItem = 119;
constexpr int32_t kIdAdTimelineItem = 120;

// An empty or unset range.
constexpr TimeRange kNoRange{-1.0, -2.0, 0};

// What a timeline item shows of itself as a marker: where it begins and how long it lasts on the
// played (virtual) clock.
class TimelineMarker {
public:
    virtual ~TimelineMarker() = default;
    virtual double time() const = 0;
    virtual double duration() const = 0;
};

// One placed ad: its virtual range (on the stream as played) and its local range (the content
// position it covers; a point for an inserted ad). Holds the ad break and the ad.
class AdTimelineItem final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>>, public TimelineMarker {
public:
    AdTimelineItem(int32_t id, const TimeRange& virtualRange, const TimeRange& localRange, AdBreak* adBreak, Ad* ad);
    ~AdTimelineItem() override;
    AdTimelineItem(const AdTimelineItem&) = delete;
    AdTimelineItem& operator=(const AdTimelineItem&) = delete;

    int32_t queryInterface(int32_t id, void** out) override;
    int32_t interfaceId() const override { return kIdAdTimelineItem; }
    double time() const override { return virtualRange.begin; }
    double duration() const override { return virtualRange.end - virtualRange.begin; }

    // The ad break and the ad with a reference for the caller; 7 when absent.
    int32_t adBreak(AdBreak** out) const;
    int32_t ad(Ad** out) const;
    Ad* adObject() const { return m_ad; }

    const int32_t id;
    TimeRange virtualRange;
    TimeRange localRange;
    bool watched = false;

private:
    AdBreak* m_adBreak;
    Ad* m_ad;
};

using AdTimelineItemList = KSDKObjectList<AdTimelineItem>;

// One placed ad break: its ads' items and the union of the ranges of its linear ads.
class AdBreakTimelineItem final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>>, public TimelineMarker {
public:
    AdBreakTimelineItem(int32_t id, const kernel::Array<AdTimelineItem*>& items, int32_t placementType);
    AdBreakTimelineItem(const AdBreakTimelineItem&) = delete;
    AdBreakTimelineItem& operator=(const AdBreakTimelineItem&) = delete;

    int32_t queryInterface(int32_t id, void** out) override;
    int32_t interfaceId() const override { return kIdAdBreakTimelineItem; }
    double time() const override { return virtualRange.begin; }
    double duration() const override { return virtualRange.end - virtualRange.begin; }

    // Both ranges again from the linear ads (empty without one).
    void recomputeRanges();
    // A list of the ad items with a reference for the caller; 7 when it has none.
    int32_t items(AdTimelineItemList** out) const;
    const kernel::Array<AdTimelineItem*>& adItems() const { return m_items; }
    // The ad break of the first ad, with a reference for the caller; 7 when absent.
    int32_t adBreak(AdBreak** out) const;

    const int32_t id;
    TimeRange virtualRange = kNoRange;
    TimeRange localRange = kNoRange;
    bool watched = false;
    const int32_t placementType;

private:
    AdTimelineItemList m_items;
};

}  // namespace mediasdk

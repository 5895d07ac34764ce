// The timeline's items, its two clocks and its queries, over ad breaks placed by hand.
#include <gtest/gtest.h>

#include <vector>

#include "mediasdk/sdk/Timeline.h"

using namespace mediasdk;

namespace {

constexpr int32_t kLinear = 0;

// Ad breaks inserted into the content: each ad takes virtual time at one content position.
class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        timeline = new Timeline(nullptr, 7);
        timeline->addRef();
    }
    void TearDown() override {
        for (AdBreakTimelineItem* b : breaks) b->release();
        timeline->release();
    }

    // A break of inserted linear ads with the given durations at a local (content) position.
    AdBreakTimelineItem* insertBreak(double local, const std::vector<double>& durations) {
        kernel::Array<AdTimelineItem*> items(kernel::kArrayInitialCapacity);
        std::vector<AdTimelineItem*> made;
        auto* ads = new AdList;
        auto* adBreak = new AdBreak(ads, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED));
        adBreak->addRef();
        for (double d : durations) {
            auto* ad = new Ad(kernel::UTF8String::fromCString("ad"), kLinear, false, AdAsset(), nullptr, d, nullptr,
                              int32_t(AdInsertionType::CLIENT_INSERTED), false, false);
            auto* item = new AdTimelineItem(timeline->nextItemId(), TimeRange{0.0, d, 0}, TimeRange{local, local, 0},
                                            adBreak, ad);
            item->addRef();
            (void)items.append(item);
            made.push_back(item);
        }
        auto* breakItem = new AdBreakTimelineItem(timeline->nextItemId(), items, int32_t(PlacementType::MID_ROLL));
        breakItem->addRef();
        EXPECT_TRUE(timeline->addAdBreakItem(breakItem));
        for (AdTimelineItem* item : made) item->release();
        adBreak->release();
        breaks.push_back(breakItem);
        return breakItem;
    }
    Timeline* timeline = nullptr;
    std::vector<AdBreakTimelineItem*> breaks;
};

TEST_F(TimelineTest, WithoutAdBreaksBothClocksAgreeAndNothingIsListed) {
    timeline->addDeletedRange(TimeRange{1000.0, 2000.0, 0});
    for (double t : {0.0, 1500.0, 5000.0}) {
        EXPECT_EQ(timeline->convertToLocalTime(t), t);
        EXPECT_EQ(timeline->convertToVirtualTime(t), t);
    }
    AdTimelineItemSnapshot* items = nullptr;
    EXPECT_EQ(timeline->getTimelineItems(&items), kSDKDataNotAvailable);
    EXPECT_EQ(items, nullptr);
    AdBreakTimelineItemSnapshot* markers = nullptr;
    ASSERT_EQ(timeline->getTimelineMarkers(&markers), kSDKSuccess);
    ASSERT_NE(markers, nullptr);
    EXPECT_EQ(markers->count(), 0u);
    markers->release();
    EXPECT_EQ(timeline->nextItemId(), 3001) << "the first id handed out";
}

// One inserted break of two ads (10 s and 5 s) at 60 s of content.
TEST_F(TimelineTest, AnInsertedBreakShiftsThePlayedClock) {
    AdBreakTimelineItem* b = insertBreak(60000.0, {10000.0, 5000.0});
    EXPECT_EQ(b->virtualRange.begin, 60000.0);
    EXPECT_EQ(b->virtualRange.end, 75000.0);
    EXPECT_EQ(b->localRange.begin, 60000.0);
    EXPECT_EQ(b->localRange.end, 60000.0);
    const std::pair<double, double> toVirtual[] = {
        {0.0, 0.0}, {30000.0, 30000.0}, {60000.0, 60000.0}, {60001.0, 75001.0}, {-5.0, 0.0}};
    for (const auto& [local, played] : toVirtual) EXPECT_EQ(timeline->convertToVirtualTime(local), played) << local;
    const std::pair<double, double> toLocal[] = {{30000.0, 30000.0}, {65000.0, 60000.0}, {72000.0, 60000.0},
                                                 {75000.0, 60000.0}, {80000.0, 65000.0}, {-5.0, 0.0}};
    for (const auto& [played, local] : toLocal) EXPECT_EQ(timeline->convertToLocalTime(played), local) << played;
}

// A break placed before an earlier one moves it on the played clock; the lists stay in order and
// the lookups find items by id, position and break.
TEST_F(TimelineTest, BreaksKeepTheirOrderAndAreFoundByPositionAndId) {
    insertBreak(60000.0, {10000.0});
    AdBreakTimelineItem* early = insertBreak(30000.0, {2000.0, 3000.0});
    AdBreakTimelineItemSnapshot* all = nullptr;
    ASSERT_EQ(timeline->adBreakItems(&all), kSDKSuccess);
    ASSERT_EQ(all->count(), 2u);
    EXPECT_EQ((*all)[0], early);
    EXPECT_EQ((*all)[1]->virtualRange.begin, 65000.0) << "after the earlier break's 5 s";
    all->release();
    AdTimelineItemSnapshot* items = nullptr;
    ASSERT_EQ(timeline->getTimelineItems(&items), kSDKSuccess);
    ASSERT_EQ(items->count(), 3u);
    std::vector<double> begins;
    for (uint32_t i = 0; i < items->count(); ++i) begins.push_back((*items)[i]->virtualRange.begin);
    EXPECT_EQ(begins, (std::vector<double>{30000.0, 32000.0, 65000.0}));
    AdTimelineItem* second = (*items)[1];
    AdTimelineItem* first = (*items)[0];
    items->release();

    AdTimelineItem* hit = nullptr;
    ASSERT_EQ(timeline->findAdItemAt(false, 33000.0, &hit), kSDKSuccess);
    EXPECT_EQ(hit, second);
    hit->release();
    ASSERT_EQ(timeline->findAdItemBeforeInBreak(second->id, &hit), kSDKSuccess);
    EXPECT_EQ(hit, first);
    hit->release();
    EXPECT_EQ(timeline->findAdItemBeforeInBreak(first->id, &hit), kSDKDataNotAvailable);
    AdBreakTimelineItem* owner = nullptr;
    ASSERT_EQ(timeline->findAdBreakItemOfAd(second, &owner), kSDKSuccess);
    EXPECT_EQ(owner, early);
    owner->release();
    AdBreakTimelineItemList* at = nullptr;
    ASSERT_EQ(timeline->adBreakItemsAtLocalTime(30000.0, &at), kSDKSuccess);
    EXPECT_EQ(at->count(), 1u);
    at->release();
    ASSERT_EQ(timeline->adBreakItemsWithAd(second->id, &at), kSDKSuccess);
    ASSERT_EQ(at->count(), 1u);
    EXPECT_EQ((*at)[0], early);
    at->release();
}

TEST_F(TimelineTest, AnAdIsNearFromHalfASecondBeforeToASecondAfterItsBegin) {
    insertBreak(10000.0, {4000.0});
    const std::pair<double, bool> cases[] = {
        {9500.0, true}, {10999.999, true}, {9499.9, false}, {11000.0, false}, {10000.0, true}};
    for (const auto& [time, near] : cases) {
        AdTimelineItem* item = nullptr;
        EXPECT_EQ(timeline->findAdItemNear(false, time, &item), near ? kSDKSuccess : kSDKDataNotAvailable) << time;
        if (item) item->release();
    }
}

}  // namespace

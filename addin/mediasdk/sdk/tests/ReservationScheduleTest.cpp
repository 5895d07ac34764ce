#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mediasdk/sdk/ReservationSchedule.h"

using namespace mediasdk;

namespace {

struct Source final : ReservationTriggerSource {
    std::vector<int64_t> armed;
    bool hasPeriods = true;
    int64_t positionMs = 0;
    void setTriggerPosition(int64_t ns) override { armed.push_back(ns); }
    bool streamerPosition(int64_t* ms) override {
        *ms = positionMs;
        return hasPeriods;
    }
};

struct Item final : KSDKCounted<ReservationItem> {
    bool known = true;
    TimeRange span{0.0, 600000.0, 0};
    bool range(TimeRange* out) override {
        *out = span;
        return known;
    }
};

SdkRef<Reservation> reserve(ReservationSchedule* s, double begin, double end, int32_t* result = nullptr) {
    SdkRef<Reservation> r;
    const int32_t got = s->reserve(TimeRange{begin, end, 0}, r.slot());
    if (result) *result = got;
    return r;
}

}  // namespace

TEST(ReservationSchedule, ArmsTheEarliestTriggerOnce) {
    Source source;
    source.positionMs = 2000;
    auto* item = new Item;
    item->addRef();
    auto* schedule = new ReservationSchedule(&source, item);
    schedule->addRef();

    // The trigger lies 10000 - (2000 + 1000) ms ahead of the streamer.
    SdkRef<Reservation> a = reserve(schedule, 10000, 20000);
    SdkRef<Reservation> b = reserve(schedule, 10000, 15000);
    EXPECT_EQ(source.armed, std::vector<int64_t>{7000LL * 1000000});
    EXPECT_EQ(schedule->armedTime(), 10000.0);
    // A later one arms nothing; an earlier one re-arms.
    SdkRef<Reservation> later = reserve(schedule, 30000, 31000);
    EXPECT_EQ(source.armed.size(), 1u);
    SdkRef<Reservation> earlier = reserve(schedule, 2500, 4000);
    ASSERT_EQ(source.armed.size(), 2u);
    EXPECT_EQ(source.armed[1], 2500LL * 1000000);  // behind the streamer's look-ahead: its own value
    EXPECT_EQ(schedule->triggerTimes().count(), 3u);
    EXPECT_EQ(schedule->triggerTimes()[0], 2500.0);

    EXPECT_EQ(schedule->unreserve(earlier.get()), kSDKSuccess);
    EXPECT_EQ(schedule->armedTime(), 10000.0);
    EXPECT_EQ(schedule->unreserve(earlier.get()), kSDKElementNotFound);
    const size_t before = source.armed.size();
    EXPECT_EQ(schedule->unreserve(a.get()), kSDKSuccess);  // b still begins there
    EXPECT_EQ(source.armed.size(), before);
    EXPECT_EQ(schedule->unreserve(b.get()), kSDKSuccess);
    EXPECT_EQ(schedule->armedTime(), 30000.0);
    EXPECT_EQ(schedule->unreserve(later.get()), kSDKSuccess);
    EXPECT_EQ(source.armed.back(), 0);
    EXPECT_EQ(schedule->armedTime(), -1.0);
    EXPECT_EQ(schedule->unreserve(later.get()), kSDKInvalidArgument);
    EXPECT_EQ(later->refCount(), 1u);
    schedule->release();
    item->release();
}

TEST(ReservationSchedule, WhatCountsAsReservedAndWhatIsRefused) {
    Source source;
    source.hasPeriods = false;
    auto* item = new Item;
    item->addRef();
    item->span = TimeRange{5000.0, 60000.0, 0};
    auto* schedule = new ReservationSchedule(&source, item);
    schedule->addRef();
    EXPECT_FALSE(schedule->isReserved(0.0));
    int32_t result = -1;
    reserve(schedule, 1000, 2000, &result);
    EXPECT_EQ(result, kSDKInvalidArgument);  // before the item's range
    SdkRef<Reservation> r = reserve(schedule, 8000, 9000, &result);
    EXPECT_EQ(result, kSDKSuccess);
    EXPECT_EQ(source.armed, std::vector<int64_t>{8000LL * 1000000});  // no period list: from 0
    EXPECT_FALSE(schedule->isReserved(7999.0));
    EXPECT_TRUE(schedule->isReserved(8500.0));
    EXPECT_TRUE(schedule->isReserved(50000.0));  // past its end, still after its begin
    SdkRef<Reservation> anywhere = reserve(schedule, -1.0, -1.0, &result);
    EXPECT_EQ(result, kSDKSuccess);
    EXPECT_TRUE(schedule->isReserved(0.0));
    EXPECT_EQ(schedule->cancelTrigger(), -1.0);
    EXPECT_EQ(source.armed.back(), 0);
    schedule->clearSource();
    EXPECT_EQ(schedule->unreserve(anywhere.get()), kSDKSuccess);
    EXPECT_EQ(schedule->armedTime(), 8000.0);

    // Script-given times: one that compares with nothing is refused, a huge one saturates.
    reserve(schedule, std::nan(""), 9000, &result);
    EXPECT_EQ(result, kSDKInvalidArgument);
    auto* far = new ReservationSchedule(&source, item);
    far->addRef();
    SdkRef<Reservation> huge = reserve(far, 1e300, 2e300, &result);
    EXPECT_EQ(result, kSDKSuccess);
    EXPECT_GT(source.armed.back(), int64_t(9e18));
    far->release();

    item->known = false;
    reserve(schedule, 9000, 9500, &result);
    EXPECT_EQ(result, kSDKInvalidArgument);
    auto* noItem = new ReservationSchedule(nullptr, nullptr);
    noItem->addRef();
    reserve(noItem, 0, 1, &result);
    EXPECT_EQ(result, kSDKInvalidArgument);
    noItem->release();
    schedule->release();
    item->release();
}

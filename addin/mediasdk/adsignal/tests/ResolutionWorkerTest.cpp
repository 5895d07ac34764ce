// Which breaks of the ad server's answer become placements for an opportunity.
#include <gtest/gtest.h>

#include <vector>

#include "ResolverFixtures.h"
#include "mediasdk/ads/ResponsePlacement.h"
#include "mediasdk/adsignal/ZandrelResolutionWorker.h"

using namespace mediasdk;
using namespace resolvertest;

namespace {

struct BreakShape {
    double seconds;
    int32_t placementType;  // of its one placement (without ads), or -1 for none
};

SdkRef<AdBreakList> breaksOf(const std::vector<BreakShape>& shapes) {
    auto* list = new AdBreakList;
    list->addRef();
    auto held = SdkRef<AdBreakList>::adopt(list);
    for (const BreakShape& shape : shapes) {
        auto* adBreak = new ZandrelAdBreak(0, nullptr);
        adBreak->addRef();
        auto heldBreak = SdkRef<ZandrelAdBreak>::adopt(adBreak);
        adBreak->position = shape.seconds;
        if (shape.placementType >= 0) {
            auto* slot = new ResponsePlacement(0, shape.placementType);
            slot->addRef();
            auto heldSlot = SdkRef<ResponsePlacement>::adopt(slot);
            EXPECT_TRUE(adBreak->slots->appendElement(slot));
        }
        EXPECT_TRUE(list->appendElement(adBreak));
    }
    return held;
}

// The times of the placements built, in milliseconds.
std::vector<double> placedTimes(int32_t askedType, const std::vector<BreakShape>& shapes, bool delay, bool preRollOnly,
                                double* firstDeferred) {
    auto asked = opportunity("o", askedType, 0, 0, nullptr);
    auto breaks = breaksOf(shapes);
    auto* operations = new TimelineOperationList;
    operations->addRef();
    auto held = SdkRef<TimelineOperationList>::adopt(operations);
    ZandrelResolutionWorker::buildOperations(asked.get(), breaks.get(), delay, preRollOnly, nullptr, firstDeferred,
                                             operations);
    std::vector<double> times;
    for (uint32_t i = 0; i < operations->count(); ++i) {
        Placement p;
        EXPECT_EQ((*operations)[i]->getPlacement(&p), 0);
        times.push_back(p.time);
    }
    return times;
}

constexpr int32_t kServerMap = int32_t(PlacementType::SERVER_MAP);

}  // namespace

TEST(ResolutionWorker, LazyRequestsSplitTheServerMapBetweenTheFirstAndTheLaterRequest) {
    const std::vector<BreakShape> breaks = {
        {0, ResponsePlacement::kPre}, {300, ResponsePlacement::kMid}, {600, ResponsePlacement::kMid}};
    double deferred = -1;
    EXPECT_EQ(placedTimes(kServerMap, breaks, true, true, &deferred), std::vector<double>({0}));
    EXPECT_EQ(deferred, 300);
    EXPECT_EQ(placedTimes(kServerMap, breaks, true, false, &deferred), std::vector<double>({300000, 600000}));
    EXPECT_EQ(deferred, 300);  // only ever goes down
    // A mid-roll at 0 belongs to the first request too; without lazy loading every break is placed.
    const std::vector<BreakShape> midAtZero = {{0, ResponsePlacement::kMid}, {300, ResponsePlacement::kMid}};
    EXPECT_EQ(placedTimes(kServerMap, midAtZero, true, false, &deferred), std::vector<double>({300000}));
    EXPECT_EQ(placedTimes(kServerMap, breaks, false, true, &deferred), std::vector<double>({0, 300000, 600000}));
}

TEST(ResolutionWorker, ABreakOpportunityTakesTheFirstBreakWhosePlacementFits) {
    const std::vector<BreakShape> breaks = {
        {0, ResponsePlacement::kMid}, {300, ResponsePlacement::kMid}, {900, ResponsePlacement::kPost}};
    const struct {
        int32_t asked;
        size_t placed;
    } cases[] = {
        {int32_t(PlacementType::PRE_ROLL), 1},   // a mid placement of the break at 0
        {int32_t(PlacementType::MID_ROLL), 1},   // the first mid break
        {int32_t(PlacementType::POST_ROLL), 1},  // the post break
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        double deferred = -1;
        EXPECT_EQ(placedTimes(c.asked, breaks, false, false, &deferred).size(), c.placed);
        EXPECT_EQ(deferred, -1);
    }
    double deferred = -1;
    EXPECT_TRUE(
        placedTimes(int32_t(PlacementType::POST_ROLL), {{300, ResponsePlacement::kMid}}, false, false, &deferred)
            .empty());  // nothing fits: an empty answer
}

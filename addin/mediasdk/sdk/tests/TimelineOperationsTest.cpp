// Ad breaks placed, removed, replaced and content deleted through the timeline's operation queue,
// over a recording stand-in of the streaming source: ordering, overlaps, the source edits and both
// clocks after each edit.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mediasdk/sdk/AdPlaybackTracker.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/sdk/TimelineOperationQueue.h"

using namespace mediasdk;

namespace {

constexpr int32_t kResource = 7;
constexpr int32_t kMid = int32_t(PlacementType::MID_ROLL);
constexpr int32_t kPost = int32_t(PlacementType::POST_ROLL);
constexpr int32_t kPreRoll = int32_t(PlacementType::PRE_ROLL);
constexpr int32_t kInsert = int32_t(PlacementMode::INSERT);
constexpr int32_t kReplace = int32_t(PlacementMode::REPLACE);
constexpr int32_t kDefault = int32_t(PlacementMode::DEFAULT);
constexpr int32_t kFreeReplace = int32_t(PlacementMode::FREEREPLACE);

// One content period of 600 s that ad periods split where they go in; every edit is recorded.
struct Source final : TimelineSource {
    bool live = false;
    bool complete = true;
    int32_t refuseUserData = -1;
    std::vector<SourcePeriod> list{SourcePeriod{0, kResource, 0.0, 0.0, 600000.0}};
    std::vector<std::string> calls;

    bool isLive() const override { return live; }
    bool isComplete() const override { return complete; }
    std::vector<SourcePeriod> periods() const override { return list; }
    int32_t insertByLocalTime(int32_t period, int64_t t, int32_t, int32_t userData, int64_t replace,
                              int32_t* inserted) override {
        calls.push_back("insert " + std::to_string(period) + " " + std::to_string(t) + " " + std::to_string(userData) +
                        " " + std::to_string(replace));
        if (userData == refuseUserData) return kSDKGenericError;
        const double at = double(t) / 1e6;
        size_t k = 0;
        while (k < list.size() && list[k].index != period) ++k;
        if (k == list.size()) return kSDKInvalidArgument;
        // Inside a period the ad splits it; at its start the ad goes before it.
        size_t position = k;
        if (at > list[k].localStart && at < list[k].localStart + list[k].duration) {
            SourcePeriod rest = list[k];
            rest.localStart = at;
            rest.duration = list[k].localStart + list[k].duration - at;
            list[k].duration = at - list[k].localStart;
            list.insert(list.begin() + long(k) + 1, rest);
            position = k + 1;
        } else if (at >= list[k].localStart + list[k].duration) {
            position = k + 1;
        }
        list.insert(list.begin() + long(position), SourcePeriod{0, userData, at, at, 15000.0});
        for (size_t i = 0; i < list.size(); ++i) list[i].index = int32_t(i);
        *inserted = int32_t(position);
        return kSDKSuccess;
    }
    int32_t removeByLocalTime(int32_t period, int64_t b, int64_t e, bool flag) override {
        calls.push_back("removeLocal " + std::to_string(period) + " " + std::to_string(b) + " " + std::to_string(e) +
                        (flag ? " 1" : " 0"));
        return kSDKSuccess;
    }
    int32_t removeByVirtualTime(int64_t b, int64_t e, bool, bool) override {
        calls.push_back("removeVirtual " + std::to_string(b) + " " + std::to_string(e));
        return kSDKSuccess;
    }
    // Pause points are recorded only where a test looks at them.
    bool recordPauses = false;
    int32_t setPauseAtPeriodEnd(int32_t period, int32_t userData) override {
        if (recordPauses) calls.push_back("pause " + std::to_string(period) + " " + std::to_string(userData));
        return kSDKSuccess;
    }
    int32_t clearPauseAtPeriodEnd(int32_t period) override {
        if (recordPauses) calls.push_back("clear " + std::to_string(period));
        return kSDKSuccess;
    }
};

// The player's custom ad playback: whether it has playback handlers, and the breaks it prepared.
struct CustomAds final : TimelineCustomAds {
    bool handlers = true;
    std::vector<int32_t> prepared;
    bool holdsPlaybackHandlers() const override { return handlers; }
    void prepareCustomAds(int32_t adItemId) override { prepared.push_back(adItemId); }
};

struct Item final : KSDKCounted<ReservationItem> {
    bool range(TimeRange* out) override {
        *out = TimeRange{0.0, 600000.0, 0};
        return true;
    }
};

// Holds every break until the test says its ads are loaded; every ad's media then loads with
// the length its response gave.
struct Resolver final : TimelineAdResolver {
    std::vector<double> durations;
    int32_t resolve(AdBreak* adBreak) override {
        durations.push_back(adBreak->duration());
        return kSDKSuccess;
    }
    int32_t lookup(const Ad* ad, int32_t* manifest, double* durationMs) override {
        *manifest = 1;
        *durationMs = ad->duration();
        return kSDKSuccess;
    }
};

struct Observer final : TimelineObserver {
    std::vector<std::pair<int32_t, double>> events;
    void timelineEvent(int32_t type, double time) override { events.emplace_back(type, time); }
    std::vector<double> timesOf(int32_t type) const {
        std::vector<double> out;
        for (const auto& [t, time] : events)
            if (t == type) out.push_back(time);
        return out;
    }
    int count(int32_t type) const { return int(timesOf(type).size()); }
};

struct AdPlan {
    double duration;
    int32_t type = int32_t(AdType::LINEAR);
    bool custom = false;
};

class TimelineOperationsTest : public ::testing::Test {
public:
    void SetUp() override {
        timeline = new Timeline(nullptr, kResource);
        timeline->addRef();
        timeline->setSource(&source);
        timeline->setObserver(&observer);
        auto* item = new Item;
        auto* schedule = new ReservationSchedule(nullptr, item);
        schedule->addRef();
        timeline->setReservationSchedule(schedule);
        schedule->release();
    }
    void TearDown() override { timeline->release(); }

    static AdBreak* makeBreak(const std::vector<AdPlan>& ads) {
        auto* list = new AdList;
        for (const AdPlan& plan : ads) {
            auto* ad = new Ad(kernel::UTF8String::fromCString("ad"), plan.type, false, AdAsset(), nullptr,
                              plan.duration, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED), false, plan.custom);
            EXPECT_TRUE(list->appendElement(ad));
        }
        auto* adBreak = new AdBreak(list, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED));
        adBreak->addRef();
        return adBreak;
    }
    void place(const std::vector<AdPlan>& ads, const Placement& placement) {
        AdBreak* adBreak = makeBreak(ads);
        auto* operation = new AdBreakPlacement(adBreak, placement);
        operation->addRef();
        EXPECT_EQ(timeline->addOperation(operation), kSDKSuccess);
        operation->release();
        adBreak->release();
    }
    void queue(TimelineOperation* operation) {
        operation->addRef();
        EXPECT_EQ(timeline->addOperation(operation), kSDKSuccess);
        operation->release();
    }
    AdBreakTimelineItem* breakAt(uint32_t index) {
        AdBreakTimelineItemSnapshot* markers = nullptr;
        EXPECT_EQ(timeline->getTimelineMarkers(&markers), kSDKSuccess);
        AdBreakTimelineItem* item = index < markers->count() ? (*markers)[index] : nullptr;
        if (item) item->addRef();
        markers->release();
        return item;
    }
    // "id v[b,e] l[b,e]" for every ad item in order.
    std::vector<std::string> adItems() {
        std::vector<std::string> out;
        AdTimelineItemSnapshot* items = nullptr;
        if (timeline->getTimelineItems(&items) != kSDKSuccess) return out;
        for (uint32_t i = 0; i < items->count(); ++i) {
            const AdTimelineItem* a = (*items)[i];
            out.push_back(std::to_string(a->id) + " v" + std::to_string(int(a->virtualRange.begin)) + "-" +
                          std::to_string(int(a->virtualRange.end)) + " l" + std::to_string(int(a->localRange.begin)) +
                          "-" + std::to_string(int(a->localRange.end)));
        }
        items->release();
        return out;
    }

    Source source;
    Observer observer;
    Timeline* timeline = nullptr;
};

struct PlacementCase {
    const char* name;
    bool live;
    std::vector<AdPlan> ads;
    Placement placement;
    std::vector<std::string> items;
    std::vector<std::string> sourceCalls;
    // {virtual, local} pairs on both clocks after the placement.
    std::vector<std::pair<double, double>> clocks;
};

TEST_F(TimelineOperationsTest, APlacementBuildsItsItemsInsertsThemAndMovesTheClocks) {
    const std::vector<PlacementCase> cases = {
        {"insert",
         false,
         {{15000}, {15000}},
         Placement(kMid, 30000, -1, kInsert),
         {"3001 v30000-45000 l30000-30000", "3002 v45000-60000 l30000-30000"},
         {"insert 0 30000000000 3001 0", "insert 2 0 3002 0"},
         {{10000, 10000}, {40000, 30000}, {60000, 30000}, {70000, 40000}}},
        {"replace",
         false,
         {{15000}, {15000}},
         Placement(kMid, 30000, -1, kReplace),
         {"3001 v30000-45000 l30000-45000", "3002 v45000-60000 l45000-60000"},
         {"insert 0 30000000000 3001 30000000000", "insert 2 0 3002 0"},
         {{10000, 10000}, {70000, 70000}}},
        {"a non-linear ad takes no played time",
         false,
         {{15000}, {8000, int32_t(AdType::NON_LINEAR)}},
         Placement(kMid, 30000, -1, kInsert),
         {"3001 v30000-45000 l30000-30000", "3002 v45000-45000 l30000-30000"},
         {"insert 0 30000000000 3001 0", "insert 2 0 3002 0"},
         {{50000, 35000}}},
        {"default on a live stream replaces",
         true,
         {{15000}},
         Placement(kMid, 30000, -1, kDefault),
         {"3001 v30000-45000 l30000-45000"},
         {"insert 0 30000000000 3001 15000000000"},
         {{50000, 50000}}},
        {"free replace drops the duration",
         false,
         {{15000}},
         Placement(kMid, 30000, 20000, kFreeReplace),
         {"3001 v30000-45000 l30000-30000"},
         {"insert 0 30000000000 3001 0"},
         {{50000, 35000}}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        source = Source{};
        source.live = c.live;
        observer.events.clear();
        SetUp();
        place(c.ads, c.placement);
        EXPECT_EQ(adItems(), c.items);
        EXPECT_EQ(source.calls, c.sourceCalls);
        AdBreakTimelineItem* placed = breakAt(0);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(placed->id, int32_t(3001 + c.ads.size()));
        placed->release();
        for (const auto& [v, l] : c.clocks) EXPECT_EQ(timeline->convertToLocalTime(v), l) << v;
        EXPECT_EQ(observer.timesOf(TimelineOperationQueue::kEventPlacementDone), std::vector<double>{c.placement.time});
        EXPECT_EQ(observer.count(Timeline::kEventTimelineUpdated), 1);
        EXPECT_FALSE(timeline->isReserved(c.placement.time)) << "the reservation ends with the operation";
    }
}

TEST_F(TimelineOperationsTest, WaitingPlacementsStartByTimeWithPostRollsLastAndOverlapsAreRefused) {
    Resolver resolver;
    timeline->setAdResolver(&resolver);
    place({{1000}}, Placement(kMid, 10000, -1, kInsert));
    // While the first one loads its ads, the rest wait in placement order.
    place({{2000}}, Placement(kPost, 5000, -1, kInsert));
    place({{3000}}, Placement(kMid, 60000, -1, kInsert));
    place({{4000}}, Placement(kMid, 30000, -1, kInsert));
    place({{5000}}, Placement(kMid, 10000, -1, kInsert));  // the same position as the first
    EXPECT_TRUE(timeline->isReserved(60000.0));
    for (size_t loaded = 0; loaded < resolver.durations.size(); ++loaded) timeline->adsLoaded();
    // The second break at 10 s touches the first and is refused before it loads anything.
    EXPECT_EQ(resolver.durations, (std::vector<double>{1000, 4000, 3000, 2000}));
    EXPECT_EQ(observer.timesOf(TimelineOperationQueue::kEventPlacementRefused), std::vector<double>{10000});
    EXPECT_EQ(observer.timesOf(TimelineOperationQueue::kEventPlacementDone),
              (std::vector<double>{10000, 30000, 60000, 5000}));
    EXPECT_EQ(observer.count(TimelineOperationQueue::kEventQueueEmpty), 1);
    EXPECT_EQ(observer.events.back().first, TimelineOperationQueue::kEventQueueEmpty);
    EXPECT_FALSE(timeline->isReserved(0.0));
    // Every break shifts the later ones on the played clock.
    EXPECT_EQ(adItems(),
              (std::vector<std::string>{"3007 v5000-7000 l5000-5000", "3001 v12000-13000 l10000-10000",
                                        "3003 v33000-37000 l30000-30000", "3005 v67000-70000 l60000-60000"}));
    const std::vector<std::pair<double, double>> clocks = {{4000, 4000},   {6000, 5000},   {9000, 7000},
                                                           {12500, 10000}, {20000, 17000}, {35000, 30000},
                                                           {40000, 33000}, {68000, 60000}, {80000, 70000}};
    for (const auto& [v, l] : clocks) EXPECT_EQ(timeline->convertToLocalTime(v), l) << v;
    const std::vector<std::pair<double, double>> virtuals = {
        {7000, 9000}, {10000, 12000}, {17000, 20000}, {33000, 40000}, {70000, 80000}};
    for (const auto& [l, v] : virtuals) EXPECT_EQ(timeline->convertToVirtualTime(l), v) << l;
}

struct EditStep {
    const char* name;
    std::function<TimelineOperation*(TimelineOperationsTest&)> make;
    std::vector<std::string> items;
    std::vector<std::string> newSourceCalls;
    std::vector<std::pair<double, double>> localOfVirtual;
};

TEST_F(TimelineOperationsTest, RemovalReplacementAndDeletionKeepTheClocksInStep) {
    place({{15000}}, Placement(kMid, 30000, -1, kInsert));
    place({{10000}}, Placement(kMid, 100000, -1, kInsert));
    ASSERT_EQ(adItems(),
              (std::vector<std::string>{"3001 v30000-45000 l30000-30000", "3003 v115000-125000 l100000-100000"}));
    source.calls.clear();
    const std::vector<EditStep> steps = {
        {"remove the first break",
         [](TimelineOperationsTest& t) -> TimelineOperation* {
             AdBreakTimelineItem* first = t.breakAt(0);
             auto* op = new RemoveAdBreakOperation(first);
             first->release();
             return op;
         },
         {"3003 v100000-110000 l100000-100000"},
         {"removeVirtual 30000000000 45000000000"},
         {{50000, 50000}, {105000, 100000}, {130000, 120000}}},
        {"replace the other at 200 s, keeping its ids",
         [](TimelineOperationsTest& t) -> TimelineOperation* {
             AdBreakTimelineItem* only = t.breakAt(0);
             EXPECT_EQ(only->id, 3004);
             auto* op = new ReplaceAdBreakOperation(only, Placement(kMid, 200000, -1, kInsert));
             only->release();
             return op;
         },
         {"3003 v200000-210000 l200000-200000"},
         {"removeVirtual 100000000000 115000000000", "insert 4 200000000000 3003 0"},
         {{150000, 150000}, {205000, 200000}, {220000, 210000}}},
        {"delete the first 5 s",
         [](TimelineOperationsTest&) -> TimelineOperation* {
             return new DeleteRangeTimelineOperation(Placement(kMid, 0, 5000, kInsert));
         },
         {"3003 v195000-205000 l200000-200000"},
         {"removeVirtual 0 5000000000"},
         {{150000, 155000}, {200000, 200000}, {210000, 205000}}},
        {"delete 10 s at 50 s",
         [](TimelineOperationsTest&) -> TimelineOperation* {
             return new DeleteRangeTimelineOperation(Placement(kMid, 50000, 10000, kInsert));
         },
         {"3003 v185000-195000 l200000-200000"},
         {"removeLocal 2 50000000000 60000000000 0"},
         {{100000, 115000}, {190000, 200000}}},
    };
    for (const EditStep& step : steps) {
        SCOPED_TRACE(step.name);
        source.calls.clear();
        queue(step.make(*this));
        EXPECT_EQ(adItems(), step.items);
        EXPECT_EQ(source.calls, step.newSourceCalls);
        for (const auto& [v, l] : step.localOfVirtual) EXPECT_EQ(timeline->convertToLocalTime(v), l) << v;
        EXPECT_TRUE(timeline->currentOperation() == nullptr);
    }
    EXPECT_EQ(observer.count(Timeline::kEventAdBreakRemoved), 2);
    EXPECT_EQ(observer.count(Timeline::kEventRangeDeleted), 2);
    EXPECT_EQ(timeline->deletedRanges().size(), 2u);
}

TEST_F(TimelineOperationsTest, RefusedEditsDoNotBlockTheQueue) {
    // A break of ads the application plays itself is never in the stream, yet leaves the timeline.
    auto* list = new AdList;
    EXPECT_TRUE(
        list->appendElement(new Ad(kernel::UTF8String::fromCString("custom"), int32_t(AdType::LINEAR), true, AdAsset(),
                                   nullptr, 5000, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED), false, true)));
    auto* custom = new AdBreak(list, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED));
    custom->addRef();
    auto* placement = new AdBreakPlacement(custom, Placement(kMid, 20000, -1, kInsert));
    queue(placement);
    custom->release();
    EXPECT_TRUE(source.calls.empty());
    AdBreakTimelineItem* placed = breakAt(0);
    ASSERT_NE(placed, nullptr);
    queue(new RemoveAdBreakOperation(placed));
    placed->release();
    EXPECT_TRUE(source.calls.empty());
    EXPECT_TRUE(adItems().empty());

    // A removal without its break, a deletion on a live stream: the next operation still runs.
    queue(new RemoveAdBreakOperation(nullptr));
    source.live = true;
    queue(new DeleteRangeTimelineOperation(Placement(kMid, 1000, 1000, kInsert)));
    EXPECT_EQ(observer.count(Timeline::kEventRangeDeleted), 0);
    place({{15000}}, Placement(kMid, 40000, -1, kDefault));
    EXPECT_EQ(adItems(), std::vector<std::string>{"3003 v40000-55000 l40000-55000"});
    EXPECT_TRUE(timeline->currentOperation() == nullptr);

    // An ad the source refuses stays on the timeline; the next goes where it would have, replacing the rest.
    source.live = false;
    source.calls.clear();
    source.refuseUserData = 3005;
    place({{10000}, {10000}}, Placement(kMid, 100000, -1, kReplace));
    EXPECT_EQ(source.calls, (std::vector<std::string>{"insert 2 100000000000 3005 20000000000",
                                                      "insert 2 100000000000 3006 10000000000"}));
    EXPECT_EQ(adItems().size(), 3u);

    // Without a source nothing is placed.
    timeline->setSource(nullptr);
    place({{15000}}, Placement(kMid, 300000, -1, kInsert));
    EXPECT_EQ(observer.timesOf(TimelineOperationQueue::kEventPlacementRefused), std::vector<double>{300000});
}

TEST_F(TimelineOperationsTest, HoldsAfterTheEndMoveToItAndTheLiveWindowDropsBreaksItLeft) {
    timeline->setPlaybackRange(TimeRange{0.0, 300000.0, 0});
    Reservation* reservation = nullptr;
    ASSERT_EQ(timeline->hold(TimeRange{400000.0, 410000.0, 0}, &reservation), kSDKSuccess);
    EXPECT_EQ(reservation->range().begin, 300000.0);
    EXPECT_EQ(reservation->range().end, 310000.0);
    EXPECT_EQ(timeline->cancel(reservation), kSDKSuccess);
    reservation->release();
    EXPECT_EQ(observer.count(Timeline::kEventReservationsChanged), 2);

    for (double at : {10000.0, 20000.0, 30000.0}) place({{1000}}, Placement(kMid, at, -1, kInsert));
    ASSERT_EQ(adItems().size(), 3u);
    // The window begins after the first two breaks' played ends (11 s and 22 s), not the third's.
    timeline->updatePlaybackWindow(TimeRange{25000.0, 400000.0, 0});
    EXPECT_EQ(adItems(), std::vector<std::string>{"3005 v30000-31000 l30000-30000"});
    EXPECT_EQ(observer.count(Timeline::kEventAdBreakRemoved), 2);
    EXPECT_EQ(timeline->convertToLocalTime(35000.0), 34000.0);
}

}  // namespace

namespace {

// A custom ad stops the stream at the end of the period before it, where the player has custom
// ad playback handlers and the stream is not live; a replacement sets the stops again and, for a
// break that opened with a custom ad, has its custom ads prepared.
TEST_F(TimelineOperationsTest, CustomAdsStopTheStreamWhereTheyBegin) {
    const AdPlan streamed{15000};
    const AdPlan custom{10000, int32_t(AdType::LINEAR), true};
    CustomAds customAds;
    timeline->setCustomAds(&customAds);
    source.recordPauses = true;
    const struct {
        const char* name;
        bool handlers;
        bool live;
        std::vector<std::string> calls;
    } kCases[] = {
        {"handlers", true, false, {"insert 0 30000000000 3001 0", "clear 1", "pause 1 3002", "insert 2 0 3003 0"}},
        {"no handlers", false, false, {"insert 0 30000000000 3005 0", "insert 2 0 3007 0"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        source.list = {SourcePeriod{0, kResource, 0.0, 0.0, 600000.0}};
        source.calls.clear();
        customAds.handlers = c.handlers;
        source.live = c.live;
        place({streamed, custom, streamed}, Placement(kMid, 30000, -1, kInsert));
        EXPECT_EQ(source.calls, c.calls);
        AdBreakTimelineItem* placed = breakAt(0);
        ASSERT_NE(placed, nullptr);
        queue(new RemoveAdBreakOperation(placed));
        placed->release();
    }
    EXPECT_TRUE(customAds.prepared.empty());

    // A break opening with a custom ad, replaced: every break's stops are set again.
    customAds.handlers = true;
    source.list = {SourcePeriod{0, kResource, 0.0, 0.0, 600000.0}};
    place({custom, streamed, custom}, Placement(kMid, 100000, -1, kInsert));
    source.calls.clear();
    AdBreakTimelineItem* opening = breakAt(0);
    ASSERT_NE(opening, nullptr);
    const int32_t firstAd = opening->adItems()[0]->id;
    queue(new ReplaceAdBreakOperation(opening, Placement(kMid, 200000, -1, kInsert)));
    opening->release();
    std::vector<std::string> edits;
    for (const std::string& call : source.calls)
        if (call.rfind("pause", 0) == 0 || call.rfind("clear", 0) == 0) edits.push_back(call);
    // The new placement's stops (before the streamed ad in period 3, after it), then every break's
    // again: this stand-in keeps removed periods, so the streamed ad's first period is still 1.
    EXPECT_EQ(edits, (std::vector<std::string>{"clear 2", "pause 2 3009", "clear 3", "pause 3 3011", "clear 0",
                                               "clear 1", "pause 0 3009", "pause 1 3011"}));
    EXPECT_EQ(customAds.prepared, std::vector<int32_t>{firstAd});
    timeline->setCustomAds(nullptr);
}

// Answers for each ad by its response's duration: the loaded media's length, or nothing when its
// media did not load.
struct LoadingResolver final : TimelineAdResolver {
    std::map<double, double> loaded;
    int32_t resolve(AdBreak*) override { return kSDKSuccess; }
    int32_t lookup(const Ad* ad, int32_t* manifest, double* durationMs) override {
        const auto found = loaded.find(ad->duration());
        if (found == loaded.end()) return kSDKDataNotAvailable;
        *manifest = 1;
        *durationMs = found->second;
        return kSDKSuccess;
    }
};

TEST_F(TimelineOperationsTest, AdsWhoseMediaDidNotLoadLeaveTheBreakAndABreakOfNoneFails) {
    LoadingResolver resolver;
    resolver.loaded = {{15000, 12000}, {8000, 8000}};
    timeline->setAdResolver(&resolver);
    const AdPlan custom{5000, int32_t(AdType::LINEAR), true};
    place({{15000}, {10000}, {8000}, custom}, Placement(kMid, 30000, -1, kInsert));
    timeline->adsLoaded();
    // The first ad plays its media's length, the second is gone, the custom ad needs no media.
    EXPECT_EQ(adItems(), (std::vector<std::string>{"3001 v30000-42000 l30000-30000", "3002 v42000-50000 l30000-30000",
                                                   "3003 v50000-55000 l30000-30000"}));
    EXPECT_EQ(source.calls, (std::vector<std::string>{"insert 0 30000000000 3001 0", "insert 2 0 3002 0"}));
    EXPECT_EQ(timeline->convertToLocalTime(60000), 35000);

    place({{10000}, {20000}}, Placement(kMid, 100000, -1, kInsert));
    timeline->adsLoaded();
    EXPECT_EQ(adItems().size(), 3u);
    EXPECT_EQ(observer.count(Timeline::kEventPlacementFailed), 1);
    EXPECT_EQ(observer.timesOf(TimelineOperationQueue::kEventPlacementRefused), std::vector<double>{100000});
    EXPECT_EQ(observer.count(Timeline::kEventTimelineUpdated), 1);
    EXPECT_TRUE(timeline->currentOperation() == nullptr);
    timeline->setAdResolver(nullptr);
}

// Ad settings of a test item: whether they allow VPAID ads on live.
class AdSettings final : public AdvertisingMetadata {
public:
    explicit AdSettings(bool allow) : m_allow(allow) {}
    bool vpaidAdWithLive() const override { return m_allow; }

private:
    bool m_allow;
};

// A live item keeps a VPAID ad, and stops the stream for it, only in a pre-roll whose ad settings
// allow it.
TEST_F(TimelineOperationsTest, VpaidAdsOnLiveNeedAPreRollWhoseSettingsAllowThem) {
    CustomAds customAds;
    timeline->setCustomAds(&customAds);
    source.recordPauses = true;
    const AdPlan streamed{15000};
    const AdPlan custom{10000, int32_t(AdType::LINEAR), true};
    const struct {
        const char* name;
        int32_t type;
        int settings;  // -1 none, 0 refusing, 1 allowing
        size_t items;
        std::vector<std::string> pauses;
    } kCases[] = {
        {"allowed in a pre-roll", kPreRoll, 1, 2, {"clear 0", "pause 0 3002"}},
        {"no settings", kPreRoll, -1, 1, {}},
        {"settings refuse", kPreRoll, 0, 1, {}},
        {"allowed, but a mid-roll", kMid, 1, 1, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        source = Source{};
        source.live = true;
        source.recordPauses = true;
        SetUp();
        timeline->setCustomAds(&customAds);
        if (c.settings >= 0) {
            auto* settings = new AdSettings(c.settings == 1);
            settings->addRef();
            timeline->setAdSettings(settings);
            settings->release();
        }
        place({streamed, custom}, Placement(c.type, 0, -1, kInsert));
        EXPECT_EQ(adItems().size(), c.items);
        std::vector<std::string> pauses;
        for (const std::string& call : source.calls)
            if (call.rfind("insert", 0) != 0) pauses.push_back(call);
        EXPECT_EQ(pauses, c.pauses);
        timeline->setCustomAds(nullptr);
    }
}

}  // namespace

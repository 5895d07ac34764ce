// The client-side ad tracker over a timeline placed by hand: the ad events and content-tracker
// calls as periods change and time passes, the break policies, trick play and clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mediasdk/sdk/AdPlaybackTracker.h"
#include "mediasdk/sdk/CustomAdPlaybackHandler.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/KSDKEventQueue.h"
#include "mediasdk/sdk/MediaPlayerCore.h"

using namespace mediasdk;

namespace {

constexpr int32_t kContentId = 7;

std::string name(int32_t type) {
    switch (type) {
    case kAdBreakStarted: return "breakStarted";
    case kAdBreakCompleted: return "breakCompleted";
    case kAdBreakSkipped: return "breakSkipped";
    case kAdClick: return "click";
    case kAdStarted: return "adStarted";
    case kAdProgress: return "progress";
    case kAdCompleted: return "adCompleted";
    case kSeekPositionAdjusted: return "adjusted";
    default: return "";
    }
}

// The target of the core's events and the recorder of the ad events, with the ads' tracker.
class Owner final : public KSDKCounted<KSDKWithUserData<KSDKEventTargetInterface>> {
public:
    explicit Owner(KSDKEventDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == 4321); }
    int32_t interfaceId() const override { return 4321; }
    int32_t getEventDispatcher(KSDKEventDispatcher** out) override {
        m_dispatcher->addRef();
        *out = m_dispatcher;
        return kSDKSuccess;
    }
    void onEvent(KSDKEvent* e) {
        const std::string n = name(e->type());
        if (n.empty()) return;
        std::string line = n;
        if (auto* p = dynamic_cast<AdPlaybackEvent*>(e)) {
            line += ":" + std::string(p->ad->id().c_str());
            if (e->type() == kAdProgress) line += "@" + std::to_string(int(p->progress));
        }
        if (auto* seek = dynamic_cast<SeekEvent*>(e))
            line += ":" + std::to_string(int64_t(seek->desiredPosition)) + "->" +
                    std::to_string(int64_t(seek->actualPosition));
        events.push_back(line);
    }
    std::vector<std::string> events;

private:
    KSDKEventDispatcher* m_dispatcher;
};

class Tracker final : public KSDKCounted<KSDKWithUserData<ContentTracker>> {
public:
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentTracker); }
    int32_t interfaceId() const override { return kIdContentTracker; }
    void onAdStart(Ad* ad) override { calls += "start:" + std::string(ad->id().c_str()) + " "; }
    void onAdComplete(Ad* ad) override { calls += "complete:" + std::string(ad->id().c_str()) + " "; }
    void onAdProgress(Ad*, float) override {}
    void onAdClick(Ad* ad) override { calls += "click:" + std::string(ad->id().c_str()) + " "; }
    void onAdBreakStart(AdBreak*) override { calls += "breakStart "; }
    void onAdBreakComplete(AdBreak*) override { calls += "breakComplete "; }
    void onAdError(Ad*) override {}
    std::string calls;
};

class Policy final : public KSDKCounted<AdPolicyState> {
public:
    int32_t policyForAdBreak(AdBreakTimelineItem*) override { return int32_t(policy); }
    void skipAdBreak(AdBreakTimelineItem*) override { record += "skip "; }
    void adBreakStarted(AdBreakTimelineItem*) override { record += "started "; }
    void adBreakPlayed(AdBreakTimelineItem*) override { record += "played "; }
    void forgetAdBreak(AdBreakTimelineItem*) override { record += "forget "; }
    void releaseAdBreak(AdBreakTimelineItem*) override { record += "release "; }
    void queueOperation(TimelineOperation* operation) override {
        record += dynamic_cast<RemoveAdBreakOperation*>(operation) ? "queueRemove " : "queue ";
    }
    AdBreakPolicy policy = AdBreakPolicy::PLAY;
    std::string record;
};

class AdPlaybackTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue = new KSDKEventQueue;
        queue->addRef();
        dispatcher = new KSDKEventDispatcher(queue);
        dispatcher->addRef();
        owner = new Owner(dispatcher);
        owner->addRef();
        dispatcher->addEventListener(new KSDKMemberListener<Owner>(kAllEventWildcard, owner, &Owner::onEvent));
        core = new MediaPlayerCore(dispatcher);
        core->addRef();
        core->setOwner(owner);
        timeline = new Timeline(core, kContentId);
        timeline->addRef();
        tracker = new Tracker;
        tracker->addRef();
        policy = new Policy;
        policy->addRef();
    }
    void TearDown() override {
        if (adTracker) adTracker->release();
        for (AdBreakTimelineItem* b : breaks) b->release();
        timeline->release();
        core->releasePlayer();
        queue->clear();
        core->release();
        policy->release();
        tracker->release();
        owner->release();
        dispatcher->release();
        queue->release();
    }
    // Ads named by their ids (those named "vpaid..." are VPAID ads), inserted at a content
    // position; returns their item ids.
    std::vector<int32_t> insertBreak(double local, const std::vector<std::pair<const char*, double>>& ads,
                                     const char* clickUrl = nullptr) {
        auto* list = new AdList;
        std::vector<Ad*> made;
        for (const auto& [id, duration] : ads) {
            AdAsset asset;
            asset.id = kernel::UTF8String::fromCString(id);
            if (clickUrl) asset.adClick.url = kernel::UTF8String::fromCString(clickUrl);
            const bool vpaid = std::string(id).rfind("vpaid", 0) == 0;
            auto* ad = new Ad(kernel::UTF8String::fromCString(id), 0, false, asset, nullptr, duration, tracker,
                              int32_t(AdInsertionType::CLIENT_INSERTED), clickUrl != nullptr, vpaid);
            (void)list->appendElement(ad);
            made.push_back(ad);
        }
        auto* adBreak = new AdBreak(list, tracker, int32_t(AdInsertionType::CLIENT_INSERTED));
        adBreak->addRef();
        kernel::Array<AdTimelineItem*> items(kernel::kArrayInitialCapacity);
        std::vector<int32_t> ids;
        for (size_t i = 0; i < made.size(); ++i) {
            auto* item = new AdTimelineItem(timeline->nextItemId(), TimeRange{0.0, made[i]->duration(), 0},
                                            TimeRange{local, local, 0}, adBreak, made[i]);
            (void)items.append(item);
            item->addRef();
            ids.push_back(item->id);
        }
        auto* b = new AdBreakTimelineItem(timeline->nextItemId(), items, int32_t(PlacementType::MID_ROLL));
        b->addRef();
        EXPECT_TRUE(timeline->addAdBreakItem(b));
        for (uint32_t i = 0; i < items.count(); ++i) items[i]->release();
        adBreak->release();
        breaks.push_back(b);
        return ids;
    }
    void makeTracker() {
        adTracker = new AdPlaybackTracker(core, timeline);
        adTracker->addRef();
        adTracker->setAdPolicyState(policy);
    }
    std::string events() {
        queue->flush();
        std::string all;
        for (const std::string& e : owner->events) all += e + " ";
        owner->events.clear();
        return all;
    }

    KSDKEventQueue* queue = nullptr;
    KSDKEventDispatcher* dispatcher = nullptr;
    Owner* owner = nullptr;
    MediaPlayerCore* core = nullptr;
    Timeline* timeline = nullptr;
    Tracker* tracker = nullptr;
    Policy* policy = nullptr;
    AdPlaybackTracker* adTracker = nullptr;
    std::vector<AdBreakTimelineItem*> breaks;
};

// A break of two ads at 10 s of content: the break and each ad start and complete in order,
// progress only moves forward, and leaving the break for the content completes it.
TEST_F(AdPlaybackTrackerTest, AdsOfABreakStartProgressAndComplete) {
    const std::vector<int32_t> ids = insertBreak(10000.0, {{"a", 4000.0}, {"b", 2000.0}});
    makeTracker();
    adTracker->onPeriodChange(ids[0], 10000.0);
    EXPECT_EQ(events(), "breakStarted adStarted:a ");
    EXPECT_TRUE(adTracker->isInAd());
    adTracker->onTime(11000.0);
    adTracker->onTime(11000.0);  // the same position again: nothing
    adTracker->onTime(10500.0);  // backwards: nothing
    adTracker->onTime(12000.0);
    adTracker->onTime(15000.0);  // past the ad's end: nothing
    EXPECT_EQ(events(), "progress:a@25 progress:a@50 ");
    adTracker->onPeriodChange(ids[1], 14000.0);
    EXPECT_EQ(events(), "adCompleted:a adStarted:b ");
    adTracker->onPeriodChange(kContentId, 16000.0);
    EXPECT_EQ(events(), "adCompleted:b breakCompleted ");
    EXPECT_FALSE(adTracker->isInAd());
    EXPECT_EQ(tracker->calls, "breakStart start:a complete:a start:b complete:b breakComplete ");
    EXPECT_EQ(policy->record, "started played release ");
}

// An inserted ad's positions are on its own clock: the period change is seen at the position
// where the content before it ended (10 s), a last tick still shows that position, then the ad
// plays from 0. Its progress is measured from where its own clock began.
TEST_F(AdPlaybackTrackerTest, AnAdOnItsOwnClockProgressesFromWhereThatClockBegan) {
    const std::vector<int32_t> ids = insertBreak(10000.0, {{"a", 4000.0}, {"b", 2000.0}});
    makeTracker();
    adTracker->onPeriodChange(ids[0], 10000.0);
    EXPECT_EQ(events(), "breakStarted adStarted:a ");
    for (const double t : {9990.0, 0.0, 1000.0, 2000.0, 3000.0, 3990.0}) adTracker->onTime(t);
    EXPECT_EQ(events(), "progress:a@0 progress:a@25 progress:a@50 progress:a@75 progress:a@99 ");
    // The next ad's clock starts again.
    adTracker->onPeriodChange(ids[1], 4010.0);
    for (const double t : {0.0, 500.0, 1500.0}) adTracker->onTime(t);
    EXPECT_EQ(events(), "adCompleted:a adStarted:b progress:b@0 progress:b@25 progress:b@75 ");
}

// Entering a break at its second ad starts only that ad.
TEST_F(AdPlaybackTrackerTest, EnteringABreakAtItsSecondAdStartsOnlyThatAd) {
    const std::vector<int32_t> ids = insertBreak(10000.0, {{"a", 4000.0}, {"b", 2000.0}});
    makeTracker();
    adTracker->onPeriodChange(ids[1], 14000.0);
    EXPECT_EQ(events(), "adStarted:b ");
}

// A VPAID ad the stream paused before is played by the custom ad handler: it opens its break,
// the stream's move past it leaves the next ad waiting, and the ad's end moves the tracker on.
TEST_F(AdPlaybackTrackerTest, TheCustomAdHandlerPlaysAVpaidAdAndMovesOnWhenItEnds) {
    const std::vector<int32_t> ids = insertBreak(10000.0, {{"vpaid", 5.0}, {"b", 2000.0}});
    makeTracker();
    CustomAdPlaybackHandler handler(timeline, adTracker);
    handler.pauseAtPeriodEnd(uint32_t(ids[1]));  // not a custom ad: nothing starts
    handler.pauseAtPeriodEnd(12345u);            // no such item
    EXPECT_FALSE(handler.customAdInProgress());
    EXPECT_EQ(events(), "");

    handler.pauseAtPeriodEnd(uint32_t(ids[0]));
    EXPECT_TRUE(handler.customAdInProgress());
    EXPECT_TRUE(handler.isActivePlayback());
    EXPECT_TRUE(handler.playsAd());
    EXPECT_EQ(handler.currentAdIndex(), 0);
    // The stream shows no period for the ad that opens the break: its handler announces the break.
    EXPECT_EQ(events(), "breakStarted adStarted:vpaid ");
    handler.pause();
    EXPECT_TRUE(handler.isPaused());
    handler.resume();
    EXPECT_FALSE(handler.isPaused());

    // The stream goes on into the next ad while the VPAID ad still plays: that ad waits.
    adTracker->onPeriodChange(ids[1], 10000.0);
    EXPECT_EQ(events(), "adCompleted:vpaid ");
    ASSERT_NE(adTracker->pendingAfterVpaid, nullptr);
    handler.adEnded();
    EXPECT_EQ(adTracker->pendingAfterVpaid, nullptr);
    EXPECT_FALSE(handler.customAdInProgress());
    EXPECT_FALSE(handler.playsAd());
    EXPECT_EQ(events(), "adStarted:b ");
    adTracker->onPeriodChange(kContentId, 12000.0);
    EXPECT_EQ(events(), "adCompleted:b breakCompleted ");
    EXPECT_EQ(policy->record, "started played release ");
}

// A VPAID ad that ends its break: its end completes the break.
TEST_F(AdPlaybackTrackerTest, AVpaidAdAtTheEndOfItsBreakCompletesItWhenItEnds) {
    const std::vector<int32_t> ids = insertBreak(10000.0, {{"a", 2000.0}, {"vpaid", 5.0}});
    makeTracker();
    CustomAdPlaybackHandler handler(timeline, adTracker);
    adTracker->onPeriodChange(ids[0], 10000.0);
    EXPECT_EQ(events(), "breakStarted adStarted:a ");
    handler.pauseAtPeriodEnd(uint32_t(ids[1]));
    EXPECT_EQ(handler.currentAdIndex(), 1);
    EXPECT_EQ(events(), "adCompleted:a adStarted:vpaid ");
    handler.adEnded();
    // Nor for the ad that closes it: its end completes the break, announced after the ad.
    EXPECT_EQ(events(), "adCompleted:vpaid breakCompleted ");
    EXPECT_FALSE(adTracker->isInAd());
    EXPECT_EQ(tracker->calls, "breakStart start:a complete:a start:vpaid complete:vpaid breakComplete ");
    EXPECT_EQ(policy->record, "started played release ");

    handler.prepareCustomAds(ids[0]);
    EXPECT_EQ(handler.preparedBreak(), breaks[0]);
    handler.stop();
    EXPECT_EQ(handler.preparedBreak(), nullptr);
    EXPECT_FALSE(handler.isActivePlayback());
}

TEST_F(AdPlaybackTrackerTest, BreakPoliciesSkipRemoveOrPlay) {
    const std::vector<int32_t> skipped = insertBreak(10000.0, {{"a", 4000.0}});
    const std::vector<int32_t> later = insertBreak(30000.0, {{"c", 4000.0}});
    makeTracker();
    policy->policy = AdBreakPolicy::SKIP;
    adTracker->onPeriodChange(skipped[0], 10000.0);
    adTracker->onTime(11000.0);
    EXPECT_EQ(events(), "breakSkipped ") << "no ad events of a refused break";
    EXPECT_EQ(policy->record, "skip ");

    policy->record.clear();
    policy->policy = AdBreakPolicy::REMOVE_AFTER_PLAY;
    adTracker->onPeriodChange(later[0], 34000.0);
    adTracker->onPeriodChange(kContentId, 38000.0);
    EXPECT_EQ(events(), "breakStarted adStarted:c adCompleted:c breakCompleted ");
    EXPECT_EQ(policy->record, "started played forget queueRemove ") << "played, then taken off the timeline";
}

// While trick play runs, a break crossed is reported as skipped once, however many ticks fall in it.
TEST_F(AdPlaybackTrackerTest, TrickPlayOverABreakReportsItSkippedOnce) {
    insertBreak(10000.0, {{"a", 4000.0}});
    makeTracker();
    adTracker->suspendTracking();
    for (double t : {9000.0, 10500.0, 11000.0, 12000.0}) adTracker->onTime(t);
    EXPECT_EQ(events(), "breakSkipped ");
    EXPECT_EQ(adTracker->skippedDuration, 4000.0);
    // Trick play ends and starts again: the same break crossed again is reported again.
    adTracker->resumeTracking();
    EXPECT_FALSE(adTracker->suspended);
    EXPECT_EQ(adTracker->skippedDuration, 0.0);
    adTracker->suspendTracking();
    for (double t : {9500.0, 11500.0}) adTracker->onTime(t);
    EXPECT_EQ(events(), "breakSkipped ");
}

// An item adopted by another player moves to that player's dispatcher: the tracker hears the
// periods posted there and posts its ad events there, and a second move is followed too.
TEST_F(AdPlaybackTrackerTest, TheTrackerFollowsTheItemToTheAdoptingPlayersDispatcher) {
    const std::vector<int32_t> ids = insertBreak(10000.0, {{"a", 4000.0}, {"b", 2000.0}});
    makeTracker();
    struct Player {
        SdkRef<KSDKEventQueue> queue = holdReference(new KSDKEventQueue);
        SdkRef<KSDKEventDispatcher> dispatcher = holdReference(new KSDKEventDispatcher(queue.get()));
        SdkRef<Owner> owner = holdReference(new Owner(dispatcher.get()));
        Player() {
            dispatcher->addEventListener(
                new KSDKMemberListener<Owner>(kAllEventWildcard, owner.get(), &Owner::onEvent));
        }
        ~Player() { queue->clear(); }
        // What the tracker posted while it handled the flushed events comes with a second flush.
        std::string events() {
            queue->flush();
            queue->flush();
            std::string all;
            for (const std::string& e : owner->events) all += e + " ";
            owner->events.clear();
            return all;
        }
    };
    Player adopting;
    Player next;
    // The events of a core go to its owner's dispatcher; adopting makes the player the owner.
    const auto move = [this](KSDKEventTargetInterface* from, Player& to) {
        core->setOwner(to.owner.get());
        core->dispatcher()->dispatchEvent(
            holdReference(new DispatcherMovedEvent(kCoreAdoptItem, from, to.dispatcher.get())).get());
    };
    const auto period = [](Player& on, int32_t id, double time) {
        on.dispatcher->dispatchEvent(
            holdReference(new CoreEvent(kCorePeriodChanged, on.owner.get(), id, 0, time)).get());
    };
    move(owner, adopting);
    EXPECT_EQ(events(), "");
    period(adopting, ids[0], 10000.0);
    EXPECT_EQ(adopting.events(), "breakStarted adStarted:a ");
    adTracker->onTime(11000.0);
    EXPECT_EQ(adopting.events(), "progress:a@25 ");

    move(adopting.owner.get(), next);
    EXPECT_EQ(events(), "");
    period(next, ids[1], 14000.0);
    EXPECT_EQ(next.events(), "adCompleted:a adStarted:b ");
    EXPECT_EQ(adopting.events(), "");
    adTracker->release();
    adTracker = nullptr;
    core->setOwner(owner);
}

// A click inside an ad with a click-through url becomes AD_CLICK; without one nothing.
TEST_F(AdPlaybackTrackerTest, ClicksInsideAnAdWithAUrlAreReported) {
    const std::vector<int32_t> plain = insertBreak(10000.0, {{"a", 4000.0}});
    const std::vector<int32_t> clickable = insertBreak(30000.0, {{"c", 4000.0}}, "http://127.0.0.1/click");
    makeTracker();
    adTracker->onPeriodChange(plain[0], 10000.0);
    events();
    adTracker->onClick();
    EXPECT_EQ(events(), "");
    adTracker->onPeriodChange(clickable[0], 34000.0);
    events();
    adTracker->onClick();
    EXPECT_EQ(events(), "click ");
    EXPECT_NE(tracker->calls.find("click:c"), std::string::npos);
}

// The built-in selector: a break plays until watched, and of the breaks a seek crosses the one
// nearest where it lands plays unless watched; the root makes it only for type 0.
TEST_F(AdPlaybackTrackerTest, TheBuiltInSelectorPlaysUnwatchedBreaksNearestTheSeekTarget) {
    insertBreak(10000.0, {{"a", 4000.0}});
    insertBreak(30000.0, {{"b", 4000.0}});
    insertBreak(50000.0, {{"c", 4000.0}});
    SdkRef<AdBreakTimelineItemList> crossed = SdkRef<AdBreakTimelineItemList>::adopt(new AdBreakTimelineItemList);
    crossed->addRef();
    for (AdBreakTimelineItem* b : breaks) ASSERT_TRUE(crossed->appendElement(b));

    KSDK* root = nullptr;
    ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
    AdPolicySelector* untouched = reinterpret_cast<AdPolicySelector*>(this);
    AdPolicySelector* other = untouched;
    EXPECT_EQ(root->createAdPolicySelector(1, nullptr, &other), kSDKElementNotFound);
    EXPECT_EQ(other, untouched);
    SdkRef<AdPolicySelector> selector;
    ASSERT_EQ(
        root->createAdPolicySelector(DefaultAdPolicySelector::AD_POLICY_SELECTOR_DEFAULT, nullptr, selector.slot()),
        kSDKSuccess);
    ASSERT_TRUE(selector);

    AdPolicyInfo info;
    info.adBreakItems = crossed.get();
    EXPECT_EQ(selector->selectPolicyForAdBreak(info), int32_t(AdBreakPolicy::PLAY));
    EXPECT_EQ(selector->selectWatchedPolicyForAdBreak(info), int32_t(AdBreakPolicy::SKIP));
    EXPECT_EQ(selector->selectPolicyForSeekIntoAd(info), int32_t(AdBreakPolicy::PLAY));

    struct Case {
        double from, to;
        std::vector<bool> watched;
        std::vector<size_t> plays;  // indexes into breaks
    };
    const Case cases[] = {
        {0.0, 60000.0, {false, false, false}, {2}}, {0.0, 60000.0, {false, false, true}, {1}},
        {60000.0, 0.0, {false, false, false}, {0}}, {60000.0, 0.0, {true, false, false}, {1}},
        {0.0, 60000.0, {true, true, true}, {}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < breaks.size(); ++i) breaks[i]->watched = c.watched[i];
        info.currentTime = c.from;
        info.seekToTime = c.to;
        AdBreakTimelineItemList* chosen = nullptr;
        ASSERT_EQ(selector->selectAdBreaksToPlay(info, &chosen), kSDKSuccess);
        ASSERT_NE(chosen, nullptr);
        std::vector<size_t> plays;
        for (uint32_t i = 0; i < chosen->count(); ++i)
            for (size_t j = 0; j < breaks.size(); ++j)
                if ((*chosen)[i] == breaks[j]) plays.push_back(j);
        chosen->release();
        EXPECT_EQ(plays, c.plays) << c.from << " -> " << c.to;
    }
    AdBreakTimelineItemList* none = nullptr;
    ASSERT_EQ(selector->selectAdBreaksToPlay(AdPolicyInfo{}, &none), kSDKSuccess);
    EXPECT_EQ(none->count(), 0u) << "no breaks crossed";
    none->release();
    EXPECT_EQ(selector->selectAdBreaksToPlay(info, nullptr), kSDKNullPointer);

    // A player's policy state without its item or without a selector skips every break.
    auto* state = new DefaultAdPolicyState(core, timeline, selector.get());
    state->addRef();
    EXPECT_EQ(state->policyForAdBreak(breaks[0]), int32_t(AdBreakPolicy::SKIP)) << "the core has no item";
    state->release();
}

// The application's selector for the seek questions: the breaks it plays on a seek's way (by
// their index in the fixture's list, whether or not the seek crosses them) and its answer for a
// seek into an ad; it records what it was shown.
class ScriptedSelector final : public KSDKCounted<KSDKWithUserData<AdPolicySelector>> {
public:
    ScriptedSelector(const std::vector<AdBreakTimelineItem*>* all, std::vector<size_t> plays, AdBreakPolicy seekInto,
                     int32_t answer)
        : m_all(all), m_plays(std::move(plays)), m_seekInto(seekInto), m_answer(answer) {}
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdAdPolicySelector); }
    int32_t selectPolicyForAdBreak(const AdPolicyInfo&) override { return int32_t(AdBreakPolicy::PLAY); }
    int32_t selectWatchedPolicyForAdBreak(const AdPolicyInfo&) override { return int32_t(AdBreakPolicy::SKIP); }
    int32_t selectAdBreaksToPlay(const AdPolicyInfo& info, AdBreakTimelineItemList** out) override {
        crossed = info.adBreakItems ? info.adBreakItems->count() : 0;
        *out = new AdBreakTimelineItemList;
        (*out)->addRef();
        for (size_t i : m_plays) (void)(*out)->appendElement((*m_all)[i]);
        return m_answer;
    }
    int32_t selectPolicyForSeekIntoAd(const AdPolicyInfo& info) override {
        intoAd = info.adItem ? info.adItem->id : -1;
        return int32_t(m_seekInto);
    }
    uint32_t crossed = 0;
    int32_t intoAd = 0;

private:
    const std::vector<AdBreakTimelineItem*>* m_all;
    std::vector<size_t> m_plays;
    AdBreakPolicy m_seekInto;
    int32_t m_answer;
};

// A seek's ad policy over three breaks of 4 s at 10, 30 and 50 s of content (10-14, 34-38 and
// 58-62 s played): where SEEK_POSITION_ADJUSTED sends the seek first, and the breaks it then
// waits for, in order, before it goes on to its target.
TEST_F(AdPlaybackTrackerTest, ASeekIsSentThroughTheBreaksItsPolicyChooses) {
    const std::vector<int32_t> adA = insertBreak(10000.0, {{"a", 4000.0}});
    insertBreak(30000.0, {{"b", 4000.0}});
    insertBreak(50000.0, {{"c", 4000.0}});
    ASSERT_EQ(breaks[2]->virtualRange.begin, 58000.0);

    struct Case {
        const char* what;
        bool builtIn;
        std::vector<bool> watched;
        double from, to;
        std::vector<size_t> scriptedPlays;
        AdBreakPolicy seekInto;
        int32_t answer;
        double adjusted;
        std::vector<size_t> waitsFor;  // indexes into breaks, in play order
    };
    const auto P = AdBreakPolicy::PLAY;
    const Case cases[] = {
        {"all crossed, none watched: the one nearest the target", true, {0, 0, 0}, 0, 70000, {}, P, 0, 58000, {2}},
        {"the nearest watched: the next unwatched", true, {0, 0, 1}, 0, 70000, {}, P, 0, 34000, {1}},
        {"every one watched", true, {1, 1, 1}, 0, 70000, {}, P, 0, 70000, {}},
        {"one crossed", true, {0, 0, 0}, 0, 20000, {}, P, 0, 10000, {0}},
        {"back over all: the earliest", true, {0, 0, 0}, 70000, 0, {}, P, 0, 10000, {0}},
        {"from a break's end", true, {0, 0, 0}, 14000, 20000, {}, P, 0, 20000, {}},
        {"into an ad, nothing crossed: played where it lands", true, {0, 0, 0}, 0, 12000, {}, P, 0, 12000, {}},
        {"into an ad past another: the other first", true, {0, 0, 0}, 0, 36000, {}, P, 0, 10000, {0}},
        {"several chosen: in timeline order, those not crossed left out",
         false,
         {0, 0, 0},
         0,
         40000,
         {1, 2, 0},
         P,
         0,
         10000,
         {0, 1}},
        {"the selector fails: straight to the target", false, {0, 0, 0}, 0, 40000, {0}, P, kSDKGenericError, 40000, {}},
        {"into an ad refused", false, {0, 0, 0}, 0, 12000, {}, AdBreakPolicy::SKIP, 0, 14000, {}},
        {"into an ad removed", false, {0, 0, 0}, 0, 12000, {}, AdBreakPolicy::REMOVE, 0, 14000, {}},
        {"into an ad removed after play",
         false,
         {0, 0, 0},
         0,
         12000,
         {},
         AdBreakPolicy::REMOVE_AFTER_PLAY,
         0,
         12000,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < breaks.size(); ++i) breaks[i]->watched = c.watched[i];
        SdkRef<AdPolicySelector> selector;
        if (c.builtIn)
            selector = holdReference<AdPolicySelector>(new DefaultAdPolicySelector(nullptr));
        else
            selector =
                holdReference<AdPolicySelector>(new ScriptedSelector(&breaks, c.scriptedPlays, c.seekInto, c.answer));
        const SdkRef<AdPolicyInfo> info = holdReference(new AdPolicyInfo(core, timeline, selector.get()));
        ASSERT_EQ(info->evaluate(-1, int32_t(AdPolicyMode::SEEK), c.to, c.from), kSDKSuccess);
        EXPECT_EQ(info->seekToTime, c.to);
        EXPECT_EQ(info->currentTime, c.from);
        EXPECT_EQ(info->mode, int32_t(AdPolicyMode::SEEK));
        EXPECT_EQ(events(),
                  "adjusted:" + std::to_string(int64_t(c.to)) + "->" + std::to_string(int64_t(c.adjusted)) + " ");
        // The breaks it waits for, one after the other; no other break moves it on.
        for (size_t k : c.waitsFor) {
            for (size_t other = 0; other < breaks.size(); ++other)
                if (other != k) EXPECT_FALSE(core->continueSeekAfterAdBreak(breaks[other])) << other;
            EXPECT_TRUE(core->continueSeekAfterAdBreak(breaks[k])) << k;
        }
        for (AdBreakTimelineItem* b : breaks) EXPECT_FALSE(core->continueSeekAfterAdBreak(b));
    }
    // The seek into an ad names the ad it lands in.
    auto* scripted = new ScriptedSelector(&breaks, {}, AdBreakPolicy::PLAY, 0);
    const SdkRef<AdPolicySelector> held = holdReference<AdPolicySelector>(scripted);
    const SdkRef<AdPolicyInfo> into = holdReference(new AdPolicyInfo(core, timeline, scripted));
    ASSERT_EQ(into->evaluate(-1, int32_t(AdPolicyMode::SEEK), 11000.0, 0.0), kSDKSuccess);
    EXPECT_EQ(scripted->intoAd, adA[0]);
    EXPECT_EQ(scripted->crossed, 0u) << "no break crossed, none offered";
    events();

    // Without a selector or a timeline the seek goes where it was going; without a core nothing
    // can be posted.
    const SdkRef<AdPolicyInfo> noSelector = holdReference(new AdPolicyInfo(core, timeline, nullptr));
    EXPECT_EQ(noSelector->evaluate(-1, int32_t(AdPolicyMode::SEEK), 70000.0, 0.0), kSDKSuccess);
    const SdkRef<AdPolicyInfo> noTimeline = holdReference(new AdPolicyInfo(core, nullptr, scripted));
    EXPECT_EQ(noTimeline->evaluate(-1, int32_t(AdPolicyMode::TRICK_PLAY), 70000.0, 0.0), kSDKSuccess);
    EXPECT_EQ(events(), "adjusted:70000->70000 adjusted:70000->70000 ");
    const SdkRef<AdPolicyInfo> noCore = holdReference(new AdPolicyInfo(nullptr, timeline, scripted));
    EXPECT_EQ(noCore->evaluate(-1, int32_t(AdPolicyMode::SEEK), 70000.0, 0.0), kSDKIllegalState);
    EXPECT_EQ(events(), "");
}

}  // namespace

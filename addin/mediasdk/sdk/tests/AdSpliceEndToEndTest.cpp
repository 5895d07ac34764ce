// An ad break placed on the timeline of a presentation that is not live plays in the stream: the
// ad's own ffmpeg-made presentation is spliced into the content's segment plan by the period
// manager, fetched from nginx on loopback between the content's segments (nginx's access log
// shows the order), presented frame by frame like ffmpeg decodes both, with the ad events and the
// time mapping of the timeline at the splice's boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/sdk/AdPolicySelector.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/CustomAdHandler.h"
#include "mediasdk/sdk/CustomAdPlaybackHandler.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "mediasdk/sdk/ReservationSchedule.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/sdk/testing/SplicePresentations.h"
#include "mediasdk/sdk/testing/TestPlayer.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/tempdirectory.h"

using namespace mediasdk;
using quenth::testpeers::NginxFolderServer;
using quenth::testpeers::PeerStatus;
using quenth::testpeers::PlaybackPeers;
using quenth::testpeers::StreamFacts;
using quenth::testpeers::TempDirectory;
using S = MediaPlayerStatus;

namespace {

constexpr int kContentSeconds = 8;
constexpr int kAdSeconds = 4;
constexpr double kBreakAt = 4000.0;  // a segment boundary of the content (2 s segments)
constexpr double kCustomAdMs = 3000.0;

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String::fromCString(s.c_str()); }

// The ad events with the content (local) position when each came and the frames shown by then.
struct AdEventLog {
    void record(KSDKEvent* e, MediaPlayerCore* core, size_t frames) {
        const char* what = nullptr;
        if (e->type() == kAdBreakStarted) what = "breakStart";
        if (e->type() == kAdStarted) what = "adStart";
        if (e->type() == kAdCompleted) what = "adComplete";
        if (e->type() == kAdBreakCompleted) what = "breakComplete";
        if (e->type() == kAdBreakSkipped) what = "breakSkipped";
        if (e->type() == kTimelineUpdated) ++timelineUpdates;
        if (e->type() == kSeekBegin) {
            PlaybackMetrics* metrics = nullptr;
            if (core->playbackMetrics(&metrics) == kSDKSuccess) {
                metrics->update();
                seekTimes.push_back(metrics->time());
                metrics->release();
            }
        }
        if (auto* seek = dynamic_cast<SeekEvent*>(e); seek && e->type() == kSeekPositionAdjusted) {
            names.push_back("adjusted " + std::to_string(int64_t(seek->desiredPosition)) + "->" +
                            std::to_string(int64_t(seek->actualPosition)));
            adjustedAt.push_back(frames);
        }
        if (what == nullptr) return;
        events.push_back(std::string(what) + "@" + std::to_string(int64_t(core->currentTime() / 1000.0 + 0.5)));
        names.push_back(what);
        framesAt.push_back(frames);
    }
    // The ad events with the time they came, and with the adjusted seeks, by name only.
    std::vector<std::string> events;
    std::vector<std::string> names;
    std::vector<size_t> adjustedAt;
    std::vector<size_t> framesAt;
    int32_t timelineUpdates = 0;
    // The metrics' time when a seek began.
    std::vector<double> seekTimes;
};

// The application's selector: one policy for every break reached, another for a seek that lands
// inside an ad, no break played on a seek's way; it remembers what it was asked.
class OnePolicySelector final : public KSDKCounted<KSDKWithUserData<AdPolicySelector>> {
public:
    explicit OnePolicySelector(AdBreakPolicy policy, AdBreakPolicy seekInto = AdBreakPolicy::PLAY)
        : m_policy(policy), m_seekInto(seekInto) {}
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdAdPolicySelector); }
    int32_t selectPolicyForAdBreak(const AdPolicyInfo& info) override {
        asked.push_back({info.adBreakItems ? info.adBreakItems->count() : 0u, info.seekToTime});
        return int32_t(m_policy);
    }
    int32_t selectAdBreaksToPlay(const AdPolicyInfo&, AdBreakTimelineItemList** out) override {
        *out = new AdBreakTimelineItemList;
        (*out)->addRef();
        return kSDKSuccess;
    }
    int32_t selectPolicyForSeekIntoAd(const AdPolicyInfo& info) override {
        seekIntoAsked.push_back({info.adBreakItems ? info.adBreakItems->count() : 0u, info.seekToTime});
        return int32_t(m_seekInto);
    }
    int32_t selectWatchedPolicyForAdBreak(const AdPolicyInfo& info) override { return selectPolicyForAdBreak(info); }
    // The number of breaks and the target of each question.
    std::vector<std::pair<uint32_t, double>> asked;
    std::vector<std::pair<uint32_t, double>> seekIntoAsked;

private:
    AdBreakPolicy m_policy;
    AdBreakPolicy m_seekInto;
};

// The application's playback of custom ads: it takes every ad, records what the player asks of
// it and keeps its client, through which the test reports the ad's end.
class RecordingCustomAds final : public KSDKCounted<KSDKWithUserData<CustomAdHandler>> {
public:
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdCustomAdHandler); }
    int32_t configure(MediaPlayerItem*, CustomAdHandlerClient* c) override {
        client = holdReference(c);
        return said("configure");
    }
    int32_t initAd(Ad* ad) override { return said("init", ad); }
    int32_t startAd(Ad* ad) override { return said("start", ad); }
    int32_t pauseAd(Ad* ad) override { return said("pause", ad); }
    int32_t resumeAd(Ad* ad) override { return said("resume", ad); }
    int32_t stopAd(Ad* ad) override { return said("stop", ad); }
    int32_t dispose() override { return said("dispose"); }
    std::vector<std::string> calls;
    SdkRef<CustomAdHandlerClient> client;

private:
    int32_t said(const std::string& what, Ad* ad = nullptr) {
        calls.push_back(ad ? what + " " + std::string(ad->id().c_str()) : what);
        return kSDKSuccess;
    }
};

// Advertising with nothing to resolve, the application's own selector and, when given, its
// custom ad playback.
class SelectorFactory final : public KSDKCounted<KSDKWithUserData<ContentFactory>> {
public:
    explicit SelectorFactory(OnePolicySelector* selector, CustomAdHandler* customAds = nullptr)
        : m_selector(holdReference(selector)), m_customAds(holdReference(customAds)) {}
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentFactory); }
    int32_t retrieveResolvers(MediaPlayerItem*, ContentResolverList** out) override { return empty(out); }
    int32_t retrieveOpportunityGenerators(MediaPlayerItem*, OpportunityGeneratorList** out) override {
        return empty(out);
    }
    int32_t retrieveAdPolicySelector(MediaPlayerItem*, AdPolicySelector** out) override {
        m_selector->addRef();
        *out = m_selector.get();
        return kSDKSuccess;
    }
    int32_t retrieveCustomAdPlaybackHandlers(MediaPlayerItem*, CustomAdHandlerList** out) override {
        const int32_t result = empty(out);
        if (m_customAds) (void)(*out)->appendElement(m_customAds.get());
        return result;
    }

private:
    template <typename T>
    static int32_t empty(KSDKObjectList<T>** out) {
        *out = new KSDKObjectList<T>;
        (*out)->addRef();
        return kSDKSuccess;
    }
    SdkRef<OnePolicySelector> m_selector;
    SdkRef<CustomAdHandler> m_customAds;
};

// The presenter drops a picture that comes too late for the sound's clock (a loaded machine does
// that now and then): every picture shown is the next expected one or one a little later, and
// only a few are missing.
template <typename Shown>
void expectShownInOrder(const Shown& shown, const std::vector<StreamFacts::Frame>& expected) {
    constexpr size_t kMostDropped = 10;
    size_t next = 0, dropped = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        size_t at = next;
        while (at < expected.size() && at - next <= kMostDropped && expected[at].digest != shown[i].digest) ++at;
        ASSERT_TRUE(at < expected.size() && at - next <= kMostDropped)
            << "picture " << i << " is not among the next expected ones (from " << next << ")";
        dropped += at - next;
        next = at + 1;
    }
    dropped += expected.size() - next;
    EXPECT_LE(dropped, kMostDropped) << "shown " << shown.size() << " of " << expected.size();
}

class AdSpliceEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installPlaybackComponents();
        Presenter::install();
    }
    void SetUp() override {
        KSDK* root = nullptr;
        ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
        player = new TestPlayer;
        player->addRef();
        player->onEvent = [this](KSDKEvent* e) { log.record(e, player->core(), video.frames().size()); };
    }
    void TearDown() override {
        player->finish();
        player->release();
    }
    PeerStatus startServer() {
        if (PeerStatus s = writeTestHls(www.Path() / "main", "testsrc2", kContentSeconds, 320, 180); !s.ok()) return s;
        if (PeerStatus s = writeTestHls(www.Path() / "ad", "smptebars", kAdSeconds, 320, 180); !s.ok()) return s;
        return server.Start();
    }
    void giveView() {
        MediaPlayerView view;
        view.kind = MediaPlayerView::kExternalSinkKind;
        view.object = &video;
        view.audio = &audio;
        video.setPlayedTimeSource([this] { return audio.playedTime(); });
        view.width = 320;
        view.height = 180;
        player->core()->setView(view);
    }
    // One linear ad whose primary asset is the ad presentation, in a break placed at kBreakAt;
    // with customAd a VPAID ad the application plays follows it.
    AdBreakPlacement* adBreakPlacement(int32_t mode, bool customAd = false) {
        const MediaResource resource(u8(server.url("/ad/index.m3u8")), int32_t(MediaResourceType::HLS), nullptr);
        const AdAsset asset(u8("asset-1"), resource, AdClick(), nullptr, kAdSeconds * 1000.0);
        auto* ads = new AdList;
        (void)ads->appendElement(new Ad(u8("ad-1"), int32_t(AdType::LINEAR), false, asset, nullptr, kAdSeconds * 1000.0,
                                        nullptr, int32_t(AdInsertionType::CLIENT_INSERTED), false, false));
        if (customAd)
            (void)ads->appendElement(new Ad(u8("vpaid-1"), int32_t(AdType::LINEAR), false, AdAsset(), nullptr,
                                            kCustomAdMs, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED), false,
                                            true));
        auto* adBreak = new AdBreak(ads, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED));
        auto* placement = new AdBreakPlacement(
            adBreak, Placement(int32_t(PlacementType::MID_ROLL), kBreakAt,
                               mode == int32_t(PlacementMode::REPLACE) ? kAdSeconds * 1000.0 : 0.0, mode));
        placement->addRef();
        return placement;
    }

    // Loads the content without advertising of its own up to INITIALIZED; probed gets the count of
    // segments fetched before (the probes'), so the log's rest is the player's.
    void loadContent(size_t* probed) {
        MediaPlayerCore* core = player->core();
        const MediaResource resource(u8(server.url("/main/index.m3u8")), int32_t(MediaResourceType::HLS), nullptr);
        *probed = servedSegments(logs.Path() / "access.log").size();
        ASSERT_EQ(core->load(resource, nullptr, 7, false), kSDKSuccess);
        ASSERT_TRUE(player->runUntil([&] { return core->status() == S::INITIALIZED; }));
    }

    // Loads the content with the factory's advertising (null: the built-in factory and selector),
    // prepares it and places the break; ads are not resolved lazily, so a seek may come at once.
    void loadWithBreak(ContentFactory* factory, bool customAd = false) {
        MediaPlayerCore* core = player->core();
        KSDK* root = nullptr;
        ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
        MediaPlayerItemConfig* config = nullptr;
        ASSERT_EQ(root->createMediaPlayerItemConfig(nullptr, nullptr, factory, nullptr, nullptr, nullptr, 0, &config),
                  kSDKSuccess);
        const MediaResource resource(u8(server.url("/main/index.m3u8")), int32_t(MediaResourceType::HLS), nullptr);
        ASSERT_EQ(core->load(resource, config, 7, false), kSDKSuccess);
        config->release();
        ASSERT_TRUE(player->runUntil([&] { return core->status() == S::INITIALIZED; }));
        ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
        ASSERT_TRUE(player->runUntil([&] { return core->status() == S::PREPARED; }));
        AdBreakPlacement* placement = adBreakPlacement(int32_t(PlacementMode::INSERT), customAd);
        ASSERT_EQ(core->timeline()->addOperation(placement), kSDKSuccess);
        placement->release();
        ASSERT_TRUE(player->runUntil([&] { return log.timelineUpdates > 0; }));
    }

    TempDirectory www{"ad-splice-www"};
    TempDirectory logs{"ad-splice-logs"};
    NginxFolderServer server{"nginx-ad-splice", www.Path(),
                             "access_log " + (logs.Path() / "access.log").string() + ";\n"};
    TestPlayer* player = nullptr;
    AdEventLog log;
    NullVideoOutput video;
    NullAudioOutput audio;
};

TEST_F(AdSpliceEndToEndTest, AnInsertedBreakPlaysBetweenTheContentsSegments) {
    QUENTH_START_PEER(startServer());
    const StreamFacts content = PlaybackPeers::Probe(server.url("/main/index.m3u8"));
    const StreamFacts ad = PlaybackPeers::Probe(server.url("/ad/index.m3u8"));
    ASSERT_EQ(content.frames.size(), size_t(kContentSeconds * 25));
    ASSERT_EQ(ad.frames.size(), size_t(kAdSeconds * 25));
    giveView();
    MediaPlayerCore* core = player->core();
    size_t probed = 0;
    loadContent(&probed);
    if (HasFatalFailure()) return;
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::PREPARED; }));
    Timeline* timeline = core->timeline();
    ASSERT_NE(timeline, nullptr);

    AdBreakPlacement* placement = adBreakPlacement(int32_t(PlacementMode::INSERT));
    ASSERT_EQ(timeline->addOperation(placement), kSDKSuccess);
    placement->release();
    ASSERT_TRUE(player->runUntil([&] { return log.timelineUpdates > 0; }));

    // The source's periods: the content up to the break, the ad, the rest of the content.
    PeriodManager* periods = nullptr;
    ASSERT_EQ(core->source()->getPeriodManager(&periods), kSuccess);
    const std::vector<PeriodManager::TimelinePeriod> plan = periods->timelinePeriods();
    ASSERT_EQ(plan.size(), 3u);
    AdTimelineItemSnapshot* items = nullptr;
    ASSERT_EQ(timeline->getTimelineItems(&items), kSDKSuccess);
    ASSERT_EQ(items->count(), 1u);
    const AdTimelineItem* item = (*items)[0];
    EXPECT_EQ(plan[0].userData, 7);
    EXPECT_EQ(plan[1].userData, item->id) << "the ad period carries its ad item's id";
    EXPECT_EQ(plan[2].userData, 7);
    EXPECT_EQ(plan[1].virtualStart, int64_t(kBreakAt) * 1'000'000);
    EXPECT_EQ(plan[2].localStart, int64_t(kBreakAt) * 1'000'000);
    EXPECT_NEAR(double(plan[1].duration) / 1e9, kAdSeconds, 0.05);
    EXPECT_NEAR(double(plan[2].virtualStart) / 1e9, (kBreakAt / 1000.0) + kAdSeconds, 0.05);
    EXPECT_EQ(item->virtualRange.begin, kBreakAt);
    EXPECT_EQ(item->localRange.begin, kBreakAt);
    EXPECT_EQ(item->localRange.end, kBreakAt);
    items->release();
    // The clocks at the splice's boundaries: inside the ad every instant is the break's content
    // position; after it the content continues where it stopped.
    EXPECT_EQ(timeline->convertToLocalTime(kBreakAt - 1.0), kBreakAt - 1.0);
    EXPECT_EQ(timeline->convertToLocalTime(kBreakAt + 2000.0), kBreakAt);
    EXPECT_EQ(timeline->convertToLocalTime(kBreakAt + kAdSeconds * 1000.0 + 500.0), kBreakAt + 500.0);
    EXPECT_EQ(timeline->convertToVirtualTime(kBreakAt), kBreakAt);
    EXPECT_EQ(timeline->convertToVirtualTime(kBreakAt + 500.0), kBreakAt + kAdSeconds * 1000.0 + 500.0);
    // The player's local time maps the same way, from the source's periods.
    const double afterAd = double(plan[2].virtualStart) / 1e6;
    EXPECT_EQ(core->localTimeAt(kBreakAt - 1.0), kBreakAt - 1.0);
    EXPECT_EQ(core->localTimeAt(kBreakAt + 2000.0), kBreakAt);
    EXPECT_EQ(core->localTimeAt(afterAd + 500.0), kBreakAt + 500.0);

    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));

    // What nginx served: the content's first two segments, the ad's two, the content's last two.
    const std::vector<std::string> served = servedSegments(logs.Path() / "access.log");
    EXPECT_EQ(std::vector<std::string>(served.begin() + std::min(probed, served.size()), served.end()),
              (std::vector<std::string>{"/main/seg0.ts", "/main/seg1.ts", "/ad/seg0.ts", "/ad/seg1.ts", "/main/seg2.ts",
                                        "/main/seg3.ts"}));
    // Every frame once, in the played order, as ffmpeg decodes each presentation.
    std::vector<StreamFacts::Frame> expected(content.frames.begin(), content.frames.begin() + 100);
    expected.insert(expected.end(), ad.frames.begin(), ad.frames.end());
    expected.insert(expected.end(), content.frames.begin() + 100, content.frames.end());
    expectShownInOrder(video.frames(), expected);
    // The ad events in their order; on the content's clock the whole break stands at its
    // position. The break starts once the content before it was shown and completes once the
    // ad's frames were (later deliveries only show more).
    EXPECT_EQ(log.events, (std::vector<std::string>{"breakStart@4", "adStart@4", "adComplete@4", "breakComplete@4"}));
    ASSERT_EQ(log.framesAt.size(), 4u);
    EXPECT_GE(log.framesAt[0], 90u);
    EXPECT_GE(log.framesAt[2], 190u);
}

// A reservation of the timeline (an operation pending at its begin) holds the downloads where it
// begins: the segment that holds its begin is fetched, none after it, for as long as it stands;
// cancelled, the downloads go on and every content frame plays in order.
TEST_F(AdSpliceEndToEndTest, AReservationHoldsTheDownloadsAtItsBeginUntilItIsCancelled) {
    constexpr double kReservedAt = 5000.0;  // inside the content's third 2 s segment
    constexpr int64_t kHeldAt = 6000;       // that segment's end
    QUENTH_START_PEER(startServer());
    const StreamFacts content = PlaybackPeers::Probe(server.url("/main/index.m3u8"));
    ASSERT_EQ(content.frames.size(), size_t(kContentSeconds * 25));
    giveView();
    MediaPlayerCore* core = player->core();
    size_t probed = 0;
    loadContent(&probed);
    if (HasFatalFailure()) return;
    SdkRef<Reservation> reservation;
    ASSERT_EQ(core->timeline()->hold(TimeRange{kReservedAt, kReservedAt + 2000.0, 0}, reservation.slot()), kSDKSuccess);

    // Each pass of the streamer that finds itself at the hold says so ("PERIOD_HOLD", a warning).
    std::vector<int64_t> heldAt;
    player->onEvent = [&](KSDKEvent* e) {
        auto* n = dynamic_cast<NotificationEvent*>(e);
        if (n == nullptr || e->type() != kOperationFailed) return;
        auto* notification = static_cast<Notification*>(n->payload.get());
        if (!notification->metadata ||
            std::string(notification->metadata->getValue(u8("NATIVE_ERROR_CODE")).c_str()) != "53")
            return;
        PeriodManager* periods = nullptr;
        ASSERT_EQ(core->source()->getPeriodManager(&periods), kSuccess);
        heldAt.push_back(periods->downloadPosition(false) / 1'000'000);
    };
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::PREPARED; }));
    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return heldAt.size() >= 2; }));
    EXPECT_EQ(heldAt[0], kHeldAt);
    EXPECT_EQ(heldAt[1], kHeldAt) << "the hold stands while the reservation does";
    EXPECT_TRUE(core->timeline()->isReserved(kReservedAt));

    ASSERT_EQ(core->timeline()->cancel(reservation.get()), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));
    EXPECT_EQ(heldAt.back(), kHeldAt);
    const std::vector<std::string> served = servedSegments(logs.Path() / "access.log");
    EXPECT_EQ(std::vector<std::string>(served.begin() + std::min(probed, served.size()), served.end()),
              (std::vector<std::string>{"/main/seg0.ts", "/main/seg1.ts", "/main/seg2.ts", "/main/seg3.ts"}));
    expectShownInOrder(video.frames(), content.frames);
}

// A VPAID ad after the break's linear ad: the stream stops where the linear ad's period ends, the
// application's handler plays the custom ad meanwhile (the stream shows nothing more), and when
// its client reports the end the content goes on after the break.
TEST_F(AdSpliceEndToEndTest, TheStreamStopsForACustomAdAndGoesOnWhenItEnds) {
    QUENTH_START_PEER(startServer());
    const StreamFacts content = PlaybackPeers::Probe(server.url("/main/index.m3u8"));
    const StreamFacts ad = PlaybackPeers::Probe(server.url("/ad/index.m3u8"));
    ASSERT_EQ(content.frames.size(), size_t(kContentSeconds * 25));
    giveView();
    MediaPlayerCore* core = player->core();
    auto customAds = holdReference(new RecordingCustomAds);
    auto selector = holdReference(new OnePolicySelector(AdBreakPolicy::PLAY));
    auto factory = holdReference(new SelectorFactory(selector.get(), customAds.get()));
    loadWithBreak(factory.get(), true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(customAds->calls, std::vector<std::string>{"configure"});
    // The stream's periods: the content up to the break, the linear ad, the rest of the content;
    // the custom ad has none.
    PeriodManager* periods = nullptr;
    ASSERT_EQ(core->source()->getPeriodManager(&periods), kSuccess);
    ASSERT_EQ(periods->timelinePeriods().size(), 3u);

    int32_t ticks = 0;
    player->onEvent = [&](KSDKEvent* e) {
        if (e->type() == kTimeChanged) ++ticks;
        log.record(e, core, video.frames().size());
    };
    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return customAds->calls.size() >= 3; }));
    EXPECT_EQ(customAds->calls, (std::vector<std::string>{"configure", "init vpaid-1", "start vpaid-1"}));
    EXPECT_EQ(core->presenter()->paused(), true);
    EXPECT_EQ(core->customAdHandler()->isActivePlayback(), true);
    // While the custom ad plays the content after the break does not: at most its first picture
    // shows, as a paused player shows where it stands, however long the ad lasts.
    const size_t atStop = video.frames().size();
    EXPECT_GE(atStop, 190u);
    EXPECT_LE(atStop, 201u);
    const int32_t ticksAtStop = ticks;
    ASSERT_TRUE(player->runUntil([&] { return ticks >= ticksAtStop + 4; }));
    const auto& held = video.frames();
    ASSERT_LE(held.size(), std::max<size_t>(atStop, 201u));
    if (held.size() == 201u) EXPECT_EQ(held.back().digest, content.frames[100].digest);

    ASSERT_EQ(customAds->client->onAdEnd(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));
    EXPECT_FALSE(core->customAdHandler()->isActivePlayback());
    std::vector<StreamFacts::Frame> expected(content.frames.begin(), content.frames.begin() + 100);
    expected.insert(expected.end(), ad.frames.begin(), ad.frames.end());
    expected.insert(expected.end(), content.frames.begin() + 100, content.frames.end());
    expectShownInOrder(video.frames(), expected);
    EXPECT_EQ(log.names, (std::vector<std::string>{"breakStart", "adStart", "adComplete", "adStart", "adComplete",
                                                   "breakComplete"}));
    // The player's end lets the handler go; its client then reaches nobody.
    player->finish();
    EXPECT_EQ(customAds->calls.back(), "dispose");
    EXPECT_EQ(customAds->client->onAdEnd(), kSDKIllegalState);
}

// The application's selector refuses the break when playback reaches it: the break is reported
// skipped with no ad events, and playback goes on with the content after it, every content frame
// shown in order.
TEST_F(AdSpliceEndToEndTest, ABreakTheApplicationsSelectorSkipsIsSoughtPast) {
    QUENTH_START_PEER(startServer());
    const StreamFacts content = PlaybackPeers::Probe(server.url("/main/index.m3u8"));
    ASSERT_EQ(content.frames.size(), size_t(kContentSeconds * 25));
    giveView();
    MediaPlayerCore* core = player->core();
    auto selector = holdReference(new OnePolicySelector(AdBreakPolicy::SKIP));
    auto factory = holdReference(new SelectorFactory(selector.get()));
    KSDK* root = nullptr;
    ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
    MediaPlayerItemConfig* config = nullptr;
    ASSERT_EQ(root->createMediaPlayerItemConfig(nullptr, nullptr, factory.get(), nullptr, nullptr, nullptr, 0, &config),
              kSDKSuccess);
    const MediaResource resource(u8(server.url("/main/index.m3u8")), int32_t(MediaResourceType::HLS), nullptr);
    ASSERT_EQ(core->load(resource, config, 7, false), kSDKSuccess);
    config->release();
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::INITIALIZED; }));
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::PREPARED; }));
    AdBreakPlacement* placement = adBreakPlacement(int32_t(PlacementMode::INSERT));
    ASSERT_EQ(core->timeline()->addOperation(placement), kSDKSuccess);
    placement->release();
    ASSERT_TRUE(player->runUntil([&] { return log.timelineUpdates > 0; }));
    EXPECT_TRUE(selector->asked.empty()) << "asked only when playback reaches the break";

    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));

    ASSERT_EQ(selector->asked.size(), 1u);
    EXPECT_EQ(selector->asked[0].first, 1u) << "the break reached";
    EXPECT_EQ(selector->asked[0].second, kBreakAt) << "its start on the played clock";
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].rfind("breakSkipped@", 0), 0u) << log.events[0];
    // Every picture shown is the content's at its timeline time, in order, none of the ad's, and
    // the skip lands at the break's end (the content's frame 100 at 8 s). The presenter drops a
    // picture that comes late for the sound's clock, as a loaded machine makes happen around the
    // skip's seek, so the landing is allowed a few pictures.
    const StreamFacts ad = PlaybackPeers::Probe(server.url("/ad/index.m3u8"));
    const auto& shown = video.frames();
    constexpr int64_t kFrameNs = 40'000'000;
    const int64_t breakNs = int64_t(kBreakAt) * 1'000'000;
    const int64_t resumeNs = breakNs + kAdSeconds * 1'000'000'000LL;
    int64_t previous = -1;
    size_t afterBreak = shown.size();
    for (size_t i = 0; i < shown.size(); ++i) {
        const int64_t t = shown[i].time;
        ASSERT_TRUE(t < breakNs || t >= resumeNs) << "a picture inside the skipped break at " << i;
        const int64_t index = (t < breakNs ? t : t - resumeNs + breakNs) / kFrameNs;
        ASSERT_GT(index, previous) << i;
        ASSERT_LT(index, int64_t(content.frames.size())) << i;
        EXPECT_EQ(shown[i].digest, content.frames[size_t(index)].digest) << "shown " << i << " at " << t;
        for (const StreamFacts::Frame& f : ad.frames) EXPECT_NE(shown[i].digest, f.digest) << "an ad frame at " << i;
        if (t >= resumeNs && afterBreak == shown.size()) afterBreak = i;
        previous = index;
    }
    ASSERT_LT(afterBreak, shown.size()) << "nothing shown after the break";
    EXPECT_LT(shown[afterBreak].time, resumeNs + 5 * kFrameNs) << "the skip landed late";
    EXPECT_GE(shown.size(), content.frames.size() - 10);
}

// A seek on the timeline of an inserted break: where it goes, the index in the played order
// (content to the break, the ad, the rest of the content) of the picture it lands on, and
// whether it comes while playing or before play.
struct SpliceSeek {
    double target;  // a key frame of what plays there
    size_t firstPlayed;
    bool whilePlaying;
    double local = -1.0;  // the content's own time of target when the seek is asked by it
};

void PrintTo(const SpliceSeek& s, std::ostream* out) {
    *out << s.target << " ms " << (s.whilePlaying ? "while playing" : "before play");
}

class AdSpliceSeekTest : public AdSpliceEndToEndTest, public ::testing::WithParamInterface<SpliceSeek> {};

// Seeks land where they ask, on either side of the break and inside it: the frames shown from the
// seek on are, frame for frame, the ones ffmpeg decodes from the sought picture to the end. The
// content after the break plays from a media time 4 s before its timeline time, and the ad from
// one 4 s before its own; a seek that mixed the two clocks showed frame 175 for 8 s and 9 s alike.
TEST_P(AdSpliceSeekTest, LandsOnTheSoughtFrame) {
    const SpliceSeek c = GetParam();
    QUENTH_START_PEER(startServer());
    const StreamFacts content = PlaybackPeers::Probe(server.url("/main/index.m3u8"));
    const StreamFacts ad = PlaybackPeers::Probe(server.url("/ad/index.m3u8"));
    ASSERT_EQ(content.frames.size(), size_t(kContentSeconds * 25));
    ASSERT_EQ(ad.frames.size(), size_t(kAdSeconds * 25));
    std::vector<StreamFacts::Frame> played(content.frames.begin(), content.frames.begin() + 100);
    played.insert(played.end(), ad.frames.begin(), ad.frames.end());
    played.insert(played.end(), content.frames.begin() + 100, content.frames.end());

    giveView();
    MediaPlayerCore* core = player->core();
    // The application's selector plays no break on a seek's way and plays the ad a seek lands in.
    auto selector = holdReference(new OnePolicySelector(AdBreakPolicy::PLAY));
    auto factory = holdReference(new SelectorFactory(selector.get()));
    loadWithBreak(factory.get());
    if (HasFatalFailure()) return;
    if (c.whilePlaying) {
        ASSERT_EQ(core->play(), kSDKSuccess);
        ASSERT_TRUE(player->runUntil([&] { return video.frames().size() >= 10; }));
        ASSERT_EQ(c.local < 0 ? core->seek(c.target) : core->seekToLocal(c.local), kSDKSuccess);
    } else {
        ASSERT_EQ(core->seek(c.target), kSDKSuccess);
        ASSERT_EQ(core->play(), kSDKSuccess);
    }
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));

    // Every picture shown is the played order's at its timeline time (25 a second), in order, and
    // the first one at or past the target is the sought picture. The presenter drops a picture
    // that comes late for the sound's clock, as a loaded machine makes happen, so the landing is
    // allowed a few pictures and the count a few short.
    const auto shown = video.frames();
    constexpr int64_t kFrameNs = 40'000'000;
    int64_t previous = -1;
    size_t landing = shown.size();
    for (size_t i = 0; i < shown.size(); ++i) {
        // The ad's pictures sit a few milliseconds off the grid (its media starts a little late).
        const int64_t index = (shown[i].time + kFrameNs / 2) / kFrameNs;
        ASSERT_GT(index, previous) << "shown " << i << " at " << shown[i].time;
        ASSERT_LT(index, int64_t(played.size())) << i;
        EXPECT_EQ(shown[i].digest, played[size_t(index)].digest) << "shown " << i << " at " << shown[i].time;
        if (landing == shown.size() && size_t(index) >= c.firstPlayed) landing = i;
        previous = index;
    }
    ASSERT_LT(landing, shown.size()) << "nothing shown from the target on";
    EXPECT_LT((shown[landing].time + kFrameNs / 2) / kFrameNs, int64_t(c.firstPlayed) + 5) << "the seek landed late";
    if (!c.whilePlaying) EXPECT_LE(landing, 1u) << "at most the first picture before the seek";
    EXPECT_GE(shown.size() - landing, played.size() - c.firstPlayed - 10);
    // The selector was asked and left the seek where it was going.
    ASSERT_FALSE(log.names.empty());
    EXPECT_EQ(log.names[0], "adjusted " + std::to_string(int64_t(c.target)) + "->" + std::to_string(int64_t(c.target)));
    // While a seek into a period runs, the time is its target on the timeline, not on the
    // period's own clock (4 s earlier after the break).
    if (c.whilePlaying) {
        ASSERT_FALSE(log.seekTimes.empty());
        EXPECT_NEAR(log.seekTimes.back(), c.target, 50.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeks, AdSpliceSeekTest,
                         ::testing::Values(SpliceSeek{8000.0, 200, false},  // the break's end: content frame 100
                                           SpliceSeek{9000.0, 225, false},  // content frame 125
                                           SpliceSeek{9000.0, 225, true}, SpliceSeek{11000.0, 275, true},
                                           // the content's 5 s: 4 s later on the timeline, past the ad
                                           SpliceSeek{9000.0, 225, true, 5000.0},
                                           SpliceSeek{6000.0, 150, false},  // inside the ad: its frame 50
                                           SpliceSeek{2000.0, 50, false}),  // before the break
                         [](const ::testing::TestParamInfo<SpliceSeek>& info) {
                             return "To" + std::to_string(int(info.param.target)) +
                                    (info.param.local >= 0 ? "ByItsContentTime" : "") +
                                    (info.param.whilePlaying ? "WhilePlaying" : "Prepared");
                         });

// Where a picture sits in the played order (content to the break, the ad, the rest of the
// content; 25 a second) by its timeline time. The ad's pictures sit 23 ms after the grid when it
// plays from its start (its last at 7.983 s), on it after a seek into it; the content after it
// resumes a few milliseconds before 8 s (the ad's media is a little shorter than 4 s).
int64_t playedIndex(int64_t t) {
    constexpr int64_t kFrameNs = 40'000'000;
    constexpr int64_t kBreakNs = int64_t(kBreakAt) * 1'000'000;
    constexpr int64_t kResumeNs = kBreakNs + kAdSeconds * 1'000'000'000LL;
    if (t < kBreakNs) return (t + kFrameNs / 2) / kFrameNs;
    if (t < kResumeNs - kFrameNs / 5) return kBreakNs / kFrameNs + (t - kBreakNs) / kFrameNs;
    return kResumeNs / kFrameNs + (t - kResumeNs + kFrameNs / 2) / kFrameNs;
}

// What a seek's ad policy makes of a seek on the timeline of an inserted break: the selector (the
// built-in one, or the application's with its answer for a seek that lands in an ad), the seek,
// where the policy sends it first, the events that follow, and the runs of the played order shown
// from the seek on ({first, end} indices).
struct PolicySeek {
    const char* name;
    bool builtInSelector;
    AdBreakPolicy seekIntoAd;
    double target;
    bool whilePlaying;
    double adjusted;  // -1: the break's end
    std::vector<std::string> events;
    std::vector<std::pair<size_t, size_t>> runs;
    double earlierTarget = -1.0;  // a seek asked for just before this one (none below 0)
};

void PrintTo(const PolicySeek& s, std::ostream* out) { *out << s.name; }

class AdSeekPolicyTest : public AdSpliceEndToEndTest, public ::testing::WithParamInterface<PolicySeek> {};

// Every seek after preparation asks the item's ad policy where it goes (SEEK_POSITION_ADJUSTED
// tells the application): a seek past a break not yet watched plays the break first and then
// lands on the sought picture; a selector that plays no break lets it land at once; a seek into
// an ad the selector refuses lands at the break's end. Every picture shown is the one ffmpeg
// decodes for its place in the played order, in order.
TEST_P(AdSeekPolicyTest, PlaysTheBreaksTheSelectorChoosesThenLands) {
    const PolicySeek c = GetParam();
    QUENTH_START_PEER(startServer());
    const StreamFacts content = PlaybackPeers::Probe(server.url("/main/index.m3u8"));
    const StreamFacts ad = PlaybackPeers::Probe(server.url("/ad/index.m3u8"));
    ASSERT_EQ(content.frames.size(), size_t(kContentSeconds * 25));
    ASSERT_EQ(ad.frames.size(), size_t(kAdSeconds * 25));
    std::vector<StreamFacts::Frame> played(content.frames.begin(), content.frames.begin() + 100);
    played.insert(played.end(), ad.frames.begin(), ad.frames.end());
    played.insert(played.end(), content.frames.begin() + 100, content.frames.end());

    giveView();
    MediaPlayerCore* core = player->core();
    auto selector = holdReference(new OnePolicySelector(AdBreakPolicy::SKIP, c.seekIntoAd));
    auto factory = holdReference(new SelectorFactory(selector.get()));
    loadWithBreak(c.builtInSelector ? nullptr : factory.get());
    if (HasFatalFailure()) return;
    AdBreakTimelineItemSnapshot* breaks = nullptr;
    ASSERT_EQ(core->timeline()->adBreakItems(&breaks), kSDKSuccess);
    ASSERT_EQ(breaks->count(), 1u);
    const double breakEnd = (*breaks)[0]->virtualRange.end;
    breaks->release();
    size_t before = 0;
    if (c.whilePlaying) {
        ASSERT_EQ(core->play(), kSDKSuccess);
        ASSERT_TRUE(player->runUntil([&] { return video.frames().size() >= 10; }));
        before = video.frames().size();
        ASSERT_EQ(core->seek(c.target), kSDKSuccess);
    } else {
        if (c.earlierTarget >= 0.0) ASSERT_EQ(core->seek(c.earlierTarget), kSDKSuccess);
        ASSERT_EQ(core->seek(c.target), kSDKSuccess);
        ASSERT_EQ(core->play(), kSDKSuccess);
    }
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));

    const double adjusted = c.adjusted < 0.0 ? breakEnd : c.adjusted;
    std::vector<std::string> expected;
    if (c.earlierTarget >= 0.0) {
        const std::string earlier = std::to_string(int64_t(c.earlierTarget));
        expected.push_back("adjusted " + earlier + "->" + earlier);
    }
    expected.push_back("adjusted " + std::to_string(int64_t(c.target)) + "->" + std::to_string(int64_t(adjusted)));
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    EXPECT_EQ(log.names, expected);
    ASSERT_FALSE(log.adjustedAt.empty());
    EXPECT_LE(log.adjustedAt.back(), before + 1) << "adjusted when the seek was asked for";

    // The pictures: in the played order, each the one ffmpeg decodes there; before the seek only
    // what played before it (the first picture when prepared); each run begins within a few
    // pictures of its start and is shown nearly whole (the presenter drops a picture that comes
    // late for the sound's clock on a loaded machine); between runs only the few pictures shown
    // while a played break hands over to the seek's target.
    const auto& shown = video.frames();
    int64_t previous = -1;
    size_t outside = 0;
    std::vector<size_t> firstOfRun(c.runs.size(), SIZE_MAX), inRun(c.runs.size(), 0);
    for (size_t i = 0; i < shown.size(); ++i) {
        const int64_t index = playedIndex(shown[i].time);
        ASSERT_GT(index, previous) << "shown " << i << " at " << shown[i].time;
        ASSERT_LT(index, int64_t(played.size())) << i;
        EXPECT_EQ(shown[i].digest, played[size_t(index)].digest) << "shown " << i << " at " << shown[i].time;
        previous = index;
        bool found = false;
        for (size_t r = 0; r < c.runs.size(); ++r) {
            if (size_t(index) < c.runs[r].first || size_t(index) >= c.runs[r].second) continue;
            found = true;
            ++inRun[r];
            if (firstOfRun[r] == SIZE_MAX) firstOfRun[r] = size_t(index);
        }
        if (!found && i >= std::max<size_t>(before, 1)) ++outside;
    }
    for (size_t r = 0; r < c.runs.size(); ++r) {
        EXPECT_LT(firstOfRun[r], c.runs[r].first + 5) << "run " << r << " begins late or not at all";
        EXPECT_GE(inRun[r], c.runs[r].second - c.runs[r].first - 10) << "run " << r;
    }
    EXPECT_LE(outside, 12u) << "pictures shown outside the expected runs";
}

const std::vector<std::string> kBreakPlayed{"breakStart", "adStart", "adComplete", "breakComplete"};

INSTANTIATE_TEST_SUITE_P(
    Policies, AdSeekPolicyTest,
    ::testing::Values(
        // The built-in selector plays the unwatched break a seek passes, then lands on content
        // frame 125 (played 225) or 175 (275).
        PolicySeek{"PastTheBreakPrepared",
                   true,
                   AdBreakPolicy::PLAY,
                   9000.0,
                   false,
                   kBreakAt,
                   kBreakPlayed,
                   {{100, 200}, {225, 300}}},
        PolicySeek{"PastTheBreakWhilePlaying",
                   true,
                   AdBreakPolicy::PLAY,
                   11000.0,
                   true,
                   kBreakAt,
                   kBreakPlayed,
                   {{100, 200}, {275, 300}}},
        // A seek that lands inside the ad plays the rest of it.
        PolicySeek{"IntoTheAd", true, AdBreakPolicy::PLAY, 6000.0, false, 6000.0, kBreakPlayed, {{150, 300}}},
        // A seek that passes no break goes where it was going; the break plays when reached.
        PolicySeek{"BeforeTheBreak", true, AdBreakPolicy::PLAY, 2000.0, false, 2000.0, kBreakPlayed, {{50, 300}}},
        // The application's selector plays no break on the way: the seek lands at once.
        PolicySeek{"SelectorPlaysNoBreak", false, AdBreakPolicy::PLAY, 9000.0, false, 9000.0, {}, {{225, 300}}},
        // It refuses the ad a seek lands in: the seek lands at the break's end.
        PolicySeek{"SelectorRefusesTheAdSoughtInto", false, AdBreakPolicy::SKIP, 6000.0, false, -1.0, {}, {{200, 300}}},
        // Two seeks asked for at once: both are answered, only the later one runs.
        PolicySeek{"ALaterSeekOverridesAnEarlierOne",
                   true,
                   AdBreakPolicy::PLAY,
                   9000.0,
                   false,
                   kBreakAt,
                   kBreakPlayed,
                   {{100, 200}, {225, 300}},
                   2000.0}),
    [](const ::testing::TestParamInfo<PolicySeek>& info) { return std::string(info.param.name); });

// A break played through once is not played again: after it, a seek back before it is left
// alone, and when playback reaches the break again it is skipped to its end with no ad event and
// no picture of the ad.
TEST_F(AdSpliceEndToEndTest, AWatchedBreakIsNotPlayedAgain) {
    QUENTH_START_PEER(startServer());
    const StreamFacts content = PlaybackPeers::Probe(server.url("/main/index.m3u8"));
    ASSERT_EQ(content.frames.size(), size_t(kContentSeconds * 25));
    giveView();
    MediaPlayerCore* core = player->core();
    loadWithBreak(nullptr);
    if (HasFatalFailure()) return;
    ASSERT_EQ(core->play(), kSDKSuccess);
    // Well past the break, on content frame 110 or later.
    ASSERT_TRUE(
        player->runUntil([&] { return !video.frames().empty() && playedIndex(video.frames().back().time) >= 210; }));
    const size_t before = video.frames().size();
    ASSERT_EQ(core->seek(2000.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));

    EXPECT_EQ(log.names, (std::vector<std::string>{"breakStart", "adStart", "adComplete", "breakComplete",
                                                   "adjusted 2000->2000", "breakSkipped"}));
    const auto& shown = video.frames();
    int64_t previous = -1;
    size_t back = shown.size();
    for (size_t i = before; i < shown.size(); ++i) {
        const int64_t index = playedIndex(shown[i].time);
        if (back == shown.size() && index < 100) back = i;
        if (back == shown.size()) continue;  // the last pictures before the seek took effect
        ASSERT_TRUE(index < 100 || index >= 200) << "a picture of the watched ad at " << i;
        ASSERT_GT(index, previous) << i;
        const size_t frame = size_t(index < 100 ? index : index - 100);
        ASSERT_LT(frame, content.frames.size());
        EXPECT_EQ(shown[i].digest, content.frames[frame].digest) << "shown " << i << " at " << shown[i].time;
        previous = index;
    }
    ASSERT_LT(back, shown.size()) << "the seek back never landed";
    EXPECT_LT(playedIndex(shown[back].time), 55) << "landed late";
    EXPECT_GE(playedIndex(shown.back().time), 290) << "the content after the break played";
}

}  // namespace

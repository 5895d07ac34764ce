// Loading resources into a player core: the pipeline it builds on the media engine, the streaming
// source reading the peers' presentations from nginx on loopback, and the item and status the
// content-loaded report brings; with the refusals and the engine settings a load hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedAdvertising.h"
#include "ScriptedServerAdTracker.h"
#include "SignallingQueue.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/standin/ClosedCaptionDecoder.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/sdk/AdMetadata.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/ContentTracker.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/KSDKEventQueue.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/sdk/StringTable.h"
#include "mediasdk/sdk/TagDictionary.h"
#include "mediasdk/sdk/TimedMetadata.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/tempdirectory.h"

using namespace mediasdk;
using quenth::testpeers::PlaybackPeers;
using S = MediaPlayerStatus;

namespace {

kernel::UTF8String u8(const char* s) { return kernel::UTF8String::fromCString(s); }

struct SeekSeen {
    int32_t type;
    double desired;
};

// The application's player: owner of a core and recorder of the public events it gets, in order.
class Player final : public KSDKCounted<KSDKWithUserData<KSDKEventTargetInterface>> {
public:
    Player() {
        m_queue = new SignallingQueue;
        m_queue->addRef();
        m_dispatcher = new KSDKEventDispatcher(m_queue);
        m_dispatcher->addRef();
        m_core = new MediaPlayerCore(m_dispatcher);
        m_core->addRef();
        m_core->setOwner(this);
        m_dispatcher->addEventListener(new KSDKMemberListener<Player>(kAllEventWildcard, this, &Player::onEvent));
    }
    ~Player() override {
        m_core->release();
        m_dispatcher->release();
        m_queue->release();
    }
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == 4321); }
    int32_t interfaceId() const override { return 4321; }
    int32_t getEventDispatcher(KSDKEventDispatcher** out) override {
        m_dispatcher->addRef();
        *out = m_dispatcher;
        return kSDKSuccess;
    }

    MediaPlayerCore* core() { return m_core; }
    // Releases the core's pipeline and drops the queued events (they hold the player).
    void finish() {
        m_core->releasePlayer();
        m_queue->clear();
        timedEvents.clear();
    }

    // Flushes the queue on this (the binding) thread until the core reaches the status or the
    // limit passes.
    bool runUntil(S status) {
        return runUntil([&] { return m_core->status() == status; });
    }
    bool runUntil(const std::function<bool()>& done) { return m_queue->runUntil(done); }
    int32_t count(int32_t type) const { return int32_t(std::count(m_types.begin(), m_types.end(), type)); }
    std::vector<SeekSeen> seeks() const { return m_seeks; }
    // The public event types in the order they came.
    const std::vector<int32_t>& types() const { return m_types; }
    void flush() {
        for (int round = 0; round < 8 && m_queue->pendingCount() > 0; ++round) m_queue->flush();
    }
    // "status:N" for each STATUS_CHANGED, "item" for ITEM_CREATED, in order.
    std::string events() const {
        std::string all;
        for (const std::string& e : m_events) all += e + " ";
        return all;
    }

private:
    void onEvent(KSDKEvent* e) {
        if (e->type() <= kLastEvent) m_types.push_back(e->type());
        if (auto* seek = dynamic_cast<SeekEvent*>(e)) m_seeks.push_back({e->type(), seek->desiredPosition});
        if (auto* timed = dynamic_cast<TimedEvent*>(e)) timedEvents.push_back(holdReference(timed));
        if (auto* adBreak = dynamic_cast<AdBreakPlaybackEvent*>(e))
            m_events.push_back((e->type() == kAdBreakStarted ? "started:" : "completed:") +
                               std::to_string(adBreak->adBreak->duration()));
        if (auto* c = dynamic_cast<MediaPlayerStatusChangeEvent*>(e))
            m_events.push_back("status:" + std::string(mediaPlayerStatusName(MediaPlayerStatus(c->status))));
        if (e->type() == kItemCreated) m_events.push_back("item");
        if (auto* n = dynamic_cast<NotificationEvent*>(e); n && e->type() == kOperationFailed)
            warnings.push_back(holdReference(static_cast<Notification*>(n->payload.get())));
    }

public:
    std::vector<SdkRef<Notification>> warnings;

private:
    SignallingQueue* m_queue;
    KSDKEventDispatcher* m_dispatcher;
    MediaPlayerCore* m_core;
    std::vector<std::string> m_events;
    std::vector<int32_t> m_types;
    std::vector<SeekSeen> m_seeks;

public:
    std::vector<SdkRef<TimedEvent>> timedEvents;
};

MediaResource resourceOf(const std::string& url, MediaResourceType type) {
    return MediaResource(u8(url.c_str()), int32_t(type), nullptr);
}

class PlayerLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installPlaybackComponents();
        Presenter::install();
        s_peers = new PlaybackPeers();
    }
    static void TearDownTestSuite() {
        delete s_peers;
        s_peers = nullptr;
    }
    void SetUp() override {
        KSDK* root = nullptr;
        ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
        player = new Player;
        player->addRef();
    }
    void TearDown() override {
        if (HasFailure()) std::printf("events: %s\n", player->events().c_str());
        player->finish();
        player->release();
    }
    // The view the test's outputs stand for: an external sink and the sound's output.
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

    static PlaybackPeers* s_peers;
    Player* player = nullptr;
    NullVideoOutput video;
    NullAudioOutput audio;
};

PlaybackPeers* PlayerLoadTest::s_peers = nullptr;

struct LoadCase {
    const char* name;
    PlaybackPeers::Stream stream;
    MediaResourceType type;
};

class PlayerLoadsPresentations : public PlayerLoadTest, public ::testing::WithParamInterface<LoadCase> {};

// The load starts the source and answers at once; the source's report of the loaded manifest
// then makes the item, announced before INITIALIZED.
TEST_P(PlayerLoadsPresentations, TheLoadedContentMakesTheItemAndReachesInitialized) {
    QUENTH_START_PEER(s_peers->Start());
    giveView();
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(core->load(resourceOf(s_peers->Url(GetParam().stream), GetParam().type), nullptr, 7, false), kSDKSuccess);
    EXPECT_EQ(core->status(), S::INITIALIZING);
    ASSERT_NE(core->source(), nullptr);
    ASSERT_NE(core->presenter(), nullptr);
    ASSERT_TRUE(player->runUntil(S::INITIALIZED)) << mediaPlayerStatusName(core->status());
    EXPECT_EQ(player->events(), "status:INITIALIZING item status:INITIALIZED ");
    ASSERT_EQ(player->timedEvents.size(), 1u) << "the pipeline set-up is timed";
    EXPECT_STREQ(player->timedEvents[0]->name.c_str(), "mediaplayer.setuppipeline");
    ASSERT_NE(core->item(), nullptr);
    EXPECT_EQ(core->item()->resourceId(), 7);
    ASSERT_NE(core->timeline(), nullptr) << "the item comes with its timeline";
    EXPECT_EQ(core->timeline()->resourceId(), 7);
    MediaResource loaded;
    ASSERT_EQ(core->item()->getResource(&loaded), kSDKSuccess);
    EXPECT_STREQ(loaded.url.c_str(), s_peers->Url(GetParam().stream).c_str());
    // The defaults stood in for the missing configuration, and the cue tag is subscribed.
    MediaPlayerItemConfig* config = nullptr;
    ASSERT_EQ(core->item()->getConfig(&config), kSDKSuccess);
    config->release();
    EXPECT_EQ(core->mainTagSubscription().adTags, std::vector<std::string>{"#EXT-X-CUE"});

    // The same resource again changes nothing; reset tears the pipeline down.
    HTTPStreamer* source = core->source();
    EXPECT_EQ(core->load(resourceOf(s_peers->Url(GetParam().stream), GetParam().type), nullptr, 7, false),
              kSDKIllegalState)
        << "only an IDLE player loads";
    EXPECT_EQ(core->source(), source);
    EXPECT_EQ(core->reset(), kSDKSuccess);
    EXPECT_EQ(core->source(), nullptr);
    EXPECT_EQ(core->item(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Streams, PlayerLoadsPresentations,
                         ::testing::Values(LoadCase{"HlsTs", PlaybackPeers::kVodTs, MediaResourceType::HLS},
                                           LoadCase{"HlsFmp4", PlaybackPeers::kVodFmp4, MediaResourceType::HLS},
                                           LoadCase{"Dash", PlaybackPeers::kDash, MediaResourceType::DASH}),
                         [](const auto& info) { return std::string(info.param.name); });

// A manifest the server does not have ends the load in ERROR with the engine's details.
TEST_F(PlayerLoadTest, AMissingManifestEndsInError) {
    QUENTH_START_PEER(s_peers->Start());
    giveView();
    ASSERT_EQ(player->core()->load(resourceOf(s_peers->UrlOf("/nothing/here.m3u8"), MediaResourceType::HLS), nullptr, 0,
                                   false),
              kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::ERROR));
    EXPECT_EQ(player->core()->item(), nullptr);
}

// A reset forgets the resource: loading the same one again builds a new pipeline and item.
TEST_F(PlayerLoadTest, AResetPlayerLoadsTheSameResourceAfresh) {
    QUENTH_START_PEER(s_peers->Start());
    giveView();
    const MediaResource r = resourceOf(s_peers->Url(PlaybackPeers::kVodTs), MediaResourceType::HLS);
    ASSERT_EQ(player->core()->load(r, nullptr, 1, false), kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::INITIALIZED));
    ASSERT_EQ(player->core()->reset(), kSDKSuccess);
    ASSERT_EQ(player->core()->load(r, nullptr, 2, false), kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::INITIALIZED));
    EXPECT_EQ(player->core()->item()->resourceId(), 2);
}

// Resources the source cannot read are refused before any component is made; the status has
// already moved to INITIALIZING and stays there.
TEST_F(PlayerLoadTest, ResourcesTheSourceCannotReadAreRefused) {
    struct Case {
        const char* url;
        MediaResourceType type;
    } cases[] = {
        {"http://127.0.0.1/a.manifest", MediaResourceType::HDS},
        {"http://127.0.0.1/a.custom", MediaResourceType::CUSTOM},
        {"http://127.0.0.1/a.m3u8", MediaResourceType::UNKNOWN},
        {"", MediaResourceType::HLS},
    };
    for (const Case& c : cases) {
        auto* p = new Player;
        p->addRef();
        EXPECT_EQ(p->core()->load(resourceOf(c.url, c.type), nullptr, 0, false), kSDKInvalidArgument) << c.url;
        EXPECT_EQ(p->core()->status(), S::INITIALIZING) << c.url;
        EXPECT_EQ(p->core()->presenter(), nullptr) << c.url;
        p->finish();
        p->release();
    }
}

// Without a sink to show pictures on, a player that does not preload has no pipeline.
TEST_F(PlayerLoadTest, NoViewAndNoPreloadGivesNoPipeline) {
    EXPECT_EQ(player->core()->load(resourceOf("http://127.0.0.1:9/a.m3u8", MediaResourceType::HLS), nullptr, 0, false),
              kSDKCreationFailed);
    EXPECT_EQ(player->core()->source(), nullptr);
}

// Server-side ad tracking: the source gets the manifest server's single parameter, and the
// marker tag joins the subscribed tags but not the ad tags.
TEST_F(PlayerLoadTest, ServerSideAdTrackingSubscribesTheMarkerAndTellsTheManifestServer) {
    giveView();
    auto* inner = new Metadata;
    auto* advertising = new AdvertisingMetadata(inner);
    advertising->setValue(u8("ZandrelTrackerForServerAds"), u8("1"));
    kernel::StringArray tags(kernel::kArrayInitialCapacity);
    (void)tags.append(u8("#EXT-X-CUE"));
    (void)tags.append(u8("#EXT-OWN"));
    KSDKStringVector* adTags = nullptr;
    ASSERT_EQ(makeStringVector(tags, &adTags), kSDKSuccess);
    auto* config = new MediaPlayerItemConfig(nullptr, adTags, nullptr, nullptr, advertising, nullptr,
                                             int32_t(AdSignalingMode::DEFAULT));
    config->addRef();
    adTags->release();
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(core->load(resourceOf("http://127.0.0.1:9/a.m3u8", MediaResourceType::HLS), config, 0, false),
              kSDKSuccess);
    EXPECT_TRUE(core->serverSideAdTracking());
    ASSERT_NE(core->manifestServerParameters(), nullptr);
    EXPECT_EQ(core->manifestServerParameters()->count(), 1u);
    uint64_t length = 0;
    EXPECT_STREQ(core->manifestServerParameters()->lookup("VelnorManifestServer", &length), "true");
    ASSERT_NE(core->source(), nullptr);
    EXPECT_EQ(core->source()->manifestServerParameters(), std::vector<std::string>{"VelnorManifestServer"});
    const TagSubscription& subscription = core->mainTagSubscription();
    EXPECT_EQ(subscription.adTags, (std::vector<std::string>{"#EXT-X-CUE", "#EXT-OWN"}));
    std::vector<std::string> all = subscription.allTags;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"#EXT-OWN", "#EXT-X-CUE", "#EXT-X-MARKER"}));
    // The source's playlist parsers are told the same tags.
    ASSERT_NE(core->source(), nullptr);
    EXPECT_EQ(core->source()->tagSubscription().adTags(), subscription.adTags);
    EXPECT_EQ(core->source()->tagSubscription().subscribedTags(), subscription.allTags);
    config->release();
}

// The network configuration's read limit and retry count reach the engine-wide settings.
TEST_F(PlayerLoadTest, TheNetworkConfigurationReachesTheEngineSettings) {
    giveView();
    auto* network = new NetworkConfiguration;
    network->readLimit = 3;
    network->numFragmentsToTryBeforeError = 9;
    auto* config = new MediaPlayerItemConfig(nullptr, nullptr, nullptr, network, nullptr, nullptr,
                                             int32_t(AdSignalingMode::DEFAULT));
    config->addRef();
    ASSERT_EQ(player->core()->load(resourceOf("http://127.0.0.1:9/a.m3u8", MediaResourceType::HLS), config, 0, false),
              kSDKSuccess);
    KSDK* root = nullptr;
    ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
    EXPECT_EQ(root->engine()->settings()->playerValue, 3);
    EXPECT_EQ(root->engine()->settings()->playerCount, 9);
    EXPECT_EQ(player->core()->networkConfiguration(), network);
    config->release();
}

// The configuration's request settings and the view's sink capability reach the streaming
// source, each flag turned from its default.
TEST_F(PlayerLoadTest, TheRequestSettingsAndTheSinkCapabilityReachTheSource) {
    video.setCapabilities(7);
    giveView();
    auto* network = new NetworkConfiguration;
    network->forceNativeNetworking = true;
    network->useRedirectedUrl = false;
    network->readSetCookieHeader = false;
    network->useCookieHeaderForAllRequests = true;
    network->keepAlive = false;
    network->useParentManifestQueryParameters = false;
    kernel::Array<kernel::UTF8String> id;
    ASSERT_TRUE(id.append(u8("viewer-7")));
    ASSERT_EQ(network->addCustomHeader(u8("X-ID"), id), kSDKSuccess);
    auto* config = new MediaPlayerItemConfig(nullptr, nullptr, nullptr, network, nullptr, nullptr,
                                             int32_t(AdSignalingMode::DEFAULT));
    config->addRef();
    ASSERT_EQ(player->core()->load(resourceOf("http://127.0.0.1:9/a.m3u8", MediaResourceType::HLS), config, 0, false),
              kSDKSuccess);
    HTTPStreamer* source = player->core()->source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->sinkCapability(), 7);
    // The caption decoder draws over the view's sink.
    auto* captions = dynamic_cast<ClosedCaptionDecoder*>(player->core()->captions());
    ASSERT_NE(captions, nullptr);
    EXPECT_EQ(captions->videoSink(), static_cast<void*>(static_cast<VideoOutput*>(&video)));
    const RequestHeaders* headers = source->getRequestHeaders();
    ASSERT_NE(headers->networking, nullptr);
    NetworkingParams& networking = *headers->networking;
    EXPECT_TRUE(networking.forceNativeNetworking);
    EXPECT_FALSE(networking.readSetCookieHeader);
    EXPECT_TRUE(networking.useCookieHeaderForAllRequests);
    EXPECT_FALSE(networking.keepAlive);
    EXPECT_FALSE(headers->useRedirectedUrl);
    EXPECT_FALSE(headers->useParentManifestQueryParameters);
    std::string name;
    std::string value;
    EXPECT_TRUE(networking.traceHeader(&name, &value));
    EXPECT_EQ(name + ": " + value, "X-ID: viewer-7");
    // The player's network session takes the two options for its own later requests.
    NetworkSession* session = player->core()->networkSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->forceNativeNetworking());
    EXPECT_FALSE(session->keepAlive());
    network->keepAlive = true;
    network->forceNativeNetworking = false;
    player->core()->reset();
    ASSERT_EQ(player->core()->load(resourceOf("http://127.0.0.1:9/a.m3u8", MediaResourceType::HLS), config, 0, false),
              kSDKSuccess);
    ASSERT_NE(player->core()->networkSession(), nullptr);
    EXPECT_FALSE(player->core()->networkSession()->forceNativeNetworking());
    EXPECT_TRUE(player->core()->networkSession()->keepAlive());
    player->core()->networkSession()->setKeepAlive(false);
    config->release();
}

// The refresh interval reaches the source as configured, the default and 0 included; a
// background source loads beside the main one only for a resource of a known type and a URL.
TEST_F(PlayerLoadTest, TheRefreshIntervalAndTheBackgroundResourceReachTheirSources) {
    giveView();
    auto* network = new NetworkConfiguration;
    auto* config = new MediaPlayerItemConfig(nullptr, nullptr, nullptr, network, nullptr, nullptr,
                                             int32_t(AdSignalingMode::DEFAULT));
    config->addRef();
    struct Case {
        int32_t interval;
        const char* backgroundUrl;
        MediaResourceType backgroundType;
        bool backgroundLoads;
    };
    const Case cases[] = {
        {-1, "", MediaResourceType::HLS, false},
        {0, "http://127.0.0.1:9/b.m3u8", MediaResourceType::UNKNOWN, false},
        {5, "http://127.0.0.1:9/b.m3u8", MediaResourceType::HLS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        network->masterUpdateInterval = c.interval;
        player->core()->reset();
        player->core()->setBackgroundResource(resourceOf(c.backgroundUrl, c.backgroundType));
        ASSERT_EQ(
            player->core()->load(resourceOf("http://127.0.0.1:9/a.m3u8", MediaResourceType::HLS), config, 0, false),
            kSDKSuccess);
        ASSERT_NE(player->core()->source(), nullptr);
        EXPECT_EQ(player->core()->source()->mainRefreshMinutes(), c.interval);
        HTTPStreamer* background = player->core()->backgroundSource();
        EXPECT_EQ(background != nullptr, c.backgroundLoads);
        if (background != nullptr) EXPECT_EQ(background->url(), c.backgroundUrl);
    }
    config->release();
}

// A background resource loaded beside the main one gets an item of its own once its source knows
// its tracks; a reset lets the item go.
TEST_F(PlayerLoadTest, TheBackgroundSourceGetsAnItemOfItsOwnWhenItsTracksAreKnown) {
    QUENTH_START_PEER(s_peers->Start());
    giveView();
    MediaPlayerCore* core = player->core();
    const std::string url = s_peers->Url(PlaybackPeers::kVodTs);
    core->setBackgroundResource(resourceOf(url, MediaResourceType::HLS));
    ASSERT_EQ(core->load(resourceOf(url, MediaResourceType::HLS), nullptr, 7, false), kSDKSuccess);
    HTTPStreamer* source = core->backgroundSource();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(player->runUntil([&] {
        PeriodManager* periods = nullptr;
        return source->getPeriodManager(&periods) == kSuccess && periods != nullptr &&
               !periods->timelinePeriods().empty();
    }));
    EXPECT_EQ(core->backgroundItem(), nullptr) << "nothing before the tracks are known";
    // What the background source reports when it lists a period's tracks.
    core->backgroundListener()->onTracksChanged(4);
    ASSERT_TRUE(player->runUntil([&] { return core->backgroundItem() != nullptr; }));
    MediaPlayerItem* background = core->backgroundItem();
    EXPECT_NE(background, core->item()) << "not the main item";
    EXPECT_EQ(background->resourceId(), 7);
    EXPECT_GE(background->periodCount(), 1);
    MediaResource resource;
    ASSERT_EQ(background->getResource(&resource), kSDKSuccess);
    EXPECT_STREQ(resource.url.c_str(), url.c_str());
    EXPECT_EQ(core->reset(), kSDKSuccess);
    EXPECT_EQ(core->backgroundItem(), nullptr);
}

// Nested timed events on one thread: the inner one ends first but is posted after the outer one,
// ids follow the order of beginning, the outer one counts the inner one's time, and each carries
// the time it began on the SDK clock.
TEST_F(PlayerLoadTest, TimedEventsArePostedInTheOrderTheyBegan) {
    MediaPlayerCore* core = player->core();
    constexpr int64_t kBegun = 40'000'000'000;
    MediaPlayerCore::TimedEventRecord* outer = core->beginTimedEvent("outer", "o", kBegun);
    MediaPlayerCore::TimedEventRecord* inner = core->beginTimedEvent("inner", "", kBegun + 7'500'000);
    core->endTimedEvent(inner, 2'000'000);
    player->flush();
    EXPECT_TRUE(player->timedEvents.empty()) << "the outer one is still open";
    core->endTimedEvent(outer, 5'000'000);
    player->flush();
    ASSERT_EQ(player->timedEvents.size(), 2u);
    const TimedEvent& first = *player->timedEvents[0];
    const TimedEvent& second = *player->timedEvents[1];
    EXPECT_STREQ(first.name.c_str(), "outer");
    EXPECT_STREQ(second.name.c_str(), "inner");
    EXPECT_EQ(second.id, first.id + 1);
    EXPECT_EQ(first.duration, 5.0);
    EXPECT_EQ(first.childsDuration, 2.0);
    EXPECT_EQ(second.parent.get(), static_cast<const KSDKCountedObject*>(&first));
    EXPECT_DOUBLE_EQ(second.time - first.time, 7.5) << "milliseconds between the two beginnings";
    // A span on another thread is its own root.
    std::thread other([&] { core->endTimedEvent(core->beginTimedEvent("other", "", kBegun), 1'000'000); });
    other.join();
    player->flush();
    ASSERT_EQ(player->timedEvents.size(), 3u);
    EXPECT_EQ(player->timedEvents[2]->parent.get(), nullptr);
}

// The end of trick play brings the normal rate back and forgets where it ended.
TEST_F(PlayerLoadTest, TheEndOfTrickPlayRestoresTheNormalRate) {
    MediaPlayerCore* core = player->core();
    core->registerHandlers();
    core->setTrickPlayActive(true);
    core->mainListener()->onTrickPlayEnd(4'000'000'000);
    EXPECT_EQ(core->trickPlayEndPosition(), 4000.0);
    player->flush();
    EXPECT_EQ(core->currentRate(), 1.0f);
    EXPECT_EQ(core->trickPlayEndPosition(), -1.0);
    EXPECT_EQ(player->count(kRatePlaying), 1);
    core->mainListener()->onTrickPlayEnd(5'000'000'000);
    EXPECT_EQ(core->trickPlayEndPosition(), -1.0) << "only the end of a running trick play is heard";
}

// A tracker that records what it is told.
class RecordingTracker final : public KSDKCounted<KSDKWithUserData<ContentTracker>> {
public:
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentTracker); }
    int32_t interfaceId() const override { return kIdContentTracker; }
    void onAdStart(Ad*) override {}
    void onAdComplete(Ad*) override {}
    void onAdProgress(Ad*, float) override {}
    void onAdClick(Ad*) override {}
    void onAdBreakStart(AdBreak* b) override { calls += "start:" + std::to_string(b->duration()) + " "; }
    void onAdBreakComplete(AdBreak* b) override { calls += "complete:" + std::to_string(b->duration()) + " "; }
    void onAdError(Ad*) override {}
    std::string calls;
};

// Empty ad breaks are reported as the playhead passes them: one 400 ms from it at once, one
// 600 ms away not yet, a post-roll at the end.
TEST_F(PlayerLoadTest, EmptyAdBreaksAreReportedWhenThePlayheadPassesThem) {
    MediaPlayerCore* core = player->core();
    auto* tracker = new RecordingTracker;
    tracker->addRef();
    auto place = [&](PlacementType type, double time, double duration) {
        // A break without ads (its duration is 0).
        auto* ads = new AdList;
        auto* adBreak = new AdBreak(ads, tracker, int32_t(AdInsertionType::CLIENT_INSERTED));
        auto* placement = new AdBreakPlacement(adBreak, Placement(int32_t(type), time, duration, 0));
        placement->addRef();
        core->addPendingAdBreak(placement);
        placement->release();
        return adBreak;
    };
    place(PlacementType::MID_ROLL, 400.0, 0.0);
    place(PlacementType::MID_ROLL, 600.0, 0.0);
    place(PlacementType::POST_ROLL, 60000.0, 0.0);
    core->reportPassedAdBreaks(false);
    player->flush();
    EXPECT_EQ(core->pendingAdBreakCount(), 2u);
    EXPECT_EQ(tracker->calls, "start:0.000000 complete:0.000000 ");
    EXPECT_NE(player->events().find("started:0.000000 completed:0.000000"), std::string::npos);
    core->reportPassedAdBreaks(true);
    EXPECT_EQ(core->pendingAdBreakCount(), 1u) << "the post-roll at the end; the one 600 ms away stays";
    tracker->release();
}

// Every frame shown once, as ffmpeg decodes it.
void expectFramesLike(const std::vector<NullVideoOutput::ShownFrame>& shown,
                      const std::vector<quenth::testpeers::StreamFacts::Frame>& expected) {
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].digest, expected[i].digest) << i;
}

// The whole road of a playback: loaded, prepared, played to the end with the status changes in
// their order, every frame shown once like ffmpeg's, and time updates while it plays.
TEST_F(PlayerLoadTest, AnHlsPresentationPlaysToTheEndThroughTheStatusMachine) {
    QUENTH_START_PEER(s_peers->Start());
    const auto& facts = s_peers->Facts(PlaybackPeers::kVodTs);
    giveView();
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(core->load(resourceOf(s_peers->Url(PlaybackPeers::kVodTs), MediaResourceType::HLS), nullptr, 0, false),
              kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::INITIALIZED));
    EXPECT_EQ(core->play(), kSDKIllegalState) << "not prepared yet";
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::PREPARED));
    TimeRange range;
    ASSERT_EQ(core->seekableRange(&range), kSDKSuccess);
    EXPECT_EQ(range.begin, 0.0);
    TimeRange whole;
    ASSERT_EQ(core->playbackRange(&whole), kSDKSuccess);
    EXPECT_NEAR(whole.end, PlaybackPeers::kSeconds * 1000.0, 100.0);
    EXPECT_EQ(range.end, whole.end - PlaybackMetrics::kSeekableEndMargin) << "content that is not live";
    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::COMPLETED));
    EXPECT_EQ(player->events(),
              "status:INITIALIZING item status:INITIALIZED status:PREPARING status:PREPARED status:PLAYING "
              "status:COMPLETED ");
    EXPECT_EQ(player->count(kAdResolutionComplete), 1);
    EXPECT_GE(player->count(kPlayStart), 1);
    EXPECT_GE(player->count(kRateSelected), 1);
    // Six seconds at four ticks a second; the ticks stop at the end.
    EXPECT_GE(player->count(kTimeChanged), 4);
    EXPECT_FALSE(core->isTimerRunning());
    expectFramesLike(video.frames(), facts.frames);
    // The metrics after the end: the position at the last frames, the figures of the playback.
    PlaybackMetrics* metrics = nullptr;
    ASSERT_EQ(core->playbackMetrics(&metrics), kSDKSuccess);
    EXPECT_NEAR(metrics->time(), PlaybackPeers::kSeconds * 1000.0, 200.0);
    EXPECT_GT(metrics->frameRate(), 0.0f);
    EXPECT_GT(metrics->perceivedBandwidth(), 0);
    EXPECT_EQ(metrics->bufferTime(), 30000.0);
    EXPECT_LE(metrics->bufferedRange().end, metrics->seekableRange().end);
    const TimeRange seekable = metrics->seekableRange();
    EXPECT_EQ(metrics->reset(), kSDKSuccess);
    EXPECT_EQ(metrics->time(), 0.0);
    EXPECT_EQ(metrics->playbackRange().end, 0.0);
    EXPECT_EQ(metrics->seekableRange().end, seekable.end) << "reset keeps the seekable range";
    metrics->release();
}

// A seek while playing announces SEEKING and comes back to PLAYING with SEEK_END; the first
// frame shown after the seek is the one the seek landed on, and playback goes on to the end.
// Pausing and playing again moves the status there and back.
TEST_F(PlayerLoadTest, SeeksAndPausesMoveTheStatusAndTheFramesShown) {
    QUENTH_START_PEER(s_peers->Start());
    const auto& facts = s_peers->Facts(PlaybackPeers::kVodTs);
    giveView();
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(core->load(resourceOf(s_peers->Url(PlaybackPeers::kVodTs), MediaResourceType::HLS), nullptr, 0, false),
              kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::INITIALIZED));
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::PREPARED));
    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return video.frames().size() >= 10; }));
    ASSERT_EQ(core->pause(), kSDKSuccess);
    EXPECT_EQ(core->status(), S::PAUSED);
    EXPECT_EQ(core->rate(), 0.0f);
    ASSERT_EQ(core->play(), kSDKSuccess);
    EXPECT_EQ(core->status(), S::PLAYING);
    const size_t shownBeforeSeek = video.frames().size();
    ASSERT_EQ(core->seek(3500.0), kSDKSuccess);
    // The seek runs once the item's ad policy has answered (SEEK_POSITION_ADJUSTED, on the next
    // flush): with no break on the timeline it goes where it was asked to.
    EXPECT_EQ(core->status(), S::PLAYING);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::SEEKING; }));
    ASSERT_TRUE(player->runUntil(S::COMPLETED));
    const std::vector<SeekSeen> seeks = player->seeks();
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_EQ(seeks[0].type, kSeekPositionAdjusted);
    EXPECT_EQ(seeks[0].desired, 3500.0);
    EXPECT_EQ(seeks[1].type, kSeekBegin);
    EXPECT_EQ(seeks[2].type, kSeekEnd);
    EXPECT_EQ(seeks[2].desired, 3500.0);
    EXPECT_NE(player->events().find("status:PAUSED status:PLAYING status:SEEKING status:PLAYING status:COMPLETED"),
              std::string::npos);
    // The frames after the seek: from the first at or after 3.5 s to the last.
    size_t k = 0;
    while (k < facts.frames.size() && facts.frames[k].timeNs - facts.frames[0].timeNs < 3'500'000'000) ++k;
    const std::vector<NullVideoOutput::ShownFrame> shown = video.frames();
    size_t at = shownBeforeSeek;
    while (at < shown.size() && shown[at].digest != facts.frames[k].digest) ++at;
    ASSERT_LT(at, shown.size()) << "the landing frame was not shown";
    expectFramesLike(
        std::vector<NullVideoOutput::ShownFrame>(shown.begin() + long(at), shown.end()),
        std::vector<quenth::testpeers::StreamFacts::Frame>(facts.frames.begin() + long(k), facts.frames.end()));
}

// What playback control refuses, before and after a prepared item exists.
TEST_F(PlayerLoadTest, PlaybackControlRefusesWhatTheStatusDoesNotAllow) {
    MediaPlayerCore* core = player->core();
    EXPECT_EQ(core->prepareToPlay(0.0), kSDKIllegalState);
    EXPECT_EQ(core->status(), S::IDLE);
    EXPECT_EQ(core->play(), kSDKIllegalState);
    EXPECT_EQ(core->pause(), kSDKIllegalState);
    EXPECT_EQ(core->seek(1000.0), kSDKIllegalState);
    EXPECT_EQ(core->applyRate(0.5f), kSDKUnsupportedFeature);
    EXPECT_EQ(core->applyRate(2.0f), kSDKUnsupportedOperation) << "no source to play fast";
}

// The settings a player keeps: their defaults, what the setters store and what they refuse.
TEST_F(PlayerLoadTest, SettingsKeepTheirValuesWithinTheirBounds) {
    MediaPlayerCore* core = player->core();
    EXPECT_EQ(core->volume(), 100.0f);
    const std::pair<float, float> volumes[] = {{150.0f, 100.0f}, {-5.0f, 0.0f}, {42.9f, 42.0f}, {0.0f, 0.0f}};
    for (const auto& [given, stored] : volumes) {
        EXPECT_EQ(core->setVolume(given), kSDKSuccess);
        EXPECT_EQ(core->volume(), stored) << given;
    }
    EXPECT_EQ(core->setBufferControlParameters(BufferControlParameters(3000.0, 2000.0)), kSDKInvalidArgument);
    EXPECT_EQ(core->setBufferControlParameters(BufferControlParameters(0.0, 2000.0)), kSDKInvalidArgument);
    EXPECT_EQ(core->setBufferControlParameters(BufferControlParameters(2000.0, 2000.0)), kSDKSuccess);
    BufferControlParameters buffer;
    ASSERT_EQ(core->getBufferControlParameters(&buffer), kSDKSuccess);
    EXPECT_EQ(buffer.playBufferTime, 2000.0);
    EXPECT_EQ(core->getCCVisibility(), int32_t(CCVisibility::INVISIBLE));
    EXPECT_EQ(core->currentRate(), -32767.0f) << "no rate before any playback";
    TimeRange range;
    EXPECT_EQ(core->seekableRange(&range), kSDKDataNotAvailable) << "nothing loaded";

    // In ERROR the setters refuse and the getters give their marks.
    ASSERT_EQ(core->setStatus(S::ERROR, nullptr), kSDKSuccess);
    EXPECT_EQ(core->setVolume(10.0f), kSDKIllegalState);
    EXPECT_EQ(core->volume(), -32767.0f);
    EXPECT_EQ(core->getCCVisibility(), int32_t(CCVisibility::INVISIBLE));
    EXPECT_EQ(core->setCCVisibility(int32_t(CCVisibility::VISIBLE)), kSDKIllegalState);
    EXPECT_EQ(core->seekableRange(&range), kSDKIllegalState);
}

// Without a pipeline the metrics know only the time.
TEST_F(PlayerLoadTest, MetricsWithoutAPipelineHoldOnlyTheTime) {
    PlaybackMetrics* metrics = nullptr;
    ASSERT_EQ(player->core()->playbackMetrics(&metrics), kSDKSuccess);
    EXPECT_EQ(metrics->update(), kSDKSuccess);
    EXPECT_EQ(metrics->time(), 0.0);
    EXPECT_FALSE(metrics->hasTimeline());
    EXPECT_EQ(metrics->perceivedBandwidth(), 0);
    void* face = nullptr;
    EXPECT_EQ(metrics->queryInterface(PlaybackMetrics::kIdPlaybackMetrics, &face), kSDKSuccess);
    metrics->release();
    ASSERT_EQ(player->core()->setStatus(S::ERROR, nullptr), kSDKSuccess);
    EXPECT_EQ(player->core()->playbackMetrics(&metrics), kSDKIllegalState);
}

TEST(PlayerSettingsRecords, CaptionStyleTableAndTheEngineBitrateRecord) {
    TextFormat style;
    style.fontColor = 4;
    style.font = 99;
    style.size = 3;
    style.fillOpacity = 50;
    const auto table = captionStyleTable(style);
    ASSERT_EQ(table.size(), 12u);
    const std::vector<std::pair<std::string, std::string>> expected = {{"font", "default"},
                                                                       {"font_color", "bright_white"},
                                                                       {"font_edge", "default"},
                                                                       {"background_color", "default"},
                                                                       {"fill_color", "default"},
                                                                       {"edge_color", "default"},
                                                                       {"size", "large"},
                                                                       {"font_opacity", "default"},
                                                                       {"background_opacity", "default"},
                                                                       {"fill_opacity", "50"},
                                                                       {"bottom_inset", "default"},
                                                                       {"safe_area", "default"}};
    EXPECT_EQ(table, expected);

    const std::pair<ABRPolicy, int32_t> policies[] = {
        {ABRPolicy::CONSERVATIVE, 2}, {ABRPolicy::MODERATE, 1}, {ABRPolicy::AGGRESSIVE, 0}};
    for (const auto& [policy, engine] : policies) {
        ABRControlParameters p;
        p.policy = int32_t(policy);
        EXPECT_EQ(engineAbrRecord(p).policy, engine) << int32_t(policy);
    }
    ABRControlParameters wide;
    wide.maxBitRate = 4000000000u;
    wide.minBitRate = 100000;
    EXPECT_EQ(engineAbrRecord(wide).maxBitrate, INT32_MAX) << "a bound past the engine's range is its largest";
    EXPECT_EQ(engineAbrRecord(wide).minBitrate, 100000);
}

// A resource's ad settings reach the item's configuration; the configuration's own mode wins.
TEST(AdMetadataOfAResource, SettingsAndTheSignallingModeReachTheConfiguration) {
    const std::pair<const char*, AdSignalingMode> modes[] = {
        {"manifest cues", AdSignalingMode::MANIFEST_CUES}, {"server map", AdSignalingMode::SERVER_MAP},
        {"custom ranges", AdSignalingMode::CUSTOM_RANGES}, {"custom time ranges", AdSignalingMode::CUSTOM_RANGES},
        {"SERVER MAP", AdSignalingMode::DEFAULT},          {"", AdSignalingMode::DEFAULT}};
    for (const auto& [mode, expected] : modes) EXPECT_EQ(adSignalingModeOf(u8(mode)), expected) << mode;

    auto make = [](const char* key, bool delay) {
        auto* advertising = new AdvertisingMetadata(new Metadata);
        advertising->delayAdLoading = delay;
        return std::make_pair(key, advertising);
    };
    auto* resource = new Metadata;
    resource->addRef();
    const auto first = make("advertisingMetadata", false);
    const auto second = make("zandrel_metadata", true);
    resource->setMetadata(u8(first.first), first.second);
    resource->setMetadata(u8(second.first), second.second);
    resource->setValue(u8("signalingMode"), u8("server map"));
    for (const auto& [own, expected] : {std::pair{AdSignalingMode::DEFAULT, AdSignalingMode::SERVER_MAP},
                                        std::pair{AdSignalingMode::MANIFEST_CUES, AdSignalingMode::MANIFEST_CUES}}) {
        auto* config = new MediaPlayerItemConfig(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, int32_t(own));
        config->addRef();
        EXPECT_EQ(applyAdMetadata(resource, config), kSDKSuccess);
        EXPECT_EQ(config->adSignalingMode, int32_t(expected));
        ASSERT_NE(config->advertisingMetadata, nullptr);
        EXPECT_NE(config->advertisingMetadata, first.second) << "a copy";
        EXPECT_FALSE(config->advertisingMetadata->delayAdLoading) << "the first key wins";
        config->release();
    }
    // Nested metadata that is not advertising metadata leaves the configuration alone.
    auto* plain = new Metadata;
    plain->addRef();
    plain->setMetadata(u8("advertisingMetadata"), new Metadata);
    auto* config = new MediaPlayerItemConfig(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    config->addRef();
    EXPECT_EQ(applyAdMetadata(plain, config), kSDKSuccess);
    EXPECT_EQ(config->advertisingMetadata, nullptr);
    EXPECT_EQ(config->adSignalingMode, int32_t(AdSignalingMode::DEFAULT));
    config->release();
    plain->release();
    resource->release();
}

TEST(AdMetadataOfAResource, CustomRangesReachTheConfigurationOnlyWhole) {
    // The list is handed on as it is; whoever plays the ranges reads its records.
    auto* list = new KSDKByteArray;
    list->addRef();
    auto* earlier = new CustomRangeMetadata;
    earlier->addRef();
    struct Case {
        const char* type;
        bool withRanges;
        const char* flag;
        int32_t expectedType;  // 0: the configuration keeps its earlier ranges
        bool expectedFlag;
    };
    const Case cases[] = {
        {"custom_mark_ranges", true, "true", 1, true},    {"custom_delete_ranges", true, "false", 2, false},
        {"custom_replace_ranges", true, "true", 3, true}, {"custom_other_ranges", true, "true", 0, false},
        {"CUSTOM_MARK_RANGES", true, "true", 0, false},   {nullptr, true, "true", 0, false},
        {"custom_mark_ranges", false, "true", 0, false},  {"custom_mark_ranges", true, nullptr, 0, false},
        {"custom_mark_ranges", true, "yes", 0, false},
    };
    for (const Case& c : cases) {
        auto* description = new Metadata;
        if (c.type) description->setValue(u8("type"), u8(c.type));
        if (c.withRanges) description->setObject(u8("ranges"), list);
        if (c.flag) description->setValue(u8("adjustSeekPosition"), u8(c.flag));
        auto* resource = new Metadata;
        resource->addRef();
        resource->setMetadata(u8("custom_range_metadata"), description);
        auto* config = new MediaPlayerItemConfig(nullptr, nullptr, nullptr, nullptr, nullptr, earlier, 0);
        config->addRef();
        EXPECT_EQ(applyAdMetadata(resource, config), kSDKSuccess);
        const std::string label = std::string(c.type ? c.type : "(no type)") + " " + (c.flag ? c.flag : "(no flag)");
        ASSERT_NE(config->customRangeMetadata, nullptr) << label;
        if (c.expectedType == 0) {
            EXPECT_EQ(config->customRangeMetadata, earlier) << label;
        } else {
            EXPECT_NE(config->customRangeMetadata, earlier) << label;
            EXPECT_EQ(config->customRangeMetadata->type, c.expectedType) << label;
            EXPECT_EQ(config->customRangeMetadata->adjustSeekPosition, c.expectedFlag) << label;
            EXPECT_EQ(config->customRangeMetadata->timeRangeList(), list) << label;
        }
        config->release();
        resource->release();
    }
    earlier->release();
    list->release();
}

TEST(ResourceLoadingRules, FormatIdsUrlKindsAndSurfaceKinds) {
    const std::pair<MediaResourceType, int32_t> formats[] = {
        {MediaResourceType::HDS, 0},    {MediaResourceType::HLS, 3},     {MediaResourceType::DASH, 5},
        {MediaResourceType::CUSTOM, 0}, {MediaResourceType::UNKNOWN, 0}, {MediaResourceType::ISOBMFF, 4}};
    for (const auto& [type, id] : formats) EXPECT_EQ(engineFormatId(int32_t(type)), id) << int32_t(type);
    EXPECT_EQ(engineFormatId(9), 0);
    const std::pair<const char*, int32_t> urls[] = {{"http://a/b", 16},
                                                    {"https://a/b", 16},
                                                    {"HTTP://a/b", 16},
                                                    {"HTTPS://a/b", 16},
                                                    {"Http://a/b", 15},
                                                    {"file:///a", 15},
                                                    {"", 15}};
    for (const auto& [url, kind] : urls) EXPECT_EQ(urlKind(u8(url)), kind) << url;
    const int32_t surfaces[] = {0, 1, 2, 3, 4, 0, 9, 15, 0, 0, 10, 14, 0};
    for (int32_t kind = 0; kind <= 12; ++kind) EXPECT_EQ(rendererSurfaceKind(kind), surfaces[kind]) << kind;
}

TEST(ResourceLoadingRules, CookieTextAndTagLists) {
    auto* cookies = new Metadata;
    cookies->addRef();
    cookies->setValue(u8("a"), u8("1"));
    cookies->setValue(u8("b"), u8("2"));
    const std::string text = cookieHeaderText(cookies).c_str();
    EXPECT_TRUE(text == "a=1; b=2; " || text == "b=2; a=1; ") << text;
    cookies->release();
    EXPECT_STREQ(cookieHeaderText(nullptr).c_str(), "");

    std::vector<std::string> tags = copyTagList(nullptr);
    ensureTag(&tags, "#EXT-X-CUE");
    ensureTag(&tags, "#EXT-X-CUE");
    EXPECT_EQ(tags, std::vector<std::string>{"#EXT-X-CUE"});
}

struct AdResolutionCase {
    const char* name;
    bool delayAdLoading;
};

class PlayerAdResolution : public PlayerLoadTest, public ::testing::WithParamInterface<AdResolutionCase> {};

// The item's ad manager has the application's opportunity resolved; the answer, made on the
// resolver's thread, is applied on the player's. Without delayed loading preparation waits for
// it; with delayed loading the player is prepared at once and resolution starts with playback,
// seeks and rates refused (204) until it completes. Once the item is gone the resolver's client
// takes no more answers.
TEST_P(PlayerAdResolution, TheApplicationsResolverAnswersFromItsOwnThread) {
    QUENTH_START_PEER(s_peers->Start());
    giveView();
    auto factory = holdReference(new OneResolverFactory);
    auto advertising = holdReference(new AdvertisingMetadata);
    advertising->delayAdLoading = GetParam().delayAdLoading;
    auto config = holdReference(
        new MediaPlayerItemConfig(nullptr, nullptr, factory.get(), nullptr, advertising.get(), nullptr, 0));
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(
        core->load(resourceOf(s_peers->Url(PlaybackPeers::kVodTs), MediaResourceType::HLS), config.get(), 0, false),
        kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::INITIALIZED));
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::PREPARED));
    player->flush();
    const auto resolvedAt = [&] {
        const auto& t = player->types();
        return std::find(t.begin(), t.end(), int32_t(kAdResolutionComplete)) - t.begin();
    };
    if (!GetParam().delayAdLoading) {
        EXPECT_EQ(factory->generator->configured, 1);
        EXPECT_EQ(player->count(kAdResolutionComplete), 1) << "resolved before preparation ended";
        factory->resolver->join();
        EXPECT_NE(factory->resolver->answeredOn, std::this_thread::get_id());
        ASSERT_EQ(core->play(), kSDKSuccess);
    } else {
        EXPECT_EQ(factory->generator->configured, 0) << "nothing is resolved before playback starts";
        EXPECT_EQ(player->count(kAdResolutionComplete), 0);
        EXPECT_EQ(core->seek(1000.0), kSDKLazyAdResolutionInProgress);
        EXPECT_EQ(core->setRate(0.0f), kSDKLazyAdResolutionInProgress);
        ASSERT_EQ(core->play(), kSDKSuccess);
        ASSERT_TRUE(player->runUntil([&] { return player->count(kAdResolutionComplete) == 1; }));
        EXPECT_EQ(factory->generator->configured, 1);
        factory->resolver->join();
        EXPECT_NE(factory->resolver->answeredOn, std::this_thread::get_id());
        EXPECT_LT(std::find(player->types().begin(), player->types().end(), int32_t(kRatePlaying)) -
                      player->types().begin(),
                  resolvedAt())
            << "resolution starts once the rate plays";
    }
    EXPECT_EQ(core->seek(1000.0), kSDKSuccess) << "resolved: seeks go through";
    ASSERT_TRUE(player->runUntil([&] { return player->count(kSeekEnd) == 1; }));
    EXPECT_EQ(player->count(kAdResolutionComplete), 1);
    EXPECT_EQ(core->reset(), kSDKSuccess);
    EXPECT_EQ(factory->resolver->client->process(nullptr), kSDKIllegalState) << "the item's manager is gone";
}

INSTANTIATE_TEST_SUITE_P(Loading, PlayerAdResolution,
                         ::testing::Values(AdResolutionCase{"AtPreparation", false}, AdResolutionCase{"Delayed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The source's track changes, reported on an engine thread, announce what changed of the item;
// once the item plays, each also refreshes the playback range the ad manager's generators see. A
// change of the master playlist hands the item's marker cues to the server-side ad tracker.
TEST_F(PlayerLoadTest, TrackChangesAnnounceTheItemAndRefreshTheAdManagersRange) {
    QUENTH_START_PEER(s_peers->Start());
    giveView();
    auto factory = holdReference(new OneResolverFactory);
    auto advertising = holdReference(new AdvertisingMetadata);
    advertising->delayAdLoading = false;
    advertising->setValue(u8("ZandrelTrackerForServerAds"), u8("1"));
    auto config = holdReference(
        new MediaPlayerItemConfig(nullptr, nullptr, factory.get(), nullptr, advertising.get(), nullptr, 0));
    ScriptedServerAdTracker tracker;
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(
        core->load(resourceOf(s_peers->Url(PlaybackPeers::kVodTs), MediaResourceType::HLS), config.get(), 0, false),
        kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::INITIALIZED));
    core->setServerAdTracker(&tracker);
    for (const char* name : {"#EXT-X-MARKER", "#EXT-X-CUE"}) {
        auto attributes = holdReference(new Metadata);
        attributes->setValue(u8("ID"), u8(name + 1));
        auto cue =
            SdkRef<TimedMetadata>::adopt(TimedMetadata::create(1, u8("c"), u8(name), u8(""), attributes.get(), 1000.0));
        ASSERT_TRUE(core->item()->addTimedMetadata(cue.get()));
    }
    const auto report = [&](int32_t kind) {
        std::thread([&] { core->mainListener()->onTracksChanged(kind); }).join();
        player->flush();
    };
    report(1);
    EXPECT_EQ(player->count(kMasterUpdated), 1);
    EXPECT_EQ(tracker.markers, std::vector<std::string>{"EXT-X-MARKER"}) << "only the marker cues";
    EXPECT_EQ(player->count(kItemUpdated), 0) << "not before the item is prepared";
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::PREPARED));
    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::PLAYING));
    struct Case {
        int32_t kind;
        int32_t announced;
    };
    const Case cases[] = {{1, kMasterUpdated}, {2, kCaptionsUpdated}, {4, kAudioUpdated}, {3, 0}};
    for (const Case& c : cases) {
        const int32_t items = player->count(kItemUpdated);
        const int32_t updates = factory->generator->updated;
        const int32_t announced = c.announced ? player->count(c.announced) : 0;
        report(c.kind);
        const int32_t more = c.announced ? 1 : 0;
        if (c.announced) EXPECT_EQ(player->count(c.announced), announced + 1) << c.kind;
        EXPECT_EQ(player->count(kItemUpdated), items + more) << c.kind;
        EXPECT_EQ(factory->generator->updated, updates + more) << c.kind;
    }
    // Inside a server-side ad only play and pause: another rate is refused before it is selected.
    std::thread([&] {
        for (const auto& [type, id] : {std::pair{"PodBegin", "break-1"}, std::pair{"AdBegin", "ad-1"}}) {
            TagDictionary marker;
            marker.setAttribute("TYPE", type);
            marker.setAttribute("ID", id);
            core->mainListener()->onTimedMetadata(marker, 2'000'000'000);
        }
    }).join();
    player->flush();
    ASSERT_EQ(player->count(kAdStarted), 1);
    const int32_t selected = player->count(kRateSelected);
    EXPECT_EQ(core->setRate(2.0f), kSDKUnsupportedOperation);
    EXPECT_EQ(core->setRate(0.5f), kSDKUnsupportedOperation);
    EXPECT_EQ(player->count(kRateSelected), selected);
    EXPECT_EQ(core->status(), S::PLAYING);
    EXPECT_EQ(core->setRate(0.0f), kSDKSuccess);
    EXPECT_EQ(core->status(), S::PAUSED);
    core->setServerAdTracker(nullptr);
}

}  // namespace

namespace {

std::string text(const kernel::UTF8String& s) { return s.isNull() ? std::string("<null>") : std::string(s.c_str()); }

// The item lists the audio renditions of its presentation by name and language (ffmpeg's master
// playlist with two renditions in one audio group, served by nginx; ffmpeg names them audio_N and
// their files by the given name), and a failure reported for
// one of them names it with its language in the warning; a name no rendition has leaves both
// empty.
TEST_F(PlayerLoadTest, TheItemListsItsAudioTracksAndAFailedOneIsNamedInTheWarning) {
    quenth::testpeers::TempDirectory www("player-audio-tracks");
    const std::string command =
        "cd " + www.Path().string() +
        " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100 -t 4 -map 0:v -map 1:a -map 1:a -c:v libx264 -preset ultrafast -g 25 "
        "-c:a aac -b:a 64k -f hls -hls_time 2 -hls_playlist_type vod -master_pl_name master.m3u8 -var_stream_map "
        "'v:0,agroup:aud a:0,agroup:aud,language:fr,name:French,default:yes a:1,agroup:aud,language:de,name:Deutsch' "
        "stream_%v.m3u8";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    quenth::testpeers::NginxFolderServer server("nginx-audio-tracks", www.Path(), "");
    QUENTH_START_PEER(server.Start());
    giveView();
    MediaPlayerCore* core = player->core();
    // Rate limits set before the load reach the source made for it.
    ABRControlParameters limits;
    limits.minBitRate = 100000;
    limits.maxBitRate = 900000;
    ASSERT_EQ(core->setABRControlParameters(limits), kSDKSuccess);
    ASSERT_EQ(core->load(resourceOf(server.url("/master.m3u8"), MediaResourceType::HLS), nullptr, 7, false),
              kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::INITIALIZED));
    ASSERT_NE(core->item(), nullptr);
    ASSERT_NE(core->source()->abr(), nullptr);
    EXPECT_EQ(core->source()->abr()->parameters().minBitrate, 100000);
    EXPECT_EQ(core->source()->abr()->parameters().maxBitrate, 900000);
    std::vector<std::string> tracks;
    for (const Track& t : core->item()->audioTracks())
        tracks.push_back(text(t.name) + "/" + text(t.language) + (t.isDefault ? " default" : ""));
    EXPECT_EQ(tracks, (std::vector<std::string>{"audio_1/fr default", "audio_2/de"}));
    // A change of the renditions reported by the source renews the item's list (a stale one is
    // replaced); a change of the captions leaves the audio list alone.
    const auto reported = [&](int32_t kind) {
        std::thread([&] { core->mainListener()->onTracksChanged(kind); }).join();
        player->flush();
        return core->item()->audioTracks().size();
    };
    core->item()->setAudioTracks({});
    EXPECT_EQ(reported(2), 0u);
    EXPECT_EQ(reported(4), 2u);
    core->item()->setAudioTracks({});
    EXPECT_EQ(reported(1), 2u);
    // Playing that begins with no period current makes the one at the current time current.
    ASSERT_EQ(core->currentPeriodIndex(), -1);
    std::thread([&] { core->mainListener()->onPlaybackState(3); }).join();
    player->flush();
    EXPECT_EQ(core->currentPeriodIndex(), 0);

    for (const char* name : {"audio_2", "Klingon"}) {
        const std::string description =
            "url::=" + server.url("/stream_Deutsch.m3u8") + ",sizeBytes::=0,trackType::=AUDIO,trackName::=" + name;
        core->mainListener()->onNotification(5, description.c_str(), false);
    }
    ASSERT_TRUE(player->runUntil([&] { return player->warnings.size() >= 2; }));
    const auto said = [&](size_t i, const char* key) { return text(player->warnings[i]->metadata->getValue(u8(key))); };
    EXPECT_EQ(player->warnings[0]->code, 16);
    EXPECT_EQ(said(0, "AUDIO_TRACK_NAME"), "audio_2");
    EXPECT_EQ(said(0, "AUDIO_TRACK_LANGUAGE"), "de");
    EXPECT_EQ(said(1, "AUDIO_TRACK_NAME"), "");
    EXPECT_EQ(said(1, "AUDIO_TRACK_LANGUAGE"), "");
}

}  // namespace

namespace {

// Sound as the output pulls it, measured on its way: the pitch of each tenth of a second of the
// first channel (16-bit samples), from its sign changes; 0 for a window without sound.
class PitchMeter final : public AudioOutput, private PresenterAudio {
public:
    explicit PitchMeter(NullAudioOutput* output) : m_output(output) {}
    void open(PresenterAudio* audio, const OutputAudioFormat& format) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_audio = audio;
            m_format = format;
            m_inWindow = m_changes = m_loudest = 0;
            m_last = 0;
        }
        m_output->open(audio != nullptr ? this : nullptr, format);
    }
    void close(PresenterAudio*) override { m_output->close(this); }
    void setVolume(PresenterAudio*, int32_t volume) override { m_output->setVolume(this, volume); }
    void setRate(float rate, float second) override { m_output->setRate(rate, second); }
    int64_t playedTime() override { return m_output->playedTime(); }
    void setNext(AudioOutput*) override {}

    std::vector<int32_t> pitches() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_pitches;
    }
    int32_t bytesPerSample() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_format.outputBytesPerSample;
    }

private:
    int32_t pullAudio(uint8_t* buffer, int32_t frames, int32_t latencyMs) override {
        const int32_t got = m_audio->pullAudio(buffer, frames, latencyMs);
        std::lock_guard<std::mutex> hold(m_lock);
        const int32_t channels = std::max<int32_t>(1, m_format.outputChannels);
        const int32_t window = std::max(1, m_format.outputSampleRate / 10);
        if (m_format.outputBytesPerSample != 2) return got;
        for (int32_t i = 0; i < got; ++i) {
            int16_t sample = 0;
            std::memcpy(&sample, buffer + size_t(i) * size_t(channels) * 2, 2);
            if ((sample < 0) != (m_last < 0)) ++m_changes;
            m_last = sample;
            m_loudest = std::max<int32_t>(m_loudest, std::abs(int32_t(sample)));
            if (++m_inWindow < window) continue;
            // Two sign changes a cycle, ten windows a second.
            m_pitches.push_back(m_loudest > 500 ? m_changes * 5 : 0);
            m_inWindow = m_changes = m_loudest = 0;
        }
        return got;
    }
    MediaSample* nextAudioSample() override { return m_audio->nextAudioSample(); }

    NullAudioOutput* m_output;
    mutable std::mutex m_lock;
    PresenterAudio* m_audio = nullptr;
    OutputAudioFormat m_format;
    int32_t m_inWindow = 0;
    int32_t m_changes = 0;
    int32_t m_loudest = 0;
    int16_t m_last = 0;
    std::vector<int32_t> m_pitches;
};

bool near(int32_t pitch, int32_t tone) { return std::abs(pitch - tone) <= tone / 10; }

size_t countNear(const std::vector<int32_t>& pitches, size_t from, int32_t tone) {
    return size_t(std::count_if(pitches.begin() + long(std::min(from, pitches.size())), pitches.end(),
                                [&](int32_t p) { return near(p, tone); }));
}

// The meter outlives the pipeline, which the fixture's tear-down releases.
class PlayerAudioSwitchTest : public PlayerLoadTest {
protected:
    PitchMeter meter{&audio};
};

}  // namespace

// Selecting the other audio rendition of a presentation (ffmpeg's master playlist, a 440 Hz
// French and a 1320 Hz German rendition, served by nginx) switches the sound that is played
// within moments, and the item reports it selected; a track the item does not list is refused.
// The profile being played is the item's selected one.
TEST_F(PlayerAudioSwitchTest, SelectingAnAudioTrackSwitchesTheSoundThatPlays) {
    quenth::testpeers::TempDirectory www("player-audio-switch");
    const std::string command =
        "cd " + www.Path().string() +
        " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100 -f lavfi -i sine=frequency=1320:sample_rate=44100 -t 6 -map 0:v "
        "-map 1:a -map 2:a -c:v libx264 -preset ultrafast -g 25 -c:a aac -b:a 96k -f hls -hls_time 2 "
        "-hls_playlist_type vod -master_pl_name master.m3u8 -var_stream_map "
        "'v:0,agroup:aud a:0,agroup:aud,language:fr,name:French,default:yes a:1,agroup:aud,language:de,name:Deutsch' "
        "stream_%v.m3u8";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    quenth::testpeers::NginxFolderServer server("nginx-audio-switch", www.Path(), "");
    QUENTH_START_PEER(server.Start());
    MediaPlayerView view;
    view.kind = MediaPlayerView::kExternalSinkKind;
    view.object = &video;
    view.audio = &meter;
    video.setPlayedTimeSource([this] { return audio.playedTime(); });
    view.width = 320;
    view.height = 180;
    MediaPlayerCore* core = player->core();
    core->setView(view);
    ASSERT_EQ(core->load(resourceOf(server.url("/master.m3u8"), MediaResourceType::HLS), nullptr, 0, false),
              kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::INITIALIZED));
    MediaPlayerItem* item = core->item();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->audioTracks().size(), 2u);
    const Track german = item->audioTracks()[1];
    ASSERT_EQ(text(german.language), "de");
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil(S::PREPARED));
    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return countNear(meter.pitches(), 0, 440) >= 3; }))
        << "the default rendition plays";
    ASSERT_EQ(meter.bytesPerSample(), 2);
    EXPECT_EQ(countNear(meter.pitches(), 0, 1320), 0u);

    Track unknown = german;
    unknown.language = u8("tlh");
    EXPECT_EQ(item->selectAudioTrack(unknown), kSDKInvalidArgument);
    const size_t before = meter.pitches().size();
    ASSERT_EQ(item->selectAudioTrack(german), kSDKSuccess);
    Track selected;
    ASSERT_EQ(item->getSelectedAudioTrack(&selected), kSDKSuccess);
    EXPECT_EQ(text(selected.name), text(german.name));
    ASSERT_TRUE(player->runUntil([&] { return countNear(meter.pitches(), before, 1320) >= 5; }))
        << "the selected rendition plays";
    ASSERT_TRUE(player->runUntil(S::COMPLETED));
    // Once the new sound began, the old one did not come back.
    const std::vector<int32_t> pitches = meter.pitches();
    size_t switched = before;
    while (switched < pitches.size() && !near(pitches[switched], 1320)) ++switched;
    EXPECT_EQ(countNear(pitches, switched, 440), 0u);
    EXPECT_GE(countNear(pitches, switched, 1320), 10u);

    // The one variant ffmpeg wrote is the profile played, marked in the item's list.
    ProfileList* profiles = nullptr;
    ASSERT_EQ(item->getProfiles(&profiles), kSDKSuccess);
    Profile playing;
    EXPECT_EQ(item->getSelectedProfile(&playing), kSDKSuccess);
    EXPECT_EQ(playing.bitRate, (*profiles)[0].bitRate);
    profiles->release();
}

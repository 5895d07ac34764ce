// A splice-out cue written by the test into an ffmpeg-made HLS presentation opens an ad break:
// the cue becomes an opportunity, the ad server (nginx on loopback) answers it with a wrapper
// whose VAST document names an ffmpeg-made ad presentation, and the break placed on the player's
// timeline replaces the content it covers. nginx's access log shows the segments in the order
// they were played (main, ad, main); the player's events and its timeline show the break.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "BeaconServer.h"
#include "CueCollector.h"
#include "ResolverFixtures.h"
#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/adsignal/SpliceOutOpportunityGenerator.h"
#include "mediasdk/adsignal/ZandrelContentResolver.h"
#include "mediasdk/adsignal/ZandrelResolutionWorker.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/sdk/testing/SplicePresentations.h"
#include "mediasdk/sdk/testing/TestPlayer.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

using namespace mediasdk;
using namespace resolvertest;
using quenth::testpeers::NginxFolderServer;
using quenth::testpeers::PeerStatus;
using quenth::testpeers::TempDirectory;
using S = MediaPlayerStatus;

namespace {

constexpr int kContentSeconds = 12;
constexpr int kAdSeconds = 4;

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The playlist with a splice-out cue of kAdSeconds before its third segment (at 4 s).
std::string withSpliceOut(const std::string& playlist) {
    std::istringstream in(playlist);
    std::string edited;
    int segment = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#EXTINF:", 0) == 0 && ++segment == 3)
            edited += "#EXT-X-CUE:TYPE=\"SpliceOut\",ID=\"break-1\",DURATION=" + std::to_string(kAdSeconds) + "\n";
        edited += line + "\n";
    }
    return edited;
}

struct Resolved final : ZandrelBatchListener {
    void onBatchResolved(OpportunityBatch*, TimelineOperationList* list) override {
        std::lock_guard lock(mutex);
        if (list) list->addRef();
        operations = SdkRef<TimelineOperationList>::adopt(list);
        done = true;
        changed.notify_all();
    }
    void onBatchFailed(OpportunityBatch*, Notification* n) override {
        std::lock_guard lock(mutex);
        failure = n != nullptr ? n->code : -1;
        done = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int32_t failure = 0;
    SdkRef<TimelineOperationList> operations;
};

// The item's advertising as an application gives it: splice-out cues of the playlist become
// opportunities, and the ad server answers them.
class SpliceOutAdServerFactory final : public KSDKCounted<KSDKWithUserData<ContentFactory>> {
public:
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentFactory); }
    int32_t retrieveResolvers(MediaPlayerItem*, ContentResolverList** out) override {
        auto worker = SdkRef<ZandrelResolutionWorker>::adopt(new ZandrelResolutionWorker(nullptr));
        worker->addRef();
        return listOf<ContentResolver>(new ZandrelContentResolver(worker.get()), out);
    }
    int32_t retrieveOpportunityGenerators(MediaPlayerItem*, OpportunityGeneratorList** out) override {
        return listOf<OpportunityGenerator>(new SpliceOutOpportunityGenerator, out);
    }

private:
    template <typename T>
    static int32_t listOf(T* element, SdkObjectList<T>** out) {
        *out = new SdkObjectList<T>;
        (*out)->addRef();
        return (*out)->appendElement(element) ? kSDKSuccess : kSDKGenericError;
    }
};

// A main presentation with a splice-out cue at 4 s, the ad presentation, and the ad server's
// answer (a wrapper whose VAST document names the ad presentation), served by nginx on loopback;
// a player with the item configuration that names the ad server.
class SignalledAdPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installPlaybackComponents();
        Presenter::install();
    }
    void SetUp() override {
        KSDK* root = nullptr;
        ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
        QUENTH_START_PEER(writeTestHls(www.Path() / "main", "testsrc2", kContentSeconds, 160, 90));
        QUENTH_START_PEER(writeTestHls(www.Path() / "ad", "smptebars", kAdSeconds, 160, 90));
        playlist = withSpliceOut(readText(www.Path() / "main" / "index.m3u8"));
        std::ofstream(www.Path() / "main" / "index.m3u8") << playlist;
        // The ad server's answer: one linear slot whose ad is a wrapper of a VAST inline ad.
        std::filesystem::create_directories(www.Path() / "files");
        QUENTH_START_PEER(server.Start());
        serveInlineAd("", "");
        std::ofstream(www.Path() / "files" / "adserver")
            << "<response version='1.4'><smil><body><seq><meta name='ctype' content='linear'/>"
               "<meta name='ptype' content='m'/><meta name='duration' content='4'/><par>"
               "<meta name='priority' content='1'/><ref src='urn:ad:w'/></par></seq></body></smil>"
               "<ad id='w'><wrapper adSystem='VAST' adTagURI='"
            << server.url("/files/inline.xml") << "'/><asset id='l' contentType='linear'/></ad></response>";

        // The item's ad settings name the ad server (ad.localhost is loopback) and its cue tag.
        const std::string rootUrl = server.url("");
        settings = holdReference(new ZandrelSettings);
        settings->domain = u(("localhost:" + rootUrl.substr(rootUrl.rfind(':') + 1) + "/files").c_str());
        settings->mediaId = u("m");
        settings->zoneId = u("9");

        player = new TestPlayer;
        player->addRef();
        player->onEvent = [this](KSDKEvent* e) {
            if (e->type() == kAdBreakStarted || e->type() == kAdCompleted) framesAt.push_back(video.frames().size());
            switch (e->type()) {
            case kAdProgress: progress.push_back(static_cast<AdPlaybackEvent*>(e)->progress); break;
            case kAdBreakStarted: events.push_back("breakStart"); break;
            case kAdStarted: events.push_back("adStart"); break;
            case kAdCompleted: events.push_back("adComplete"); break;
            case kAdBreakCompleted: events.push_back("breakComplete"); break;
            case kTimelineUpdated:
                ++timelineUpdates;
                events.push_back("timeline");
                break;
            case kAdResolutionComplete: events.push_back("resolved"); break;
            case kStatusChanged:
                if (static_cast<MediaPlayerStatusChangeEvent*>(e)->status == int32_t(S::PREPARED))
                    events.push_back("prepared");
                break;
            default: break;
            }
        };
        view.kind = MediaPlayerView::kExternalSinkKind;
        view.object = &video;
        view.audio = &audio;
        video.setPlayedTimeSource([this] { return audio.playedTime(); });
        view.width = 160;
        view.height = 90;
        player->core()->setView(view);
    }
    void TearDown() override {
        if (player) {
            player->finish();
            player->release();
        }
        if (config) config->release();
    }
    // The wrapper's VAST document: one linear ad of the ad presentation, with the given
    // impression and tracking elements.
    void serveInlineAd(const std::string& impressions, const std::string& tracking) {
        std::ofstream(www.Path() / "files" / "inline.xml")
            << "<VAST version='3.0'><Ad id='v'><InLine><AdSystem>s</AdSystem><AdTitle>t</AdTitle>" << impressions
            << "<Creatives><Creative id='c'><Linear><Duration>00:00:04</Duration><TrackingEvents>" << tracking
            << "</TrackingEvents><MediaFiles><MediaFile delivery='progressive' type='application/x-mpegURL' "
               "width='160' height='90'>"
            << server.url("/ad/index.m3u8")
            << "</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>";
    }
    // The configuration with the cue tag as its ad tag and the given content factory (or none).
    void makeConfig(KSDKCountedObject* factory) {
        KSDKStringVector* adTags = nullptr;
        kernel::Array<kernel::UTF8String> names(kernel::kArrayInitialCapacity);
        (void)names.append(u("#EXT-X-CUE"));
        ASSERT_EQ(makeStringVector(names, &adTags), 0);
        config = new MediaPlayerItemConfig(nullptr, adTags, factory, nullptr, settings.get(), nullptr, 1);
        config->addRef();
        adTags->release();
    }
    // Loads the main presentation; its subscribed cue becomes the item's timed metadata, as the
    // playlist reader of the stream gives it.
    void loadWithCues() {
        MediaPlayerCore* core = player->core();
        const MediaResource resource(u(server.url("/main/index.m3u8").c_str()), int32_t(MediaResourceType::HLS),
                                     nullptr);
        ASSERT_EQ(core->load(resource, config, 1, false), kSDKSuccess);
        ASSERT_TRUE(player->runUntil([&] { return core->status() == S::INITIALIZED; }));
    }
    // Loads the main presentation with the item's content factory: the player's ad manager has
    // the cue resolved by the ad server while it prepares.
    void loadWithTheAdManager() {
        settings->delayAdLoading = false;
        auto factory = SdkRef<SpliceOutAdServerFactory>::adopt(new SpliceOutAdServerFactory);
        factory->addRef();
        makeConfig(factory.get());
        loadWithCues();
    }
    // The one placed ad replaces the content it covers: local 4-8 s, virtual from 4 s.
    void expectOneReplacingAd() {
        AdTimelineItemSnapshot* items = nullptr;
        ASSERT_EQ(player->core()->timeline()->getTimelineItems(&items), kSDKSuccess);
        ASSERT_EQ(items->count(), 1u);
        EXPECT_EQ((*items)[0]->localRange.begin, 4000.0);
        EXPECT_EQ((*items)[0]->localRange.end, 4000.0 + kAdSeconds * 1000.0) << "the ad replaces the content it covers";
        EXPECT_EQ((*items)[0]->virtualRange.begin, 4000.0);
        items->release();
    }
    // Plays to the end: nginx served the main presentation's first two segments, the ad's two and
    // the main presentation's last two, and every frame was shown.
    void playAndExpectTheBreakBetweenTheSegments() {
        MediaPlayerCore* core = player->core();
        const size_t before = servedSegments(logs.Path() / "access.log").size();
        ASSERT_EQ(core->play(), kSDKSuccess);
        ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));
        const std::vector<std::string> served = servedSegments(logs.Path() / "access.log");
        EXPECT_EQ(std::vector<std::string>(served.begin() + std::min(before, served.size()), served.end()),
                  (std::vector<std::string>{"/main/seg0.ts", "/main/seg1.ts", "/ad/seg0.ts", "/ad/seg1.ts",
                                            "/main/seg4.ts", "/main/seg5.ts"}));
        EXPECT_EQ(video.frames().size(), size_t((kContentSeconds - kAdSeconds + kAdSeconds) * 25));
    }

    TempDirectory www{"signalled-ad-www"};
    TempDirectory logs{"signalled-ad-logs"};
    NginxFolderServer server{"nginx-signalled-ad", www.Path(),
                             "access_log " + (logs.Path() / "access.log").string() + ";\n"};
    std::string playlist;
    SdkRef<ZandrelSettings> settings;
    MediaPlayerItemConfig* config = nullptr;
    TestPlayer* player = nullptr;
    std::vector<std::string> events;
    // The frames shown when the break started and when its ad completed.
    std::vector<size_t> framesAt;
    int32_t timelineUpdates = 0;
    // The percents of the AD_PROGRESS events.
    std::vector<float> progress;
    NullVideoOutput video;
    NullAudioOutput audio;
    MediaPlayerView view;
};

TEST_F(SignalledAdPlayback, ASpliceOutCueIsAnsweredByTheAdServerAndItsAdReplacesTheContent) {
    makeConfig(nullptr);
    loadWithCues();
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::PREPARED; }));

    // The playlist's subscribed cue, as the item's timed metadata, opens one opportunity.
    SpliceOutOpportunityGenerator generator;
    Collect opportunities;
    ASSERT_EQ(generator.configure(core->item(), &opportunities, 1, 0, TimeRange{0, kContentSeconds * 1000.0, 0}), 0);
    ASSERT_EQ(opportunities.seen.size(), 1u);
    EXPECT_EQ(opportunities.seen[0]->placement().time, 4000);
    EXPECT_EQ(opportunities.seen[0]->placement().duration, kAdSeconds * 1000.0);
    EXPECT_EQ(opportunities.seen[0]->placement().mode, int32_t(PlacementMode::REPLACE));

    // The ad server resolves it into one break placement, placed on the timeline.
    OpportunityBatch* made = nullptr;
    ASSERT_EQ(OpportunityBatch::create(opportunities.seen[0].get(), OpportunityBatch::kUnlimited, &made), 0);
    const auto batch = SdkRef<OpportunityBatch>::adopt(made);
    Resolved resolved;
    auto worker = SdkRef<ZandrelResolutionWorker>::adopt(new ZandrelResolutionWorker(nullptr));
    worker->addRef();
    worker->attachListener(&resolved);
    worker->resolveBatch(batch.get(), nullptr, nullptr, true);
    resolved.wait();
    worker->detachListener();
    ASSERT_EQ(resolved.failure, 0);
    ASSERT_TRUE(resolved.operations);
    ASSERT_EQ(resolved.operations->count(), 1u);
    // The answer's break carries the VAST ad.
    void* face = nullptr;
    ASSERT_EQ((*resolved.operations)[0]->queryInterface(kIdAdBreakPlacement, &face), 0);
    const AdBreak* adBreak = static_cast<AdBreakPlacement*>(face)->adBreak();
    ASSERT_NE(adBreak->ads(), nullptr);
    ASSERT_EQ(adBreak->ads()->count(), 1u);
    ASSERT_EQ(core->timeline()->addOperation((*resolved.operations)[0]), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return timelineUpdates > 0; }));
    expectOneReplacingAd();

    // The item delays its ad loading: its (empty) resolution completes once playback starts.
    events.clear();
    playAndExpectTheBreakBetweenTheSegments();
    EXPECT_EQ(events, (std::vector<std::string>{"resolved", "breakStart", "adStart", "adComplete", "breakComplete"}));
    generator.cleanup();
}

// The same presentation with the item's content factory: the player's ad manager has the cue
// resolved by the ad server while it prepares, and preparation ends once the break is placed.
TEST_F(SignalledAdPlayback, ThePlayersAdManagerResolvesTheCueBeforePreparationEnds) {
    loadWithTheAdManager();
    MediaPlayerCore* core = player->core();
    events.clear();
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::PREPARED; }));
    EXPECT_EQ(events, (std::vector<std::string>{"timeline", "resolved", "prepared"}));
    expectOneReplacingAd();

    // The clocks agree before the break and again after it: the ad lasts as long as what it
    // replaces.
    Timeline* timeline = core->timeline();
    EXPECT_EQ(timeline->convertToLocalTime(3999.0), 3999.0);
    EXPECT_EQ(timeline->convertToVirtualTime(3999.0), 3999.0);
    EXPECT_EQ(timeline->convertToLocalTime(8500.0), 8500.0);
    EXPECT_EQ(timeline->convertToVirtualTime(8500.0), 8500.0);

    events.clear();
    framesAt.clear();
    playAndExpectTheBreakBetweenTheSegments();
    EXPECT_EQ(events, (std::vector<std::string>{"breakStart", "adStart", "adComplete", "breakComplete"}));
    // The break starts once the content before it was shown, its ad completes once the ad's
    // frames were (later deliveries only show more).
    ASSERT_EQ(framesAt.size(), 2u);
    EXPECT_GE(framesAt[0], 90u);
    EXPECT_GE(framesAt[1], 190u);
}

// The ad's tracking events as a VAST document gives them, sent while the player plays the break:
// each one whose time the ad reaches reaches the beacon server once, in the order of the ad's
// play. Progress offsets are in percent and in clock time; one reached with a quartile goes first.
TEST_F(SignalledAdPlayback, EveryTrackingEventTheAdReachesIsSentOnceInOrder) {
    BeaconServer beacons;
    QUENTH_START_PEER(beacons.Start());
    const auto beacon = [&](const std::string& name) { return beacons.url("/b?e=" + name); };
    const auto tracking = [&](const std::string& event, const std::string& name, const std::string& offset = "") {
        return "<Tracking event='" + event + "'" + (offset.empty() ? "" : " offset='" + offset + "'") + ">" +
               beacon(name) + "</Tracking>";
    };
    serveInlineAd("<Impression>" + beacon("impression") + "</Impression>",
                  tracking("start", "start") + tracking("firstQuartile", "firstQuartile") +
                      tracking("midpoint", "midpoint") + tracking("thirdQuartile", "thirdQuartile") +
                      tracking("complete", "complete") + tracking("progress", "progress-10pc", "10%") +
                      tracking("progress", "progress-3s", "00:00:03"));
    loadWithTheAdManager();
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::PREPARED; }));
    expectOneReplacingAd();
    events.clear();
    playAndExpectTheBreakBetweenTheSegments();
    EXPECT_EQ(events, (std::vector<std::string>{"breakStart", "adStart", "adComplete", "breakComplete"}));
    EXPECT_FALSE(progress.empty()) << "the ad's play reports its progress";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // The tracking worker sends one beacon at a time in queue order: once a last one queued now
    // has arrived, every beacon of the ad has been sent.
    fireTrackingRecord(TrackingUrlRecord(nullptr, u(beacon("end").c_str()), kTrackUnknown, false, false, 0), nullptr,
                       nullptr);
    std::vector<std::string> sent;
    ASSERT_TRUE(quenth::testpeers::PollUntil(
        [&] {
            sent = beacons.requests();
            return !sent.empty() && sent.back() == "GET /b?e=end 204";
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "GET /b?e=impression 204", "GET /b?e=start 204", "GET /b?e=progress-10pc 204",
                        "GET /b?e=firstQuartile 204", "GET /b?e=midpoint 204", "GET /b?e=progress-3s 204",
                        "GET /b?e=thirdQuartile 204", "GET /b?e=complete 204", "GET /b?e=end 204"}))
        << "progress percents reported: " << progress.size();
}

}  // namespace

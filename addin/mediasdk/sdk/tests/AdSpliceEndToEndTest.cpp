// An ad break placed on the timeline of a presentation that is not live plays in the stream: the
// ad's own ffmpeg-made presentation is spliced into the content's segment plan by the period
// manager, fetched from nginx on loopback between the content's segments (nginx's access log
// shows the order), presented frame by frame like ffmpeg decodes both, with the ad events and the
// time mapping of the timeline at the splice's boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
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

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String::fromCString(s.c_str()); }

// The ad events with the content (local) position when each came and the frames shown by then.
struct AdEventLog {
    void record(KSDKEvent* e, MediaPlayerCore* core, size_t frames) {
        const char* what = nullptr;
        if (e->type() == kAdBreakStarted) what = "breakStart";
        if (e->type() == kAdStarted) what = "adStart";
        if (e->type() == kAdCompleted) what = "adComplete";
        if (e->type() == kAdBreakCompleted) what = "breakComplete";
        if (e->type() == kTimelineUpdated) ++timelineUpdates;
        if (what == nullptr) return;
        events.push_back(std::string(what) + "@" + std::to_string(int64_t(core->currentTime() / 1000.0 + 0.5)));
        framesAt.push_back(frames);
    }
    std::vector<std::string> events;
    std::vector<size_t> framesAt;
    int32_t timelineUpdates = 0;
};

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
    // One linear ad whose primary asset is the ad presentation, in a break placed at kBreakAt.
    AdBreakPlacement* adBreakPlacement(int32_t mode) {
        const MediaResource resource(u8(server.url("/ad/index.m3u8")), int32_t(MediaResourceType::HLS), nullptr);
        const AdAsset asset(u8("asset-1"), resource, AdClick(), nullptr, kAdSeconds * 1000.0);
        auto* ads = new AdList;
        (void)ads->appendElement(new Ad(u8("ad-1"), int32_t(AdType::LINEAR), false, asset, nullptr, kAdSeconds * 1000.0,
                                        nullptr, int32_t(AdInsertionType::CLIENT_INSERTED), false, false));
        auto* adBreak = new AdBreak(ads, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED));
        auto* placement = new AdBreakPlacement(
            adBreak, Placement(int32_t(PlacementType::MID_ROLL), kBreakAt,
                               mode == int32_t(PlacementMode::REPLACE) ? kAdSeconds * 1000.0 : 0.0, mode));
        placement->addRef();
        return placement;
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
    const MediaResource resource(u8(server.url("/main/index.m3u8")), int32_t(MediaResourceType::HLS), nullptr);
    const size_t probed = servedSegments(logs.Path() / "access.log").size();
    ASSERT_EQ(core->load(resource, nullptr, 7, false), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::INITIALIZED; }));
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
    ASSERT_EQ(timeline->timelineItems(&items), kSDKSuccess);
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
    const auto& shown = video.frames();
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].digest, expected[i].digest) << i;
    // The ad events in their order; on the content's clock the whole break stands at its
    // position. The break starts once the content before it was shown and completes once the
    // ad's frames were (later deliveries only show more).
    EXPECT_EQ(log.events, (std::vector<std::string>{"breakStart@4", "adStart@4", "adComplete@4", "breakComplete@4"}));
    ASSERT_EQ(log.framesAt.size(), 4u);
    EXPECT_GE(log.framesAt[0], 90u);
    EXPECT_GE(log.framesAt[2], 190u);
}

}  // namespace

// A presentation whose segments carry timed ID3 tags (muxed by ffmpeg, served by nginx on
// loopback) played by a player core: each tag arrives as timed metadata at its media time with
// the bytes that were written, a seek ends with its completion in order, and empty ad breaks are
// reported as the playhead passes them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedServerAdTracker.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/TimedMetadata.h"
#include "mediasdk/sdk/testing/ID3Presentation.h"
#include "mediasdk/sdk/testing/SplicePresentations.h"
#include "mediasdk/sdk/testing/TestPlayer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/tempdirectory.h"

using namespace mediasdk;
using quenth::testpeers::NginxFolderServer;
using quenth::testpeers::PeerStatus;
using quenth::testpeers::TempDirectory;
using S = MediaPlayerStatus;

namespace {

constexpr int kSeconds = 6;
constexpr double kFrameMs = 40.0;  // 25 frames a second

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String::fromCString(s.c_str()); }
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The private frame of tag n: an owner and sixteen bytes of every value range.
std::vector<uint8_t> privateBody(int n) {
    std::vector<uint8_t> b = bytes(std::string("org.quenth.test\0", 16));
    for (int i = 0; i < 16; ++i) b.push_back(uint8_t(n * 77 + i * 16));
    return b;
}

struct ArrivedTag {
    double time;
    std::vector<uint8_t> priv;
    std::vector<uint8_t> text;
    size_t framesShown;
};

class StreamTagsEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installPlaybackComponents();
        Presenter::install();
    }
    void SetUp() override {
        KSDK* root = nullptr;
        ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
        for (int n = 0; n < 3; ++n) {
            const std::vector<uint8_t> text = bytes(std::string("\x03"
                                                                "cue\0n",
                                                                6) +
                                                    std::to_string(n));
            written.push_back({1000 + n * 2000, id3Tag({{"TXXX", text}, {"PRIV", privateBody(n)}})});
        }
        player = new TestPlayer;
        player->addRef();
        player->onEvent = [this](KSDKEvent* e) { record(e); };
        MediaPlayerView view;
        view.kind = MediaPlayerView::kExternalSinkKind;
        view.object = &video;
        view.audio = &audio;
        video.setPlayedTimeSource([this] { return audio.playedTime(); });
        view.width = 320;
        view.height = 180;
        player->core()->setView(view);
    }
    void TearDown() override {
        player->finish();
        player->release();
    }
    void record(KSDKEvent* e) {
        const size_t shown = video.frames().size();
        switch (e->type()) {
        case kTimedMetadataAvailable: {
            auto* event = dynamic_cast<TimedMetadataEvent*>(e);
            auto* cue = event ? dynamic_cast<TimedMetadata*>(event->payload.get()) : nullptr;
            ASSERT_NE(cue, nullptr);
            EXPECT_EQ(cue->type, TimedMetadata::kId3);
            ArrivedTag arrived{cue->time, {}, {}, shown};
            for (auto [name, out] : {std::pair{"PRIV", &arrived.priv}, std::pair{"TXXX", &arrived.text}}) {
                KSDKByteArray* value = nullptr;
                if (cue->metadata && cue->metadata->getByteArray(u8(name), &value) == kSDKSuccess && value) {
                    for (uint32_t i = 0; i < value->count(); ++i) out->push_back((*value)[i]);
                    value->release();
                }
            }
            tags.push_back(arrived);
            order.push_back("tag@" + std::to_string(int64_t(cue->time)));
            return;
        }
        case kSeekBegin: order.push_back("seekBegin"); return;
        case kSeekEnd: {
            auto* seek = dynamic_cast<SeekEvent*>(e);
            order.push_back("seekEnd");
            if (seek) seekEnds.push_back({seek->desiredPosition, seek->actualPosition});
            return;
        }
        case kAdBreakStarted: order.push_back("breakStarted"); return;
        case kAdBreakCompleted: order.push_back("breakCompleted"); return;
        case kAdStarted:
        case kAdCompleted: {
            auto* ad = dynamic_cast<AdPlaybackEvent*>(e);
            const std::string id = ad && ad->ad ? ad->ad->id().c_str() : "?";
            order.push_back((e->type() == kAdStarted ? "adStarted " : "adCompleted ") + id);
            return;
        }
        case kAdProgress: ++adProgress; return;
        case kStatusChanged:
            if (auto* s = dynamic_cast<MediaPlayerStatusChangeEvent*>(e); s && S(s->status) == S::COMPLETED)
                order.push_back("completed");
            return;
        default: return;
        }
    }
    PeerStatus startServer() {
        if (PeerStatus s = writeID3Hls(www.Path() / "tags", kSeconds, written); !s.ok()) return s;
        return server.Start();
    }
    void loadAndPrepare() {
        MediaPlayerCore* core = player->core();
        const MediaResource resource(u8(server.url("/tags/index.m3u8")), int32_t(MediaResourceType::HLS), nullptr);
        ASSERT_EQ(core->load(resource, nullptr, 3, false), kSDKSuccess);
        ASSERT_TRUE(player->runUntil([&] { return core->status() == S::INITIALIZED; }));
        ASSERT_EQ(core->prepareToPlay(0.0), kSDKSuccess);
        ASSERT_TRUE(player->runUntil([&] { return core->status() == S::PREPARED; }));
    }
    // The break and its first ad open at 2 s (before seg1), the second ad at 4 s and the break
    // closes after it (before seg2).
    void addAdMarkers() {
        const std::filesystem::path playlist = www.Path() / "tags" / "index.m3u8";
        std::stringstream edited;
        {
            std::ifstream in(playlist);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i + 1 < lines.size() && lines[i + 1] == "seg1.ts")
                    edited << "#EXT-X-MARKER:TYPE=PodBegin,ID=break-1\n#EXT-X-MARKER:TYPE=AdBegin,ID=ad-1\n";
                if (i + 1 < lines.size() && lines[i + 1] == "seg2.ts")
                    edited << "#EXT-X-MARKER:TYPE=AdBegin,ID=ad-2\n#EXT-X-MARKER:TYPE=PodEnd,ID=break-1,OFFSET=1.5\n";
                edited << lines[i] << "\n";
            }
        }
        ASSERT_NE(edited.str().find("ID=ad-2"), std::string::npos) << edited.str();
        std::ofstream(playlist) << edited.str();
    }
    // A break without ads at a position (ms): nothing to play, only to report.
    static AdBreakPlacement* emptyBreak(PlacementType type, double at) {
        auto* adBreak = new AdBreak(new AdList, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED));
        auto* placement =
            new AdBreakPlacement(adBreak, Placement(int32_t(type), at, 0.0, int32_t(PlacementMode::INSERT)));
        placement->addRef();
        return placement;
    }

    std::vector<TimedTag> written;
    TempDirectory www{"stream-tags-www"};
    NginxFolderServer server{"nginx-stream-tags", www.Path(), ""};
    TestPlayer* player = nullptr;
    NullVideoOutput video;
    NullAudioOutput audio;
    std::vector<ArrivedTag> tags;
    std::vector<std::string> order;
    std::vector<std::pair<double, double>> seekEnds;
    int adProgress = 0;
};

TEST_F(StreamTagsEndToEndTest, EachTagArrivesAtItsMediaTimeWithTheBytesWritten) {
    QUENTH_START_PEER(startServer());
    loadAndPrepare();
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));
    ASSERT_EQ(tags.size(), written.size());
    for (size_t n = 0; n < tags.size(); ++n) {
        const double at = double(written[n].timeMs);
        EXPECT_NEAR(tags[n].time, at, 1.0) << n;
        EXPECT_EQ(tags[n].priv, privateBody(int(n))) << n;
        EXPECT_EQ(tags[n].text, bytes(std::string("\x03"
                                                  "cue\0n",
                                                  6) +
                                      std::to_string(n)))
            << n;
        // Not before the content reached it: the frames before the tag's time were shown first
        // (a later delivery only shows more).
        EXPECT_GE(tags[n].framesShown, size_t(at / kFrameMs) - 1) << n;
    }
}

TEST_F(StreamTagsEndToEndTest, ASeekCompletesInOrderAndPassedEmptyBreaksAreReported) {
    QUENTH_START_PEER(startServer());
    loadAndPrepare();
    MediaPlayerCore* core = player->core();
    // Past the seek's target by more than the half second a break is reported within.
    AdBreakPlacement* midRoll = emptyBreak(PlacementType::MID_ROLL, 4500.0);
    AdBreakPlacement* postRoll = emptyBreak(PlacementType::POST_ROLL, kSeconds * 1000.0);
    core->addPendingAdBreak(midRoll);
    core->addPendingAdBreak(postRoll);
    midRoll->release();
    postRoll->release();
    ASSERT_EQ(core->play(), kSDKSuccess);
    // Once the first tag was seen, jump past the second one.
    ASSERT_TRUE(player->runUntil([&] { return !tags.empty(); }));
    ASSERT_EQ(core->seek(3500.0), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));
    EXPECT_EQ(order, (std::vector<std::string>{"tag@1000", "seekBegin", "seekEnd", "breakStarted", "breakCompleted",
                                               "tag@5000", "breakStarted", "breakCompleted", "completed"}));
    ASSERT_EQ(seekEnds.size(), 1u);
    EXPECT_EQ(seekEnds[0].first, 3500.0);
    EXPECT_EQ(seekEnds[0].second, 3500.0);
    EXPECT_EQ(core->pendingAdBreakCount(), 0u);
}

// The playlist's ad markers of server-inserted ads, met while the content plays, open and close
// the break and its ads through the player's server ad tracker.
TEST_F(StreamTagsEndToEndTest, PlaylistAdMarkersOpenAndCloseTheServersBreak) {
    QUENTH_START_PEER(writeTestHls(www.Path() / "tags", "testsrc2", kSeconds, 320, 180));
    // The markers stand before the segment they belong to: the break and its first ad at 2 s,
    // the second ad at 4 s and the break's end after it (a closing marker may be met up to a
    // second early).
    ASSERT_NO_FATAL_FAILURE(addAdMarkers());
    QUENTH_START_PEER(server.Start());
    ScriptedServerAdTracker tracker;
    player->core()->setServerAdTracker(&tracker);
    loadAndPrepare();
    MediaPlayerCore* core = player->core();
    ASSERT_EQ(core->play(), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::COMPLETED; }));
    player->core()->setServerAdTracker(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"breakStarted", "adStarted ad-1", "adCompleted ad-1", "adStarted ad-2",
                                               "adCompleted ad-2", "breakCompleted", "completed"}));
    EXPECT_EQ(tracker.calls, (std::vector<std::string>{"breakStarted", "adStarted ad-1", "adCompleted ad-1",
                                                       "adStarted ad-2", "adCompleted ad-2", "breakCompleted"}));
    ASSERT_EQ(tracker.markerTimes.size(), 4u);
    // A segment's markers stand where both its audio and its video have begun (AAC frames do
    // not fall on the segment's boundary): within a frame of it.
    EXPECT_NEAR(tracker.markerTimes[0], 2000.0, kFrameMs);
    EXPECT_NEAR(tracker.markerTimes[2], 4000.0, kFrameMs);
    EXPECT_GT(tracker.markerTimes[3], 4000.0);
    EXPECT_GT(adProgress, 0) << "the ads report their progress on the time ticks";
}

// With server-side ad tracking on, the playlist's ad markers become the item's timed metadata
// (name, text, attributes, time), and the item hands them to the server's ad tracker as it is made.
TEST_F(StreamTagsEndToEndTest, ThePlaylistsMarkersBecomeTheItemsCuesAndReachTheTracker) {
    QUENTH_START_PEER(writeTestHls(www.Path() / "tags", "testsrc2", kSeconds, 320, 180));
    ASSERT_NO_FATAL_FAILURE(addAdMarkers());
    QUENTH_START_PEER(server.Start());
    ScriptedServerAdTracker tracker;
    MediaPlayerCore* core = player->core();
    core->setServerAdTracker(&tracker);
    auto advertising = holdReference(new AdvertisingMetadata);
    advertising->setValue(u8("ZandrelTrackerForServerAds"), u8("1"));
    auto config =
        holdReference(new MediaPlayerItemConfig(nullptr, nullptr, nullptr, nullptr, advertising.get(), nullptr, 0));
    const MediaResource resource(u8(server.url("/tags/index.m3u8")), int32_t(MediaResourceType::HLS), nullptr);
    ASSERT_EQ(core->load(resource, config.get(), 3, false), kSDKSuccess);
    ASSERT_TRUE(player->runUntil([&] { return core->status() == S::INITIALIZED; }));
    EXPECT_EQ(tracker.markers, (std::vector<std::string>{"break-1", "ad-1", "ad-2", "break-1"}));
    KSDKObjectListSnapshot<TimedMetadata>* cues = nullptr;
    ASSERT_EQ(core->item()->getTimedMetadata(&cues), kSDKSuccess);
    std::vector<std::string> seen;
    for (uint32_t i = 0; i < cues->count(); ++i) {
        const TimedMetadata* cue = (*cues)[i];
        seen.push_back(std::string(cue->name.c_str()) + "@" + std::to_string(int64_t(cue->time)) + " " +
                       cue->content.c_str() + " type=" + cue->metadata->getValue(u8("TYPE")).c_str());
        EXPECT_EQ(cue->type, TimedMetadata::kTag);
    }
    cues->release();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "#EXT-X-MARKER@2000 TYPE=PodBegin,ID=break-1 type=PodBegin",
                        "#EXT-X-MARKER@2000 TYPE=AdBegin,ID=ad-1 type=AdBegin",
                        "#EXT-X-MARKER@4000 TYPE=AdBegin,ID=ad-2 type=AdBegin",
                        "#EXT-X-MARKER@4000 TYPE=PodEnd,ID=break-1,OFFSET=1.5 type=PodEnd",
                    }));
    // A master update adds nothing new, and the tracker is handed the same cues again.
    std::thread([&] { core->mainListener()->onTracksChanged(1); }).join();
    ASSERT_TRUE(player->runUntil([&] { return tracker.markers.size() == 8; }));
    ASSERT_EQ(core->item()->getTimedMetadata(&cues), kSDKSuccess);
    EXPECT_EQ(cues->count(), 4u);
    cues->release();
    core->setServerAdTracker(nullptr);
}

}  // namespace

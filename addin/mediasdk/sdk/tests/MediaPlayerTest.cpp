// The script-facing player objects: a media player playing a presentation from the peers, an
// item loader preparing one ahead of time that a player then takes over, and what both refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FixedApplicationInformation.h"
#include "SignallingQueue.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/standin/ClosedCaptionDecoder.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/sdk/CustomAdPlaybackHandler.h"
#include "mediasdk/sdk/DefaultContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/MediaPlayerItemLoader.h"
#include "mediasdk/sdk/QOSProvider.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"

using namespace mediasdk;
using quenth::testpeers::PlaybackPeers;
using S = MediaPlayerStatus;

namespace {

// Every STATUS_CHANGED a dispatcher delivers, by target, as "who:STATUS".
class StatusLog {
public:
    StatusLog(KSDKEventDispatcher* dispatcher, const void* player, const void* loader)
        : m_player(player), m_loader(loader) {
        dispatcher->addEventListener(new KSDKMemberListener<StatusLog>(kStatusChanged, this, &StatusLog::onEvent));
    }
    std::string text() const { return m_text; }

private:
    void onEvent(KSDKEvent* e) {
        auto* c = dynamic_cast<MediaPlayerStatusChangeEvent*>(e);
        const void* target = e->target();
        const char* who = target == m_player ? "player" : target == m_loader ? "loader" : "other";
        m_text += std::string(who) + ":" + mediaPlayerStatusName(MediaPlayerStatus(c->status)) + " ";
    }
    const void* m_player;
    const void* m_loader;
    std::string m_text;
};

class RecordingLoaderListener final : public KSDKCounted<KSDKWithUserData<ItemLoaderListener>> {
public:
    void onError(int32_t code, MetadataInterface*) override { errors.push_back(code); }
    void onLoadComplete(MediaPlayerItem* item) override {
        ++loads;
        lastItem = holdReference(item);
    }
    void onBufferingBegin() override { ++bufferingBegins; }
    void onBufferPrepared() override { ++buffersPrepared; }

    std::vector<int32_t> errors;
    int loads = 0;
    int bufferingBegins = 0;
    int buffersPrepared = 0;
    SdkRef<MediaPlayerItem> lastItem;
    // Where the loader let its listener go (an engine thread must never be the one).
    std::atomic<std::thread::id>* destroyedOn = nullptr;
    ~RecordingLoaderListener() override {
        if (destroyedOn) destroyedOn->store(std::this_thread::get_id());
    }
};

MediaResource hls(const std::string& url) {
    return MediaResource(kernel::UTF8String::fromCString(url.c_str()), int32_t(MediaResourceType::HLS), nullptr);
}

class MediaPlayerTest : public ::testing::Test {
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
        queue = new SignallingQueue;
        queue->addRef();
        dispatcher = new KSDKEventDispatcher(queue);
        dispatcher->addRef();
        player = new MediaPlayer(dispatcher);
        player->addRef();
        video.setPlayedTimeSource([this] { return audio.playedTime(); });
        view.kind = MediaPlayerView::kExternalSinkKind;
        view.object = &video;
        view.audio = &audio;
    }
    void TearDown() override {
        if (player) {
            player->releasePlayer();
            player->release();
        }
        queue->clear();
        dispatcher->release();
        queue->release();
    }

    static PlaybackPeers* s_peers;
    SignallingQueue* queue = nullptr;
    KSDKEventDispatcher* dispatcher = nullptr;
    MediaPlayer* player = nullptr;
    MediaPlayerView view;
    NullVideoOutput video;
    NullAudioOutput audio;
};

PlaybackPeers* MediaPlayerTest::s_peers = nullptr;

// The player's own core from a resource to the end of the content; its events name the player.
TEST_F(MediaPlayerTest, APlayerPlaysAResourceToTheEnd) {
    QUENTH_START_PEER(s_peers->Start());
    StatusLog log(dispatcher, static_cast<KSDKEventTargetInterface*>(player), nullptr);
    auto* qos = new QOSProvider;
    qos->addRef();
    ASSERT_EQ(qos->attachMediaPlayer(player), kSDKSuccess);
    player->setView(view);
    ASSERT_EQ(player->replaceCurrentResource(hls(s_peers->Url(PlaybackPeers::kVodTs)), nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::INITIALIZED); }));
    ASSERT_EQ(player->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::PREPARED); }));
    EXPECT_EQ(player->seek(1000.0), kSDKIllegalState) << "a prepared item starts where it was prepared";
    ASSERT_EQ(player->play(), kSDKSuccess);
    EXPECT_EQ(player->setCurrentTimeUpdateInterval(100.0), kSDKUnsupportedFeature);
    EXPECT_EQ(player->currentTimeUpdateInterval(), 250.0);
    ASSERT_TRUE(queue->runUntil([&] { return video.frames().size() >= 10; }));
    EXPECT_GT(player->localTime(), 0.0);

    // Suspended while playing: the caption settings wait for the restore, which lands in PAUSED
    // and replays them in order.
    ASSERT_EQ(player->suspend(), kSDKSuccess);
    ASSERT_EQ(player->suspend(), kSDKSuccess) << "a second suspend changes nothing";
    EXPECT_EQ(player->status(), int32_t(S::SUSPENDED));
    ASSERT_NE(player->activeCore()->presenter(), nullptr);
    EXPECT_TRUE(player->activeCore()->presenter()->suspended()) << "the presentation stops with the player";
    TextFormat style;
    style.fontColor = 3;
    ASSERT_EQ(player->setCCStyle(style), kSDKSuccess);
    style.fontColor = 6;
    ASSERT_EQ(player->setCCStyle(style), kSDKSuccess);
    ASSERT_EQ(player->setCCVisibility(int32_t(CCVisibility::VISIBLE)), kSDKSuccess);
    EXPECT_EQ(player->activeCore()->deferredOperationCount(), 3u);
    EXPECT_EQ(player->getCCVisibility(), int32_t(CCVisibility::INVISIBLE)) << "not yet applied";
    EXPECT_EQ(player->reset(), kSDKIllegalState) << "a suspended player is not reset";
    ASSERT_EQ(player->restore(), kSDKSuccess);
    EXPECT_EQ(player->status(), int32_t(S::PAUSED));
    EXPECT_FALSE(player->activeCore()->presenter()->suspended());
    EXPECT_EQ(player->activeCore()->deferredOperationCount(), 0u);
    EXPECT_EQ(player->getCCVisibility(), int32_t(CCVisibility::VISIBLE));
    TextFormat applied;
    ASSERT_EQ(player->getCCStyle(&applied), kSDKSuccess);
    EXPECT_EQ(applied.fontColor, 6);
    // The caption decoder was given the replayed style's table and the visibility, and it knows
    // the presenter and the source it serves.
    auto* captions = dynamic_cast<ClosedCaptionDecoder*>(player->activeCore()->captions());
    ASSERT_NE(captions, nullptr);
    EXPECT_TRUE(captions->isEnabled());
    const auto given = captions->style();
    ASSERT_EQ(given.size(), 12u);
    EXPECT_EQ(given[1], (std::pair<std::string, std::string>{"font_color", "red"}));
    EXPECT_EQ(captions->presenter(), static_cast<void*>(player->activeCore()->presenter()));
    EXPECT_EQ(captions->source(), static_cast<void*>(player->activeCore()->source()));
    ASSERT_EQ(player->setCCVisibility(int32_t(CCVisibility::INVISIBLE)), kSDKSuccess);
    EXPECT_FALSE(captions->isEnabled());

    ASSERT_EQ(player->setRate(1.0f), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::COMPLETED); }));
    EXPECT_EQ(player->setRate(1.0f), kSDKIllegalState) << "a completed player does not play on by its rate";
    EXPECT_EQ(log.text(), "player:INITIALIZING player:INITIALIZED player:PREPARING player:PREPARED player:PLAYING "
                          "player:PAUSED player:SUSPENDED player:PAUSED player:PLAYING player:COMPLETED ");
    EXPECT_EQ(video.frames().size(), s_peers->Facts(PlaybackPeers::kVodTs).frames.size());
    MediaPlayerItem* item = nullptr;
    ASSERT_EQ(player->currentItem(&item), kSDKSuccess);
    item->release();
    // The QoS provider timed the road from the load on, in whole milliseconds. It times the status
    // events as it hears them: a loaded machine may hand it the load's two in one batch, within a
    // millisecond, so the load's own time may read 0.
    PlaybackInformation info;
    ASSERT_EQ(qos->getPlaybackInformation(&info), kSDKSuccess);
    EXPECT_GE(info.timeToLoad, 0.0);
    EXPECT_LE(info.timeToLoad, info.timeToPrepare);
    EXPECT_LE(info.timeToPrepare, info.timeToStart);
    EXPECT_EQ(info.timeToStart, double(int64_t(info.timeToStart)));
    EXPECT_EQ(info.timeToFirstByte, 0.0);
    EXPECT_EQ(info.timeToFail, 0.0);
    EXPECT_GT(info.frameRate, 0.0f);
    EXPECT_EQ(info.bufferTime, 30000.0);
    EXPECT_EQ(qos->detachMediaPlayer(), kSDKSuccess);
    qos->release();
}

// Prepared at 3 s and played without prepareBuffer: the play seeks to the start first, so the
// content plays from there to its end.
TEST_F(MediaPlayerTest, APlayAfterPreparingAtALaterStartBeginsThere) {
    QUENTH_START_PEER(s_peers->Start());
    StatusLog log(dispatcher, static_cast<KSDKEventTargetInterface*>(player), nullptr);
    player->setView(view);
    ASSERT_EQ(player->replaceCurrentResource(hls(s_peers->Url(PlaybackPeers::kVodTs)), nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::INITIALIZED); }));
    ASSERT_EQ(player->prepareToPlay(3000.0), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::PREPARED); }));
    ASSERT_EQ(player->play(), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::COMPLETED); }));
    const std::vector<NullVideoOutput::ShownFrame> shown = video.frames();
    ASSERT_FALSE(shown.empty());
    constexpr int64_t kStartNs = 3000000000;
    size_t fromStart = 0;
    for (const auto& frame : s_peers->Facts(PlaybackPeers::kVodTs).frames) fromStart += frame.timeNs >= kStartNs;
    EXPECT_GE(shown.front().time, kStartNs);
    EXPECT_EQ(shown.size(), fromStart);
    EXPECT_EQ(log.text(), "player:INITIALIZING player:INITIALIZED player:PREPARING player:PREPARED player:PLAYING "
                          "player:SEEKING player:PLAYING player:COMPLETED ");
}

// A rate between 0 and 1 plays in slow motion through the presenter's audio rate path, from a
// pause too; 1.0 leaves it and the content plays to its end.
TEST_F(MediaPlayerTest, ASlowRatePlaysInSlowMotionUntilTheNormalRate) {
    QUENTH_START_PEER(s_peers->Start());
    player->setView(view);
    ASSERT_EQ(player->replaceCurrentResource(hls(s_peers->Url(PlaybackPeers::kVodTs)), nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::INITIALIZED); }));
    ASSERT_EQ(player->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::PREPARED); }));
    ASSERT_EQ(player->play(), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return video.frames().size() >= 10; }));
    ASSERT_EQ(player->pause(), kSDKSuccess);
    Presenter* presenter = player->activeCore()->presenter();
    ASSERT_NE(presenter, nullptr);
    ASSERT_EQ(player->setRate(0.5f), kSDKSuccess);
    EXPECT_EQ(player->status(), int32_t(S::PLAYING));
    EXPECT_EQ(presenter->playbackRate(), 0.5f);
    const size_t slowFrom = video.frames().size();
    ASSERT_TRUE(queue->runUntil([&] { return video.frames().size() >= slowFrom + 10; })) << "slow motion plays";
    // The pause reported before the rate was set does not end the slow motion.
    EXPECT_EQ(presenter->playbackRate(), 0.5f);
    ASSERT_EQ(player->setRate(1.0f), kSDKSuccess);
    EXPECT_EQ(presenter->playbackRate(), 1.0f);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::COMPLETED); }));
    // Every picture of the presentation shows once, whatever the rate it came at.
    const auto shown = video.frames();
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i - 1].time, shown[i].time) << "frame " << i << " after the rate changes";
    EXPECT_EQ(shown.size(), s_peers->Facts(PlaybackPeers::kVodTs).frames.size());
}

// The stream's pause before a VPAID ad hands the ad to the player's custom ad handler: while it
// plays, the player reports that ad's status, play and pause go to it and announce it, and the
// core's own status changes are not announced; its end gives the core its status back.
TEST_F(MediaPlayerTest, ACustomAdPlaysWithItsOwnStatus) {
    QUENTH_START_PEER(s_peers->Start());
    StatusLog log(dispatcher, static_cast<KSDKEventTargetInterface*>(player), nullptr);
    player->setView(view);
    ASSERT_EQ(player->replaceCurrentResource(hls(s_peers->Url(PlaybackPeers::kVodTs)), nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::INITIALIZED); }));
    ASSERT_EQ(player->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::PREPARED); }));
    MediaPlayerCore* core = player->activeCore();
    Timeline* timeline = core->timeline();
    CustomAdPlaybackHandler* handler = core->customAdHandler();
    ASSERT_NE(timeline, nullptr);
    ASSERT_NE(handler, nullptr);

    // A break of one VPAID ad placed by hand.
    AdAsset asset;
    asset.id = kernel::UTF8String::fromCString("vpaid");
    auto* ads = new AdList;
    auto* ad = new Ad(asset.id, 0, false, asset, nullptr, 5.0, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED),
                      false, true);
    (void)ads->appendElement(ad);
    auto* adBreak = new AdBreak(ads, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED));
    adBreak->addRef();
    auto* adItem =
        new AdTimelineItem(timeline->nextItemId(), TimeRange{0.0, 5.0, 0}, TimeRange{0.0, 0.0, 0}, adBreak, ad);
    adItem->addRef();
    kernel::Array<AdTimelineItem*> items(kernel::kArrayInitialCapacity);
    (void)items.append(adItem);
    auto* breakItem = new AdBreakTimelineItem(timeline->nextItemId(), items, int32_t(PlacementType::PRE_ROLL));
    breakItem->addRef();
    ASSERT_TRUE(timeline->addAdBreakItem(breakItem));

    core->mainListener()->onCustomAdNotification(adItem->id);
    ASSERT_TRUE(queue->runUntil([&] { return handler->customAdInProgress(); }));
    EXPECT_EQ(player->status(), int32_t(S::PLAYING));
    EXPECT_EQ(core->status(), S::PREPARED);
    ASSERT_EQ(player->pause(), kSDKSuccess);
    EXPECT_EQ(player->status(), int32_t(S::PAUSED));
    ASSERT_EQ(core->setStatus(S::PLAYING, nullptr), kSDKSuccess);  // not announced
    ASSERT_EQ(player->play(), kSDKSuccess);
    EXPECT_EQ(player->status(), int32_t(S::PLAYING));
    queue->flush();
    EXPECT_EQ(log.text(), "player:INITIALIZING player:INITIALIZED player:PREPARING player:PREPARED player:PAUSED "
                          "player:PLAYING ");

    handler->adEnded();
    EXPECT_FALSE(handler->isActivePlayback());
    ASSERT_EQ(player->pause(), kSDKSuccess);
    EXPECT_EQ(player->status(), int32_t(S::PAUSED));
    EXPECT_EQ(core->status(), S::PAUSED);
    queue->flush();
    EXPECT_EQ(log.text(), "player:INITIALIZING player:INITIALIZED player:PREPARING player:PREPARED player:PAUSED "
                          "player:PLAYING player:PAUSED ");
    ASSERT_EQ(player->reset(), kSDKSuccess);
    EXPECT_EQ(core->customAdHandler(), nullptr);
    for (uint32_t i = 0; i < items.count(); ++i) items[i]->release();
    breakItem->release();
    adBreak->release();
}

// Attaching refuses a second subject; the status road and the stalls are counted from the
// events the dispatcher delivers.
TEST_F(MediaPlayerTest, TheQosProviderTimesTheStatusRoadAndCountsStalls) {
    auto* qos = new QOSProvider;
    qos->addRef();
    PlaybackInformation info;
    EXPECT_EQ(qos->getPlaybackInformation(&info), kSDKNullPointer);
    EXPECT_EQ(qos->attachMediaPlayer(nullptr), kSDKNullPointer);
    ASSERT_EQ(qos->attachMediaPlayer(player), kSDKSuccess);
    EXPECT_EQ(qos->attachMediaPlayer(player), kSDKInvalidArgument);
    auto* loader = new MediaPlayerItemLoader(dispatcher);
    loader->addRef();
    EXPECT_EQ(qos->attachMediaPlayerItemLoader(loader), kSDKInvalidArgument);

    MediaPlayerCore* core = player->activeCore();
    for (S s : {S::INITIALIZING, S::INITIALIZED, S::PREPARING, S::PREPARED, S::PLAYING}) {
        ASSERT_EQ(core->setStatus(s, nullptr), kSDKSuccess);
        queue->flush();
    }
    for (int stall = 0; stall < 3; ++stall) {
        dispatcher->dispatchEvent(new BufferEvent(kBufferingBegin, player));
        dispatcher->dispatchEvent(new BufferEvent(kBufferingEnd, player));
        queue->flush();
    }
    ASSERT_EQ(qos->getPlaybackInformation(&info), kSDKSuccess);
    EXPECT_LE(info.timeToLoad, info.timeToPrepare);
    EXPECT_LE(info.timeToPrepare, info.timeToStart);
    EXPECT_EQ(info.emptyBufferCount, 3);
    EXPECT_GE(info.bufferingTime, 0.0);

    // A provider on a loader reports its timings with no metrics.
    ASSERT_EQ(qos->detachMediaPlayer(), kSDKSuccess);
    ASSERT_EQ(qos->attachMediaPlayerItemLoader(loader), kSDKSuccess);
    ASSERT_EQ(qos->getPlaybackInformation(&info), kSDKSuccess);
    EXPECT_EQ(info.frameRate, 0.0f);
    EXPECT_EQ(info.emptyBufferCount, 3) << "measurements outlive a detach";
    EXPECT_EQ(qos->detachMediaPlayerItemLoader(), kSDKSuccess);
    loader->release();
    qos->release();
}

// A loader loads and prepares an item without a view; a player takes it over with the loader's
// core, shows it on its own view and plays it to the end. The loader's listener heard the load
// and the prepared buffer; the player's events name the player once it took over.
TEST_F(MediaPlayerTest, APlayerTakesOverAnItemALoaderPrepared) {
    QUENTH_START_PEER(s_peers->Start());
    auto* loader = new MediaPlayerItemLoader(dispatcher);
    loader->addRef();
    auto* listener = new RecordingLoaderListener;
    listener->addRef();
    StatusLog log(dispatcher, static_cast<KSDKEventTargetInterface*>(player),
                  static_cast<KSDKEventTargetInterface*>(loader));
    EXPECT_TRUE(loader->keepRebufferingForLive());
    ASSERT_EQ(loader->load(hls(s_peers->Url(PlaybackPeers::kVodTs)), 5, listener, nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return listener->loads == 1; }));
    ASSERT_TRUE(listener->lastItem);
    EXPECT_EQ(listener->lastItem->resourceId(), 5);
    ASSERT_EQ(loader->prepareBuffer(0.0), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return listener->buffersPrepared >= 1; }));
    EXPECT_EQ(loader->core()->status(), S::PREPARED);

    player->setView(view);
    EXPECT_EQ(player->replaceCurrentItem(nullptr), kSDKNullPointer);
    ASSERT_EQ(player->replaceCurrentItem(listener->lastItem.get()), kSDKSuccess);
    EXPECT_FALSE(player->ownCoreInCharge());
    EXPECT_EQ(loader->core(), nullptr) << "the loader no longer holds the core";
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::PREPARED); }));
    EXPECT_EQ(player->activeCore()->dispatcher(), dispatcher);
    ASSERT_EQ(player->play(), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::COMPLETED); }));
    EXPECT_EQ(video.frames().size(), s_peers->Facts(PlaybackPeers::kVodTs).frames.size());
    EXPECT_EQ(log.text(), "loader:INITIALIZING loader:INITIALIZED loader:PREPARING loader:PREPARED player:PREPARED "
                          "player:PLAYING player:COMPLETED ");
    EXPECT_EQ(listener->errors, std::vector<int32_t>{});
    EXPECT_EQ(loader->prepareBuffer(0.0), kSDKIllegalState) << "the core is gone";
    loader->release();
    listener->release();
}

// The ad events of a player, as "who:event", in order.
class AdEventNames {
public:
    AdEventNames(KSDKEventDispatcher* dispatcher, const void* player) : m_player(player) {
        dispatcher->addEventListener(
            new KSDKMemberListener<AdEventNames>(kAllEventWildcard, this, &AdEventNames::onEvent));
    }
    std::vector<std::string> names;

private:
    void onEvent(KSDKEvent* e) {
        const char* what = e->type() == kAdBreakStarted     ? "breakStarted"
                           : e->type() == kAdStarted        ? "adStarted"
                           : e->type() == kAdCompleted      ? "adCompleted"
                           : e->type() == kAdBreakCompleted ? "breakCompleted"
                                                            : nullptr;
        if (what) names.push_back(std::string(e->target() == m_player ? "player:" : "other:") + what);
    }
    const void* m_player;
};

// A loader on a dispatcher of its own prepares an item with a break inserted; a player takes it
// over and plays it: the break's periods are posted through the player's dispatcher, and the ad
// tracker, which moved there with the item, turns them into the player's ad events.
TEST_F(MediaPlayerTest, AnAdoptedItemsInsertedBreakPostsItsAdEventsToThePlayer) {
    QUENTH_START_PEER(s_peers->Start());
    auto loaderDispatcher = holdReference(new KSDKEventDispatcher(queue));
    auto* loader = new MediaPlayerItemLoader(loaderDispatcher.get());
    loader->addRef();
    auto* listener = new RecordingLoaderListener;
    listener->addRef();
    AdEventNames events(dispatcher, static_cast<KSDKEventTargetInterface*>(player));
    const std::string url = s_peers->Url(PlaybackPeers::kVodTs);
    ASSERT_EQ(loader->load(hls(url), 5, listener, nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return listener->loads == 1; }));
    Timeline* timeline = loader->core()->timeline();
    ASSERT_NE(timeline, nullptr);
    // The same presentation as a 6 s ad, inserted at 2 s before any segment is fetched.
    constexpr double kAdMs = PlaybackPeers::kSeconds * 1000.0;
    const AdAsset asset(kernel::UTF8String::fromCString("asset-1"), hls(url), AdClick(), nullptr, kAdMs);
    auto* ads = new AdList;
    ASSERT_TRUE(
        ads->appendElement(new Ad(kernel::UTF8String::fromCString("ad-1"), int32_t(AdType::LINEAR), false, asset,
                                  nullptr, kAdMs, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED), false, false)));
    auto placement = holdReference(
        new AdBreakPlacement(new AdBreak(ads, nullptr, int32_t(AdInsertionType::CLIENT_INSERTED)),
                             Placement(int32_t(PlacementType::MID_ROLL), 2000.0, 0.0, int32_t(PlacementMode::INSERT))));
    ASSERT_EQ(timeline->addOperation(placement.get()), kSDKSuccess);
    const auto placed = [&] {
        AdTimelineItemSnapshot* items = nullptr;
        if (timeline->getTimelineItems(&items) != kSDKSuccess) return false;
        const bool one = items->count() == 1;
        items->release();
        return one;
    };
    ASSERT_TRUE(queue->runUntil(placed));
    ASSERT_EQ(loader->prepareBuffer(0.0), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return listener->buffersPrepared >= 1; }));

    player->setView(view);
    ASSERT_EQ(player->replaceCurrentItem(listener->lastItem.get()), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::PREPARED); }));
    EXPECT_EQ(player->activeCore()->dispatcher(), dispatcher);
    ASSERT_EQ(player->play(), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::COMPLETED); }));
    EXPECT_EQ(events.names, (std::vector<std::string>{"player:breakStarted", "player:adStarted", "player:adCompleted",
                                                      "player:breakCompleted"}));
    loader->release();
    listener->release();
}

// A loader's live item, prepared and waiting for its player, keeps buffering when the presenter's
// buffer runs empty, as the loader asks by default; told not to, it waits without buffering.
TEST_F(MediaPlayerTest, ALoadersPreparedLiveItemKeepsBufferingUnlessToldNot) {
    QUENTH_START_PEER(s_peers->Start());
    auto* loader = new MediaPlayerItemLoader(dispatcher);
    loader->addRef();
    auto* listener = new RecordingLoaderListener;
    listener->addRef();
    QUENTH_START_PEER(s_peers->StartLive());
    ASSERT_EQ(loader->load(hls(s_peers->Url(PlaybackPeers::kLive)), 5, listener, nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return listener->loads == 1; }));
    ASSERT_TRUE(listener->lastItem);
    ASSERT_TRUE(listener->lastItem->isLive());
    ASSERT_EQ(loader->prepareBuffer(0.0), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return listener->buffersPrepared >= 1; }));
    ASSERT_EQ(loader->core()->status(), S::PREPARED);

    // The buffer runs empty (kind 2) with no preparation requested any more: the core buffers
    // (the presenter may have said so itself already, so the state is what is awaited).
    MediaPlayerCore* core = loader->core();
    const int before = listener->bufferingBegins;
    core->mainListener()->onBufferNotification(2);
    ASSERT_TRUE(queue->runUntil([&] { return core->isBuffering() || listener->bufferingBegins > before; }));

    // Told not to, the loader's item waits without buffering, whatever the presenter reports.
    ASSERT_EQ(loader->setKeepRebufferingForLive(false), kSDKSuccess);
    core->mainListener()->onPlaybackState(3);  // the buffer filled again
    ASSERT_TRUE(queue->runUntil([&] { return !core->isBuffering(); }));
    const int kept = listener->bufferingBegins;
    core->mainListener()->onBufferNotification(2);
    // Two flushes deliver whatever the notification posted and what its handler posted in turn.
    ASSERT_TRUE(queue->runUntil([] { return true; }));
    EXPECT_EQ(listener->bufferingBegins, kept);
    EXPECT_FALSE(core->isBuffering());
    // Released while its live load still plays: events the engine threads posted may hold the
    // loader's last reference, and the loader still goes on this thread, its core with it.
    std::atomic<std::thread::id> destroyedOn;
    listener->destroyedOn = &destroyedOn;
    loader->release();
    listener->release();
    ASSERT_TRUE(queue->runUntil([&] { return destroyedOn.load() != std::thread::id(); }));
    EXPECT_EQ(destroyedOn.load(), std::this_thread::get_id());
    s_peers->StopLive();
}

// Loading twice (after a cancel) leaves one status handler: each load is heard once. A failed
// load reaches the listener as onError with the mapped code.
TEST_F(MediaPlayerTest, ALoaderHearsEachLoadOnceAndItsErrors) {
    QUENTH_START_PEER(s_peers->Start());
    auto* loader = new MediaPlayerItemLoader(dispatcher);
    loader->addRef();
    auto* listener = new RecordingLoaderListener;
    listener->addRef();
    ASSERT_EQ(loader->load(hls(s_peers->Url(PlaybackPeers::kVodTs)), 1, listener, nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return listener->loads == 1; }));
    ASSERT_EQ(loader->cancel(), kSDKSuccess);
    EXPECT_EQ(loader->core()->status(), S::IDLE);
    ASSERT_EQ(loader->load(hls(s_peers->Url(PlaybackPeers::kVodFmp4)), 2, listener, nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return listener->loads >= 2; }));
    EXPECT_EQ(listener->loads, 2);
    EXPECT_EQ(listener->lastItem->resourceId(), 2);

    ASSERT_EQ(loader->cancel(), kSDKSuccess);
    ASSERT_EQ(loader->load(hls(s_peers->UrlOf("/absent/main.m3u8")), 3, listener, nullptr), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return !listener->errors.empty(); }));
    EXPECT_EQ(listener->loads, 2);
    EXPECT_NE(listener->errors[0], kSDKSuccess);
    loader->release();
    listener->release();
}

// The root makes the player objects and the default configuration, each part held once.
TEST_F(MediaPlayerTest, TheRootMakesPlayersLoadersAndTheDefaultConfiguration) {
    KSDK* root = nullptr;
    ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
    MediaPlayer* made = nullptr;
    EXPECT_EQ(root->createMediaPlayer(nullptr, 0, &made), kSDKInvalidArgument);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(root->createMediaPlayer(dispatcher, 0, &made), kSDKSuccess);
    EXPECT_EQ(made->status(), int32_t(S::IDLE));
    made->release();
    // A non-zero option word becomes the engine's flags, kept until the root goes.
    MediaEngine* engine = MediaEngine::instance();
    EXPECT_EQ(engine->flags(), 0);
    for (int32_t option : {6, 0}) {
        ASSERT_EQ(root->createMediaPlayer(dispatcher, option, &made), kSDKSuccess);
        made->release();
        EXPECT_EQ(engine->flags(), 6) << option;
    }
    MediaPlayerItemLoader* loader = nullptr;
    EXPECT_EQ(root->createMediaPlayerItemLoader(nullptr, &loader), kSDKInvalidArgument);
    ASSERT_EQ(root->createMediaPlayerItemLoader(dispatcher, &loader), kSDKSuccess);
    loader->release();

    MediaPlayerItemConfig* config = nullptr;
    ASSERT_EQ(root->createDefaultMediaPlayerItemConfig(&config), kSDKSuccess);
    ASSERT_NE(config->subscribeTags, nullptr);
    ASSERT_NE(config->adTags, nullptr);
    ASSERT_EQ(config->subscribeTags->count(), 1u);
    ASSERT_EQ(config->adTags->count(), 1u);
    EXPECT_STREQ((*config->subscribeTags)[0].c_str(), "#EXT-X-CUE");
    EXPECT_STREQ((*config->adTags)[0].c_str(), "#EXT-X-CUE");
    EXPECT_EQ(config->adSignalingMode, int32_t(AdSignalingMode::DEFAULT));
    EXPECT_TRUE(config->useHardwareDecoder);
    ASSERT_NE(config->advertisingFactory, nullptr);
    void* face = nullptr;
    EXPECT_EQ(static_cast<DefaultContentFactory*>(config->advertisingFactory)
                  ->queryInterface(DefaultContentFactory::kIdContentFactory, &face),
              kSDKSuccess);
    EXPECT_EQ(config->advertisingMetadata->refCount(), 1u);
    EXPECT_EQ(config->networkConfiguration->refCount(), 1u);
    EXPECT_EQ(config->subscribeTags->refCount(), 1u);
    config->release();

    KSDKEventDispatcher* plain = nullptr;
    ASSERT_EQ(root->createDispatcher(nullptr, &plain), kSDKSuccess);
    EXPECT_EQ(plain->queue(), nullptr);
    plain->release();
    QOSProvider* qos = nullptr;
    ASSERT_EQ(root->createQOSProvider(&qos), kSDKSuccess);
    qos->release();
    player->releasePlayer();
    player->release();
    player = nullptr;
    ASSERT_EQ(root->destroy(), kSDKSuccess);
    EXPECT_EQ(engine->flags(), 0);
    engine->release();
}

// A load measures the player's usage with the item configuration's own settings or, without
// them, the root's default ones, which need the application's identifiers: without those there
// is no reporter. Time ticks count while playing; a release drops the reporter.
TEST_F(MediaPlayerTest, APlayersUsageIsMeasuredWithTheSettingsOfItsLoad) {
    QUENTH_START_PEER(s_peers->Start());
    KSDK* root = nullptr;
    ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
    root->setApplicationInformation(nullptr);
    MediaPlayerCore* core = player->activeCore();
    player->setView(view);
    const MediaResource resource = hls(s_peers->Url(PlaybackPeers::kVodTs));
    ASSERT_EQ(player->replaceCurrentResource(resource, nullptr), kSDKSuccess);
    EXPECT_EQ(core->usageReporter(), nullptr);

    // The configuration's own settings win over the root's.
    auto* application = new FixedApplicationInformation("news.example", "");
    application->addRef();
    root->setApplicationInformation(application);
    MediaPlayerItemConfig* config = nullptr;
    ASSERT_EQ(root->createDefaultMediaPlayerItemConfig(&config), kSDKSuccess);
    ASSERT_NE(config->billingMetricsConfiguration, nullptr);
    config->billingMetricsConfiguration->publisherId = kernel::UTF8String::fromCString("own.example");
    ASSERT_EQ(player->reset(), kSDKSuccess);
    ASSERT_EQ(player->replaceCurrentResource(resource, config), kSDKSuccess);
    ASSERT_NE(core->usageReporter(), nullptr);
    EXPECT_EQ(core->usageReporter()->configuration(), config->billingMetricsConfiguration);
    config->release();

    ASSERT_EQ(player->reset(), kSDKSuccess);
    ASSERT_EQ(player->replaceCurrentResource(resource, nullptr), kSDKSuccess);
    std::shared_ptr<const UsageReporter> reporter = core->usageReporter();
    ASSERT_NE(reporter, nullptr);
    EXPECT_STREQ(reporter->configuration()->publisherId.c_str(), "news.example");
    EXPECT_GT(reporter->configuration()->visitorId.length(), 0);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::INITIALIZED); }));
    ASSERT_EQ(player->prepareToPlay(0.0), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return player->status() == int32_t(S::PREPARED); }));
    EXPECT_EQ(reporter->playedMilliseconds(), 0.0) << "nothing played yet";
    ASSERT_EQ(player->play(), kSDKSuccess);
    ASSERT_TRUE(queue->runUntil([&] { return reporter->playedMilliseconds() > 0.0; }));
    EXPECT_GE(reporter->ticks(), 2);
    EXPECT_EQ(reporter->billablePeriods(), 0) << "seconds of a 30-minute period";

    ASSERT_EQ(player->releasePlayer(), kSDKSuccess);
    EXPECT_EQ(core->usageReporter(), nullptr);
    const int64_t ticks = reporter->ticks();
    queue->flush();
    EXPECT_EQ(reporter->ticks(), ticks) << "a dropped reporter hears no more ticks";
    root->setApplicationInformation(nullptr);
    application->release();
}

// Settings by name, the view and what a player released while suspended leaves undone.
TEST_F(MediaPlayerTest, SettingsByNameViewsAndAReleaseWhileSuspended) {
    QUENTH_START_PEER(s_peers->Start());
    EXPECT_EQ(player->setCustomSetting("forceOMXAL"), kSDKIllegalState) << "no engine before a pipeline";
    player->setView(view);
    // A resource that loads (a failing one could reach ERROR on the streamer's thread at any time).
    ASSERT_EQ(player->replaceCurrentResource(hls(s_peers->Url(PlaybackPeers::kVodTs)), nullptr), kSDKSuccess);
    const std::pair<const char*, int32_t> settings[] = {{"forceOMXAL", kSDKSuccess},
                                                        {"setForcePTSCheckForABR", kSDKSuccess},
                                                        {"other", kSDKInvalidArgument},
                                                        {"", kSDKNullPointer}};
    for (const auto& [name, result] : settings) EXPECT_EQ(player->setCustomSetting(name), result) << name;
    EXPECT_EQ(player->activeCore()->setViewChecked(nullptr), kSDKInvalidArgument);
    EXPECT_EQ(player->activeCore()->view(), nullptr) << "a null view drops the one set";

    ASSERT_EQ(player->suspend(), kSDKSuccess);
    ASSERT_EQ(player->setCCVisibility(int32_t(CCVisibility::VISIBLE)), kSDKSuccess);
    EXPECT_EQ(player->activeCore()->deferredOperationCount(), 1u);
    ASSERT_EQ(player->releasePlayer(), kSDKSuccess);
    EXPECT_EQ(player->activeCore()->deferredOperationCount(), 0u) << "dropped unreplayed";
    EXPECT_EQ(player->restore(), kSDKIllegalState);
}

// An item whose core has not finished loading cannot be taken over.
TEST_F(MediaPlayerTest, AnItemStillLoadingIsNotTakenOver) {
    MediaResource resource;
    auto* loose = new MediaPlayerItem(nullptr, resource, 0, nullptr);
    loose->addRef();
    EXPECT_EQ(player->replaceCurrentItem(loose), kSDKIllegalState) << "an item without a core";
    loose->release();
    auto* core = new MediaPlayerCore(dispatcher);
    core->addRef();
    ASSERT_EQ(core->setStatus(S::INITIALIZING, nullptr), kSDKSuccess);
    auto* item = new MediaPlayerItem(core, resource, 0, nullptr);
    item->addRef();
    EXPECT_EQ(player->replaceCurrentItem(item), kSDKIllegalState);
    EXPECT_TRUE(player->ownCoreInCharge());
    item->release();
    core->releasePlayer();
    core->release();
    void* face = nullptr;
    EXPECT_EQ(player->queryInterface(MediaPlayer::kIdMediaPlayerInternal, &face), kSDKSuccess);
    EXPECT_EQ(player->queryInterface(12345, &face), kSDKInterfaceNotFound);
    EXPECT_EQ(face, nullptr);
}

}  // namespace

// A compiled movie plays an ffmpeg-made HLS presentation from nginx through the SDK's media
// player into a MediaPlayerView on a stage-video plane: its status listener drives the player
// from load to the end, and every picture the view's surface is shown is one of ffmpeg's
// framemd5 frames, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PlaneMovieRun.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/peerstatus.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/MediaPlayerViewGlue.h"

using namespace stagemovie;
using quenth::testpeers::PlaybackPeers;

namespace {

// The views' sound output: plays nothing, on the machine's clock.
std::unique_ptr<mediasdk::AudioOutput> MakeNullAudio(ZvmCore*) { return std::make_unique<mediasdk::NullAudioOutput>(); }

const char* kPlayerMovie = R"(
package {
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEventType;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerStatus;
import com.velnor.brandlo.mediacore.MediaPlayerView;
import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.MediaResourceType;
import com.velnor.brandlo.mediacore.events.MediaPlayerStatusChangeEvent;
import zorvel.display.Sprite;
import zorvel.events.Event;

// Dynamic: the test finds the view as a plain property.
public dynamic class Main extends Sprite {
    private var player: MediaPlayer;
    private var started: Boolean = false;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function frame(e: Event): void {
        // Asked by the test mid-play: the plane shows nothing any more (the player loses its view)
        // and the movie lets go of player and view.
        if (this["drop"] == true) {
            this["drop"] = false;
            stage.stageVideos[0].attachNetStream(null);
            removeChild(MediaPlayerView(this["shown"]));
            trace("dropped", player.view);
            delete this["shown"];
            player = null;
            return;
        }
        if (started || stage.stageVideos.length == 0) return;
        started = true;
        player = new MediaPlayer(KSDK.kSDK.createDispatcher());
        var view: MediaPlayerView = new MediaPlayerView(stage.stageVideos[0]);
        view.width = 64;
        view.height = 36;
        addChild(view);
        player.view = view;
        this["shown"] = view;
        var self: Main = this;
        player.addEventListener(KSDKEventType.STATUS_CHANGED, function(s: MediaPlayerStatusChangeEvent): void {
            trace("status", s.status);
            if (s.status == MediaPlayerStatus.INITIALIZED) self.player.prepareToPlay(0);
            if (s.status == MediaPlayerStatus.PREPARED) self.player.play();
            if (s.status == MediaPlayerStatus.COMPLETED) trace("size", self.player.view.videoWidth(),
                                                              self.player.view.videoHeight());
        });
        player.replaceCurrentResource(new MediaResource("@URL@", MediaResourceType.HLS, null));
        trace("loading");
    }
}
}
)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool Heard(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The references on the surface besides the test's own hold (and this probe's).
int32_t HoldersOf(MediaPlayerViewSurface* surface) {
    const int32_t count = surface->addRef();
    surface->release();
    return count - 2;
}

struct MovieRunResult {
    Lines lines;
    std::vector<std::string> digests;
    int32_t uncaught = 0;
    // The surface's other holders once the movie let go of player and view (-1: not asked).
    int32_t holdersLeft = -1;
};

// Plays the movie until the player completed or, with dropAfter frames, until that many were
// shown and the movie dropped player and view, collections ran and both let go of the surface.
MovieRunResult PlayMovie(const std::string& url, size_t dropAfter = 0) {
    MovieRunResult result;
    // What the presenter's thread writes lives on the heap: the collector reads the main
    // thread's stack while it scans for references.
    struct Shown {
        std::mutex lock;
        std::vector<std::string> digests;
    };
    auto shown = std::make_unique<Shown>();
    MediaPlayerViewSurface* surface = nullptr;
    auto shownCount = [&] {
        std::lock_guard<std::mutex> hold(shown->lock);
        return shown->digests.size();
    };
    auto done = [&] {
        if (Heard(result.lines, "status 9")) return true;
        if (dropAfter == 0) return Heard(result.lines, "status 8");
        return surface != nullptr && Heard(result.lines, "dropped null") && HoldersOf(surface) == 0;
    };
    bool dropAsked = false;
    PlaneMovieSteps steps;
    steps.step = [&](PlayerZvmCore* core, ScriptPlayer* movie, zvm::GC* gc) {
        if (surface == nullptr) {
            auto* view = KSDKMediaPlayerViewObject::FromObject(
                static_cast<ZvmObject*>(atomPtr(DocumentProperty(core, movie, "shown"))));
            if (view != nullptr) {
                surface = view->surface();
                surface->addRef();
                surface->SetFrameObserver([heard = shown.get()](const mediasdk::VideoFrameBase& frame, int64_t) {
                    std::string digest = mediasdk::NullVideoOutput::planeDigest(frame);
                    std::lock_guard<std::mutex> hold(heard->lock);
                    heard->digests.push_back(digest);
                });
            }
        }
        DisplayObject* document = core->GetDocumentObject(movie);
        if (dropAfter > 0 && !dropAsked && document != nullptr && shownCount() >= dropAfter) {
            dropAsked = true;
            core->toplevel()->setPublicProperty(static_cast<ZvmObject*>(document)->toAtom(),
                                                core->internConstantString("drop"), kTrueAtom);
        }
        if (dropAsked) gc->collect();
        return !done();
    };
    steps.settled = [&] {
        if (dropAfter > 0 && surface != nullptr) result.holdersLeft = HoldersOf(surface);
    };
    steps.finish = [&] {
        EXPECT_NE(surface, nullptr);
        if (surface == nullptr) return;
        surface->SetFrameObserver(nullptr);
        surface->release();
    };
    result.uncaught = RunPlaneMovie(Replace(kPlayerMovie, "@URL@", url), "Main", &result.lines, steps);
    std::lock_guard<std::mutex> hold(shown->lock);
    result.digests = shown->digests;
    return result;
}

}  // namespace

TEST(MediaPlayerMovie, TheMoviePlaysAPresentationIntoItsView) {
    mediasdk::installPlaybackComponents();
    mediasdk::Presenter::install();
    MediaPlayerViewSurface::SetAudioOutputMaker(&MakeNullAudio);
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const quenth::testpeers::StreamFacts& facts = peers.Facts(PlaybackPeers::kVodTs);
    ASSERT_FALSE(facts.frames.empty());
    MovieRunResult run = PlayMovie(peers.Url(PlaybackPeers::kVodTs));
    EXPECT_EQ(run.uncaught, 0);
    Lines statuses;
    std::string all;
    for (const std::string& line : run.lines) {
        if (line.rfind("status", 0) == 0) statuses.push_back(line);
        all += line + "\n";
    }
    EXPECT_EQ(statuses, (Lines{"status 1", "status 2", "status 3", "status 4", "status 5", "status 8"})) << all;
    EXPECT_TRUE(Heard(run.lines, "size " + std::to_string(facts.width) + " " + std::to_string(facts.height)));
    // Every picture is one of ffmpeg's, in presentation order, and none is missing.
    size_t next = 0;
    for (const std::string& digest : run.digests) {
        while (next < facts.frames.size() && facts.frames[next].digest != digest) ++next;
        ASSERT_LT(next, facts.frames.size()) << "a frame ffmpeg does not have, or out of order";
        ++next;
    }
    EXPECT_EQ(run.digests.size(), facts.frames.size());
}

// The SDK player's segments come over the runtime player's media engine session: nginx gives the
// segments under /player-agent/ only to a User-Agent that names the player.
TEST(MediaPlayerMovie, TheSegmentsComeOverThePlayersMediaEngineSession) {
    mediasdk::installPlaybackComponents();
    mediasdk::Presenter::install();
    MediaPlayerViewSurface::SetAudioOutputMaker(&MakeNullAudio);
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const quenth::testpeers::StreamFacts& facts = peers.Facts(PlaybackPeers::kVodTs);
    ASSERT_FALSE(facts.frames.empty());
    MovieRunResult run = PlayMovie(peers.UrlOf("/player-agent/vod_ts/index.m3u8"));
    std::string all;
    for (const std::string& line : run.lines) all += line + "\n";
    EXPECT_TRUE(Heard(run.lines, "status 8")) << all;
    EXPECT_EQ(run.digests.size(), facts.frames.size()) << all;
}

// Mid-play the plane takes the view from the player and the movie lets both go: pictures stop
// reaching the surface while the presenter runs, and once collected neither holds it.
TEST(MediaPlayerMovie, AViewAndPlayerDroppedMidPlayLetTheSurfaceGo) {
    mediasdk::installPlaybackComponents();
    mediasdk::Presenter::install();
    MediaPlayerViewSurface::SetAudioOutputMaker(&MakeNullAudio);
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    MovieRunResult run = PlayMovie(peers.Url(PlaybackPeers::kVodTs), 10);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(Heard(run.lines, "dropped null"));
    EXPECT_FALSE(Heard(run.lines, "status 8")) << "dropped before the end";
    EXPECT_GE(run.digests.size(), 10u);
    EXPECT_EQ(run.holdersLeft, 0);
}

namespace {

// A movie whose item configuration carries a script content factory: the factory hears each
// retrieval while the player prepares the item, and the handler it returns is configured.
const char* kFactoryMovie = R"(
package {
import com.velnor.brandlo.mediacore.ContentFactory;
import com.velnor.brandlo.mediacore.CustomAdHandler;
import com.velnor.brandlo.mediacore.CustomAdHandlerClient;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEventType;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.MediaPlayerItemConfig;
import com.velnor.brandlo.mediacore.MediaPlayerStatus;
import com.velnor.brandlo.mediacore.MediaPlayerView;
import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.MediaResourceType;
import com.velnor.brandlo.mediacore.OpportunityGeneratorClient;
import com.velnor.brandlo.mediacore.ShimContentFactory;
import com.velnor.brandlo.mediacore.events.MediaPlayerStatusChangeEvent;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.policy.AdPolicySelector;
import com.velnor.brandlo.mediacore.timeline.generators.OpportunityGenerator;
import com.velnor.brandlo.mediacore.timeline.resolvers.ContentResolver;
import com.velnor.brandlo.mediacore.utils.TimeRange;
import zorvel.display.Sprite;
import zorvel.events.Event;

public class Main extends Sprite {
    private var player: MediaPlayer;
    private var started: Boolean = false;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    // The player shows into a view on the stage's plane, so it waits for the plane.
    private function frame(e: Event): void {
        if (started || stage.stageVideos.length == 0) return;
        started = true;
        var factory: Factory = new Factory();
        var config: MediaPlayerItemConfig =
            new MediaPlayerItemConfig(new Vector.<String>(), new Vector.<String>(), factory, null, null, null, 0);
        trace("config", config.advertisingFactory is ShimContentFactory,
              config.advertisingFactory == config.advertisingFactory, config.advertisingFactory == factory);
        player = new MediaPlayer(KSDK.kSDK.createDispatcher());
        var view: MediaPlayerView = new MediaPlayerView(stage.stageVideos[0]);
        addChild(view);
        player.view = view;
        var self: Main = this;
        player.addEventListener(KSDKEventType.STATUS_CHANGED, function(s: MediaPlayerStatusChangeEvent): void {
            if (s.status == MediaPlayerStatus.INITIALIZED) self.player.prepareToPlay(0);
            if (s.status == MediaPlayerStatus.PREPARED) trace("prepared");
            if (s.status == MediaPlayerStatus.ERROR) trace("error");
        });
        player.replaceCurrentResource(new MediaResource("@URL@", MediaResourceType.HLS, null), config);
    }
}
}

class Handler implements CustomAdHandler {
    public function configure(item: MediaPlayerItem, client: CustomAdHandlerClient): void {
        trace("handler configure", item is MediaPlayerItem, client is CustomAdHandlerClient);
    }
    public function initAd(ad: Ad): void {}
    public function startAd(ad: Ad): void {}
    public function pauseAd(ad: Ad): void {}
    public function resumeAd(ad: Ad): void {}
    public function stopAd(ad: Ad): void {}
    public function dispose(): void {}
}

class Generator implements OpportunityGenerator {
    public function configure(item: MediaPlayerItem, client: OpportunityGeneratorClient, mode: int, playhead: Number,
                              playbackRange: TimeRange): void {
        trace("generator configure", item is MediaPlayerItem);
    }
    public function update(playhead: Number, playbackRange: TimeRange): void {}
    public function cleanup(): void {}
}

class Factory implements ContentFactory {
    public function retrieveResolvers(item: MediaPlayerItem): Vector.<ContentResolver> {
        trace("asked resolvers", item is MediaPlayerItem);
        return new Vector.<ContentResolver>();
    }
    public function retrieveOpportunityGenerators(item: MediaPlayerItem): Vector.<OpportunityGenerator> {
        trace("asked generators", item is MediaPlayerItem);
        var found: Vector.<OpportunityGenerator> = new Vector.<OpportunityGenerator>();
        found.push(new Generator());
        return found;
    }
    public function retrieveAdPolicySelector(item: MediaPlayerItem): AdPolicySelector {
        trace("asked selector", item is MediaPlayerItem);
        return null;
    }
    public function retrieveCustomAdPlaybackHandlers(item: MediaPlayerItem): Vector.<CustomAdHandler> {
        trace("asked handlers", item is MediaPlayerItem);
        var found: Vector.<CustomAdHandler> = new Vector.<CustomAdHandler>();
        found.push(new Handler());
        return found;
    }
}
)";

}  // namespace

// The SDK asks the configuration's script factory for the item's resolvers, generators and
// custom ad handlers while it prepares the item, and configures what the factory returned.
TEST(MediaPlayerMovie, AScriptFactoryOfTheItemsConfigurationIsAskedAsTheItemPrepares) {
    mediasdk::installPlaybackComponents();
    mediasdk::Presenter::install();
    MediaPlayerViewSurface::SetAudioOutputMaker(&MakeNullAudio);
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    Lines lines;
    PlaneMovieSteps steps;
    steps.step = [&](PlayerZvmCore*, ScriptPlayer*, zvm::GC*) {
        return !Heard(lines, "prepared") && !Heard(lines, "error");
    };
    const int32_t uncaught =
        RunPlaneMovie(Replace(kFactoryMovie, "@URL@", peers.Url(PlaybackPeers::kVodTs)), "Main", &lines, steps);
    EXPECT_EQ(uncaught, 0);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    // A factory set on a configuration reads back as the Shim over what the SDK holds.
    EXPECT_TRUE(Heard(lines, "config true true false")) << all;
    EXPECT_TRUE(Heard(lines, "prepared")) << all;
    for (const char* asked : {"asked resolvers true", "asked generators true", "asked selector true",
                              "asked handlers true", "generator configure true", "handler configure true true"})
        EXPECT_TRUE(Heard(lines, asked)) << asked << "\n" << all;
}

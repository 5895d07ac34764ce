// A compiled movie loads items from nginx through the SDK's item loader: its listener hears the
// load (the item the SDK made, as ffprobe measured the stream) or the error, on the main thread
// in the player's idle step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "StageMovieRun.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/peerstatus.h"

using namespace stagemovie;
using quenth::testpeers::PlaybackPeers;

namespace {

const char* kLoaderMovie = R"(
package {
import zorvel.display.Sprite;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEventDispatcher;
import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.MediaPlayerItemLoader;
import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.MediaResourceType;
import com.velnor.brandlo.mediacore.ItemLoaderListener;
import com.velnor.brandlo.mediacore.metadata.Metadata;

public class Main extends Sprite {
    public var good: MediaPlayerItemLoader;
    public var bad: MediaPlayerItemLoader;
    public var thrower: MediaPlayerItemLoader;
    public function Main() {
        super();
        var d: KSDKEventDispatcher = KSDK.kSDK.createDispatcher();
        this.good = new MediaPlayerItemLoader(d);
        this.bad = KSDK.kSDK.createMediaPlayerItemLoader(d);
        this.thrower = new MediaPlayerItemLoader(d);
        var self: Main = this;
        // One load after the other, each started by the listener of the one before.
        var third: Function = function(): void {
            self.thrower.load(new MediaResource("@GOOD@", MediaResourceType.HLS, null), 7,
                              new Heard("thrower", self.thrower, null));
        };
        var second: Function = function(): void {
            self.bad.load(new MediaResource("@BAD@", MediaResourceType.HLS, null), 6, new Heard("bad", self.bad, third));
        };
        this.good.load(new MediaResource("@GOOD@", MediaResourceType.HLS, null), 5, new Heard("good", this.good, second));
        trace("loading");
    }
}
}

import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.MediaPlayerItemLoader;
import com.velnor.brandlo.mediacore.ItemLoaderListener;
import com.velnor.brandlo.mediacore.metadata.Metadata;

class Heard implements ItemLoaderListener {
    private var name: String;
    private var loader: MediaPlayerItemLoader;
    private var next: Function;
    public function Heard(name: String, loader: MediaPlayerItemLoader, next: Function) {
        this.name = name;
        this.loader = loader;
        this.next = next;
    }
    public function onError(code: int, notification: Metadata): void {
        trace(this.name, "error", code != 0, notification != null, code);
        if (this.next != null) this.next();
    }
    public function onLoadComplete(item: MediaPlayerItem): void {
        trace(this.name, "loaded", item.resourceId, item.resource.url == "@GOOD@", item.resource.type, item.isLive,
              this.loader.currentItem == item);
        if (this.next != null) this.next();
        if (this.name == "thrower") throw new Error("listener fails");
    }
    public function onBufferPrepared(): void {
        trace(this.name, "prepared");
    }
}
)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool Heard(const Lines& lines, const std::string& prefix) {
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

TEST(ItemLoaderMovie, TheMoviesListenerHearsTheLoadAndTheErrorInTheIdleStep) {
    mediasdk::installPlaybackComponents();
    mediasdk::Presenter::install();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const std::string good = peers.Url(PlaybackPeers::kVodTs);
    const std::string source =
        Replace(Replace(kLoaderMovie, "@GOOD@", good), "@BAD@", peers.UrlOf("/absent/main.m3u8"));
    Lines lines;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* player = new MoviePlayer(&gc);
        auto* core = new PlayerZvmCore(player, &gc, PlayerZvmSettings{});
        core->SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
        ASSERT_TRUE(core->Init());
        std::vector<uint8_t> bytes = DocumentMovie(source, "Main", 1);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetScriptHost(core);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        // Idle steps until both listeners heard (the SDK's threads load meanwhile); the deadline
        // only ends a run that would otherwise hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!(Heard(lines, "good loaded") && Heard(lines, "bad error") && Heard(lines, "thrower loaded")) &&
               std::chrono::steady_clock::now() < deadline) {
            player->now += 100;
            player->DoPlay(true);
            std::this_thread::yield();
        }
        // The throwing listener's error came back out of the SDK's callback and was reported once;
        // the other loaders went on.
        EXPECT_EQ(core->uncaughtErrorCount(), 1);
        movie->SetScriptHost(nullptr);
        delete core;
        delete player;
    }
    zvm::GCHeap::destroy();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "loading");
    // The missing playlist is a media error (12) with its notification; the other loader on the
    // same dispatcher does not take it for its own.
    // The item the SDK made of the presentation nginx served: the resource id and URL given,
    // HLS (1), video on demand, and the loader's current item is the same script object.
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "good loaded 5 true 1 false true") != lines.end())
        << lines.size();
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "bad error true true 12") != lines.end());
    EXPECT_FALSE(Heard(lines, "bad loaded"));
    EXPECT_FALSE(Heard(lines, "good error"));
}

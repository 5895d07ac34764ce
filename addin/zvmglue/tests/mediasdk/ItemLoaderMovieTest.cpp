// A compiled movie loads items from nginx through the SDK's item loader: its listener hears the
// load (the item the SDK made, as ffprobe measured the stream) or the error, on the main thread
// in the player's idle step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "StageMovieRun.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/catalog/ScriptHostInstall.h"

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

// Runs the movie in a player with a script host, idle step after idle step (the SDK's threads
// load meanwhile) until done says the lines are complete; the deadline only ends a run that would
// otherwise hang. The uncaught errors' count goes to uncaught.
Lines RunLoaderMovie(const std::string& source, const std::function<bool(const Lines&)>& done, int32_t* uncaught) {
    Lines lines;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* player = new MoviePlayer(&gc);
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, PlayerZvmSettings{});
        core->SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_TRUE(core->Init());
        std::vector<uint8_t> bytes = DocumentMovie(source, "Main", 1);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetScriptHost(core);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done(lines) && std::chrono::steady_clock::now() < deadline) {
            player->now += 100;
            player->DoPlay(true);
            std::this_thread::yield();
        }
        *uncaught = core->uncaughtErrorCount();
        movie->SetScriptHost(nullptr);
        delete core;
        delete player;
    }
    zvm::GCHeap::destroy();
    return lines;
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
    int32_t uncaught = 0;
    Lines lines = RunLoaderMovie(
        source,
        [](const Lines& heard) {
            return Heard(heard, "good loaded") && Heard(heard, "bad error") && Heard(heard, "thrower loaded");
        },
        &uncaught);
    // The throwing listener's error came back out of the SDK's callback and was reported once;
    // the other loaders went on.
    EXPECT_EQ(uncaught, 1);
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

namespace {

const char* kTracksMovie = R"(
package {
import zorvel.display.Sprite;
import com.velnor.brandlo.mediacore.AdSignalingMode;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.MediaPlayerItemConfig;
import com.velnor.brandlo.mediacore.MediaPlayerItemLoader;
import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.MediaResourceType;
import com.velnor.brandlo.mediacore.ItemLoaderListener;
import com.velnor.brandlo.mediacore.info.AudioTrack;
import com.velnor.brandlo.mediacore.info.ClosedCaptionsTrack;
import com.velnor.brandlo.mediacore.info.Profile;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.metadata.ZandrelSettings;
import com.velnor.brandlo.mediacore.utils.KSDKError;

public class Main extends Sprite implements ItemLoaderListener {
    public var loader: MediaPlayerItemLoader;
    public function Main() {
        super();
        this.loader = new MediaPlayerItemLoader(KSDK.kSDK.createDispatcher());
        var tags: Vector.<String> = new Vector.<String>();
        tags.push(MediaPlayerItemConfig.DEFAULT_AD_TAG);
        var settings: ZandrelSettings = new ZandrelSettings();
        settings.zoneId = "zone 4";
        var config: MediaPlayerItemConfig = new MediaPlayerItemConfig(tags, new Vector.<String>(), null, null, settings,
                                                                      null, AdSignalingMode.MANIFEST_CUES);
        this.loader.load(new MediaResource("@URL@", MediaResourceType.HLS, null), 3, this, config);
    }
    public function onError(code: int, notification: Metadata): void {
        trace("error", code);
    }
    public function onLoadComplete(item: MediaPlayerItem): void {
        var tracks: Vector.<AudioTrack> = item.audioTracks;
        var parts: Array = [];
        for (var i: int = 0; i < tracks.length; i++)
            parts.push(tracks[i].name + "/" + tracks[i].language + (tracks[i].isDefault ? " default" : ""));
        trace("tracks", item.hasAlternateAudio, parts.join(" "));
        var captions: Vector.<ClosedCaptionsTrack> = item.closedCaptionsTracks;
        for (var j: int = 0; j < captions.length; j++)
            trace("captions", item.hasClosedCaptions, captions[j].name, captions[j].serviceType);
        var profiles: Vector.<Profile> = item.profiles;
        for (var k: int = 0; k < profiles.length; k++)
            trace("profile", profiles[k].bitRate, profiles[k].width, profiles[k].height);
        trace("rates", item.isTrickPlaySupported, item.availablePlaybackRates.join(","));
        // The second rendition is taken; one the item does not list is refused (1).
        var refused: String = "none";
        try {
            item.selectAudioTrack(new AudioTrack("Klingon", "tlh", false, false, 0));
        } catch (e: KSDKError) {
            refused = String(e.code);
        }
        item.selectAudioTrack(tracks[1]);
        trace("selected", item.selectedAudioTrack.name, item.selectedAudioTrack.language, refused);
        trace("config", item.config.adTags.join(","), item.config.adSignalingMode,
              ZandrelSettings(item.config.advertisingMetadata).zoneId);
    }
    public function onBufferPrepared(): void {
    }
}
}
)";

}  // namespace

// The item of a presentation with two audio renditions and WebVTT subtitles (ffmpeg's master
// playlist, served by nginx) lists them by name and language, with its profile, and keeps the
// configuration script loaded it with; script selects the second rendition through it.
TEST(ItemLoaderMovie, TheLoadedItemListsItsAudioRenditionsAndKeepsItsConfiguration) {
    mediasdk::installSignallingFactories();
    mediasdk::installPlaybackComponents();
    mediasdk::Presenter::install();
    quenth::testpeers::TempDirectory www("loader-audio-tracks");
    const std::string command =
        "cd " + www.Path().string() +
        " && printf 'WEBVTT\\n\\n00:00:00.500 --> 00:00:01.500\\nfirst\\n' > cues.vtt"
        " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100 -i cues.vtt -t 4 -map 0:v -map 1:a -map 1:a -map 2:s -c:v libx264 "
        "-preset ultrafast -g 25 -c:a aac -b:a 64k -c:s webvtt -f hls -hls_time 2 -hls_playlist_type vod "
        "-master_pl_name master.m3u8 -var_stream_map "
        "'v:0,s:0,agroup:aud,sgroup:subs a:0,agroup:aud,language:fr,name:French,default:yes "
        "a:1,agroup:aud,language:de,name:Deutsch' stream_%v.m3u8";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The profile as ffmpeg wrote it into the master playlist.
    std::ifstream master(www.Path() / "master.m3u8");
    const std::string playlist((std::istreambuf_iterator<char>(master)), std::istreambuf_iterator<char>());
    const size_t at = playlist.find("BANDWIDTH=");
    ASSERT_NE(at, std::string::npos) << playlist;
    // Without an I-frame playlist the source plays no trick-play rate.
    ASSERT_EQ(playlist.find("I-FRAME"), std::string::npos) << playlist;
    const std::string bandwidth = playlist.substr(at + 10, playlist.find_first_not_of("0123456789", at + 10) - at - 10);
    quenth::testpeers::NginxFolderServer server("nginx-loader-tracks", www.Path(), "");
    QUENTH_START_PEER(server.Start());
    int32_t uncaught = 0;
    Lines lines = RunLoaderMovie(
        Replace(kTracksMovie, "@URL@", server.url("/master.m3u8")),
        [](const Lines& heard) { return Heard(heard, "config") || Heard(heard, "error"); }, &uncaught);
    EXPECT_EQ(uncaught, 0);
    // ffmpeg names the renditions audio_N in the master playlist.
    // The WebVTT rendition is a subtitle track (service type 2); the one variant is the profile.
    EXPECT_EQ(lines, (Lines{"tracks true audio_1/fr default audio_2/de", "captions true subtitle_0 2",
                            "profile " + bandwidth + " 160 90", "rates false 0,1", "selected audio_2 de 1",
                            "config #EXT-X-CUE 1 zone 4"}));
}

// AVSegmentedSource and AVStream from compiled script: the arguments the source and the stream
// refuse or keep, and a movie that loads ffmpeg-made HLS from nginx into the media engine and
// plays it onto a StageVideo plane, its source's and stream's events in order and every picture
// one of ffmpeg's framemd5 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AVMovieLines.h"
#include "PlaneMovieRun.h"
#include "ScriptRunner.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/peerstatus.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/AVSourceGlue.h"
#include "zvmglue/mediasdk/MediaPlayerViewGlue.h"

using namespace stagemovie;
using quenth::testpeers::PlaybackPeers;

namespace {

std::unique_ptr<mediasdk::AudioOutput> MakeNullAudio(ZvmCore*) { return std::make_unique<mediasdk::NullAudioOutput>(); }

void InstallEngine() {
    mediasdk::installPlaybackComponents();
    mediasdk::Presenter::install();
    MediaPlayerViewSurface::SetAudioOutputMaker(&MakeNullAudio);
}

}  // namespace

TEST(AVSegmentedSourceScript, ArgumentsTheSourceAndStreamRefuseOrKeep) {
    InstallEngine();
    ScriptRun run = RunScripts({R"(
import zorvel.media.AVSegmentedSource;
import zorvel.media.AVStream;
import zorvel.media.AVNetworkingParams;
import zorvel.media.AVResult;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}
var source: AVSegmentedSource = new AVSegmentedSource();
// Nothing loads before a stream is made on the source.
trace("no stream", source.load("http://127.0.0.1:1/a.m3u8").result);
trace("null source", attempt(function(): * { return new AVStream(null); }));
var stream: AVStream = new AVStream(source);
trace("null url", attempt(function(): * { return source.load(null); }));
trace("types", source.load("http://127.0.0.1:1/a.m3u8", "hls").result,
      source.load("http://127.0.0.1:1/a.m3u8", "MP4").result);
trace("no timeline", source.getTimeline(), source.getPeriodInfo(0), source.removeByVirtualTime(0, 1),
      source.getTrackInfo(0, "audio", 0), source.getTrackCount(0, "audio"), source.releaseManifest(1).result,
      source.selectTrack(0, "nonsense", 0).result);
trace("stream before load", stream.resume(), stream.playState.state, stream.decoderType, stream.renderType);
// Play needs a stage video showing the stream.
trace("play unshown", stream.play().result);
stream.volume = 1.5;
var high: Number = stream.volume;
stream.volume = -0.2;
var low: Number = stream.volume;
stream.volume = NaN;
var none: Number = stream.volume;
stream.volume = 0.333;
trace("volume", high, low, none, stream.volume);
// Tag lists: a bad name throws and the list stays as it was; empty lists are fine.
trace("tags", source.setCuePointTags(["#EXT-X-CUE", "#EXT-X-DATERANGE"]).result,
      attempt(function(): * { return source.setCuePointTags(["A", ""]); }),
      attempt(function(): * { return source.setSubscribedTags(null); }),
      source.setSubscribedTags([]).result, source.setSubscribedTagsForBackgroundManifest(["#X"]).result);
var re: String = "";
var sneaky: Object = { toString: function(): String { re = attempt(function(): * {
    return source.setSubscribedTags(["#Y"]).result; }); return "#Z"; } };
trace("reentered", source.setCuePointTags([sneaky]).result, re);
trace("after a throw", source.setCuePointTags(["#A"]).result);
// A cookie header is one line; only a final line end is allowed (and dropped).
source.cookieHeader = "a=b\r\n";
trace("cookies", attempt(function(): * { source.cookieHeader = "a=b\r\nc=d"; return "kept"; }),
      attempt(function(): * { source.cookieHeader = null; return "cleared"; }));
trace("headers", attempt(function(): * { source.addCustomHeader("x-moneytrace", Vector.<String>(["1"])); }),
      attempt(function(): * { source.addCustomHeader("X-MoneyTrace", Vector.<String>(["1", "2", "3", "4"])); }),
      attempt(function(): * { source.addCustomHeader("x-moneytrace", Vector.<String>(["1", null, "2"])); return "ok"; }),
      attempt(function(): * { source.addCustomHeader("X-ID", Vector.<String>(["1"])); return "ok"; }),
      attempt(function(): * { source.addCustomHeader("X-Other", Vector.<String>(["1", "2"])); }),
      attempt(function(): * { source.addCustomHeader("X-ID", null); }));
var params: AVNetworkingParams = source.networkingParams;
trace("params", params.forceNativeNetworking, params.readSetCookieHeader, params.useCookieHeaderForAllRequests);
source.networkingParams = new AVNetworkingParams(true, false, true);
params = source.networkingParams;
trace("params set", params.forceNativeNetworking, params.readSetCookieHeader, params.useCookieHeaderForAllRequests,
      attempt(function(): * { source.networkingParams = null; }));
// Disposing puts the flags the source owns back.
source.dispose();
params = source.networkingParams;
trace("disposed", params.forceNativeNetworking, params.readSetCookieHeader, params.useCookieHeaderForAllRequests,
      source.setPauseAtPeriodEnd(0).result);
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "no stream 17",
                             "null source Error 2007",
                             "null url Error 2007",
                             "types 29 29",
                             // Without a streamer the type of a selection is not looked at.
                             "no timeline null null null null 0 17 17",
                             "stream before load true 0 undefined undefined",
                             "play unshown 67",
                             "volume 1 0 0 0.33",
                             "tags 0 Error 1508 Error 2007 0 0",
                             "reentered 0 82",
                             "after a throw 0",
                             "cookies Error 2004 cleared",
                             "headers Error 2004 Error 2004 ok ok Error 2004 Error 2004",
                             "params false true false",
                             "params set true false true Error 2007",
                             "disposed false true true 6",
                         }));
}

// Times that are no number or too large for the engine's integers: the buffer times and seeks
// take them as the setters' neighbours do (NaN as 0, the rest within range) and answer as usual.
TEST(AVSegmentedSourceScript, NonFiniteAndHugeTimesAreTakenWithinRange) {
    InstallEngine();
    ScriptRun run = RunScripts({R"(
import zorvel.media.AVSegmentedSource;
import zorvel.media.AVStream;
var source: AVSegmentedSource = new AVSegmentedSource();
var stream: AVStream = new AVStream(source);
var times: Array = [NaN, Infinity, -Infinity, 1e300, -1e300, 2.5];
for (var i: int = 0; i < times.length; ++i) {
    var t: Number = times[i];
    stream.bufferTime = t;
    stream.initialBufferTime = t;
    stream.backBufferTime = t;
    trace(t, stream.seek(t).result, stream.seekToKeyFrame(t, true).result, stream.seekToLocalTime(0, t).result);
}
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"NaN 6 6 6", "Infinity 6 6 6", "-Infinity 6 6 6", "1e+300 6 6 6", "-1e+300 6 6 6", "2.5 6 6 6"}));
}

namespace {

const char* kStreamMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.AVPlayStateEvent;
import zorvel.events.AVStatusEvent;
import zorvel.events.AVStreamSwitchEvent;
import zorvel.events.Event;
import zorvel.events.NetDataEvent;
import zorvel.media.AVPeriodInfo;
import zorvel.media.AVPlayState;
import zorvel.media.AVSegmentedSource;
import zorvel.media.AVTrackInfo;
import zorvel.media.AVStream;
import zorvel.media.AVTimeline;

function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}

public dynamic class Main extends Sprite {
    private var source: AVSegmentedSource;
    private var started: Boolean = false;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function frame(e: Event): void {
        if (started || stage.stageVideos.length == 0) return;
        started = true;
        source = new AVSegmentedSource();
        var stream: AVStream = new AVStream(source);
        this["stream"] = stream;
        var self: Main = this;
        source.addEventListener(AVStatusEvent.AV_STATUS, function(s: AVStatusEvent): void {
            trace("source", s.notificationType, s.result.result, s.description);
            if (s.notificationType == AVStatusEvent.LOAD_COMPLETE && s.result.result == 0) {
                var t: AVTimeline = self.source.getTimeline();
                trace("timeline", t.type, t.virtualDuration > 0, t.complete);
                var p: AVPeriodInfo = self.source.getPeriodInfo(-1);
                trace("period", p.localStartTime, p.duration == t.virtualDuration, p.userData, p.targetDuration > 0);
                var none: AVTrackInfo = self.source.getTrackInfo(0, "subtitle", 0);
                trace("tracks", self.source.getTrackInfo(0, "audio", -1), none.description, none.language,
                      none.defaultTrack, none.dataTrackInfoServiceType, none.pid,
                      self.source.releaseManifest(7).result, self.source.getPeriodInfo(99).duration,
                      attempt(function(): * { return self.source.selectTrackString(0, "videodescription", "x"); }),
                      attempt(function(): * { return self.source.selectTrack(0, "subtitle", 0); }));
            }
        });
        stream.addEventListener(AVPlayStateEvent.AV_PLAY_STATE, function(p: AVPlayStateEvent): void {
            trace("state", p.playState.state);
            if (p.playState.state == AVPlayState.READY) trace("play", stream.play().result);
            if (p.playState.state == AVPlayState.PLAYING)
                trace("hardware", stream.useHardwareDecoder,
                      attempt(function(): * { stream.useHardwareDecoder = false; return "set"; }));
            if (p.playState.state == AVPlayState.EOF) trace("end", stream.time > 0);
        });
        stream.addEventListener(AVStreamSwitchEvent.AV_STREAM_SWITCH, function(w: AVStreamSwitchEvent): void {
            trace("switch", w.switchType, w.bitrate, w.time >= 0, w.description, w.userData);
        });
        stream.addEventListener(NetDataEvent.MEDIA_TYPE_DATA, function(d: NetDataEvent): void {
            trace("data", d.timestamp, d.info.handler, d.info.args.length, d.info.args[1].name);
        });
        stream.addEventListener(AVStatusEvent.AV_STATUS, function(s: AVStatusEvent): void {
            if (s.notificationType != AVStatusEvent.BUFFER_STATE) trace("stream", s.notificationType);
        });
        stage.stageVideos[0].attachAVStream(stream);
        trace("load", source.load("@URL@", AVSegmentedSource.HLS).result);
    }
}
}
)";

using avmovie::Heard;
using avmovie::Replace;

struct StreamRun {
    Lines lines;
    std::vector<std::string> digests;
    int32_t uncaught = 0;
};

// Runs the movie on a headless stage until a line starting with `until` is traced.
// Once playing, inject hears from the engine's side what the presenter reports to.
StreamRun RunStreamMovie(
    const std::string& url, const std::string& until,
    const std::function<void(mediasdk::PresenterListener*)>& inject = [](auto*) {}) {
    StreamRun result;
    // What the presenter's thread writes lives on the heap: the collector reads the main
    // thread's stack while it scans for references.
    struct Shown {
        std::mutex lock;
        std::vector<std::string> digests;
    };
    auto shown = std::make_unique<Shown>();
    MediaPlayerViewSurface* surface = nullptr;
    AVStreamObject* stream = nullptr;
    bool injected = false;
    PlaneMovieSteps steps;
    steps.step = [&](PlayerZvmCore* core, ScriptPlayer* movie, zvm::GC*) {
        if (surface == nullptr) {
            stream =
                AVStreamObject::FromObject(static_cast<ZvmObject*>(atomPtr(DocumentProperty(core, movie, "stream"))));
            if (stream != nullptr && stream->surface() != nullptr) {
                surface = stream->surface();
                surface->addRef();
                surface->SetFrameObserver([heard = shown.get()](const mediasdk::VideoFrameBase& frame, int64_t) {
                    std::string digest = mediasdk::NullVideoOutput::planeDigest(frame);
                    std::lock_guard<std::mutex> hold(heard->lock);
                    heard->digests.push_back(digest);
                });
            }
        }
        if (stream != nullptr && !injected && Heard(result.lines, "state 3")) {
            injected = true;
            inject(stream->presenterListener());
        }
        return !Heard(result.lines, until);
    };
    steps.finish = [&] {
        if (surface == nullptr) return;
        surface->SetFrameObserver(nullptr);
        surface->release();
    };
    result.uncaught = RunPlaneMovie(Replace(kStreamMovie, "@URL@", url), "Main", &result.lines, steps);
    std::lock_guard<std::mutex> hold(shown->lock);
    result.digests = shown->digests;
    return result;
}

// AMF0 values: a string, and an object of one string member.
void PutString(std::string* out, const std::string& text) {
    out->push_back(char(0x02));
    out->push_back(char(text.size() >> 8));
    out->push_back(char(text.size() & 0xff));
    out->append(text);
}
void PutObject(std::string* out, const std::string& key, const std::string& value) {
    out->push_back(char(0x03));
    out->push_back(char(key.size() >> 8));
    out->push_back(char(key.size() & 0xff));
    out->append(key);
    PutString(out, value);
    out->append(std::string("\0\0\x09", 3));
}

// A script data message at a time (nanoseconds) as the presenter hands it on.
void SendDataMessage(mediasdk::PresenterListener* listener, const std::string& handler, int64_t time) {
    std::string bytes;
    PutString(&bytes, handler);
    PutObject(&bytes, "name", "x");
    mediasdk::MediaSample* sample = mediasdk::MediaSample::create(0, mediasdk::kSampleScriptData, time, nullptr);
    sample->data = reinterpret_cast<uint8_t*>(bytes.data());
    sample->size = int32_t(bytes.size());
    const int64_t offset = 500'000'000;
    listener->onTimedData(sample, &offset);
    sample->data = nullptr;
    sample->size = 0;
    sample->release();
}

Lines Without(const Lines& lines, const std::string& prefix) {
    Lines kept;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) != 0) kept.push_back(line);
    return kept;
}

}  // namespace

TEST(AVSegmentedSourceMovie, TheMovieLoadsAndPlaysAPresentationOntoItsPlane) {
    InstallEngine();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const quenth::testpeers::StreamFacts& facts = peers.Facts(PlaybackPeers::kVodTs);
    ASSERT_FALSE(facts.frames.empty());
    StreamRun run = RunStreamMovie(peers.Url(PlaybackPeers::kVodTs), "end", [](mediasdk::PresenterListener* l) {
        // The stream's own commands are not the content's data: only the cue point reaches script.
        SendDataMessage(l, "ONSTATUS", 1'000'000'000);
        SendDataMessage(l, "onCuePoint", 1'000'000'000);
    });
    EXPECT_EQ(run.uncaught, 0);
    std::string all;
    for (const std::string& line : run.lines) all += line + "\n";
    // The decoder reports and dimension changes come when the presenter meets them.
    const Lines ordered = Without(Without(Without(Without(run.lines, "stream "), "state 2"), "data "), "switch ");
    // The first profile of the presentation comes as a bit-rate switch, with the engine's detail.
    EXPECT_TRUE(Heard(run.lines, "switch 0 0 true Bitrate::=up;")) << all;
    // Seconds, the message's time on the timeline.
    Lines data;
    for (const std::string& line : run.lines)
        if (line.rfind("data ", 0) == 0) data.push_back(line);
    EXPECT_EQ(data, Lines{"data 1.5 onCuePoint 2 x"}) << all;
    // The load goes on in the background (1); the stream is ready as soon as the load completed,
    // before the source's next report.
    EXPECT_EQ(ordered, (Lines{"load 1", "source LoadComplete 0 null", "timeline HLS true true", "period 0 true 0 true",
                              "tracks null null null false null 0 18 0 Error 1508 Error 1508", "state 1", "play 0",
                              "source ManifestUpdate 0 InitialUpdate", "state 3", "hardware true Error 2037", "state 5",
                              "end true"}))
        << all;
    // play() tells script of the buffering at once, before it returns.
    const auto state2 = std::find(run.lines.begin(), run.lines.end(), "state 2");
    const auto played = std::find(run.lines.begin(), run.lines.end(), "play 0");
    EXPECT_TRUE(state2 != run.lines.end() && state2 < played) << all;
    EXPECT_TRUE(Heard(run.lines, "stream DecoderType")) << all;
    size_t next = 0;
    for (const std::string& digest : run.digests) {
        while (next < facts.frames.size() && facts.frames[next].digest != digest) ++next;
        ASSERT_LT(next, facts.frames.size()) << "a frame ffmpeg does not have, or out of order";
        ++next;
    }
    EXPECT_EQ(run.digests.size(), facts.frames.size());
}

// The streamer's segments come over the player's media engine session: nginx gives the segments
// under /player-agent/ only to a User-Agent that names the player, and the movie shows every frame.
TEST(AVSegmentedSourceMovie, TheSegmentsComeOverThePlayersMediaEngineSession) {
    InstallEngine();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const quenth::testpeers::StreamFacts& facts = peers.Facts(PlaybackPeers::kVodTs);
    ASSERT_FALSE(facts.frames.empty());
    // Another User-Agent (curl's) is given the playlist and refused its segments.
    std::string segment;
    for (const auto& entry : std::filesystem::directory_iterator(peers.Root() / "vod_ts"))
        if (entry.path().extension() == ".ts") segment = entry.path().filename().string();
    ASSERT_FALSE(segment.empty());
    EXPECT_EQ(PlaybackPeers::Fetch(peers.UrlOf("/player-agent/vod_ts/index.m3u8")).first, 200);
    EXPECT_EQ(PlaybackPeers::Fetch(peers.UrlOf("/player-agent/vod_ts/" + segment)).first, 403);
    StreamRun run = RunStreamMovie(peers.UrlOf("/player-agent/vod_ts/index.m3u8"), "end");
    std::string all;
    for (const std::string& line : run.lines) all += line + "\n";
    EXPECT_TRUE(Heard(run.lines, "end true")) << all;
    EXPECT_EQ(run.digests.size(), facts.frames.size()) << all;
}

TEST(AVSegmentedSourceMovie, AFailedLoadReportsItsCodeThenTheInitialUpdateThenTheError) {
    InstallEngine();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const std::string missing = peers.Url(PlaybackPeers::kVodTs) + ".missing.m3u8";
    StreamRun run = RunStreamMovie(missing, "source Error");
    EXPECT_EQ(run.uncaught, 0);
    std::string all;
    for (const std::string& line : run.lines) all += line + "\n";
    ASSERT_GE(run.lines.size(), 4u) << all;
    EXPECT_EQ(run.lines[0], "load 1");
    ASSERT_EQ(run.lines[1].rfind("source LoadComplete ", 0), 0u) << all;
    const std::string code = run.lines[1].substr(std::string("source LoadComplete ").size());
    EXPECT_NE(code, "0 null") << all;
    EXPECT_EQ(code.substr(code.find(' ')), " null") << "a load completion carries no description";
    EXPECT_EQ(run.lines[2], "source ManifestUpdate 0 InitialUpdate");
    EXPECT_EQ(run.lines[3].rfind("source Error " + code.substr(0, code.find(' ')) + " ", 0), 0u) << all;
    EXPECT_FALSE(Heard(run.lines, "state 1")) << "a failed load leaves the stream uninitialized";
}

// AVSegmentedSource and AVStream controls from a compiled movie on ffmpeg-made HLS from nginx:
// bit-rate adaptation, play speed, holds, further manifests spliced into the timeline with a
// pause at a period's end, and playlist cues as timed dictionaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "AVMovieLines.h"
#include "PlaneMovieRun.h"
#include "ScriptRunner.h"
#include "mediasdk/codec/ratestretch/AudioRateProcessor.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/standin/ClosedCaptionDecoder.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/peerstatus.h"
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
    mediasdk::AudioRateProcessor::install();
    MediaPlayerViewSurface::SetAudioOutputMaker(&MakeNullAudio);
}

// The movie makes a source and its stream on the stage's plane, traces what they report and
// calls the hooks; a test gives the hooks' bodies (source and stream are members).
const char* kControlMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.AVDictionaryDataEvent;
import zorvel.events.AVManifestLoadEvent;
import zorvel.events.AVPauseAtPeriodEndEvent;
import zorvel.events.AVPlayStateEvent;
import zorvel.events.AVStatusEvent;
import zorvel.events.AVStreamSwitchEvent;
import zorvel.events.Event;
import zorvel.media.AVABRParameters;
import zorvel.media.AVABRProfileInfo;
import zorvel.media.AVCaptionStyle;
import zorvel.media.AVCuePoint;
import zorvel.media.AVTagData;
import zorvel.media.AVInsertionResult;
import zorvel.media.AVPeriodInfo;
import zorvel.media.AVPlayState;
import zorvel.media.AVResult;
import zorvel.media.AVSegmentedSource;
import zorvel.media.AVStream;
import zorvel.media.AVTimeline;
import zorvel.utils.ByteArray;

function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}

public dynamic class Main extends Sprite {
    public var source: AVSegmentedSource;
    public var stream: AVStream;
    private var started: Boolean = false;
    private var wasPlaying: Boolean = false;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function frame(e: Event): void {
        if (started || stage.stageVideos.length == 0) return;
        started = true;
        source = new AVSegmentedSource();
        stream = new AVStream(source);
        this["shown"] = stream;
        var self: Main = this;
        source.addEventListener(AVStatusEvent.AV_STATUS, function(s: AVStatusEvent): void {
            trace("source", s.notificationType, s.result.result, s.description);
            if (s.notificationType == AVStatusEvent.LOAD_COMPLETE && s.result.result == 0) self.loaded();
        });
        source.addEventListener(AVManifestLoadEvent.AV_MANIFEST_LOAD, function(m: AVManifestLoadEvent): void {
            trace("manifest", m.result.result, m.userData, m.handle >= 0, Math.round(m.duration));
            self.manifestLoaded(m);
        });
        stream.addEventListener(AVPlayStateEvent.AV_PLAY_STATE, function(p: AVPlayStateEvent): void {
            var state: uint = p.playState.state;
            trace("state", state);
            if (state == AVPlayState.READY) self.ready();
            if (state == AVPlayState.PLAYING && !self.wasPlaying) {
                self.wasPlaying = true;
                self.playing();
            }
            if (state == AVPlayState.EOF) trace("end", Math.round(self.stream.time));
        });
        stream.addEventListener(AVStatusEvent.AV_STATUS, function(s: AVStatusEvent): void {
            if (s.notificationType == AVStatusEvent.BUFFER_STATE) self.buffer(s.description);
        });
        stream.addEventListener(AVStreamSwitchEvent.AV_STREAM_SWITCH, function(w: AVStreamSwitchEvent): void {
            trace("switch", w.switchType, w.bitrate);
        });
        stream.addEventListener(AVPauseAtPeriodEndEvent.AV_PAUSE_AT_PERIOD_END,
                                function(p: AVPauseAtPeriodEndEvent): void {
            trace("paused at period end", p.userData, self.stream.resume());
        });
        stream.addEventListener(AVDictionaryDataEvent.AV_DICTIONARY_DATA, function(d: AVDictionaryDataEvent): void {
            var entries: Array = [];
            for (var k: String in d.dictionary) entries.push(k + "=" + ByteArray(d.dictionary[k]).toString());
            entries.sort();
            trace("dictionary", entries.join(" "), d.time >= 0);
        });
        stage.stageVideos[0].attachAVStream(stream);
        before();
        trace("load", source.load("@URL@", AVSegmentedSource.HLS).result);
    }
    public function before(): void { @BEFORE@ }
    public function loaded(): void { @LOADED@ }
    public function ready(): void { @READY@ }
    public function playing(): void { @PLAYING@ }
    public function buffer(state: String): void { @BUFFER@ }
    public function manifestLoaded(m: AVManifestLoadEvent): void { @MANIFEST@ }
}
}
import zorvel.media.AVABRParameters;
import zorvel.media.AVSegmentedSource;
// Parameters whose start rate calls the source back while it reads them.
class ReenteringParameters extends AVABRParameters {
    public static var source: AVSegmentedSource;
    public static var inner: String = "";
    public function ReenteringParameters() {
        super("aggressive", 0, 1, 0);
    }
    override public function get startBitsPerSecond(): int {
        inner = String(source.setABRParameters(new AVABRParameters("moderate", 0, 0, 0)).result);
        return 5;
    }
}
)";

using avmovie::Heard;
using avmovie::Replace;

Lines Starting(const Lines& lines, const std::string& prefix) {
    Lines kept;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) kept.push_back(line);
    return kept;
}

std::string Joined(const Lines& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

using Hooks = std::map<std::string, std::string>;

// Runs the movie until a line starting with `until` is traced; each step may look at the stream.
Lines RunControlMovie(const std::string& url, const Hooks& hooks, const std::string& until,
                      const std::function<void(AVStreamObject*, const Lines&)>& look = {},
                      const std::string& inserted = "") {
    std::string movie = Replace(kControlMovie, "@URL@", url);
    for (const char* hook : {"BEFORE", "LOADED", "READY", "PLAYING", "BUFFER", "MANIFEST"}) {
        const auto found = hooks.find(hook);
        // Without a hook of its own, a ready stream plays.
        const std::string standard = std::string(hook) == "READY" ? "trace(\"play\", stream.play().result);" : "";
        movie = Replace(movie, std::string("@") + hook + "@", found != hooks.end() ? found->second : standard);
    }
    movie = Replace(movie, "@INSERTED@", inserted);
    Lines lines;
    PlaneMovieSteps steps;
    steps.step = [&](PlayerZvmCore* core, ScriptPlayer* played, zvm::GC*) {
        if (look) {
            auto* stream =
                AVStreamObject::FromObject(static_cast<ZvmObject*>(atomPtr(DocumentProperty(core, played, "shown"))));
            if (stream != nullptr) look(stream, lines);
        }
        return !Heard(lines, until);
    };
    const int32_t uncaught = RunPlaneMovie(movie, "Main", &lines, steps);
    EXPECT_EQ(uncaught, 0) << Joined(lines);
    return lines;
}

mediasdk::HTTPStreamer* StreamerOf(AVStreamObject* stream) {
    return stream->source() != nullptr ? stream->source()->streamer() : nullptr;
}

}  // namespace

// The ladder's profiles as the period lists them; parameters and a fixed bandwidth the switcher
// decides with: starting at 1 Mbit/s it would take the top profile, the ceiling keeps it at the
// middle one.
TEST(AVStreamControlsMovie, AdaptationTakesTheParametersAndTheFixedBandwidth) {
    InstallEngine();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    mediasdk::AbrParameters given;
    bool read = false;
    const Lines lines = RunControlMovie(peers.Url(PlaybackPeers::kLadder), {{"LOADED", R"(
            var n: int = source.getABRProfileCount(0);
            var info: Array = [];
            for (var i: int = -1; i <= n; ++i) {
                var p: AVABRProfileInfo = source.getABRProfileInfoAtIndex(0, i);
                info.push(p.bitsPerSecond + ":" + p.width + "x" + p.height);
            }
            trace("profiles", n, info.join(" "));
            ReenteringParameters.source = source;
            trace("reentered", source.setABRParameters(new ReenteringParameters()).result, ReenteringParameters.inner);
            trace("abr", source.setABRParameters(new AVABRParameters(AVABRParameters.CONSERVATIVE, 1000000, 100000,
                                                                      400000)).result,
                  attempt(function(): * { return source.setABRParameters(null); }),
                  source.setBandwidth(10000000).result, source.getPerceivedBandwidth());
        )"}},
                                        "switch ", [&](AVStreamObject* stream, const Lines& heard) {
                                            if (read || !Heard(heard, "abr ")) return;
                                            if (mediasdk::HTTPStreamer* streamer = StreamerOf(stream)) {
                                                given = streamer->abrParameters();
                                                read = true;
                                            }
                                        });
    const std::string all = Joined(lines);
    EXPECT_EQ(Starting(lines, "profiles "), Lines{"profiles 3 0:0x0 164000:160x90 364000:320x180 964000:640x360 0:0x0"})
        << all;
    // A parameter read that calls back in is refused; the outer call still takes its record.
    EXPECT_EQ(Starting(lines, "reentered "), Lines{"reentered 0 82"}) << all;
    EXPECT_EQ(Starting(lines, "abr "), Lines{"abr 0 Error 2007 0 10000000"}) << all;
    ASSERT_TRUE(read) << all;
    EXPECT_EQ(given.policy, mediasdk::AbrParameters::kConservative);
    EXPECT_EQ(given.startBitrate, 1000000);
    EXPECT_EQ(given.minBitrate, 100000);
    EXPECT_EQ(given.maxBitrate, 400000);
    EXPECT_EQ(given.secondMax, INT32_MAX);
    EXPECT_EQ(given.trickMaxBandwidth, INT32_MAX);
    EXPECT_EQ(Starting(lines, "switch "), Lines{"switch 0 364000"}) << all;
}

// Play speed goes to the rate processor and the downloads, clamped to half and double; a hold
// stops the downloads after the segment that holds its time (3 s, inside the second 2 s
// segment) until it is lifted, and the presentation then plays out.
TEST(AVStreamControlsMovie, PlaySpeedAndAHoldAtATime) {
    InstallEngine();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    std::vector<std::pair<float, float>> speeds;
    bool slowed = false;
    const Lines lines = RunControlMovie(peers.Url(PlaybackPeers::kVodTs),
                                        {{"BEFORE", R"(
            trace("before load", source.setHoldAt(2).result, stream.clientLivePoint, stream.backBufferLength);
         )"},
                                         {"LOADED", R"(
            trace("hold", source.setHoldAt(3).result);
         )"},
                                         {"PLAYING", R"(
            stream.setPlaySpeed(3, 0);
            stream.backBufferTime = 4;
            trace("fast", stream.clientLivePoint);
         )"},
                                         {"BUFFER", R"(
            if (state == "Empty" && !this["held"]) {
                this["held"] = true;
                trace("held", stream.time < 4.5, source.setHoldAt(0).result);
            }
         )"}},
                                        "end", [&](AVStreamObject* stream, const Lines& heard) {
                                            if (!Heard(heard, "fast ") || slowed) return;
                                            auto* rate =
                                                dynamic_cast<mediasdk::AudioRateProcessor*>(stream->rateProcessor());
                                            mediasdk::HTTPStreamer* streamer = StreamerOf(stream);
                                            ASSERT_NE(rate, nullptr);
                                            ASSERT_NE(streamer, nullptr);
                                            speeds.emplace_back(rate->rate(), streamer->speedFactor());
                                            stream->setPlaySpeed(0.1);
                                            speeds.emplace_back(rate->rate(), streamer->speedFactor());
                                            stream->setPlaySpeed(1.25);
                                            speeds.emplace_back(rate->rate(), streamer->speedFactor());
                                            slowed = true;
                                        });
    const std::string all = Joined(lines);
    // Before a load there is no streamer to hold; a recorded presentation has no live point.
    EXPECT_EQ(Starting(lines, "before load "), Lines{"before load 17 0 0"}) << all;
    EXPECT_EQ(Starting(lines, "hold "), Lines{"hold 0"}) << all;
    EXPECT_EQ(Starting(lines, "fast "), Lines{"fast 0"}) << all;
    EXPECT_EQ(speeds, (std::vector<std::pair<float, float>>{{2.0f, 2.0f}, {0.5f, 0.5f}, {1.25f, 1.25f}}));
    // The stream ran dry where the downloads stopped and played out once the hold was lifted.
    EXPECT_EQ(Starting(lines, "held "), Lines{"held true 0"}) << all;
    EXPECT_EQ(Starting(lines, "end "), Lines{"end 6"}) << all;
}

// The presentation with a mark of a tag the source asks for as a cue point, after its first segment.
std::string WriteMarkedPlaylist(const PlaybackPeers& peers) {
    const std::filesystem::path folder = peers.Root() / "vod_ts";
    std::ifstream in(folder / "index.m3u8");
    std::ostringstream out;
    std::string line;
    int32_t segments = 0;
    while (std::getline(in, line)) {
        if (line.rfind("#EXTINF", 0) == 0 && ++segments == 2)
            out << "#EXT-X-QUENTH-MARK:ID=\"m1\",KIND=\"chapter\"\n#EXT-X-QUENTH-NOTE:hello\n"
                << "#EXT-X-MARKER:ID=\"k1\",KIND=\"chapter\"\n";
        out << line << "\n";
    }
    std::ofstream(folder / "marked.m3u8") << out.str();
    return peers.UrlOf("/vod_ts/marked.m3u8");
}

// A further manifest loads off the caller's thread and goes into the timeline at 4 s; play stops
// where it ends (its period marked) until resumed, and the content goes on after it. The mark in
// the content's playlist reaches script as a timed dictionary.
TEST(AVStreamControlsMovie, AManifestLoadedLaterIsSplicedInAndPausesAtItsEnd) {
    InstallEngine();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const std::string marked = WriteMarkedPlaylist(peers);
    const std::string inserted = peers.Url(PlaybackPeers::kVodTs);
    const Lines lines = RunControlMovie(marked,
                                        {{"BEFORE", R"(
            trace("too early", source.loadManifest("@INSERTED@").result, source.insertByVirtualTime(1, 1));
            source.setCuePointTags(["#EXT-X-QUENTH-MARK"]);
            source.setSubscribedTags(["#EXT-X-QUENTH-NOTE"]);
         )"},
                                         {"LOADED", R"(
            var period: AVPeriodInfo = source.getPeriodInfo(0);
            var cue: AVCuePoint = source.getCuePoint(0, period.firstCuePointIndex);
            var attributes: Array = [];
            for (var k: String in cue.dictionary) attributes.push(k + "=" + cue.dictionary[k]);
            attributes.sort();
            trace("cue points", period.firstCuePointIndex, period.lastCuePointIndex, attributes.join(" "), cue.localTime,
                  source.getCuePoint(0, period.lastCuePointIndex + 1).dictionary);
            var tag: AVTagData = source.getSubscribedTag(0, period.firstSubscribedTagIndex);
            var t: AVTimeline = source.getTimeline();
            trace("tags", period.firstSubscribedTagIndex, period.lastSubscribedTagIndex, tag.data, tag.localTime,
                  t.firstSubscribedTagIndex, t.lastSubscribedTagIndex, source.getTimelineSubscribedTag(0).data,
                  source.getSubscribedTagForBackgroundManifest(0, 0));
            trace("wrong type", source.loadManifest("@INSERTED@", 7, "hls").result);
            trace("load manifest", source.loadManifest("@INSERTED@", 7).result);
         )"},
                                         {"READY", "trace(\"ready\");"},
                                         {"MANIFEST", R"(
            var unknown: AVInsertionResult = source.insertByLocalTime(0, 1, 99);
            var r: AVInsertionResult = source.insertByVirtualTime(4, m.handle, 9);
            trace("inserted", r.result, r.periodIndex, r.insertedBeforeReadHead, unknown.result);
            var t: AVTimeline = source.getTimeline();
            trace("timeline", Math.round(t.virtualDuration), t.firstPeriodIndex, t.lastPeriodIndex);
            var p: AVPeriodInfo = source.getPeriodInfo(r.periodIndex);
            trace("period", p.virtualStartTime, Math.round(p.duration), p.userData);
            trace("pause", source.setPauseAtPeriodEnd(r.periodIndex, 42).result);
            trace("play", stream.play().result);
         )"}},
                                        "end ", {}, inserted);
    const std::string all = Joined(lines);
    EXPECT_EQ(Starting(lines, "too early "), Lines{"too early 17 null"}) << all;
    EXPECT_EQ(Starting(lines, "wrong type "), Lines{"wrong type 29"}) << all;
    EXPECT_EQ(Starting(lines, "load manifest "), Lines{"load manifest 1"}) << all;
    // The user data comes back with the handle and the inserted presentation's duration.
    EXPECT_EQ(Starting(lines, "manifest "), Lines{"manifest 0 7 true 6"}) << all;
    EXPECT_EQ(Starting(lines, "inserted "), Lines{"inserted 0 1 false 18"}) << all;
    EXPECT_EQ(Starting(lines, "timeline "), Lines{"timeline 12 0 2"}) << all;
    EXPECT_EQ(Starting(lines, "period "), Lines{"period 4 6 9"}) << all;
    EXPECT_EQ(Starting(lines, "pause "), Lines{"pause 0"}) << all;
    EXPECT_EQ(Starting(lines, "paused at period end "), Lines{"paused at period end 42 true"}) << all;
    EXPECT_EQ(Starting(lines, "cue points "),
              Lines{"cue points 0 0 ID=m1 KIND=chapter _tagName=#EXT-X-QUENTH-MARK 2 null"})
        << all;
    EXPECT_EQ(Starting(lines, "tags "), Lines{"tags 0 0 #EXT-X-QUENTH-NOTE:hello 2 0 0 #EXT-X-QUENTH-NOTE:hello null"})
        << all;
    EXPECT_EQ(Starting(lines, "dictionary "), Lines{"dictionary ID=k1 KIND=chapter true"}) << all;
    // The stream's time runs on the content's own clock.
    EXPECT_EQ(Starting(lines, "end "), Lines{"end 6"}) << all;
}

// A caption style reaches the caption component as its eleven options (an unset one empty, a
// null one "null"); captions turn on only where a caption component could be made.
TEST(AVStreamControlsMovie, CaptionStyleAndDisplayGoToTheCaptionComponent) {
    InstallEngine();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const Hooks hooks = {{"BEFORE", R"(
        var style: AVCaptionStyle = new AVCaptionStyle();
        style.font = AVCaptionStyle.CASUAL;
        style.fontColor = AVCaptionStyle.BRIGHT_RED;
        style.size = AVCaptionStyle.LARGE;
        style.edgeColor = null;
        stream.captionStyle = style;
        trace("captions", stream.captionsEnabled, attempt(function(): * { stream.captionStyle = null; return "set"; }));
        stream.captionsEnabled = true;
        trace("captions on", stream.captionsEnabled);
    )"}};
    std::vector<std::pair<std::string, std::string>> style;
    bool enabled = false;
    bool attached = false;
    Lines lines = RunControlMovie(peers.Url(PlaybackPeers::kVodTs), hooks, "load ",
                                  [&](AVStreamObject* stream, const Lines& heard) {
                                      auto* decoder = dynamic_cast<mediasdk::ClosedCaptionDecoder*>(stream->captions());
                                      if (decoder == nullptr || !Heard(heard, "captions on ")) return;
                                      style = decoder->style();
                                      enabled = decoder->isEnabled();
                                      attached = decoder->presenter() == stream->presenter();
                                  });
    EXPECT_EQ(Starting(lines, "captions "), (Lines{"captions false Error 2007", "captions on true"})) << Joined(lines);
    EXPECT_EQ(style, (std::vector<std::pair<std::string, std::string>>{{"font", "casual"},
                                                                       {"font_color", "bright_red"},
                                                                       {"font_edge", ""},
                                                                       {"edge_color", "null"},
                                                                       {"background_color", ""},
                                                                       {"fill_color", ""},
                                                                       {"font_opacity", ""},
                                                                       {"background_opacity", ""},
                                                                       {"fill_opacity", ""},
                                                                       {"size", "large"},
                                                                       {"bottomInset", "0"}}));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(attached);

    // Without a caption component nothing changes.
    mediasdk::MediaEngine::setComponentConstructor(mediasdk::kClosedCaptionDecoder, nullptr);
    lines = RunControlMovie(peers.Url(PlaybackPeers::kVodTs), hooks, "load ");
    mediasdk::ClosedCaptionDecoder::install();
    EXPECT_EQ(Starting(lines, "captions "), (Lines{"captions false Error 2007", "captions on false"})) << Joined(lines);
}

// A live window has a point a client plays at, inside the window's span.
TEST(AVStreamControlsMovie, ALiveStreamHasAClientLivePoint) {
    InstallEngine();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    QUENTH_START_PEER(peers.StartLive());
    const Lines lines = RunControlMovie(peers.Url(PlaybackPeers::kLive), {{"PLAYING", R"(
        var t: AVTimeline = source.getTimeline();
        var point: Number = stream.clientLivePoint;
        trace("live", t.complete, point > 0, point <= t.virtualStartTime + t.virtualDuration, stream.backBufferLength >= 0);
    )"}},
                                        "live ");
    EXPECT_EQ(Starting(lines, "live "), Lines{"live false true true true"}) << Joined(lines);
}

// Disposing the source while a further manifest loads waits for that load (its thread loads into
// the period manager that goes); a report queued before is still delivered, whole.
TEST(AVStreamControlsMovie, DisposingWhileAManifestLoadsWaitsForTheLoad) {
    InstallEngine();
    PlaybackPeers peers;
    QUENTH_START_PEER(peers.Start());
    const Lines lines = RunControlMovie(peers.Url(PlaybackPeers::kVodTs),
                                        {{"LOADED", R"(
            trace("load manifest", source.loadManifest("@INSERTED@", 3).result);
            source.dispose();
            trace("disposed", source.getTimeline(), source.loadManifest("@INSERTED@").result);
         )"},
                                         {"READY", ""}},
                                        "disposed ", {}, peers.Url(PlaybackPeers::kVodFmp4));
    EXPECT_EQ(Starting(lines, "load manifest "), Lines{"load manifest 1"}) << Joined(lines);
    EXPECT_EQ(Starting(lines, "disposed "), Lines{"disposed null 17"}) << Joined(lines);
    const Lines reports = Starting(lines, "manifest ");
    EXPECT_TRUE(reports.empty() || reports == Lines{"manifest 0 3 true 6"}) << Joined(lines);
}

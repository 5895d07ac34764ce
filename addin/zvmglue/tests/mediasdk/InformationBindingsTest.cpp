// Downloads, cues, notifications and the buffering and caption settings from compiled script,
// beside the SDK's own objects and records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LegacyEnginePlayer.h"
#include "ScriptRunner.h"
#include "StageMovieRun.h"
#include "core/Security/SecurityContext.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/PlaybackMetrics.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "mediasdk/sdk/PlayerSettings.h"
#include "mediasdk/sdk/TimedMetadata.h"
#include "mediasdk/sdk/UsageMetrics.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglueNatives.h"

using namespace stagemovie;

namespace {

mediasdk::kernel::UTF8String U(const char* text) { return mediasdk::kernel::UTF8String::fromCString(text); }

std::string Number(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

TEST(InformationBindings, CuesNotificationsAndSettingsReadBackWhatTheSdkHolds) {
    // The SDK's answers for the cues the script makes.
    mediasdk::SdkRef<mediasdk::TimedMetadata> a = mediasdk::SdkRef<mediasdk::TimedMetadata>::adopt(
        mediasdk::TimedMetadata::create(0, U("1"), U("#EXT-X-CUE"), U("DURATION=30"), nullptr, 12.5));
    mediasdk::SdkRef<mediasdk::TimedMetadata> b = mediasdk::SdkRef<mediasdk::TimedMetadata>::adopt(
        mediasdk::TimedMetadata::create(1, U("2"), U("#EXT-X-CUE"), U("DURATION=30"), nullptr, 12.5));
    mediasdk::SdkRef<mediasdk::TimedMetadata> later = mediasdk::SdkRef<mediasdk::TimedMetadata>::adopt(
        mediasdk::TimedMetadata::create(0, U("3"), U("#EXT-X-CUE"), U("DURATION=30"), nullptr, 20));
    const std::string cues = "cues " + std::string(a->equals(b.get()) ? "true" : "false") + " " +
                             std::to_string(a->compareTo(b.get())) + " " + std::to_string(a->compareTo(later.get())) +
                             " " + std::to_string(later->compareTo(a.get())) + " " +
                             std::to_string(a->compareTo(nullptr)) + " " + (a->equals(nullptr) ? "true" : "false");
    const mediasdk::LoadInformation load;
    const mediasdk::BufferControlParameters buffer;
    const mediasdk::TextFormat format;
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.BufferControlParameters;
import com.velnor.brandlo.mediacore.Notification;
import com.velnor.brandlo.mediacore.TextFormat;
import com.velnor.brandlo.mediacore.TimedMetadata;
import com.velnor.brandlo.mediacore.events.LoadInformationEvent;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.qos.LoadInformation;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}
var a: TimedMetadata = new TimedMetadata(0, 12.5, "1", "#EXT-X-CUE", "DURATION=30", null);
var b: TimedMetadata = new TimedMetadata(1, 12.5, "2", "#EXT-X-CUE", "DURATION=30", null);
var later: TimedMetadata = new TimedMetadata(0, 20, "3", "#EXT-X-CUE", "DURATION=30", null);
trace("cues", a.equals(b), a.compareTo(b), a.compareTo(later), later.compareTo(a), a.compareTo(null), a.equals(null));
var details: Metadata = new Metadata();
var tagged: TimedMetadata = new TimedMetadata(1, 3, "id", "PRIV", "bytes", details);
trace("cue", tagged.type, tagged.time, tagged.id, tagged.name, tagged.content, tagged.metadata == details);
var n: Notification = new Notification(2, 1001, null, null);
trace("notification", n.type, n.code, n.metadata, n.innerNotification, n);
var outer: Notification = new Notification(1, 7, details, n);
var inner: Notification = outer.innerNotification;
trace("outer", outer.type, outer.metadata == details, inner.code, inner != n, inner != outer.innerNotification);
var info: LoadInformation = new LoadInformationEvent(null).loadInformation;
trace("load", info.type, "[" + info.url + "]", info.periodIndex, info.size, info.mediaDuration, info.downloadDuration,
      "[" + info.trackName + "|" + info.trackType + "]", info.trackIndex);
trace("no load", attempt(function(): * { return new LoadInformation().type; }),
      attempt(function(): * { return new LoadInformation().url; }));
var buffer: BufferControlParameters = new BufferControlParameters(BufferControlParameters.DEFAULT_INITIAL_BUFFER_TIME,
                                                                  BufferControlParameters.DEFAULT_PLAY_BUFFER_TIME);
trace("buffer", buffer.initialBufferTime, buffer.playBufferTime);
buffer.initialBufferTime = -5;
buffer.playBufferTime = 1e9;
trace("buffer set", buffer.initialBufferTime, buffer.playBufferTime);
function show(f: TextFormat): String {
    return [f.font, f.fontColor, f.edgeColor, f.fontEdge, f.backgroundColor, f.fillColor, f.size, f.fontOpacity,
            f.backgroundOpacity, f.fillOpacity, f.bottomInset, f.safeArea].join(",");
}
trace("format", show(new TextFormat()));
trace("format args", new TextFormat(0, 5).fontColor, new TextFormat(0, 5).size, new TextFormat(0, 0, 0, 0, 0, 0, 2).size);
var f: TextFormat = new TextFormat(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "5%", "10%");
trace("format all", show(f));
f.font = 99;
f.fillOpacity = -7;
f.safeArea = "zone";
f.bottomInset = null;
trace("format set", show(f));
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{
                  cues,
                  "cue 1 3 id PRIV bytes true",
                  "notification 2 1001 null null Notification Object { type=2 code=1001 metadata: null }",
                  "outer 1 true 1001 true true",
                  "load " + std::to_string(int(load.type)) + " [" + load.url.c_str() + "] " +
                      std::to_string(load.periodIndex) + " " + std::to_string(load.size) + " " +
                      Number(load.mediaDuration) + " " + Number(load.downloadDuration) + " [" + load.trackName.c_str() +
                      "|" + load.trackType.c_str() + "] " + std::to_string(load.trackIndex),
                  "no load Error 2004 Error 2004",
                  "buffer " + Number(buffer.initialBufferTime) + " " + Number(buffer.playBufferTime),
                  "buffer set -5 1000000000",
                  "format " + std::to_string(format.font) + ",0,0,0,0,0,0," + std::to_string(format.fontOpacity) + "," +
                      std::to_string(format.backgroundOpacity) + "," + std::to_string(format.fillOpacity) + "," +
                      format.bottomInset + "," + format.safeArea,
                  "format args 5 0 2",
                  "format all 1,2,3,4,5,6,7,8,9,10,5%,10%",
                  "format set 99,2,3,4,5,6,7,8,9,-7,,zone",
              }));
}

// The root's application information and a player's metrics as script reaches them: one object
// per SDK object, reads equal to the SDK's.
TEST(InformationBindings, ApplicationInformationAndPlaybackMetricsAnswerAsTheSdk) {
    double begin = 0, end = 0, frameRate = 1;
    int32_t bitRate = 1;
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.qos.ApplicationInformation;
import com.velnor.brandlo.mediacore.qos.metrics.PlaybackMetrics;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}
var root: KSDK = KSDK.kSDK;
// Making an SDK object hands the root this runtime's information.
root.createCustomRangeMetadata();
var info: ApplicationInformation = root.applicationInformation;
trace("application", "[" + info.publisherId + "|" + info.visitorId + "]", info == root.applicationInformation,
      attempt(function(): * { return new ApplicationInformation(); }),
      attempt(function(): * { return new PlaybackMetrics(); }));
var sdk: KSDK = KSDK.kSDK;
sdk.applicationInformation = info;
trace("kept", sdk.applicationInformation == info);
)"},
                               [&](PlayerZvmCore* core) {
                                   auto* metrics = new mediasdk::PlaybackMetrics(nullptr);
                                   metrics->addRef();
                                   ScriptObject* self = zvmglue::ksdk::asScript(
                                       zvmglue::ksdk::wrapCounted(core, zvmglue::kPlaybackMetricsClassId, metrics));
                                   ScriptObject* range = zvmglue::PlaybackMetrics_getSeekableRange(core, self);
                                   begin = zvmglue::TimeRange_getBegin(core, range) - metrics->seekableRange().begin;
                                   end = zvmglue::TimeRange_getEnd(core, range) - metrics->seekableRange().end;
                                   zvmglue::PlaybackMetrics_reset(core, self);
                                   frameRate = zvmglue::PlaybackMetrics_getFrameRate(core, self) - metrics->frameRate();
                                   bitRate = zvmglue::PlaybackMetrics_getBitRate(core, self) - metrics->bitRate();
                                   metrics->release();
                               });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"application [|] true Error 2012 Error 2012", "kept true"}));
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(frameRate, 0);
    EXPECT_EQ(bitRate, 0);
}

// Reading the root hands it this runtime's information before anything is made, and a
// provider script set lasts until the next read.
TEST(InformationBindings, EveryReadOfTheRootRegistersTheRuntimesProviders) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.qos.ApplicationInformation;
import com.velnor.brandlo.mediacore.qos.DeviceInformation;
import zorvel.system.Capabilities;
var root: KSDK = KSDK.kSDK;
var device: DeviceInformation = root.deviceInformation;
var info: ApplicationInformation = root.applicationInformation;
trace("first", device != null && device.os == Capabilities.os, info != null);
var other: KSDK = KSDK.kSDK;
other.applicationInformation = info;
trace("kept", other.applicationInformation == info, KSDK.kSDK.applicationInformation == info);
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"first true true", "kept true false"}));
}

// Byte buffers and keys of a plain dictionary: the SDK's own buffer holds less than 131,072
// bytes, and a longer array is refused with the old bytes kept rather than stored empty.
TEST(MetadataBindings, ByteArraysAndKeysOfTheDictionary) {
    // The keys in the order the SDK's dictionary lists them.
    std::string keys;
    {
        mediasdk::KSDK* root = nullptr;
        mediasdk::Metadata* direct = nullptr;
        mediasdk::Metadata* nested = nullptr;
        ASSERT_EQ(mediasdk::KSDK::getInstance(&root), 0);
        ASSERT_EQ(root->createMetadata(&direct), 0);
        ASSERT_EQ(root->createMetadata(&nested), 0);
        auto* buffer = new mediasdk::KSDKByteArray();
        buffer->addRef();
        direct->setByteArray(U("b"), buffer);
        direct->setByteArray(U("big"), buffer);
        direct->setValue(U("s"), U("v"));
        direct->setMetadata(U("s"), nested);
        mediasdk::KSDKStringListSnapshot* list = nullptr;
        ASSERT_EQ(direct->keySet(&list), 0);
        for (uint32_t i = 0; i < list->count(); ++i) keys += (i ? "," : "") + std::string((*list)[i].c_str());
        list->release();
        buffer->release();
        nested->release();
        direct->release();
    }
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.utils.KSDKError;
import zorvel.utils.ByteArray;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID + (e is KSDKError ? " " + KSDKError(e).code : ""); }
    return "";
}
function bytes(n: int): ByteArray { var b: ByteArray = new ByteArray(); for (var i: int = 0; i < n; i++) b.writeByte(i); return b; }
var m: Metadata = new Metadata();
trace("missing", m.getByteArray("none").length, m.getByteArray("none") != m.getByteArray("none"), m.keySet.length);
var ten: ByteArray = bytes(10);
ten.position = 7;
m.setByteArray("b", ten);
var back: ByteArray = m.getByteArray("b");
var read: Array = [];
while (back.bytesAvailable > 0) read.push(back.readByte());
trace("ten", back.length, read.join(","), m.containsKey("b"), m.isEmpty);
trace("largest", attempt(function(): * { m.setByteArray("big", bytes(131071)); return m.getByteArray("big").length; }));
trace("too long", attempt(function(): * { m.setByteArray("b", bytes(131072)); }), m.getByteArray("b").length);
trace("null", attempt(function(): * { m.setByteArray("b", null); }));
m.setValue("s", "v");
m.setMetadata("s", new Metadata());
trace("keys", m.keySet.join(","), m.getValue("s"));
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "missing 0 true 0",
                             "ten 10 0,1,2,3,4,5,6,7,8,9 true false",
                             "largest 131071",
                             "too long Error 0 10 10",
                             "null Error 2004",
                             "keys " + keys + " v",
                         }));
}

// A quality-of-service snapshot keeps what it was built with (the frame rate in single
// precision); the provider's results cross as the SDK gives them: 2 for a null player or with
// nothing attached, 1 for a second attach, a new snapshot at each read, the same device object.
TEST(InformationBindings, TheQosProviderForwardsToTheSdkAndSnapshotsAreValues) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.qos.PlaybackInformation;
import com.velnor.brandlo.mediacore.qos.QOSProvider;
import com.velnor.brandlo.mediacore.utils.KSDKError;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID + (e is KSDKError ? " " + KSDKError(e).code : ""); }
    return "";
}
var p: PlaybackInformation = new PlaybackInformation(0.5, 1.5, 2.5, 3.5, 4.5, 6, 7, 29.97, 8, 9000, 10000, 11.5,
                                                     12, 13, 14.5);
trace("snapshot", p.timeToFirstByte, p.timeToLoad, p.timeToPrepare, p.timeToStart, p.timeToFail,
      p.totalSecondsPlayed, p.totalSecondsSpent, p.frameRate, p.droppedFrameCount, p.perceivedBandwidth, p.bitRate,
      p.bufferTime, p.bufferLength, p.emptyBufferCount, p.bufferingTime);
var q: QOSProvider = new QOSProvider();
trace("unattached", attempt(function(): * { return q.playbackInformation; }));
trace("null player", attempt(function(): * { q.attachMediaPlayer(null); return "attached"; }));
var player: MediaPlayer = new MediaPlayer(KSDK.kSDK.createDispatcher());
trace("attach", attempt(function(): * { q.attachMediaPlayer(player); return "attached"; }),
      attempt(function(): * { q.attachMediaPlayer(player); return "attached"; }),
      attempt(function(): * { q.attachMediaPlayerItemLoader(null); return "attached"; }));
var first: PlaybackInformation = q.playbackInformation;
var second: PlaybackInformation = q.playbackInformation;
trace("reads", first != second, first.timeToStart, first.totalSecondsPlayed, first.emptyBufferCount);
// A read of the root registers new providers: it comes first.
var rootDevice: Object = KSDK.kSDK.deviceInformation;
trace("device", q.deviceInformation != null, q.deviceInformation == q.deviceInformation,
      q.deviceInformation == rootDevice);
trace("detach", attempt(function(): * { q.detachMediaPlayer(); return "detached"; }),
      attempt(function(): * { return q.playbackInformation; }));
var made: QOSProvider = KSDK.kSDK.createQOSProvider();
trace("made", made != null, made != q, attempt(function(): * { made.detachMediaPlayerItemLoader(); return "detached"; }));
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "snapshot 0.5 1.5 2.5 3.5 4.5 6 7 29.969999313354492 8 9000 10000 11.5 12 13 14.5",
                             "unattached Error 0 2",
                             "null player Error 0 2",
                             "attach attached Error 0 1 Error 0 1",
                             "reads true 0 0 0",
                             "device true true true",
                             "detach detached Error 0 2",
                             "made true true detached",
                         }));
}

// The page domain a movie reads is the publisher the SDK root's default billing takes, from the
// movie that made the newest QOSProvider: each run below replaces the last one's. A page and
// movie on opposite sides of https, or a page not on the web, give no domain.
TEST(InformationBindings, ThePublisherIsThePageDomainOfTheMovieThatMadeTheNewestProvider) {
    struct Case {
        const char* page;
        const char* movie;
        const char* domain;
    };
    const Case cases[] = {
        {"http://www.page.example/shows/index.html?x=1", "http://cdn.example/m.dwz", "http://www.page.example/"},
        {nullptr, "http://cdn.example/m.dwz", "null"},
        {"https://secure.example/a", "  HTTPS://cdn.example/m.dwz", "https://secure.example/"},
        {"https://secure.example/a", "http://cdn.example/m.dwz", "null"},
        {"http://plain.example/", "https://cdn.example/m.dwz", "null"},
        {"file:///tmp/page.html", "file:///tmp/m.dwz", "null"},
        {"http://last.example:8080/p", "http://cdn.example/m.dwz", "http://last.example:8080/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page != nullptr ? c.page : "(no page)");
        std::string billed;
        ScriptRunOptions options;
        options.makePlayer = [&c] { return std::unique_ptr<CorePlayer>(NewPagePlayer(c.page)); };
        options.beforeEach = [&c](PlayerZvmCore* core, size_t) { core->contentSecurityContext()->url = c.movie; };
        options.after = [&billed](PlayerZvmCore*) {
            mediasdk::KSDK* root = nullptr;
            mediasdk::BillingMetricsConfiguration* made = nullptr;
            ASSERT_EQ(mediasdk::KSDK::getInstance(&root), 0);
            ASSERT_EQ(root->createDefaultBillingMetricsConfiguration(&made), 0);
            billed = made->publisherId.c_str();
            made->release();
        };
        ScriptRun run = RunPrograms({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.qos.QOSProvider;
import zorvel.system.Security;
var q: QOSProvider = new QOSProvider();
trace(Security.pageDomain, "[" + KSDK.kSDK.applicationInformation.publisherId + "]");
)"},
                                    options);
        const std::string expected = c.domain;
        const std::string publisher = expected == "null" ? "" : expected;
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_EQ(run.lines, (Lines{expected + " [" + publisher + "]"}));
        EXPECT_EQ(billed, publisher);
    }
}

// Objects without an SDK counterpart stay on the script side under their keys (the dictionary
// never sees them); an SDK-backed object goes to the dictionary and comes back as the same
// script object through its user data.
TEST(InformationBindings, MetadataKeepsPlainObjectsBesideTheSdkObjectsItStores) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.qos.QOSProvider;
import com.velnor.brandlo.mediacore.utils.KSDKError;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID + (e is KSDKError ? " " + KSDKError(e).code : ""); }
    return "";
}
var m: Metadata = new Metadata();
var plain: Object = {name: "plain"};
m.setObject("p", plain);
trace("plain", m.getObject("p") == plain, m.containsKey("p"), m.isEmpty, m.keySet.join(","), m.clone().isEmpty,
      m.clone().containsKey("p"));
m.setObject("p", plain);
m.setValue("s", "text");
m.setMetadata("s", new Metadata());
trace("keys", m.keySet.join(","), m.getValue("s"));
var player: MediaPlayer = new MediaPlayer(KSDK.kSDK.createDispatcher());
m.setObject("player", player);
var qos: QOSProvider = KSDK.kSDK.createQOSProvider();
m.setObject("qos", qos);
trace("sdk", m.getObject("player") == player, m.getObject("qos") == qos, m.clone().getObject("player") == player,
      m.keySet.join(","), m.getObject("none"));
trace("refused", attempt(function(): * { m.setObject("n", null); }), attempt(function(): * { m.setObject("n", 5); }),
      attempt(function(): * { m.setObject(null, plain); }), attempt(function(): * { return m.getObject(null); }),
      attempt(function(): * { return m.containsKey(null); }));
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "plain true true false p true false",
                             "keys s,s,p,p text",
                             "sdk true true true s,s,player,qos,p,p null",
                             "refused Error 2004 Error 2004 Error 2004 Error 2004 Error 2004",
                         }));
}

// The billing configuration starts as the root's default (the SDK object beside it says what
// that is) and keeps what script writes.
TEST(InformationBindings, BillingMetricsConfigurationStartsAsTheRootsDefault) {
    std::string defaults;
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.BillingMetricsConfiguration;
var b: BillingMetricsConfiguration = new BillingMetricsConfiguration();
trace("default", b.isEnabled, "[" + b.publisherId + "]", b.trackingServer.length > 0, b.reportSuiteId.length > 0,
      b.visitorId.length > 0, b.stdVODBillableDurationMinutes, b.proVODBillableDurationMinutes,
      b.liveBillableDurationMinutes);
b.enabled = false;
b.publisherId = "publisher";
b.reportSuiteId = null;
b.visitorId = "visitor";
b.trackingServer = "metrics.example.com";
b.stdVODBillableDurationMinutes = 10;
b.proVODBillableDurationMinutes = 20.5;
b.liveBillableDurationMinutes = -1;
trace("changed", b.isEnabled, b.publisherId, "[" + b.reportSuiteId + "]", b.visitorId, b.trackingServer,
      b.stdVODBillableDurationMinutes, b.proVODBillableDurationMinutes, b.liveBillableDurationMinutes);
)"},
                               [&defaults](PlayerZvmCore*) {
                                   mediasdk::KSDK* root = nullptr;
                                   mediasdk::BillingMetricsConfiguration* made = nullptr;
                                   ASSERT_EQ(mediasdk::KSDK::getInstance(&root), 0);
                                   ASSERT_EQ(root->createDefaultBillingMetricsConfiguration(&made), 0);
                                   defaults = "[" + std::string(made->publisherId.c_str()) + "] " +
                                              Number(made->stdVODBillableDurationMinutes);
                                   made->release();
                               });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(defaults, "[] 30");
    EXPECT_EQ(run.lines, (Lines{
                             "default true [] true true true 30 30 30",
                             "changed false publisher [] visitor metrics.example.com 10 20.5 -1",
                         }));
}

// The SDK's event classes and the timeline's values from compiled script: what script-built
// events read back, how SDK-posted events reach listeners as objects of their kind (sharing the
// script objects of their payloads), and the value classes' copies and comparisons.
#include <gtest/gtest.h>

#include <string>

#include "ScriptRunner.h"
#include "StageMovieRun.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/PlayerEventQueue.h"

using namespace stagemovie;

mediasdk::MediaPlayer* DocumentPlayer(CorePlayer* player, PlayerZvmCore* core);

TEST(SdkEventClasses, ScriptBuiltEventsReadBackTheirKindsFields) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDKEvent;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.Notification;
import com.velnor.brandlo.mediacore.NotificationEvent;
import com.velnor.brandlo.mediacore.events.AdBreakPlaybackEvent;
import com.velnor.brandlo.mediacore.events.AdClickEvent;
import com.velnor.brandlo.mediacore.events.AdPlaybackEvent;
import com.velnor.brandlo.mediacore.events.BufferEvent;
import com.velnor.brandlo.mediacore.events.LoadInformationEvent;
import com.velnor.brandlo.mediacore.events.MediaPlayerItemEvent;
import com.velnor.brandlo.mediacore.events.MediaPlayerStatusChangeEvent;
import com.velnor.brandlo.mediacore.events.PlaybackRateEvent;
import com.velnor.brandlo.mediacore.events.PauseAtPeriodEnd;
import com.velnor.brandlo.mediacore.events.ProfileEvent;
import com.velnor.brandlo.mediacore.events.ReservationEvent;
import com.velnor.brandlo.mediacore.events.SeekEvent;
import com.velnor.brandlo.mediacore.events.SizeAvailableEvent;
import com.velnor.brandlo.mediacore.events.TimeChangeEvent;
import com.velnor.brandlo.mediacore.events.TimedMetadataEvent;
import com.velnor.brandlo.mediacore.events.TimelineEvent;
import com.velnor.brandlo.mediacore.events.TimedEvent;
import com.velnor.brandlo.mediacore.info.Profile;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.timeline.Reservation;
import com.velnor.brandlo.mediacore.timeline.advertising.AdClick;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}
var details: Metadata = new Metadata();
var status: MediaPlayerStatusChangeEvent = new MediaPlayerStatusChangeEvent(5, details);
trace("status", status.type, status.status, status.metadata == details, status.target);
var asError: Notification = status.error;
trace("status error", asError.type, asError.code, asError.metadata == status.metadata, asError.innerNotification,
      asError != status.error);
var size: SizeAvailableEvent = new SizeAvailableEvent(480, 640);
trace("size", size.type, size.height, size.width);
var ad: AdPlaybackEvent = new AdPlaybackEvent(AdPlaybackEvent.AD_PROGRESS, null, null, 0.1, 2.5, 0.1);
trace("ad", ad.type, ad.progress, ad.rate, ad.time, ad.ad, ad.adBreak);
var rate: PlaybackRateEvent = new PlaybackRateEvent(PlaybackRateEvent.RATE_PLAYING, 0.1);
trace("rate", rate.type, rate.rate);
var span: TimedEvent = new TimedEvent(TimedEvent.TIMED_EVENT);
trace("span", span.type, span.name, span.description, span.parent, span.duration, span.childsDuration, span.id);
var held: ReservationEvent = new ReservationEvent(null);
var r: Reservation = held.reservation;
trace("reservation", held.type, r != null, r != held.reservation, attempt(function(): * { return r.hold; }));
var click: AdClickEvent = new AdClickEvent(AdClickEvent.AD_CLICK, null, null, null);
var c: AdClick = click.adClick;
trace("click", click.type, "[" + c.id + "|" + c.title + "|" + c.url + "]", c != click.adClick);
var noProfile: ProfileEvent = new ProfileEvent(3, 12.5, null, 2, "switch");
trace("no profile", noProfile.type, noProfile.profileIndex, noProfile.time, noProfile.width, noProfile.height,
      noProfile.skipFactor, noProfile.description, noProfile.profile.isValid, noProfile.profile != noProfile.profile);
var seek: SeekEvent = new SeekEvent(SeekEvent.SEEK_END, 10.25, 8, true);
trace("seek", seek.type, seek.desiredPosition, seek.actualPosition, seek.isLocal);
var pause: PauseAtPeriodEnd = new PauseAtPeriodEnd(181, 4000000000);
trace("pause", pause.type, pause.adId);
trace("others", new TimeChangeEvent(3.5).time, new BufferEvent(BufferEvent.BUFFERING_END).type,
      new TimelineEvent(TimelineEvent.TIMELINE_UPDATED, null).timeline,
      new MediaPlayerItemEvent(MediaPlayerItemEvent.ITEM_CREATED, null).item,
      new TimedMetadataEvent(TimedMetadataEvent.TIMED_METADATA_AVAILABLE, null).timedMetadata,
      new LoadInformationEvent(null).loadInformation != null);
var failure: Notification = new Notification(2, 1001, null, null);
var owner: MediaPlayer = new MediaPlayer(KSDK.kSDK.createDispatcher());
var failed: NotificationEvent = new NotificationEvent(NotificationEvent.OPERATION_FAILED, failure, owner);
trace("failed", failed.type, failed.target == owner, failed.notification.code, failed.notification != failure,
      new NotificationEvent(131, null).notification);
// A kind's getter on a plain event of another kind gives the default.
trace("plain", size is KSDKEvent, new KSDKEvent(126, null) is SizeAvailableEvent);
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "status 118 5 true null",
                             "status error 2 0 true null true",
                             "size 126 480 640",
                             // Float32 fields keep single precision; the time keeps double.
                             "ad 106 0.10000000149011612 2.5 0.1 null null",
                             "rate 120 0.10000000149011612",
                             "span 133 null null null 0 0 0",
                             "reservation 122 true true Error 2004",
                             "click 104 [||] true",
                             "no profile 121 3 12.5 -1 -1 2 switch false true",
                             "seek 125 10.25 8 true",
                             "pause 181 4000000000",
                             "others 3.5 109 null null null true",
                             "failed 131 true 1001 true null",
                             "plain true false",
                         }));
}

namespace {

const char* kPostedMovie = R"(
package {
import zorvel.display.Sprite;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEvent;
import com.velnor.brandlo.mediacore.KSDKEventDispatcher;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.NotificationEvent;
import com.velnor.brandlo.mediacore.events.AdBreakPlaybackEvent;
import com.velnor.brandlo.mediacore.events.AdClickEvent;
import com.velnor.brandlo.mediacore.events.AdPlaybackEvent;
import com.velnor.brandlo.mediacore.events.BufferEvent;
import com.velnor.brandlo.mediacore.events.LoadInformationEvent;
import com.velnor.brandlo.mediacore.events.MediaPlayerItemEvent;
import com.velnor.brandlo.mediacore.events.MediaPlayerStatusChangeEvent;
import com.velnor.brandlo.mediacore.events.PlaybackRateEvent;
import com.velnor.brandlo.mediacore.events.PauseAtPeriodEnd;
import com.velnor.brandlo.mediacore.events.ProfileEvent;
import com.velnor.brandlo.mediacore.events.ReservationEvent;
import com.velnor.brandlo.mediacore.events.SeekEvent;
import com.velnor.brandlo.mediacore.events.SizeAvailableEvent;
import com.velnor.brandlo.mediacore.events.TimeChangeEvent;
import com.velnor.brandlo.mediacore.events.TimedMetadataEvent;
import com.velnor.brandlo.mediacore.events.TimelineEvent;
import com.velnor.brandlo.mediacore.events.TimedEvent;

public dynamic class Main extends Sprite {
    public var player: MediaPlayer;
    private var posted: SeekEvent;
    private var breaks: Array = [];
    public function Main() {
        super();
        var sdk: KSDK = KSDK.kSDK;
        var d: KSDKEventDispatcher = sdk.createDispatcher();
        this.player = sdk.createMediaPlayer(d);
        this["sdkPlayer"] = this.player;
        var self: Main = this;
        d.addEventListener(KSDKEventDispatcher.AllEventWildcard, function(e: KSDKEvent): void {
            if (e is SeekEvent) {
                var s: SeekEvent = SeekEvent(e);
                trace("seek", s != self.posted, s.type, s.desiredPosition, s.actualPosition, s.isLocal,
                      s.target == self.player);
            } else if (e is AdBreakPlaybackEvent) {
                self.breaks.push(AdBreakPlaybackEvent(e).adBreak);
                trace("break", e.type, self.breaks.length < 2 || self.breaks[0] == self.breaks[1]);
            } else if (e is MediaPlayerStatusChangeEvent) {
                var c: MediaPlayerStatusChangeEvent = MediaPlayerStatusChangeEvent(e);
                trace("status", c.status, c.metadata.getValue("CODE"), c.metadata == c.metadata);
            } else if (e is ProfileEvent) {
                var p: ProfileEvent = ProfileEvent(e);
                trace("profile", p.width, p.height, p.codecs, p.isIFrame, p.profile.bitRate, p.profile.isIFrame);
            } else if (e is NotificationEvent) {
                var n: NotificationEvent = NotificationEvent(e);
                trace("failed", n.type, n.notification.type, n.notification.code, n.notification != n.notification,
                      n.target == self.player);
            } else {
                trace("other", e.type);
            }
        });
        this.posted = new SeekEvent(SeekEvent.SEEK_BEGIN, 12, 10, false, this.player);
        d.dispatchEvent(this.posted);
    }
}
}
)";

}  // namespace

TEST(SdkEventClasses, SdkPostedEventsReachListenersAsTheirKindSharingTheirPayloadsObjects) {
    MovieRun run =
        Play(DocumentMovie(kPostedMovie, "Main", 1), 3, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 1) return;
            mediasdk::MediaPlayer* target = DocumentPlayer(player, core);
            ASSERT_NE(target, nullptr);
            auto* own = new mediasdk::KSDKEventDispatcher(static_cast<PlayerEventQueue*>(player->sdkEventQueue));
            own->addRef();
            auto post = [&](mediasdk::KSDKEvent* event) {
                event->addRef();
                EXPECT_EQ(own->dispatchEvent(event), 0);
                event->release();
            };
            // One ad break in two events: script sees one object for it.
            auto* adBreak = new mediasdk::AdBreak(nullptr, nullptr, 1);
            adBreak->addRef();
            post(new mediasdk::AdBreakPlaybackEvent(mediasdk::kAdBreakStarted, target, adBreak));
            post(new mediasdk::AdBreakPlaybackEvent(mediasdk::kAdBreakCompleted, target, adBreak));
            adBreak->release();
            mediasdk::SdkRef<mediasdk::Metadata> details = mediasdk::newNotificationMetadata();
            ASSERT_TRUE(details);
            details->setValue(mediasdk::kernel::UTF8String(4, "CODE"), mediasdk::kernel::UTF8String(2, "12"));
            post(new mediasdk::MediaPlayerStatusChangeEvent(mediasdk::kStatusChanged, target, 9, details.get()));
            mediasdk::Profile profile;
            profile.bitRate = 800000;
            profile.width = 640;
            profile.height = 360;
            profile.isIFrame = true;
            profile.codecs = mediasdk::kernel::UTF8String(11, "avc1.4d401e");
            post(new mediasdk::ProfileEvent(mediasdk::kProfileChanged, target, 1, 0, profile, {}, 0));
            // A failed operation's notification: each read is a new wrapper of the SDK's one.
            mediasdk::SdkRef<mediasdk::Notification> failure = mediasdk::SdkRef<mediasdk::Notification>::adopt(
                new mediasdk::Notification(mediasdk::NotificationType::ERROR, 1104, nullptr));
            failure->addRef();
            post(new mediasdk::NotificationEvent(mediasdk::kOperationFailed, target, failure.get()));
            post(new mediasdk::KSDKEvent(10001, target));
            own->release();
        });
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    Lines heard;
    for (const std::string& line : run.lines)
        if (line != "-- tick") heard.push_back(line);
    // The script-built event reaches the listener as a new object over its SDK event.
    EXPECT_EQ(heard,
              (Lines{"seek true 124 12 10 false true", "break 101 true", "break 102 true", "status 9 12 true",
                     "profile 640 360 avc1.4d401e true 800000 true", "failed 131 2 1104 true true", "other 10001"}));
}

TEST(SdkEventClasses, ProfilesRangesAndPlacementsAreCopiesComparedByTheirFields) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.events.ProfileEvent;
import com.velnor.brandlo.mediacore.info.Profile;
import com.velnor.brandlo.mediacore.utils.TimeRange;
import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.PlacementMode;
import com.velnor.brandlo.mediacore.timeline.PlacementType;
import com.velnor.brandlo.mediacore.qos.DeviceInformation;
import zorvel.system.Capabilities;
var none: Profile = new Profile();
trace("profile", none.isValid, none.bitRate, none.width, "[" + none.codecs + "]", none.isEqual(null), none.notEqual(null));
var r: TimeRange = new TimeRange(10, 5);
trace("range", r.begin, r.end, r.duration, r.isValid, r.contains(10), r.contains(15), r.contains(15.5));
trace("invalid", new TimeRange(-1, 10).isValid, new TimeRange(5, -1).isValid, new TimeRange(NaN, 1).isValid);
trace("intersects", r.intersects(new TimeRange(15, 3)), r.intersects(new TimeRange(15.5, 3)), r.intersects(null));
trace("compare", r.compareTo(new TimeRange(11, 0)), r.compareTo(new TimeRange(10, 9)), r.compareTo(new TimeRange(NaN, 0)));
r.expandTimeRange(new TimeRange(2, 1));
trace("expand", r.begin, r.end);
var gap: TimeRange = new TimeRange(-1, 0);
gap.expandTimeRange(new TimeRange(4, 2));
trace("expand invalid", gap.begin, gap.end);
var p: Placement = new Placement();
trace("placement", p.type, p.time, p.duration, p.mode, p.isValid, p.range.begin, p.range.end);
var mid: Placement = new Placement(PlacementType.MID_ROLL, 30, 15, PlacementMode.REPLACE);
trace("mid", mid.isValid, mid.range.begin, mid.range.end, mid.range != mid.range);
var post: Placement = new Placement(PlacementType.POST_ROLL, 0, 0, 0);
trace("order", mid.compareTo(new Placement(PlacementType.PRE_ROLL, 0, 0, 0)), post.compareTo(mid),
      mid.compareTo(new Placement(PlacementType.MID_ROLL, 40, 0, 0)), mid.compareTo(new Placement(1, 30, 1, 0)),
      mid.compareTo(null));
// Reported as the runtime's capabilities say, by one object for the one provider.
// (Each read of the root registers a new provider: one read here.)
var sdk: KSDK = KSDK.kSDK;
sdk.createMediaPlayer(sdk.createDispatcher());
var info: DeviceInformation = sdk.deviceInformation;
trace("device", info == sdk.deviceInformation, info.os == Capabilities.os,
      info.runtimeType == Capabilities.playerType, info.runtimeVersion == Capabilities.version,
      info.densityDPI == Capabilities.screenDPI, info.widthPixels == Capabilities.screenResolutionX,
      info.isSeekToKeyFrame, info.os.length > 0);
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"profile false 4294967295 4294967295 [] true false", "range 10 15 5 true true true false",
                     "invalid false false false", "intersects true false false", "compare -1 0 1", "expand 2 15",
                     "expand invalid 4 6", "placement 0 -1 -1 0 false -1 -2", "mid true 30 45 true",
                     "order -1 1 -1 0 -1", "device true true true true true true false true"}));
}

TEST(SdkEventClasses, OpportunitiesCopyTheirPlacementAndShareTheirMetadata) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.TimelineItem;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.timeline.Opportunity;
import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.ShimTimelineMarker;
import com.velnor.brandlo.mediacore.timeline.Reservation;
import com.velnor.brandlo.mediacore.qos.DeviceInformation;
function attempt(f: Function): String {
    try { f(); return "no error"; } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}
var bare: Opportunity = new Opportunity("é1", null, null, null);
var p: Placement = bare.placement;
trace("bare", bare.id, p.type, p.time, p.duration, p.mode, bare.settings, bare.customParameters, p != bare.placement);
var settings: Metadata = new Metadata();
settings.setValue("k", "v");
var o: Opportunity = new Opportunity("x", new Placement(1, 12, 30, 2), settings, new Metadata());
trace("full", o.placement.mode, o.placement.time, o.settings == settings, o.settings.getValue("k"),
      o.customParameters == o.customParameters, o.customParameters != settings);
trace("native only", attempt(function(): void { new TimelineItem(); }),
      attempt(function(): void { new ShimTimelineMarker(); }), attempt(function(): void { new Reservation(); }),
      attempt(function(): void { new DeviceInformation(); }));
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"bare é1 0 -1 -1 0 null null true", "full 2 12 true v true true",
                                "native only Error 2012 Error 2012 Error 2012 Error 2012"}));
}

// A released player still answers its range and settings getters with default records and its
// metrics with null; a loader reads and writes its buffer and bitrate settings, null giving the
// defaults.
TEST(SdkEventClasses, GettersOfAReleasedPlayerAndTheLoadersSettings) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.ABRControlParameters;
import com.velnor.brandlo.mediacore.BufferControlParameters;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerItemLoader;
import com.velnor.brandlo.mediacore.utils.TimeRange;
var p: MediaPlayer = new MediaPlayer(KSDK.kSDK.createDispatcher());
p.release();
var range: TimeRange = p.seekableRange;
trace("released", range.begin, range.end, p.bufferControlParameters.initialBufferTime,
      p.abrControlParameters.maxBitRate, p.playbackMetrics);
var loader: MediaPlayerItemLoader = new MediaPlayerItemLoader(KSDK.kSDK.createDispatcher());
trace("loader", loader.bufferControlParameters.initialBufferTime, loader.bufferControlParameters.playBufferTime,
      loader.abrControlParameters.maxBitRate, loader.abrControlParameters.policy);
loader.bufferControlParameters = new BufferControlParameters(1000, 8000);
loader.abrControlParameters = new ABRControlParameters(0, 100000, 900000);
trace("set", loader.bufferControlParameters.initialBufferTime, loader.bufferControlParameters.playBufferTime,
      loader.abrControlParameters.minBitRate, loader.abrControlParameters.maxBitRate);
loader.bufferControlParameters = null;
loader.abrControlParameters = null;
trace("null", loader.bufferControlParameters.playBufferTime, loader.abrControlParameters.minBitRate);
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"released -1 -2 2000 2147483647 null", "loader 2000 30000 2147483647 1",
                                "set 1000 8000 100000 900000", "null 30000 0"}));
}

TEST(SdkEventClasses, MediaPlayerControlsReachTheSdkPlayer) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEventDispatcher;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerStatus;
import com.velnor.brandlo.mediacore.utils.TimeRange;
import com.velnor.brandlo.mediacore.utils.KSDKError;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: KSDKError) { return "KSDKError " + e.code; } catch (e: Error) {
        return "Error " + e.errorID;
    }
    return "";
}
var d: KSDKEventDispatcher = KSDK.kSDK.createDispatcher();
var p: MediaPlayer = new MediaPlayer(d);
trace("made", p.eventDispatcher == d, p.status == MediaPlayerStatus.IDLE, MediaPlayer.LIVE_POINT, MediaPlayer.INVALID_TIME);
var volumes: Array = [0.5, 1.7, -1];
var read: Array = [];
for (var i: int = 0; i < volumes.length; i++) {
    p.volume = volumes[i];
    read.push(p.volume);
}
trace("volume", read.join(" "));
trace("interval", attempt(function(): * { p.currentTimeUpdateInterval = 100; }));
trace("idle", attempt(function(): * { p.play(); }), attempt(function(): * { return p.currentItem; }),
      attempt(function(): * { var r: TimeRange = p.playbackRange; return r.begin + "," + r.end; }));
trace("rate", p.rate, attempt(function(): * { p.rate = 2; }), p.rate, p.ccVisibility,
      attempt(function(): * { p.ccVisibility = MediaPlayer.VISIBLE; }), p.ccVisibility);
var detached: MediaPlayer = new MediaPlayer(null);
trace("no player", attempt(function(): * { detached.play(); }), attempt(function(): * { return detached.rate; }));
)"});
    EXPECT_EQ(run.uncaught, 0);
    // The volume is clamped to the SDK's 0..100; an idle player refuses to play or change its rate
    // (which reads as the SDK's no-rate mark) and has no range (the invalid one) or item; captions
    // start hidden.
    EXPECT_EQ(run.lines,
              (Lines{"made true true -2 -1", "volume 0.5 1 0", "interval KSDKError 9", "idle KSDKError 3 null -1,-2",
                     "rate -32767 KSDKError 3 -32767 1 undefined 0", "no player Error 2004 Error 2004"}));
}

// Settings cross as records the script object owns: each read is a new copy, null sends the
// constructor's defaults, the SDK's refusals (bad buffer times, a released player) come back as
// KSDKError, and the metrics object is shared through its user data.
TEST(SdkEventClasses, MediaPlayerSettingsCrossAsRecords) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.ABRControlParameters;
import com.velnor.brandlo.mediacore.BufferControlParameters;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerContext;
import com.velnor.brandlo.mediacore.TextFormat;
import com.velnor.brandlo.mediacore.utils.KSDKError;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: KSDKError) { return "KSDKError " + e.code; } catch (e: Error) {
        return "Error " + e.errorID;
    }
    return "";
}
function abr(a: ABRControlParameters): String {
    return [a.initialBitRate, a.minBitRate, a.maxBitRate, a.policy, a.minTrickPlayBitRate, a.maxTrickPlayBitRate,
            a.maxTrickPlayBandwidthUsage, a.maxPlayoutRate].join(",");
}
var bare: ABRControlParameters = new ABRControlParameters();
trace("abr new", abr(bare), ABRControlParameters.DEFAULT_ABR_MAX_BITRATE, ABRControlParameters.AGGRESSIVE_POLICY);
bare.policy = 9;
bare.maxPlayoutRate = -3;
trace("abr stored", bare.policy, bare.maxPlayoutRate);
var p: MediaPlayer = new MediaPlayer(KSDK.kSDK.createDispatcher());
trace("abr player", abr(p.abrControlParameters), p.abrControlParameters != p.abrControlParameters);
p.abrControlParameters = new ABRControlParameters(800000, 100000, 4000000, 2, 1, 2, 3, 4);
var held: ABRControlParameters = p.abrControlParameters;
held.maxBitRate = 5;
trace("abr set", abr(held), p.abrControlParameters.maxBitRate);
p.abrControlParameters = null;
trace("abr null", abr(p.abrControlParameters));
trace("buffer", p.bufferControlParameters.initialBufferTime, p.bufferControlParameters.playBufferTime,
      attempt(function(): * { p.bufferControlParameters = new BufferControlParameters(500, 8000); }),
      p.bufferControlParameters.initialBufferTime, p.bufferControlParameters.playBufferTime,
      attempt(function(): * { p.bufferControlParameters = new BufferControlParameters(9000, 8000); }),
      p.bufferControlParameters.initialBufferTime);
p.bufferControlParameters = null;
trace("buffer null", p.bufferControlParameters.initialBufferTime, p.bufferControlParameters.playBufferTime);
var style: TextFormat = new TextFormat(TextFormat.CASUAL, TextFormat.RED);
style.safeArea = "10%";
p.ccStyle = style;
var back: TextFormat = p.ccStyle;
trace("style", back != style, back.font, back.fontColor, back.fontOpacity, back.safeArea, back.bottomInset);
p.ccStyle = null;
trace("style null", p.ccStyle.font, p.ccStyle.safeArea);
trace("metrics", p.playbackMetrics != null, p.playbackMetrics == p.playbackMetrics);
trace("context", p.context, attempt(function(): * { p.registerCurrentItemInBackground(null); }),
      attempt(function(): * { p.unregisterCurrentBackgroundItem(); }));
p.release();
trace("released", attempt(function(): * { return p.abrControlParameters; }),
      attempt(function(): * { p.ccStyle = style; }), attempt(function(): * { return p.playbackMetrics; }));
var detached: MediaPlayer = new MediaPlayer(null);
trace("detached", attempt(function(): * { return detached.bufferControlParameters; }),
      attempt(function(): * { detached.abrControlParameters = null; }),
      attempt(function(): * { return detached.playbackMetrics; }));
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"abr new 0,0,2147483647,1,0,2147483647,2147483647,1 2147483647 2", "abr stored 9 -3",
                     "abr player 0,0,2147483647,1,0,2147483647,2147483647,1 true",
                     "abr set 800000,100000,5,2,1,2,3,4 4000000", "abr null 0,0,2147483647,1,0,2147483647,2147483647,1",
                     "buffer 2000 30000 undefined 500 8000 KSDKError 1 500", "buffer null 2000 30000",
                     "style true 5 6 -1 10% default", "style null 0 default", "metrics true true",
                     "context null undefined undefined", "released [object ABRControlParameters] KSDKError 3 null",
                     "detached Error 2004 Error 2004 Error 2004"}));
}

TEST(SdkEventClasses, AdvertisingMetadataKeepsItsSettingsAndStoreInTheSdk) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEvent;
import com.velnor.brandlo.mediacore.events.MediaPlayerStatusChangeEvent;
import com.velnor.brandlo.mediacore.metadata.AdvertisingMetadata;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.qos.DeviceInformation;
import com.velnor.brandlo.mediacore.timeline.advertising.AdClick;
import com.velnor.brandlo.mediacore.utils.KSDKError;
import zorvel.utils.ByteArray;
function attempt(f: Function): String {
    try { f(); return "ok"; } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}
function bytes(n: int): ByteArray {
    var b: ByteArray = new ByteArray();
    for (var i: int = 0; i < n; i++) b.writeByte(i);
    return b;
}
var a: AdvertisingMetadata = new AdvertisingMetadata();
trace("new", a.adBreakAsWatched, a.hasLivePreroll, a.hasPreroll, a.hasDelayAdLoading, a.isEmpty, a.keySet.length,
      a is Metadata);
a.preroll = false;
a.adBreakAsWatched = 7;
a.setValue("k", "v");
var copy: AdvertisingMetadata = AdvertisingMetadata(a.clone());
copy.livePreroll = false;
copy.setValue("k", "changed");
trace("clone", copy != a, copy.hasPreroll, copy.adBreakAsWatched, a.hasLivePreroll, copy.hasLivePreroll,
      a.getValue("k"), copy.getValue("k"));
trace("missing", "[" + a.getValue("none") + "]", a.getMetadata("none"), a.getObject("none"),
      a.getByteArray("none").length, a.getByteArray("none").position);
trace("setObject", attempt(function(): void { a.setObject("x", null); }),
      attempt(function(): void { a.setObject("x", "text"); }),
      attempt(function(): void { a.setObject("plain", {}); }));
trace("plain stored", a.getObject("plain"), a.keySet.indexOf("plain") >= 0);
var e: KSDKEvent = new KSDKEvent(10001, null);
a.setObject("event", e);
var back: Object = a.getObject("event");
trace("event", back is KSDKEvent, back == e, back == a.getObject("event"), KSDKEvent(back).type);
var mid: ByteArray = bytes(10);
mid.position = 5;
a.setByteArray("b", mid);
mid.writeByte(99);
var read: ByteArray = a.getByteArray("b");
trace("bytes", read.length, read.position, read[0], read[9]);
a.setByteArray("long", bytes(3));
var refused: String = "ok";
try { a.setByteArray("long", bytes(131072)); } catch (e: KSDKError) { refused = "KSDKError " + e.code; }
a.setByteArray("edge", bytes(131071));
trace("limit", refused, a.getByteArray("long").length, a.getByteArray("edge").length,
      attempt(function(): void { a.setByteArray("n", null); }));
var nested: AdvertisingMetadata = new AdvertisingMetadata();
a.setMetadata("nested", nested);
var status: MediaPlayerStatusChangeEvent = new MediaPlayerStatusChangeEvent(9, a);
trace("shared", a.getMetadata("nested") == nested, status.metadata == a, status.metadata is AdvertisingMetadata);
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"new 0 true true true true 0 true", "clone true false 7 true false v changed",
                                "missing [] null null 0 0", "setObject Error 2004 Error 2004 ok",
                                "plain stored null true", "event true false true 10001", "bytes 10 0 0 9",
                                "limit KSDKError 10 3 131071 Error 2004", "shared true true true"}));
}

// The SDK classes the store keeps come back as their own classes, also from a clone; the
// application information has no identity face and still comes back.
TEST(SdkEventClasses, AdvertisingMetadataKeepsObjectsOfEverySdkClass) {
    mediasdk::installSignallingFactories();
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.BillingMetricsConfiguration;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.metadata.AdvertisingMetadata;
import com.velnor.brandlo.mediacore.qos.ApplicationInformation;
import com.velnor.brandlo.mediacore.systems.decoders.TagDecoder;
import com.velnor.brandlo.mediacore.systems.decoders.TagDecoderType;
var a: AdvertisingMetadata = new AdvertisingMetadata();
var billing: BillingMetricsConfiguration = new BillingMetricsConfiguration();
a.setObject("billing", billing);
var decoder: TagDecoder = new TagDecoder(TagDecoderType.SCTE35);
a.setObject("decoder", decoder);
var copy: AdvertisingMetadata = AdvertisingMetadata(a.clone());
trace("billing", a.getObject("billing") is BillingMetricsConfiguration,
      copy.getObject("billing") is BillingMetricsConfiguration);
trace("decoder", a.getObject("decoder") is TagDecoder);
var info: ApplicationInformation = KSDK.kSDK.applicationInformation;
if (info != null) {
    a.setObject("info", info);
    trace("info", a.getObject("info") is ApplicationInformation);
} else {
    trace("info", "none");
}
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"billing true true", "decoder true", "info true"}));
}

TEST(SdkEventClasses, TagDecodersTracksAndVersionFromScript) {
    mediasdk::installSignallingFactories();
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.Version;
import com.velnor.brandlo.mediacore.info.Track;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.systems.decoders.TagDecoder;
import com.velnor.brandlo.mediacore.systems.decoders.TagDecoderType;
import com.velnor.brandlo.mediacore.utils.KSDKError;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: KSDKError) { return "KSDKError " + e.code; } catch (e: Error) {
        return "Error " + e.errorID;
    }
    return "";
}
var scte: TagDecoder = new TagDecoder(TagDecoderType.SCTE35);
// A time_signal cue: the decoder fills a new dictionary; it makes a cue of any text, even none.
var cue: Metadata = scte.process("/DA0AAAAAAAA///wBQb+cr0AUAAeAhxDVUVJSAAAjn/PAAGlmbAICAAAAAAsoKGKNAIAmsnRfg==");
trace("cue", cue != null, cue != scte.process("/DA0AAAAAAAA///wBQb+cr0AUAAeAhxDVUVJSAAAjn/PAAGlmbAICAAAAAAsoKGKNAIAmsnRfg=="));
trace("bad", attempt(function(): * { return scte.process("not a cue"); }), attempt(function(): * { return scte.process(null); }), attempt(function(): * { return scte.process("/DAW"); }), attempt(function(): * { return scte.process("AAAA"); }));
var text: TagDecoder = new TagDecoder(TagDecoderType.TEXT);
trace("text", attempt(function(): * { return text.process("x"); }));
var t: Track = new Track(null, "fr", true, false);
trace("track", "[" + t.name + "]", t.language, t.isDefault, t.isAutoSelect);
trace("version", Version.version, Version.description == Version.description, Version.description, Version.major,
      Version.minor, Version.revision, Version.revisionMinor, Version.apiVersion, attempt(function(): * { return new Version(); }));
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"cue true true", "bad [object Metadata] [object Metadata] [object Metadata] [object Metadata]",
                     "text Error 2004", "track [] fr true false",
                     "version 2,6,0,1442 true Kestrin Player (2,6,0,1442) Mac OS X 2 6 0 1442 2 Error 2012"}));
}

TEST(SdkEventClasses, TimelineItemsShowTheirSdkItemsRangesAsCopies) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.TimelineItem;
import com.velnor.brandlo.mediacore.timeline.Timeline;
import com.velnor.brandlo.mediacore.timeline.TimelineMarker;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreakTimelineItem;
import com.velnor.brandlo.mediacore.timeline.advertising.AdTimelineItem;
import com.velnor.brandlo.mediacore.utils.TimeRange;
function attempt(f: Function): String {
    try { f(); return "ok"; } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}
var item: AdTimelineItem = new AdTimelineItem(7, new TimeRange(10, 5), null, null, null);
var marker: TimelineMarker = item;
trace("item", item is TimelineItem, marker.time, marker.duration, item.id, item.watched, item.isTemporary, item.ad,
      item.adBreak);
var v: TimeRange = item.virtualRange;
v.expandTimeRange(new TimeRange(0, 100));
trace("ranges", item.virtualRange != item.virtualRange, item.virtualRange.begin, item.virtualRange.end,
      item.localRange.begin, item.localRange.end);
trace("native only", attempt(function(): void { new AdBreakTimelineItem(); }),
      attempt(function(): void { new Timeline(); }));
)"});
    EXPECT_EQ(run.uncaught, 0);
    // A changed copy leaves the item's range alone; a missing range is the invalid one.
    EXPECT_EQ(run.lines, (Lines{"item true 10 5 7 false false null null", "ranges true 10 15 -1 -2",
                                "native only Error 2012 Error 2012"}));
}

TEST(SdkEventClasses, CustomRangeMetadataKeepsItsSettingsInTheSdkObject) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.CustomRangeMetadata;
import com.velnor.brandlo.mediacore.ReplaceTimeRange;
import com.velnor.brandlo.mediacore.metadata.AdvertisingMetadata;
import com.velnor.brandlo.mediacore.timeline.CustomRangeType;
var ranges: CustomRangeMetadata = new CustomRangeMetadata();
trace("new", ranges.type, ranges.adjustSeekPosition);
ranges.type = CustomRangeType.REPLACE_RANGE;
ranges.adjustSeekPosition = false;
// Stored and read back through a store: the SDK object is the same, its script object a new one.
var store: AdvertisingMetadata = new AdvertisingMetadata();
store.setObject("ranges", ranges);
var back: CustomRangeMetadata = CustomRangeMetadata(store.getObject("ranges"));
trace("stored", back != ranges, back == store.getObject("ranges"), back.type, back.adjustSeekPosition);
// The list is copied in, up to the first element that is no object; other objects are skipped.
trace("no ranges", ranges.timeRangeList.length);
var a: ReplaceTimeRange = new ReplaceTimeRange(10, 5, 2);
var kept: Vector.<ReplaceTimeRange> = Vector.<ReplaceTimeRange>([a, null, new ReplaceTimeRange(30, 1, 0)]);
ranges.timeRangeList = kept;
var list: Vector.<ReplaceTimeRange> = back.timeRangeList;
trace("ranges", list.length, list[0] != a, list[0].begin, list[0].end, list[0].replaceDuration);
ranges.timeRangeList = Vector.<ReplaceTimeRange>([]);
trace("emptied", back.timeRangeList.length);
try { ranges.timeRangeList = null; } catch (e: Error) { trace("null", e.errorID); }
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"new 1 true", "stored true true 3 false", "no ranges 0", "ranges 1 true 10 15 2",
                                "emptied 0", "null 2004"}));
}

TEST(SdkEventClasses, TheRootMakesDecodersOpportunitiesAndMetadataBoundToTheirObjects) {
    mediasdk::installSignallingFactories();
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.CustomRangeMetadata;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.metadata.AdvertisingMetadata;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.systems.decoders.TagDecoder;
import com.velnor.brandlo.mediacore.timeline.Opportunity;
import com.velnor.brandlo.mediacore.timeline.Placement;
var sdk: KSDK = KSDK.kSDK;
var decoder: TagDecoder = sdk.createTagDecoder(0);
trace("decoders", decoder != null, sdk.createTagDecoder(1), decoder.process("/DAWAAAAAAAAAP/w") is Metadata);
var settings: Metadata = new Metadata();
var o: Opportunity = sdk.createOpportunity("o1", new Placement(1, 20, 10, 2), settings, null);
trace("opportunity", o.id, o.placement.time, o.placement.mode, o.settings == settings, o.customParameters);
var a: AdvertisingMetadata = sdk.createAdvertisingMetadata();
trace("metadata", a is AdvertisingMetadata, a.hasPreroll, sdk.createCustomRangeMetadata().type);
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"decoders true null true", "opportunity o1 20 2 true null", "metadata true true 1"}));
}

// Items, resources, tracks, item configurations, ad-server settings and custom ad handlers from
// compiled script, beside the SDK objects they stand for.
#include <gtest/gtest.h>

#include <string>

#include "ScriptRunner.h"
#include "StageMovieRun.h"
#include "mediasdk/AdapterTesting.h"
#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/CustomAdHandler.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/MetadataKeys.h"
#include "zvmglue/mediasdk/CustomAdHandlerGlue.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace stagemovie;

namespace {

mediasdk::kernel::UTF8String U(const char* text) { return mediasdk::kernel::UTF8String::fromCString(text); }

mediasdk::KSDK* Root() {
    mediasdk::KSDK* root = nullptr;
    EXPECT_EQ(mediasdk::KSDK::getInstance(&root), 0);
    return root;
}

constexpr const char* kAttempt = R"(
import com.velnor.brandlo.mediacore.utils.KSDKError;
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID + (e is KSDKError ? " " + KSDKError(e).code : ""); }
    return "";
}
)";

std::string Joined(const mediasdk::KSDKValueList<mediasdk::kernel::UTF8String>* list) {
    std::string text;
    for (uint32_t i = 0; list != nullptr && i < list->count(); ++i)
        text += (i ? "," : "") + std::string((*list)[i].c_str());
    return text;
}

}  // namespace

// Resources and tracks compare as their records say: urls and names byte for byte, null as the
// empty record.
TEST(ItemBindings, ResourcesAndTracksCompareAndValidateByTheirRecords) {
    ScriptRun run = RunScripts({std::string(kAttempt) + R"(
import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.MediaResourceType;
import com.velnor.brandlo.mediacore.info.AudioTrack;
import com.velnor.brandlo.mediacore.info.ClosedCaptionsTrack;
import com.velnor.brandlo.mediacore.info.Track;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.metadata.MetadataKeys;
trace("keys", MetadataKeys.ADVERTISING_METADATA, MetadataKeys.ZANDREL_METADATA_KEY, MetadataKeys.SIGNALING_MODE,
      MetadataKeys.CUSTOM_RANGE_METADATA_KEY, MetadataKeys.SCTE35_OBJECT, MetadataKeys.ZANDREL_TIMELINE_PARAMETERS,
      MetadataKeys.ZANDREL_TL_PARAMS_FROM_CUES);
var empty: MediaResource = new MediaResource("", MediaResourceType.UNKNOWN, null);
var details: Metadata = new Metadata();
var hls: MediaResource = new MediaResource("http://h/a.m3u8", MediaResourceType.HLS, details);
trace("resources", empty.equals(null), empty.isValid, new MediaResource("", MediaResourceType.HLS, null).isValid,
      new MediaResource("http://h/a", MediaResourceType.UNKNOWN, null).isValid, hls.isValid, hls.metadata == details,
      empty.metadata, hls.equals(new MediaResource("http://h/a.m3u8", 1, null)),
      hls.equals(new MediaResource("http://h/a.m3u8", 2, details)), hls.equals(new MediaResource("http://h/A.m3u8", 1, details)));
var seven: AudioTrack = new AudioTrack("", "en", false, false, 7);
var english: AudioTrack = new AudioTrack("English", "en", true, false, 0);
trace("audio", seven.isValid, new AudioTrack("", "en", true, true, 0).isValid, english.isValid, english is Track,
      english.name, english.language, english.isDefault, english.isAutoSelect, english.pID,
      english.equals(new AudioTrack("English", "en", true, false, 0)), english.equals(new AudioTrack("English", "de", true, false, 0)),
      english.equals(new AudioTrack("English", "en", true, true, 0)), new AudioTrack("", "", false, false, 0).equals(null));
var cc: ClosedCaptionsTrack = new ClosedCaptionsTrack("CC1", "en", false, true, ClosedCaptionsTrack.SERVICE_708_CAPTIONS, true);
trace("captions", cc.isValid, new ClosedCaptionsTrack("", "en", true, true, 1, true).isValid, cc.serviceType, cc.isForced,
      cc.isAutoSelect, cc.equals(new ClosedCaptionsTrack("CC1", "fr", true, false, 1, false)),
      cc.equals(new ClosedCaptionsTrack("CC1", "en", false, true, 0, true)), new ClosedCaptionsTrack("", "x", true, true, 0, true).equals(null),
      ClosedCaptionsTrack.SERVICE_608_CAPTIONS, ClosedCaptionsTrack.SERVICE_WEB_VTT_CAPTIONS);
)"});
    EXPECT_EQ(run.uncaught, 0);
    // The script's keys are the ones the SDK reads.
    using mediasdk::MetadataKeys;
    const std::string keys = std::string("keys ") + MetadataKeys::ADVERTISING_METADATA + " " +
                             MetadataKeys::ZANDREL_METADATA_KEY + " " + MetadataKeys::SIGNALING_MODE + " " +
                             MetadataKeys::CUSTOM_RANGE_METADATA_KEY + " " + MetadataKeys::SCTE35_OBJECT + " " +
                             MetadataKeys::ZANDREL_TIMELINE_PARAMETERS + " " +
                             MetadataKeys::ZANDREL_TL_PARAMS_FROM_CUES;
    EXPECT_EQ(run.lines, (Lines{
                             keys,
                             "resources true false false false true true null true false false",
                             "audio true false true true English en true false 0 true false false true",
                             "captions true false 1 true true true false true 0 2",
                         }));
}

namespace {

const char* kItemMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import com.velnor.brandlo.mediacore.AdSignalingMode;
import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.MediaPlayerItemConfig;
import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.metadata.ZandrelSettings;
import com.velnor.brandlo.mediacore.info.AudioTrack;
import com.velnor.brandlo.mediacore.info.ClosedCaptionsTrack;
import com.velnor.brandlo.mediacore.info.Profile;
import com.velnor.brandlo.mediacore.utils.KSDKError;

public dynamic class Main extends Sprite {
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, step);
    }
    private function attempt(f: Function): String {
        try { return String(f()); } catch (e: Error) { return "Error " + e.errorID + (e is KSDKError ? " " + KSDKError(e).code : ""); }
        return "";
    }
    private function names(tracks: *): String {
        var parts: Array = [];
        for (var i: int = 0; i < tracks.length; i++)
            parts.push(tracks[i].name + "/" + tracks[i].language + "/" + tracks[i].isDefault + "/" + tracks[i].isAutoSelect +
                       "/" + (tracks[i] is AudioTrack ? tracks[i].pID : tracks[i].serviceType + "/" + tracks[i].isForced));
        return parts.join(" ");
    }
    private function step(e: Event): void {
        var item: MediaPlayerItem = this["item"];
        if (item != null && this["kept"] == null) {
            trace("item", item.resourceId, item.resource.url, item.resource.type, item.resource != item.resource,
                  item.resource.equals(item.resource), item.isLive, item.isDynamic, item.isProtected);
            trace("audio", item.hasAlternateAudio, names(item.audioTracks), item.audioTracks[0] != item.audioTracks[0]);
            trace("captions", item.hasClosedCaptions, names(item.closedCaptionsTracks));
            var p: Vector.<Profile> = item.profiles;
            trace("profiles", p.length, p[0].bitRate, p[1].width, p[1].height, item.selectedProfile.bitRate,
                  item.profiles[0] != p[0]);
            trace("rates", item.isTrickPlaySupported, item.availablePlaybackRates.join(","), item.selectedPlaybackRate);
            trace("selected", item.selectedAudioTrack.name == "", item.selectedClosedCaptionsTrack.isValid);
            trace("no core", attempt(function(): * { item.selectAudioTrack(item.audioTracks[1]); }),
                  attempt(function(): * { item.selectClosedCaptionsTrack(null); }), item.mediaPlayer, item.timedMetadata.length,
                  item.hasTimedMetadata);
            var c: MediaPlayerItemConfig = item.config;
            trace("config", c == item.config, c.adTags.join(","), c.subscribeTags.join(","), c.adSignalingMode,
                  c.advertisingMetadata is ZandrelSettings, ZandrelSettings(c.advertisingMetadata).zoneId,
                  c.advertisingMetadata == c.advertisingMetadata);
            c.useHardwareDecoder = false;
            c.adSignalingMode = AdSignalingMode.CUSTOM_RANGES;
            var bare: MediaPlayerItem = this["bare"];
            trace("bare", bare.hasAlternateAudio, bare.audioTracks.length, bare.closedCaptionsTracks.length,
                  bare.profiles.length, bare.selectedProfile.bitRate, bare.availablePlaybackRates.join(","),
                  attempt(function(): * { return bare.config; }), this["again"] == bare);
            var details: Metadata = new Metadata();
            details.setObject("plain", {a: 5});
            this["resource"] = new MediaResource("http://h/r.m3u8", 1, details);
            this["kept"] = item.audioTracks;
            this["keptCaption"] = item.closedCaptionsTracks[0];
        } else if (item == null && this["kept"] != null && this["reported"] == null) {
            this["reported"] = true;
            trace("kept", names(this["kept"]), this["keptCaption"].name, this["resource"].metadata.getObject("plain").a);
        }
    }
}
}
)";

mediasdk::Track MakeTrack(const char* name, const char* language, bool isDefault, bool autoSelect, int32_t pID,
                          bool forced) {
    mediasdk::Track track;
    track.name = U(name);
    track.language = U(language);
    track.isDefault = isDefault;
    track.isAutoSelect = autoSelect;
    track.pID = pID;
    track.isForced = forced;
    return track;
}

ZvmObject* Wrapped(PlayerZvmCore* core, mediasdk::MediaPlayerItem* item) {
    return reinterpret_cast<ZvmObject*>(zvmglue::ksdk::toScriptObject(core, zvmglue::kMediaPlayerItemClassId, item));
}

void SetDocumentProperty(CorePlayer* player, PlayerZvmCore* core, const char* name, Atom value) {
    DisplayObject* document = core->GetDocumentObject(player->RootMovie());
    core->toplevel()->setPublicProperty(static_cast<ZvmObject*>(document)->toAtom(), core->internConstantString(name),
                                        value);
}

}  // namespace

// An item's tracks, profiles and rates as the SDK item holds them; track objects read their
// element of the item's list, and keep it after the item went (a collection in between), as a
// resource keeps the metadata object it was made with.
TEST(ItemBindings, AnItemShowsTheTracksProfilesAndRatesOfTheSdkItem) {
    mediasdk::installSignallingFactories();
    mediasdk::MediaPlayerItem* item = nullptr;
    mediasdk::MediaPlayerItem* bare = nullptr;
    mediasdk::MediaPlayerItemConfig* config = nullptr;
    std::string rates, held;
    MovieRun run =
        Play(DocumentMovie(kItemMovie, "Main", 1), 4, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick == 1) {
                mediasdk::kernel::Array<mediasdk::kernel::UTF8String> ads(2), subscribed(2);
                EXPECT_TRUE(ads.append(U("#EXT-X-CUE")));
                EXPECT_TRUE(subscribed.append(U("#EXT-X-DATERANGE")));
                EXPECT_TRUE(subscribed.append(U("#EXT-X-PROGRAM-DATE-TIME")));
                mediasdk::KSDKStringVector* adList = nullptr;
                mediasdk::KSDKStringVector* subscribedList = nullptr;
                EXPECT_EQ(mediasdk::makeStringVector(ads, &adList), 0);
                EXPECT_EQ(mediasdk::makeStringVector(subscribed, &subscribedList), 0);
                mediasdk::AdvertisingMetadata* settings = nullptr;
                EXPECT_EQ(Root()->createZandrelSettings(&settings), 0);
                dynamic_cast<mediasdk::ZandrelSettings*>(settings)->zoneId = U("zone 9");
                EXPECT_EQ(Root()->createMediaPlayerItemConfig(subscribedList, adList, nullptr, nullptr, settings,
                                                              nullptr, 2, &config),
                          0);
                adList->release();
                subscribedList->release();
                settings->release();
                item = new mediasdk::MediaPlayerItem(nullptr, mediasdk::MediaResource(U("http://h/a.m3u8"), 1, nullptr),
                                                     7, config);
                item->addRef();
                item->setAudioTracks({MakeTrack("English", "en", true, true, 0, false),
                                      MakeTrack("Deutsch", "de", false, true, 2, false)});
                item->setClosedCaptionsTracks({MakeTrack("subs", "fr", false, false, 2, true)});
                mediasdk::Profile low = zvmglue::ksdk::defaultProfile();
                low.bitRate = 400000;
                mediasdk::Profile high;
                high.bitRate = 1200000;
                high.width = 1280;
                high.height = 720;
                item->setProfiles({low, high}, 1);
                item->setTrickPlaySupported(true);
                mediasdk::PlaybackRateList* list = nullptr;
                EXPECT_EQ(item->getAvailablePlaybackRates(&list), 0);
                for (uint32_t i = 0; i < list->count(); ++i) rates += (i ? "," : "") + std::to_string(int((*list)[i]));
                list->release();
                bare = new mediasdk::MediaPlayerItem(nullptr, mediasdk::MediaResource(), 1, nullptr);
                bare->addRef();
                SetDocumentProperty(player, core, "item", Wrapped(core, item)->toAtom());
                SetDocumentProperty(player, core, "bare", Wrapped(core, bare)->toAtom());
                SetDocumentProperty(player, core, "again", Wrapped(core, bare)->toAtom());
            } else if (tick == 2) {
                held =
                    std::string(config->useHardwareDecoder ? "hw " : "sw ") + std::to_string(config->adSignalingMode);
                config->release();
                // The item goes with its script object; the tracks script kept still hold its lists.
                SetDocumentProperty(player, core, "item", kNullAtom);
                item->release();
                item = nullptr;
                bare->release();
                zvm::GC::GetGC(core->toplevel())->collect();
            }
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(rates, "0,1,-128,-64,-32,-16,-8,-4,-2,2,4,8,16,32,64,128");
    EXPECT_EQ(held, "sw 3");
    EXPECT_EQ(run.lines, (Lines{
                             "-- tick",
                             "item 7 http://h/a.m3u8 1 true true false false false",
                             "audio true English/en/true/true/0 Deutsch/de/false/true/2 true",
                             "captions true subs/fr/false/false/2/true",
                             "profiles 2 400000 1280 720 1200000 true",
                             "rates true " + rates + " 0",
                             "selected true false",
                             "no core Error 0 3 Error 0 3 null 0 false",
                             "config true #EXT-X-CUE #EXT-X-DATERANGE,#EXT-X-PROGRAM-DATE-TIME 2 true zone 9 true",
                             "bare false 0 0 0 4294967295 0,1 Error 0 9 true",
                             "-- tick",
                             "kept English/en/true/true/0 Deutsch/de/false/true/2 subs 5",
                             "-- tick",
                             "-- tick",
                         }));
}

// Item configurations and ad-server settings: what script sets is what the SDK objects hold, the
// defaults are the SDK's, and vectors convert by the tag-list rules.
TEST(ItemConfigBindings, ConfigurationsAndAdServerSettingsHoldWhatScriptSets) {
    mediasdk::installSignallingFactories();
    std::string sdkTypes;
    {
        mediasdk::AdvertisingMetadata* made = nullptr;
        ASSERT_EQ(Root()->createZandrelSettings(&made), 0);
        sdkTypes = Joined(dynamic_cast<mediasdk::ZandrelSettings*>(made)->validMimeTypes());
        made->release();
    }
    std::string defaultTags;
    {
        mediasdk::MediaPlayerItemConfig* made = nullptr;
        ASSERT_EQ(Root()->createDefaultMediaPlayerItemConfig(&made), 0);
        defaultTags = std::to_string(made->adTags != nullptr ? made->adTags->count() : 0);
        made->release();
    }
    ScriptRun run = RunScripts({std::string(kAttempt) + R"(
import com.velnor.brandlo.mediacore.AdSignalingMode;
import com.velnor.brandlo.mediacore.ContentFactory;
import com.velnor.brandlo.mediacore.CustomRangeMetadata;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayerItemConfig;
import com.velnor.brandlo.mediacore.ShimContentFactory;
import com.velnor.brandlo.mediacore.metadata.AdvertisingMetadata;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.metadata.ZandrelSettings;
import com.velnor.brandlo.mediacore.system.NetworkConfiguration;
var tags: Vector.<String> = new Vector.<String>();
tags.push("#EXT-X-CUE");
tags.push(null);
tags.push("#EXT-X-DATERANGE");
var none: Vector.<String> = new Vector.<String>();
var z: ZandrelSettings = new ZandrelSettings();
trace("zandrel", z.validMimeTypes.join(","), "[" + z.zoneId + z.mediaId + z.defaultMediaId + z.domain + z.adRequestDomain +
      z.userAgent + z.creativeRepackagingFormat + z.creativeRepackagingDomain + "]", z.targetingInfo, z.customParameters,
      z.creativeRepackagingEnabled, z.showStaticBanners, z.fallbackOnInvalidCreative, z.vpaidAdWithLive, z is AdvertisingMetadata);
z.enableVPAIDAdsOnLive(true);
z.zoneId = "zone";
z.mediaId = "media";
z.userAgent = null;
z.showStaticBanners = true;
var targeting: Metadata = new Metadata();
targeting.setValue("site", "news");
z.targetingInfo = targeting;
z.setValue("key", "value");
var types: Vector.<String> = new Vector.<String>();
types.push("video/mp4");
types.push(null);
types.push("application/x-mpegURL");
z.validMimeTypes = types;
trace("set", z.vpaidAdWithLive, z.zoneId, z.mediaId, "[" + z.userAgent + "]", z.showStaticBanners, z.targetingInfo == targeting,
      z.getValue("key"), z.validMimeTypes.join(","), attempt(function(): * { z.validMimeTypes = null; }), z.validMimeTypes.length);
var copy: ZandrelSettings = ZandrelSettings(z.clone());
copy.zoneId = "other";
trace("clone", copy != z, copy.mediaId, copy.validMimeTypes.join(","), copy.vpaidAdWithLive, z.zoneId, copy.zoneId, copy.getValue("key"));
z.enableVPAIDAdsOnLive(false);
var many: Vector.<String> = new Vector.<String>();
for (var i: int = 0; i < 131073; i++) many.push("t");
trace("limits", z.vpaidAdWithLive, attempt(function(): * { z.validMimeTypes = many; }), z.validMimeTypes.length);
var c: MediaPlayerItemConfig = new MediaPlayerItemConfig(tags, none, null, null, z, null, AdSignalingMode.MANIFEST_CUES);
trace("config", c.adTags.join(","), c.subscribeTags.length, MediaPlayerItemConfig.DEFAULT_AD_TAG, MediaPlayerItemConfig.SERVER_SIDE_AD_TAG,
      c.useHardwareDecoder, c.adSignalingMode, c.billingMetricsConfiguration.stdVODBillableDurationMinutes,
      c.billingMetricsConfiguration.liveBillableDurationMinutes, c.networkConfiguration, c.customRangeMetadata);
var settings: AdvertisingMetadata = c.advertisingMetadata;
trace("settings", settings is ZandrelSettings, settings != z, settings == c.advertisingMetadata, ZandrelSettings(settings).zoneId);
var n: NetworkConfiguration = new NetworkConfiguration();
var ranges: CustomRangeMetadata = new CustomRangeMetadata();
c.networkConfiguration = n;
c.customRangeMetadata = ranges;
c.advertisingMetadata = null;
c.useHardwareDecoder = false;
c.adSignalingMode = 77;
c.subscribeTags = tags;
c.billingMetricsConfiguration = null;
trace("changed", c.networkConfiguration == n, c.networkConfiguration == c.networkConfiguration, c.customRangeMetadata != null,
      c.advertisingMetadata, c.useHardwareDecoder, c.adSignalingMode, c.subscribeTags.join(","), c.billingMetricsConfiguration);
trace("refused", attempt(function(): * { c.adTags = null; }), c.adTags.length,
      attempt(function(): * { return new MediaPlayerItemConfig(tags, null, null, null, null, null, 0); }),
      attempt(function(): * { c.adTags = many; }), c.adTags.length,
      attempt(function(): * { return new MediaPlayerItemConfig(tags, none, {}, null, null, null, 0); }));
var shim: ShimContentFactory = new ShimContentFactory();
var noFactory: * = c.advertisingFactory;
c.advertisingFactory = shim;
var factory: ContentFactory = c.advertisingFactory;
trace("factory", noFactory, factory is ShimContentFactory, factory != shim, factory == c.advertisingFactory,
      factory.retrieveAdPolicySelector(null) != null);
c.advertisingFactory = null;
trace("no factory", c.advertisingFactory);
var root: KSDK = KSDK.kSDK;
var withFactory: MediaPlayerItemConfig = root.createMediaPlayerItemConfig(none, tags, shim, null, null, null, 0);
var constructed: MediaPlayerItemConfig = new MediaPlayerItemConfig(tags, none, shim, null, null, null, 0);
trace("given", withFactory.advertisingFactory is ShimContentFactory, constructed.advertisingFactory is ShimContentFactory);
var made: ZandrelSettings = root.createZandrelSettings();
var fromRoot: MediaPlayerItemConfig = root.createMediaPlayerItemConfig(none, tags, null, null, made, null, 2);
var byDefault: MediaPlayerItemConfig = root.createDefaultMediaPlayerItemConfig();
trace("root", made.validMimeTypes.length, fromRoot.adTags.join(","), fromRoot.subscribeTags.length,
      fromRoot.advertisingMetadata == made, fromRoot == fromRoot.advertisingMetadata ? 0 : fromRoot.adSignalingMode,
      byDefault.useHardwareDecoder, byDefault.adTags.length,
      attempt(function(): * { return root.createMediaPlayerItemConfig(null, tags, null, null, null, null, 0); }),
      attempt(function(): * { return root.createMediaPlayerItemConfig(none, tags, {}, null, null, null, 0); }));
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(sdkTypes, "application/x-mpegURL,application/x-drosk-zorvel");
    EXPECT_EQ(run.lines,
              (Lines{
                  "zandrel " + sdkTypes + " [] null null false false false false true",
                  "set true zone media [] true true value video/mp4,application/x-mpegURL Error 2004 2",
                  "clone true media video/mp4,application/x-mpegURL true zone other value",
                  "limits false Error 1000 2",
                  "config #EXT-X-CUE,#EXT-X-DATERANGE 0 #EXT-X-CUE #EXT-X-MARKER true 1 30 30 null null",
                  "settings true true true zone",
                  "changed true true true null false 77 #EXT-X-CUE,#EXT-X-DATERANGE null",
                  "refused Error 2004 2 Error 2004 Error 1000 2 Error 1034",
                  "factory null true true true true",
                  "no factory null",
                  "given true true",
                  "root 2 #EXT-X-CUE,#EXT-X-DATERANGE 0 true 2 true " + defaultTags + " Error 2004 Error 1034",
              }));
}

namespace {

const char* kHandlerMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import com.velnor.brandlo.mediacore.CustomAdHandlerClient;
import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.ShimCustomAdHandler;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.utils.KSDKError;

public dynamic class Main extends Sprite {
    private var client: CustomAdHandlerClient;
    private var first: Ad;
    public function Main() {
        super();
        var self: Main = this;
        this["handler"] = {
            configure: function(item: *, client: *): void {
                trace("configure", item is MediaPlayerItem, item.resourceId, client is CustomAdHandlerClient);
                self.client = client;
            },
            initAd: function(ad: *): void { self.first = ad; trace("initAd", ad is Ad, ad.id); },
            startAd: function(ad: *): void {
                trace("startAd", ad == self.first);
                self.client.onAdBegin();
                self.client.onAdProgress(1.5, 30);
                self.client.onAdClickThru("http://click.example/a?b=1");
                self.client.onAdPaused();
                self.client.onAdResumed();
                self.client.onAdEnd();
                self.client.onAdError();
            },
            resumeAd: function(ad: *): void { throw new Error("resume failed", 42); },
            stopAd: function(ad: *): void { trace("stopAd", ad.id); },
            dispose: function(): void { trace("dispose"); }
        };
        addEventListener(Event.ENTER_FRAME, step);
    }
    private function attempt(f: Function): String {
        try { return String(f()); } catch (e: Error) { return "Error " + e.errorID + (e is KSDKError ? " " + KSDKError(e).code : ""); }
        return "";
    }
    private function step(e: Event): void {
        var shim: ShimCustomAdHandler = this["shim"];
        if (shim == null || this["done"] != null) return;
        this["done"] = true;
        var ad: Ad = this["ad"];
        trace("new", attempt(function(): * { return new ShimCustomAdHandler(); }),
              attempt(function(): * { return new CustomAdHandlerClient(); }));
        shim.configure(this["item"], this.client);
        shim.initAd(ad);
        shim.startAd(null);
        trace("refused", attempt(function(): * { shim.pauseAd(ad); }), attempt(function(): * { shim.resumeAd(ad); }));
        shim.stopAd(ad);
        shim.dispose();
        trace("same shim", this["shimAgain"] == shim);
    }
}
}
)";

// What a custom ad handler or client heard, in order.
struct Heard {
    std::vector<std::string> calls;
};

class RecordingClient final
    : public mediasdk::KSDKCounted<mediasdk::KSDKWithUserData<mediasdk::CustomAdHandlerClient>> {
public:
    explicit RecordingClient(Heard* heard) : m_heard(heard) {}
    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdCustomAdHandlerClient);
    }
    int32_t onAdBegin() override { return Note("begin"); }
    int32_t onAdPaused() override { return Note("paused"); }
    int32_t onAdResumed() override { return Note("resumed"); }
    int32_t onAdError() override { return Note("error"); }
    int32_t onAdEnd() override { return Note("end"); }
    int32_t onAdProgress(float position, float duration) override {
        // Single precision on the way: 1.5 and 30 pass exactly.
        return Note("progress " + std::to_string(position) + " " + std::to_string(duration));
    }
    int32_t onAdClickThru(const mediasdk::kernel::UTF8String& url) override {
        return Note(std::string("click ") + url.c_str());
    }

private:
    int32_t Note(const std::string& call) {
        m_heard->calls.push_back(call);
        return 0;
    }
    Heard* m_heard;
};

class RecordingHandler final : public mediasdk::KSDKCounted<mediasdk::KSDKWithUserData<mediasdk::CustomAdHandler>> {
public:
    explicit RecordingHandler(Heard* heard) : m_heard(heard) {}
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdCustomAdHandler); }
    int32_t configure(mediasdk::MediaPlayerItem* item, mediasdk::CustomAdHandlerClient* client) override {
        return Note(std::string("configure ") + (item != nullptr ? "item" : "null") + " " +
                        (client != nullptr ? "client" : "null"),
                    0);
    }
    int32_t initAd(mediasdk::Ad* ad) override { return Note("init " + Id(ad), 0); }
    int32_t startAd(mediasdk::Ad* ad) override { return Note("start " + Id(ad), 7); }
    int32_t pauseAd(mediasdk::Ad* ad) override { return Note("pause " + Id(ad), 5); }
    int32_t resumeAd(mediasdk::Ad* ad) override { return Note("resume " + Id(ad), 18); }
    int32_t stopAd(mediasdk::Ad* ad) override { return Note("stop " + Id(ad), 0); }
    int32_t dispose() override { return Note("dispose", 0); }

private:
    static std::string Id(mediasdk::Ad* ad) { return ad != nullptr ? ad->id().c_str() : "null"; }
    int32_t Note(const std::string& call, int32_t code) {
        m_heard->calls.push_back(call);
        return code;
    }
    Heard* m_heard;
};

}  // namespace

// The SDK drives a script handler through its adapter (the same ad reaches script as the same
// object; a missing or throwing method is the SDK's 14 and the error waits for the code that
// entered the SDK), and script drives an SDK handler through its shim.
TEST(CustomAdHandlerBindings, TheSdkAndScriptDriveEachOthersHandlers) {
    Heard fromScript, toSdk;
    int32_t configured = -1, inited = -1, started = -1, paused = -1, resumed = -1, stopped = -1, disposed = -1;
    int32_t pauseError = 0, resumeError = 0, nullAdError = 0, nullAdCode = -1;
    mediasdk::MediaPlayerItem* item = nullptr;
    mediasdk::Ad* ad = nullptr;
    RecordingHandler* sdkHandler = nullptr;
    MovieRun run =
        Play(DocumentMovie(kHandlerMovie, "Main", 1), 3, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 1) return;
            item = new mediasdk::MediaPlayerItem(nullptr, mediasdk::MediaResource(), 5, nullptr);
            item->addRef();
            ASSERT_EQ(
                Root()->createAd(U("ad-1"), 0, true, mediasdk::AdAsset(), nullptr, 15, nullptr, 1, false, false, &ad),
                0);
            auto* client = new RecordingClient(&fromScript);
            client->addRef();
            mediasdk::CustomAdHandler* adapter =
                zvmglue::ksdk::newScriptCustomAdHandlerAdapter(core, DocumentProperty(player, core, "handler"));
            configured = adapter->configure(item, client);
            inited = adapter->initAd(ad);
            started = adapter->startAd(ad);
            pauseError = CaughtErrorId(core, [&] { paused = adapter->pauseAd(ad); });
            resumeError = CaughtErrorId(core, [&] { resumed = adapter->resumeAd(ad); });
            nullAdError = CaughtErrorId(core, [&] { nullAdCode = adapter->stopAd(nullptr); });
            stopped = adapter->stopAd(ad);
            disposed = adapter->dispose();
            adapter->release();
            // The SDK's own handler for script to drive, and the objects script hands it.
            sdkHandler = new RecordingHandler(&toSdk);
            sdkHandler->addRef();
            SetDocumentProperty(
                player, core, "shim",
                reinterpret_cast<ZvmObject*>(zvmglue::ksdk::customAdHandlerObject(core, sdkHandler))->toAtom());
            SetDocumentProperty(
                player, core, "shimAgain",
                reinterpret_cast<ZvmObject*>(zvmglue::ksdk::customAdHandlerObject(core, sdkHandler))->toAtom());
            SetDocumentProperty(player, core, "item", Wrapped(core, item)->toAtom());
            SetDocumentProperty(
                player, core, "ad",
                reinterpret_cast<ZvmObject*>(zvmglue::ksdk::toScriptObject(core, zvmglue::kAdClassId, ad))->toAtom());
            client->release();
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(configured, 0);
    EXPECT_EQ(inited, 0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(paused, 14);
    EXPECT_EQ(pauseError, 2004);
    EXPECT_EQ(resumed, 14);
    EXPECT_EQ(resumeError, 42);
    EXPECT_EQ(nullAdCode, 14);
    EXPECT_EQ(nullAdError, 2004);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(disposed, 0);
    EXPECT_EQ(fromScript.calls,
              (std::vector<std::string>{"begin", "progress 1.500000 30.000000", "click http://click.example/a?b=1",
                                        "paused", "resumed", "end", "error"}));
    EXPECT_EQ(toSdk.calls, (std::vector<std::string>{"configure item client", "init ad-1", "start null", "pause ad-1",
                                                     "resume ad-1", "stop ad-1", "dispose"}));
    EXPECT_EQ(run.lines, (Lines{
                             "-- tick",
                             "configure true 5 true",
                             "initAd true ad-1",
                             "startAd true",
                             "stopAd ad-1",
                             "dispose",
                             "new Error 2012 Error 2012",
                             "refused Error 0 5 Error 0 18",
                             "same shim true",
                             "-- tick",
                             "-- tick",
                         }));
    sdkHandler->release();
    ad->release();
    item->release();
}

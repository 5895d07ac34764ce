// The ad model from compiled script: assets, banners, ads and breaks read back what the SDK's
// objects hold, and the SDK tells script trackers through their adapters.
#include <gtest/gtest.h>

#include <string>

#include "ScriptRunner.h"
#include "StageMovieRun.h"
#include "mediasdk/AdapterTesting.h"
#include "mediasdk/adsignal/AdBannerAsset.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/ContentTracker.h"
#include "mediasdk/sdk/KSDK.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"

using namespace stagemovie;

namespace {

mediasdk::kernel::UTF8String U(const char* text) { return mediasdk::kernel::UTF8String::fromCString(text); }

// The markup the SDK builds for the banner the script test makes.
std::string DirectBannerData(const char* kind) {
    auto* clicks = new mediasdk::KSDKStringList;
    auto* views = new mediasdk::KSDKStringList;
    clicks->addRef();
    views->addRef();
    EXPECT_TRUE(clicks->append(U("http://ct.test/1")));
    EXPECT_TRUE(views->append(U("http://view.test/1")));
    mediasdk::AdBannerAsset banner(
        U("b1"), 0, mediasdk::MediaResource(U("http://ads.test/a.m3u8"), 1, nullptr), U("http://img.test/b.png"),
        mediasdk::AdClick(U("c1"), U("Title"), U("http://click.test/")), 300, 250, U(kind), nullptr, clicks, views);
    clicks->release();
    views->release();
    const mediasdk::kernel::UTF8String& data = mediasdk::bannerData(banner);
    std::string text(data.c_str(), size_t(data.length()));
    for (char& c : text)
        if (c == '\n') c = '|';
    return text;
}

constexpr const char* kModelImports = R"(
import com.velnor.brandlo.mediacore.MediaResource;
import com.velnor.brandlo.mediacore.timeline.ContentTracker;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.AdAsset;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBannerAsset;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;
import com.velnor.brandlo.mediacore.timeline.advertising.AdClick;
import com.velnor.brandlo.mediacore.timeline.advertising.AdInsertionType;
import com.velnor.brandlo.mediacore.timeline.advertising.AdType;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.operations.AdBreakPlacement;
import com.velnor.brandlo.mediacore.timeline.operations.TimelineOperation;
)";

}  // namespace

TEST(AdModelBindings, AssetsBannersAdsAndBreaksReadBackWhatTheSdkHolds) {
    const std::string staticData = DirectBannerData("static");
    const std::string iframeData = DirectBannerData("iframe");
    ScriptRun run = RunScripts({std::string(kModelImports) + R"(
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}
function urls(url: String): Vector.<String> { var v: Vector.<String> = new Vector.<String>(); v.push(url); return v; }
var click: AdClick = new AdClick("c1", "Title", "http://click.test/");
var res: MediaResource = new MediaResource("http://ads.test/a.m3u8", 1, null);
var asset: AdAsset = new AdAsset("a1", 15, res, click, null);
trace("asset", asset.isValid, asset.id, asset.duration, asset.resource.url, asset.adClick.url, asset.metadata,
      "[" + asset.adParameters + "]", asset.resource != asset.resource);
asset.adParameters = "x=1";
trace("parameters", asset.adParameters, new AdAsset("", 5, res, click, null).isValid, new AdAsset(null, 0, null, null, null).id.length);
function banner(kind: String): AdBannerAsset {
    return new AdBannerAsset("b1", 0, res, "http://img.test/b.png", click, 300, 250, kind, null,
                             urls("http://ct.test/1"), urls("http://view.test/1"));
}
var flat: AdBannerAsset = banner("static");
var framed: AdBannerAsset = banner("iframe");
trace("banner", flat.resourceType, framed.resourceType, banner("other").resourceType, flat.width, flat.height,
      flat.staticUrl, flat.id, flat.isValid, flat is AdAsset);
trace("banner null list", attempt(function(): * {
    return new AdBannerAsset("b", 0, res, "", click, 1, 1, "static", null, null, urls("u"));
}));
class Tracker implements ContentTracker {
    public function onAdStart(ad: Ad): void {}
    public function onAdComplete(ad: Ad): void {}
    public function onAdProgress(ad: Ad, progress: Number): void {}
    public function onAdClick(ad: Ad): void {}
    public function onAdBreakStart(adBreak: AdBreak): void {}
    public function onAdBreakComplete(adBreak: AdBreak): void {}
    public function onAdError(ad: Ad): void {}
}
var tracker: Tracker = new Tracker();
var companions: Vector.<AdBannerAsset> = new Vector.<AdBannerAsset>();
companions.push(flat);
companions.push(null);
companions.push(framed);
var ad1: Ad = new Ad("ad1", AdType.LINEAR, 15, false, asset, companions, tracker,
                     AdInsertionType.CLIENT_INSERTED, true, false);
trace("ad", ad1.id, ad1.duration, ad1.adType, ad1.isCustomAd, ad1.adInsertionType, ad1.tracker == tracker,
      ad1.isClickable, ad1.isVPAIDAd, ad1.primaryAsset.id, ad1.primaryAsset != ad1.primaryAsset,
      ad1.primaryAsset.adParameters.length, ad1.companionAssets.length, ad1.companionAssets[0].width);
var ad2: Ad = new Ad("ad2", AdType.NON_LINEAR, 30, true, null, new Vector.<AdBannerAsset>(), null, 0, false, true);
trace("ad2", ad2.primaryAsset.id.length, ad2.tracker, ad2.isCustomAd, ad2.isVPAIDAd, ad2.companionAssets.length);
trace("equals", ad1.equals(ad1), ad1.equals(ad2), ad1.equals(null),
      ad1.equals(new Ad("ad1", 0, 1, false, new AdAsset("a1", 1, null, null, null), new Vector.<AdBannerAsset>(), null, 0, false, false)),
      ad1.equals(new Ad("ad1", 0, 1, false, null, new Vector.<AdBannerAsset>(), null, 0, false, false)));
trace("ad null companions", attempt(function(): * { return new Ad("x", 0, 1, false, null, null, null, 0, false, false); }));
var ads: Vector.<Ad> = new Vector.<Ad>();
ads.push(ad1);
ads.push(ad2);
var brk: AdBreak = new AdBreak(ads, tracker);
var first: Vector.<Ad> = brk.ads;
trace("break", brk.duration, brk.insertionType, first.length, first[0].id, first[1].id, first[0] != ad1,
      first[0] != brk.ads[0], brk.tracker == tracker, new AdBreak(new Vector.<Ad>(), null).tracker);
trace("break null ads", attempt(function(): * { return new AdBreak(null, null); }));
var placed: AdBreakPlacement = new AdBreakPlacement(brk, new Placement(1, 30, 45, 1));
trace("placed", placed.isValid, placed.adBreak == brk, placed.time, placed.duration, placed.placement.time,
      placed is TimelineOperation);
placed.placement = new Placement(1, 60, 10, 1);
trace("moved", placed.time, placed.placement.time, placed.placement.duration);
placed.setInvalid();
trace("invalid", placed.isValid, placed.adBreak, placed.duration);
var unplaced: AdBreakPlacement = KSDK.kSDK.createAdBreakPlacement(null, null);
trace("unplaced", unplaced.isValid, unplaced.placement.time, unplaced.placement.duration, unplaced.duration);
trace("data", flat.bannerData.split("\n").join("|"));
trace("data", framed.bannerData.split("\n").join("|"));
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "asset true a1 15 http://ads.test/a.m3u8 http://click.test/ null [] true",
                             "parameters x=1 false 0",
                             "banner html iframe html 300 250 http://img.test/b.png b1 true true",
                             "banner null list Error 2004",
                             "ad ad1 15 0 false 1 true true false a1 true 0 1 300",
                             "ad2 0 null true true 0",
                             "equals true false false true false",
                             "ad null companions Error 2004",
                             "break 45 1 2 ad1 ad2 true true true null",
                             "break null ads Error 2004",
                             "placed true true 30 45 30 true",
                             "moved 60 60 10",
                             "invalid false null 0",
                             "unplaced false -1 -1 0",
                             "data " + staticData,
                             "data " + iframeData,
                         }));
}

// Each new script object of an SDK ad or break hands the root this runtime's information
// providers again, as a constructed ad or dictionary does; one the SDK object already names does
// not.
TEST(AdModelBindings, WrappingAnSdkAdOrBreakRegistersTheInformationProviders) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.qos.ApplicationInformation;
import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBannerAsset;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;
import com.velnor.brandlo.mediacore.timeline.operations.AdBreakPlacement;
var ads: Vector.<Ad> = new Vector.<Ad>();
ads.push(new Ad("a", 0, 15, false, null, new Vector.<AdBannerAsset>(), null, 1, false, false));
var brk: AdBreak = new AdBreak(ads, null);
var placed: AdBreakPlacement = new AdBreakPlacement(brk, new Placement(1, 30, 45, 1));
var root: KSDK = KSDK.kSDK;
var info: ApplicationInformation = root.applicationInformation;
function kept(): Boolean {
    var now: Boolean = root.applicationInformation == info;
    root.applicationInformation = info;
    return now;
}
trace("set", kept());
var first: Ad = brk.ads[0];
trace("ads", kept());
var again: AdBreak = placed.adBreak;
trace("placed break", kept(), again.ads.length);
var dictionary: Metadata = new Metadata();
trace("dictionary", kept());
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"set true", "ads false", "placed break true 1", "dictionary false"}));
}

// The root's factories make what the constructors make; null lists are refused with 2004.
TEST(AdModelBindings, TheRootMakesAdsBreaksDictionariesCuesAndSettings) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.BillingMetricsConfiguration;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.TimedMetadata;
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.qos.DeviceInformation;
import com.velnor.brandlo.mediacore.system.NetworkConfiguration;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.AdAsset;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBannerAsset;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;
function attempt(f: Function): String {
    try { f(); return "ok"; } catch (e: Error) { return "Error " + e.errorID; }
    return "";
}
var root: KSDK = KSDK.kSDK;
var asset: AdAsset = root.createAdAsset("a1", 15, null, null, null);
trace("asset", asset.id, asset.duration, asset.resource.url.length, asset.adClick.url.length, asset.metadata);
var ad: Ad = root.createAd("ad1", 0, 15, false, asset, new Vector.<AdBannerAsset>(), null, 1, true, false);
trace("ad", ad.id, ad.duration, ad.primaryAsset.id, ad.isClickable, ad.isVPAIDAd, ad.adInsertionType);
var ads: Vector.<Ad> = new Vector.<Ad>();
ads.push(ad);
ads.push(root.createAd("ad2", 0, 5, false, null, new Vector.<AdBannerAsset>(), null, 1, false, false));
var brk: AdBreak = root.createAdBreak(ads, null);
var ex: AdBreak = root.createAdBreakEx(ads, null, 2);
trace("breaks", brk.duration, brk.insertionType, brk.ads.length, ex.duration, ex.insertionType);
trace("null lists", attempt(function(): * { return root.createAd("x", 0, 1, false, null, null, null, 0, false, false); }),
      attempt(function(): * { return root.createAdBreak(null, null); }),
      attempt(function(): * { return root.createAdBreakEx(null, null, 1); }));
var m: Metadata = root.createMetadata();
m.setValue("k", "v");
trace("metadata", m.getValue("k"));
var cue: TimedMetadata = root.createTimedMetadata(0, 12.5, "id1", "name", "content", m);
trace("cue", cue.time, cue.id, cue.name, cue.content, cue.metadata.getValue("k"));
var net: NetworkConfiguration = root.createDefaultNetworkConfiguration();
var billing: BillingMetricsConfiguration = root.createDefaultBillingMetricsConfiguration();
trace("settings", net != null, billing != null);
var device: DeviceInformation = root.deviceInformation;
root.deviceInformation = null;
trace("device", device != null, root.deviceInformation);
root.deviceInformation = device;
trace("device back", root.deviceInformation != null);
root.localStoragePath = "/tmp/quenth-store";
)"});
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"asset a1 15 0 0 null", "ad ad1 15 a1 true false 1", "breaks 20 1 2 20 2",
                     "null lists Error 2004 Error 2004 Error 2004", "metadata v", "cue 12.5 id1 name content v",
                     "settings true true", "device true null", "device back true"}));
}

namespace {

const char* kTrackedMovie = R"(
package {
import zorvel.display.Sprite;
import com.velnor.brandlo.mediacore.timeline.ContentTracker;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBannerAsset;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;

public dynamic class Main extends Sprite {
    public function Main() {
        super();
        var tracker: Tracker = new Tracker(this);
        var ad: Ad = new Ad("tracked", 0, 10, false, null, new Vector.<AdBannerAsset>(), tracker, 1,
                            false, false);
        this["ad"] = ad;
        var ads: Vector.<Ad> = new Vector.<Ad>();
        ads.push(ad);
        this["adBreak"] = new AdBreak(ads, tracker);
    }
}
}
import com.velnor.brandlo.mediacore.timeline.ContentTracker;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreak;
class Tracker implements ContentTracker {
    private var main: Object;
    public function Tracker(main: Object) { this.main = main; }
    public function onAdStart(a: Ad): void { trace("start", a == main["ad"], a.id); }
    public function onAdProgress(a: Ad, p: Number): void { trace("progress", a.id, p); }
    public function onAdComplete(a: Ad): void { throw new Error("complete", 42); }
    public function onAdBreakStart(b: AdBreak): void { trace("break start", b == main["adBreak"], b.duration); }
    public function onAdClick(a: Ad): void { trace("click", a.id); }
    public function onAdBreakComplete(b: AdBreak): void {}
    public function onAdError(a: Ad): void { trace("error", a.id); }
}
)";

mediasdk::ContentTracker* TrackerOf(mediasdk::KSDKCountedObject* tracker) {
    auto* object = dynamic_cast<mediasdk::KSDKObject*>(tracker);
    void* face = nullptr;
    if (object == nullptr || object->queryInterface(mediasdk::ContentTracker::kIdContentTracker, &face) != 0)
        return nullptr;
    return static_cast<mediasdk::ContentTracker*>(static_cast<mediasdk::KSDKObject*>(face));
}

}  // namespace

TEST(AdModelBindings, TheSdkTellsScriptTrackersOfAdsAndBreaks) {
    int32_t completeError = 0, missingError = 0;
    MovieRun run =
        Play(DocumentMovie(kTrackedMovie, "Main", 1), 2, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 1) return;
            auto* ad = static_cast<KSDKGlueObject*>(DocumentProperty(player, core, "ad"))->as<mediasdk::Ad>();
            auto* adBreak =
                static_cast<KSDKGlueObject*>(DocumentProperty(player, core, "adBreak"))->as<mediasdk::AdBreak>();
            ASSERT_NE(ad, nullptr);
            ASSERT_NE(adBreak, nullptr);
            mediasdk::ContentTracker* tracker = TrackerOf(ad->tracker());
            ASSERT_NE(tracker, nullptr);
            tracker->onAdStart(ad);
            tracker->onAdProgress(ad, 0.25f);
            completeError = CaughtErrorId(core, [&] { tracker->onAdComplete(ad); });
            missingError = CaughtErrorId(core, [&] { tracker->onAdError(nullptr); });
            tracker->onAdClick(ad);
            mediasdk::ContentTracker* breakTracker = TrackerOf(adBreak->tracker());
            ASSERT_NE(breakTracker, nullptr);
            breakTracker->onAdBreakStart(adBreak);
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(completeError, 42);
    EXPECT_EQ(missingError, 2004);
    EXPECT_EQ(run.lines, (Lines{
                             "-- tick",
                             "start true tracked",
                             "progress tracked 0.25",
                             "click tracked",
                             "break start true 10",
                             "-- tick",
                         }));
}

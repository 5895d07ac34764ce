// VAST ads into the ad model's assets: the linear asset with its clicks and beacons, overlays,
// companions of one size, and the resolver's asset list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/ads/ZandrelVastResolver.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

const std::string kMp4 =
    "<MediaFiles><MediaFile type='video/mp4' width='640' height='360' id='m1' bitrate='900'>http://m/a.mp4"
    "</MediaFile></MediaFiles>";

std::string linearCreative(const std::string& inner, const std::string& skip = "",
                           const std::string& duration = "00:00:30") {
    return "<Creative id='lc'><Linear" + (skip.empty() ? "" : " skipoffset='" + skip + "'") + "><Duration>" + duration +
           "</Duration>" + inner + kMp4 + "</Linear></Creative>";
}

std::string companion(const std::string& id, const std::string& resource, int w = 300, int h = 250) {
    return "<Companion id='" + id + "' width='" + std::to_string(w) + "' height='" + std::to_string(h) + "'>" +
           resource + "</Companion>";
}

std::string companions(const std::string& inner) {
    return "<Creative><CompanionAds>" + inner + "</CompanionAds></Creative>";
}

std::string document(const std::string& creatives, const std::string& extra = "") {
    return "<VAST version='3.0'><Ad id='ad1'><InLine><AdSystem>s</AdSystem><AdTitle>t</AdTitle>" + extra +
           "<Creatives>" + creatives + "</Creatives></InLine></Ad></VAST>";
}

SdkRef<VastAdList> read(const std::string& text) {
    SdkRef<ZandrelVastReader> reader = SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(nullptr)));
    SdkRef<VastAdList> list;
    EXPECT_EQ(reader->read(u(text), list.slot()), ZandrelVastReader::kRead);
    return list;
}

// The resolver's assets after converting the document's playable ads.
SdkRef<AssetList> assetsOf(const std::string& text) {
    SdkRef<ZandrelVastResolver> resolver =
        SdkRef<ZandrelVastResolver>::adopt(held(new ZandrelVastResolver(nullptr, nullptr)));
    resolver->buildAssetsFromAdList(read(text).get());
    return resolver->assets;
}

std::vector<std::string> resourcesOf(const AssetList* list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; list && i < list->count(); ++i)
        out.push_back(std::to_string((*list)[i]->kind) + " " + s((*list)[i]->resourceType) + " " + s((*list)[i]->id));
    return out;
}

// Percentages are taken in single precision, so 10 % of 15 s is 1499 ms.
TEST(VastResolver, SkipOffsetsInMillisecondsOrNone) {
    const struct {
        const char* text;
        double seconds;
        int32_t expected;
    } kCases[] = {{"25%", 30, 7500}, {"00:00:05", 30, 5000},   {"%", 30, -1},     {"", 30, -1}, {"x5%", 30, -1},
                  {"10%", 15, 1499}, {"01:00:00", 0, 3600000}, {"+50%", 10, 5000}};
    for (const auto& c : kCases)
        EXPECT_EQ(vastSkipOffsetMs(u(c.text), c.seconds), c.expected) << c.text << " of " << c.seconds;
}

TEST(VastResolver, TheLinearAssetCarriesTheCreativeItsClicksAndBeacons) {
    const std::string tracking =
        "<TrackingEvents><Tracking event='complete'>http://t/complete</Tracking>"
        "<Tracking event='start'>http://t/start</Tracking><Tracking event='creativeView'>http://t/view</Tracking>"
        "</TrackingEvents>"
        "<VideoClicks><ClickThrough>http://click</ClickThrough><ClickTracking>http://c/1</ClickTracking>"
        "<ClickTracking>http://c/2</ClickTracking><ClickTracking>http://c/3</ClickTracking>"
        "<CustomClick>http://c/custom</CustomClick></VideoClicks>";
    SdkRef<AssetList> assets = assetsOf(document(linearCreative(tracking, "25%", "00:00:15.750"),
                                                 "<Error>http://err</Error><Impression>http://imp</Impression>"));
    ASSERT_TRUE(assets);
    ASSERT_EQ(assets->count(), 1u);
    ZandrelAsset* linear = (*assets)[0];
    EXPECT_EQ(linear->kind, kCreativeKindVideo);
    EXPECT_EQ(linear->contentType, kContentLinear);
    EXPECT_EQ(s(linear->id), "lc");
    EXPECT_EQ(s(linear->vastAdId), "ad1");
    EXPECT_EQ(s(linear->errorUrl), "http://err");
    // The fraction of the duration is dropped by the clock-time reader; 25 % of 15 s.
    EXPECT_EQ(linear->duration, 15000.0);
    EXPECT_EQ(linear->skipOffset, 3750);
    EXPECT_EQ(linear->width, 640);
    EXPECT_EQ(linear->height, 360);
    ASSERT_EQ(linear->mediaFiles->count(), 1u);
    EXPECT_EQ(s((*linear->mediaFiles)[0].url), "http://m/a.mp4");
    EXPECT_EQ(s((*linear->mediaFiles)[0].id), "m1");
    EXPECT_EQ((*linear->mediaFiles)[0].bitrate, 900);
    EXPECT_EQ(s((*linear->mediaFiles)[0].mimeType), "video/mp4");
    // Impressions first (list 0), then creativeView, start, ..., complete.
    EXPECT_EQ(trackingOf(linear->trackingGroups),
              (std::vector<std::string>{"0 http://imp +", "4 http://t/view +", "7 http://t/start +",
                                        "11 http://t/complete +", "17 http://err +"}));
    ASSERT_NE(linear->click, nullptr);
    EXPECT_EQ(s(linear->click->url), "http://click");
    EXPECT_EQ(linear->click->owner, linear);
    EXPECT_EQ(trackingOf(linear->click->trackingGroups),
              (std::vector<std::string>{"6 http://c/1 +", "6 http://c/2 +", "6 http://c/3 +", "6 http://c/custom +"}));

    // Without VideoClicks there is no click asset.
    SdkRef<AssetList> plain = assetsOf(document(linearCreative("")));
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain)[0]->click, nullptr);
    EXPECT_EQ((*plain)[0]->skipOffset, -1);
}

TEST(VastResolver, CompanionsOfOneSizeKeepTheStrongerResource) {
    const std::string staticOne =
        companion("s", "<StaticResource creativeType='image/png'>http://s.png</StaticResource>");
    const std::string htmlOne = companion("h", "<HTMLResource><![CDATA[<b>x</b>]]></HTMLResource>");
    const std::string iframeA = companion("i1", "<IFrameResource>http://f/1</IFrameResource>");
    const std::string iframeB = companion("i2", "<IFrameResource>http://f/2</IFrameResource>");
    const std::string otherSize = companion("o", "<HTMLResource>y</HTMLResource>", 728, 90);
    const struct {
        std::string inner;
        std::vector<std::string> kept;
    } kCases[] = {
        {staticOne + htmlOne, {"1 static lc", "8 static s"}},
        {htmlOne + staticOne, {"1 static lc", "8 static s"}},
        {iframeA + iframeB, {"1 static lc", "8 iframe i1"}},
        {htmlOne + otherSize + iframeA, {"1 static lc", "8 html o", "8 iframe i1"}},
    };
    for (const auto& c : kCases) {
        SdkRef<AssetList> assets = assetsOf(document(linearCreative("") + companions(c.inner)));
        EXPECT_EQ(resourcesOf(assets.get()), c.kept) << c.inner;
    }
    SdkRef<AssetList> assets = assetsOf(document(linearCreative("") + companions(staticOne)));
    ASSERT_TRUE(assets);
    ZandrelAsset* shown = (*assets)[1];
    EXPECT_EQ(shown->contentType, kContentCompanion);
    EXPECT_EQ(s(shown->resourceMimeType), "companion");
    ASSERT_EQ(shown->mediaFiles->count(), 1u);
    EXPECT_EQ(s((*shown->mediaFiles)[0].url), "http://s.png");
    EXPECT_EQ(s((*shown->mediaFiles)[0].mimeType), "companion");
    EXPECT_EQ((*shown->mediaFiles)[0].width, 300);
}

TEST(VastResolver, DataWithoutALinearCreativeGivesNoAssets) {
    const std::string iframe = companion("i1", "<IFrameResource>http://f/1</IFrameResource>");
    EXPECT_FALSE(assetsOf(document(companions(iframe))));
    SdkRef<ZandrelVastResolver> resolver =
        SdkRef<ZandrelVastResolver>::adopt(held(new ZandrelVastResolver(nullptr, nullptr)));
    resolver->buildAssetsFromAdList(read(document(linearCreative(""))).get());
    ASSERT_TRUE(resolver->assets);
    // A second conversion replaces the first result, here by none.
    resolver->buildAssetsFromAdList(nullptr);
    EXPECT_FALSE(resolver->assets);
    SdkRef<VastAdList> list = read(document(linearCreative("") + companions(iframe)));
    resolver->buildAssetsFromAd(list->allAds()[0].get());
    EXPECT_EQ(resourcesOf(resolver->assets.get()), (std::vector<std::string>{"1 static lc", "8 iframe i1"}));
}

TEST(VastResolver, OverlaysTakeTheImpressionsOnceBesideALinearCreative) {
    SdkRef<VastAdData> data = SdkRef<VastAdData>::adopt(held(new VastAdData));
    data->impressions.push_back({u("http://imp"), kTrackCreativeView, 0, false, true});
    for (const char* id : {"n1", "n2"}) {
        SdkRef<VastNonLinear> overlay = SdkRef<VastNonLinear>::adopt(held(new VastNonLinear));
        overlay->id = u(id);
        overlay->resource = u(std::string("http://o/") + id);
        overlay->resourceKind = VastCompanion::kIFrame;
        overlay->width = 480;
        overlay->clickThrough = u(std::string(id) == "n1" ? "http://oc" : "");
        data->nonLinears.push_back(SdkRef<VastCreative>::adopt(held<VastCreative>(overlay.get())));
    }
    SdkRef<AssetList> alone = SdkRef<AssetList>::adopt(buildNonLinearAssets(nullptr, data.get()));
    ASSERT_EQ(alone->count(), 2u);
    EXPECT_TRUE(trackingOf((*alone)[0]->trackingGroups).empty());
    data->linear = SdkRef<VastLinear>::adopt(held(new VastLinear));
    SdkRef<AssetList> beside = SdkRef<AssetList>::adopt(buildNonLinearAssets(nullptr, data.get()));
    ASSERT_EQ(beside->count(), 2u);
    ZandrelAsset* first = (*beside)[0];
    EXPECT_EQ(first->kind, kCreativeKindOverlay);
    EXPECT_EQ(s(first->id), "n1");
    EXPECT_EQ(first->width, 480);
    EXPECT_EQ(s((*first->mediaFiles)[0].mimeType), "0");
    EXPECT_EQ(s((*first->mediaFiles)[0].url), "http://o/n1");
    EXPECT_EQ(trackingOf(first->trackingGroups), std::vector<std::string>{"4 http://imp +"});
    EXPECT_TRUE(trackingOf((*beside)[1]->trackingGroups).empty());
    ASSERT_NE(first->click, nullptr);
    EXPECT_EQ((*beside)[1]->click, nullptr);
    EXPECT_EQ(SdkRef<AssetList>::adopt(buildCompanionAssets(nullptr, data.get())).get(), nullptr);
}

}  // namespace
}  // namespace mediasdk

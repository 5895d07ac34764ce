// The builder over answers read by the VAST reader and converted into the ad model, as the
// resolution hands them over.
#include <gtest/gtest.h>

#include <string>

#include "ResolverFixtures.h"
#include "mediasdk/ads/ResponsePlacement.h"
#include "mediasdk/ads/VastDocumentBuilder.h"
#include "mediasdk/ads/ZandrelAd.h"
#include "mediasdk/ads/ZandrelAdBreak.h"
#include "mediasdk/ads/ZandrelCreative.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/adsignal/AdBannerAsset.h"
#include "mediasdk/adsignal/ClientAdTracker.h"
#include "mediasdk/adsignal/ResponseAdBuilder.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/KSDK.h"

using namespace mediasdk;
using namespace resolvertest;

namespace {

struct VastShape {
    const char* mimeType = "video/mp4";
    const char* apiFramework = "";
    const char* companions = "";
};

std::string vastText(const VastShape& shape) {
    return std::string(
               R"(<VAST version="3.0"><Ad id="vast-ad"><InLine><AdSystem>test</AdSystem><AdTitle>t</AdTitle>)") +
           "<Impression>http://beacon.test/imp</Impression><Creatives><Creative id=\"linear-1\"><Linear>"
           "<Duration>00:00:15</Duration><VideoClicks><ClickThrough>http://click.test/go</ClickThrough></VideoClicks>"
           "<MediaFiles><MediaFile delivery=\"progressive\" type=\"" +
           shape.mimeType + "\" width=\"640\" height=\"360\" apiFramework=\"" + shape.apiFramework +
           "\">http://media.test/ad.mp4</MediaFile></MediaFiles></Linear></Creative>"
           "<Creative><CompanionAds>" +
           shape.companions + "</CompanionAds></Creative></Creatives></InLine></Ad></VAST>";
}

// The ad as the resolution leaves it: the read VAST ad converted into creatives, the linear one
// as the ad's linear creative with its playable rendition chosen.
SdkRef<ZandrelAd> adFromVast(const VastShape& shape, const char* id) {
    ZandrelVastReader reader(nullptr);
    VastAdList* read = nullptr;
    const std::string text = vastText(shape);
    EXPECT_EQ(reader.read(kernel::UTF8String(text.size(), text.data()), &read), 0);
    auto list = SdkRef<VastAdList>::adopt(read);
    auto ad = SdkRef<ZandrelAd>::adopt(new ZandrelAd);
    ad->addRef();
    ad->id = u(id);
    if (!list || list->getPlayableAds().empty()) return ad;
    auto creatives = SdkRef<CreativeList>::adopt(new CreativeList);
    creatives->addRef();
    convertVastAd(nullptr, list->getPlayableAds().front().get(), creatives.get());
    for (uint32_t i = 0; i < creatives->count(); ++i) {
        ZandrelCreative* creative = (*creatives)[i];
        if (creative->contentType == kContentLinear) {
            ZandrelMediaFile* chosen = nullptr;
            (void)creative->choosePlayableMediaFile(&chosen);
            ad->setCreativeByContentType(creative, u("linear"));
        }
        ad->registerCreative(creative);
    }
    return ad;
}

SdkRef<ZandrelAdBreak> breakAt(double seconds) {
    auto made = SdkRef<ZandrelAdBreak>::adopt(new ZandrelAdBreak(0, nullptr));
    made->addRef();
    made->position = seconds;
    return made;
}

// A placement of the break with one slot that refers to the given ad (which may be null).
void addPlacement(ZandrelAdBreak* adBreak, int32_t placementType, double durationSeconds, ZandrelAd* ad) {
    auto slot = SdkRef<ResponsePlacement>::adopt(new ResponsePlacement(0, placementType));
    slot->addRef();
    slot->duration = durationSeconds;
    auto par = SdkRef<ZandrelSlotPar>::adopt(new ZandrelSlotPar(0));
    par->addRef();
    auto ref = SdkRef<ZandrelAdRef>::adopt(new ZandrelAdRef(0));
    ref->addRef();
    if (ad) assignCounted(&ref->ad, ad);
    ASSERT_TRUE(par->refs->appendElement(ref.get()));
    ASSERT_TRUE(slot->pars->appendElement(par.get()));
    ASSERT_TRUE(adBreak->slots->appendElement(slot.get()));
}

struct Built {
    SdkRef<TimelineOperationList> operations;
    uint32_t count() const { return operations->count(); }
    AdBreakPlacement* placementAt(uint32_t i) const {
        void* out = nullptr;
        EXPECT_EQ((*operations)[i]->queryInterface(kIdAdBreakPlacement, &out), kSDKSuccess);
        return static_cast<AdBreakPlacement*>(out);
    }
    Placement where(uint32_t i) const {
        Placement p;
        EXPECT_EQ((*operations)[i]->getPlacement(&p), kSDKSuccess);
        return p;
    }
};

Built build(const Opportunity* opportunity, ZandrelAdBreak* adBreak) {
    KSDK* sdk = nullptr;
    (void)KSDK::getInstance(&sdk);
    Built built{SdkRef<TimelineOperationList>::adopt(new TimelineOperationList)};
    built.operations->addRef();
    ResponseAdBuilder(sdk, nullptr).buildAdBreaks(opportunity, adBreak, built.operations.get());
    return built;
}

bool hasClientTracker(KSDKCountedObject* tracker) { return dynamic_cast<ClientAdTracker*>(tracker) != nullptr; }

constexpr int32_t kPre = int32_t(PlacementType::PRE_ROLL);
constexpr int32_t kMidRoll = int32_t(PlacementType::MID_ROLL);
constexpr int32_t kPostRoll = int32_t(PlacementType::POST_ROLL);
constexpr int32_t kServerMap = int32_t(PlacementType::SERVER_MAP);

// The ad model's tracking records start the process's tracking worker, a kernel thread that
// lives until the process ends; the kernel stays up for it.
class ResponseAdBuilderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kernel::startup(0, nullptr, nullptr); }
};

}  // namespace

TEST_F(ResponseAdBuilderTest, BreaksWithoutPlacementsAreEmptyBreaksWithTheirOwnTracker) {
    const struct {
        double seconds;
        int32_t type;
        double timeMs;
    } cases[] = {{0, kPre, 0}, {10000, kPostRoll, 10000000}, {30, kMidRoll, 30000}};
    auto asked = opportunity("o", kServerMap, 0, 0, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto adBreak = breakAt(c.seconds);
        const Built built = build(asked.get(), adBreak.get());
        ASSERT_EQ(built.count(), 1u);
        EXPECT_EQ(built.where(0).type, c.type);
        EXPECT_EQ(built.where(0).time, c.timeMs);
        EXPECT_EQ(built.where(0).duration, 0.0);
        AdBreak* made = built.placementAt(0)->adBreak();
        EXPECT_TRUE(made->ads() == nullptr || made->ads()->count() == 0);
        EXPECT_TRUE(hasClientTracker(made->tracker()));
    }
}

TEST_F(ResponseAdBuilderTest, PlacementsComeFromTheResponseOnlyForServerMapOpportunities) {
    const struct {
        int32_t placementType;
        double breakSeconds;
        int32_t askedType;
        double askedTime;
        int32_t type;
        double timeMs;
    } cases[] = {
        {ResponsePlacement::kMid, 30, kServerMap, 0, kMidRoll, 30000},
        {ResponsePlacement::kMid, 0, kServerMap, 0, kPre, 0},
        {ResponsePlacement::kPost, 30, kServerMap, 0, kPostRoll, 10000000},
        {ResponsePlacement::kOther, 30, kServerMap, 0, kPre, 0},
        {ResponsePlacement::kMid, 30, kPre, 0, kPre, 0},  // the opportunity's own placement
        {ResponsePlacement::kMid, 30, kMidRoll, 12000, kMidRoll, 12000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.placementType << " at " << c.breakSeconds << " for " << c.askedType);
        auto adBreak = breakAt(c.breakSeconds);
        auto ad = adFromVast({}, "ad-1");
        addPlacement(adBreak.get(), c.placementType, 15, ad.get());
        auto asked = opportunity("o", c.askedType, c.askedTime, 0, nullptr);
        const Built built = build(asked.get(), adBreak.get());
        ASSERT_EQ(built.count(), 1u);
        EXPECT_EQ(built.where(0).type, c.type);
        EXPECT_EQ(built.where(0).time, c.timeMs);
        AdBreak* made = built.placementAt(0)->adBreak();
        ASSERT_NE(made->ads(), nullptr);
        ASSERT_EQ(made->ads()->count(), 1u);
        EXPECT_EQ(made->tracker(), nullptr);  // the ads carry the trackers
    }
}

TEST_F(ResponseAdBuilderTest, AnAdWithItsPrimaryAssetBannersAndTracker) {
    VastShape shape;
    shape.mimeType = "video/MP4";  // compared lowered
    shape.companions =
        R"(<Companion id="wide" width="728" height="90"><HTMLResource>&lt;b&gt;x&lt;/b&gt;</HTMLResource></Companion>)"
        R"(<Companion id="flat" width="300" height="0"><StaticResource creativeType="image/png">http://img.test/flat.png</StaticResource></Companion>)"
        R"(<Companion id="box" width="300" height="250"><StaticResource creativeType="image/png">http://img.test/box.png</StaticResource>)"
        R"(<CompanionClickThrough>http://click.test/box</CompanionClickThrough>)"
        R"(<CompanionClickTracking>http://beacon.test/c?a=[random]&amp;b=[random]</CompanionClickTracking></Companion>)";
    auto adBreak = breakAt(30);
    auto ad = adFromVast(shape, "ad-1");
    addPlacement(adBreak.get(), ResponsePlacement::kMid, 15, ad.get());
    auto asked = opportunity("o", kServerMap, 0, 0, nullptr);
    const Built built = build(asked.get(), adBreak.get());
    ASSERT_EQ(built.count(), 1u);
    Ad* made = (*built.placementAt(0)->adBreak()->ads())[0];
    EXPECT_EQ(str(made->id()), "ad-1");
    EXPECT_EQ(made->duration(), 15000.0);
    EXPECT_TRUE(made->isClickable());
    EXPECT_FALSE(made->isVPAIDAd());
    EXPECT_EQ(made->insertionType(), int32_t(AdInsertionType::CLIENT_INSERTED));
    EXPECT_TRUE(hasClientTracker(made->tracker()));
    EXPECT_EQ(str(made->primaryAsset().id), "linear-1");
    EXPECT_EQ(str(made->primaryAsset().resource.url), "http://media.test/ad.mp4");
    EXPECT_EQ(made->primaryAsset().resource.type, int32_t(MediaResourceType::ISOBMFF));
    EXPECT_EQ(str(made->primaryAsset().adClick.url), "http://click.test/go");

    // The sizeless companion gives no banner; the HTML and the static ones keep their kinds.
    auto* banners = static_cast<SdkValueArray<AdBannerAsset>*>(made->companionAssets());
    ASSERT_NE(banners, nullptr);
    ASSERT_EQ(banners->count(), 2u);
    EXPECT_EQ(str((*banners)[0].asset.id), "wide");
    EXPECT_EQ(str((*banners)[0].kindText), "html");
    EXPECT_EQ((*banners)[0].resourceKind, AdBannerAsset::kHtml);
    const AdBannerAsset& box = (*banners)[1];
    EXPECT_EQ(str(box.kindText), "static");
    EXPECT_EQ(box.resourceKind, AdBannerAsset::kStatic);
    EXPECT_EQ(str(box.resource), "http://img.test/box.png");
    EXPECT_EQ(str(box.clickThroughUrl), "http://click.test/box");
    EXPECT_EQ(box.width, 300u);
    EXPECT_EQ(box.height, 250u);
    ASSERT_NE(box.clickTrackingUrls, nullptr);
    ASSERT_EQ(box.clickTrackingUrls->count(), 1u);
    const std::string tracking = str((*box.clickTrackingUrls)[0]);
    EXPECT_EQ(tracking.find("a=[random]"), std::string::npos) << tracking;
    EXPECT_NE(tracking.find("&b=[random]"), std::string::npos) << tracking;
}

// A companion of the ad server's own form whose first rendition cannot be shown: the first
// usable one of its other renditions becomes the banner's resource; with none, no banner.
TEST_F(ResponseAdBuilderTest, ACompanionFallsBackToItsFirstUsableAlternativeResource) {
    const auto addCompanion = [](ZandrelAd* ad, const char* id,
                                 std::initializer_list<std::pair<const char*, const char*>> renditions) {
        auto companion = SdkRef<ZandrelCreative>::adopt(new ZandrelCompanionCreative(nullptr, u("")));
        companion->addRef();
        companion->id = u(id);
        companion->contentType = kContentCompanion;
        companion->kind = kCreativeKindOnPage;
        companion->width = 728;
        companion->height = 90;
        for (const auto& [url, type] : renditions) {
            ZandrelMediaFile file;
            file.url = u(url);
            file.id = u("");
            file.mimeType = u(type);
            file.apiFramework = u("");
            ASSERT_TRUE(companion->mediaFiles->append(file));
        }
        companion->resourceUrl = (*companion->mediaFiles)[0].url;
        companion->resourceMimeType = (*companion->mediaFiles)[0].mimeType;
        ad->registerCreative(companion.get());
    };
    auto ad = adFromVast(VastShape(), "ad-1");
    addCompanion(ad.get(), "moving",
                 {{"http://img.test/b.webm", "video/webm"},
                  {"", "image/png"},
                  {"http://img.test/b.gif", "image/GIF"},
                  {"http://img.test/b.png", "image/png"}});
    addCompanion(ad.get(), "unknown",
                 {{"http://img.test/c.webm", "video/webm"}, {"http://img.test/c.txt", "text/plain"}});
    addCompanion(ad.get(), "own", {{"http://img.test/d.png", "image/png"}, {"http://img.test/d.gif", "image/gif"}});
    auto adBreak = breakAt(30);
    addPlacement(adBreak.get(), ResponsePlacement::kMid, 15, ad.get());
    auto asked = opportunity("o", kServerMap, 0, 0, nullptr);
    const Built built = build(asked.get(), adBreak.get());
    ASSERT_EQ(built.count(), 1u);
    Ad* made = (*built.placementAt(0)->adBreak()->ads())[0];
    auto* banners = static_cast<SdkValueArray<AdBannerAsset>*>(made->companionAssets());
    ASSERT_NE(banners, nullptr);
    ASSERT_EQ(banners->count(), 2u);
    EXPECT_EQ(str((*banners)[0].asset.id), "moving");
    EXPECT_EQ(str((*banners)[0].resource), "http://img.test/b.gif");
    EXPECT_EQ(str((*banners)[0].asset.resource.url), "http://img.test/b.gif");
    EXPECT_EQ((*banners)[0].asset.resource.type, int32_t(MediaResourceType::CUSTOM));
    EXPECT_EQ(str((*banners)[1].asset.id), "own");
    EXPECT_EQ(str((*banners)[1].resource), "http://img.test/d.png");
}

TEST_F(ResponseAdBuilderTest, InteractiveUnusableAndMissingAds) {
    auto asked = opportunity("o", kServerMap, 0, 0, nullptr);
    {
        SCOPED_TRACE("an interactive linear creative plays five units and is not clickable");
        VastShape shape;
        shape.apiFramework = "VPAID";
        auto adBreak = breakAt(30);
        auto ad = adFromVast(shape, "ad-1");
        addPlacement(adBreak.get(), ResponsePlacement::kMid, 15, ad.get());
        const Built built = build(asked.get(), adBreak.get());
        ASSERT_EQ(built.count(), 1u);
        Ad* made = (*built.placementAt(0)->adBreak()->ads())[0];
        EXPECT_EQ(made->duration(), 5.0);
        EXPECT_FALSE(made->isClickable());
        EXPECT_TRUE(made->isVPAIDAd());
    }
    {
        SCOPED_TRACE("a creative of an unknown type falls back to the ad's own rendition");
        VastShape shape;
        shape.mimeType = "video/webm";
        auto adBreak = breakAt(30);
        auto ad = adFromVast(shape, "ad-1");
        setMediaFile(ad.get(), u("http://media.test/ad.m3u8"), u("application/x-mpegURL"), u(""), 640, 360);
        addPlacement(adBreak.get(), ResponsePlacement::kMid, 15, ad.get());
        const Built built = build(asked.get(), adBreak.get());
        ASSERT_EQ(built.count(), 1u);
        Ad* made = (*built.placementAt(0)->adBreak()->ads())[0];
        EXPECT_EQ(str(made->primaryAsset().resource.url), "http://media.test/ad.m3u8");
        EXPECT_EQ(made->primaryAsset().resource.type, int32_t(MediaResourceType::HLS));
        EXPECT_EQ(str(made->primaryAsset().id), "ad-1");
    }
    {
        SCOPED_TRACE("without a usable rendition there is no ad and the break tracks itself");
        VastShape shape;
        shape.mimeType = "video/webm";
        auto adBreak = breakAt(30);
        auto ad = adFromVast(shape, "ad-1");
        addPlacement(adBreak.get(), ResponsePlacement::kMid, 15, ad.get());
        const Built built = build(asked.get(), adBreak.get());
        ASSERT_EQ(built.count(), 1u);
        AdBreak* made = built.placementAt(0)->adBreak();
        EXPECT_EQ(made->ads()->count(), 0u);
        EXPECT_TRUE(hasClientTracker(made->tracker()));
    }
    {
        SCOPED_TRACE("a slot reference without an ad ends the building");
        auto adBreak = breakAt(30);
        auto ad = adFromVast({}, "ad-1");
        addPlacement(adBreak.get(), ResponsePlacement::kMid, 15, ad.get());
        addPlacement(adBreak.get(), ResponsePlacement::kMid, 15, nullptr);
        addPlacement(adBreak.get(), ResponsePlacement::kMid, 15, ad.get());
        const Built built = build(asked.get(), adBreak.get());
        EXPECT_EQ(built.count(), 1u);  // the first placement's break stays
    }
}

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/VastDocumentBuilder.h"
#include "mediasdk/ads/ZandrelCreative.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/XmlDomDocument.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

std::string vast(const std::string& ads, const std::string& version = "3.0") {
    return "<VAST version='" + version + "'>" + ads + "</VAST>";
}

std::string linear(const std::string& inner, const std::string& duration = "00:00:30") {
    return "<Linear><Duration>" + duration + "</Duration>" + inner + "</Linear>";
}

std::string inlineAd(const std::string& id, const std::string& creatives, const std::string& extra = "",
                     const std::string& adAttributes = "") {
    return "<Ad id='" + id + "'" + adAttributes + "><InLine><AdSystem>s</AdSystem><AdTitle>t</AdTitle>" + extra +
           "<Creatives>" + creatives + "</Creatives></InLine></Ad>";
}

const std::string kMp4 =
    "<MediaFiles><MediaFile type='video/mp4' bitrate='500'>http://m/a.mp4</MediaFile></MediaFiles>";

struct Read {
    explicit Read(const std::string& text, const AdRequestSettings* settings = nullptr, VastAd* parent = nullptr) {
        SdkRef<ZandrelVastReader> reader =
            SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(settings, parent)));
        status = reader->read(u(text), list.slot());
    }
    VastAd* ad(size_t i) const { return list->allAds()[i].get(); }
    VastLinear* linearOf(size_t i) const { return ad(i)->inLineList.at(0)->linear.get(); }
    int32_t status = -1;
    SdkRef<VastAdList> list;
};

std::vector<std::string> ids(const VastAdRefs& ads) {
    std::vector<std::string> out;
    for (const SdkRef<VastAd>& ad : ads) out.push_back(s(ad->id));
    return out;
}

TEST(VastReader, DocumentStatus) {
    const struct {
        std::string text;
        int32_t status;
    } cases[] = {
        {"", 3},
        {"<VAST version='3.0'>", 3},
        {"<vast version='3.0'>" + inlineAd("a", "") + "</vast>", 3},
        {vast(inlineAd("a", ""), "3.0.0"), 1},
        {vast(inlineAd("a", ""), "4.0"), 1},
        {"<VAST>" + inlineAd("a", "") + "</VAST>", 1},
        {vast(""), 3},
        {vast(inlineAd("a", ""), "2.0"), 0},
        {vast(inlineAd("a", ""), "2.0.1"), 0},
    };
    for (const auto& c : cases) {
        Read read(c.text);
        EXPECT_EQ(read.status, c.status) << c.text;
        EXPECT_EQ(read.list.get() != nullptr, c.status == 0) << c.text;
    }
}

TEST(VastReader, AnElementOfMoreAttributesThanTheCapIsNoDocument) {
    // The seed of the fuzz target: its settings byte, then 100,000 attributes on the root.
    std::ifstream in(std::string(MEDIAADS_VAST_CORPUS) + "/vast-100k-attrs.xml", std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(seed.size(), 1000000u);
    const std::string text = seed.substr(1);
    EXPECT_GT(XmlDomDocument::mostAttributes(text.data(), text.size()), XmlDomDocument::kMaxAttributesPerElement);
    Read hostile(text);
    EXPECT_EQ(hostile.status, 3);
    EXPECT_EQ(hostile.list.get(), nullptr);

    // An ad with as many attributes as the cap allows still reads.
    std::string extra;
    for (uint32_t i = 2; i < XmlDomDocument::kMaxAttributesPerElement; ++i)
        extra += " x" + std::to_string(i) + "='" + std::to_string(i) + "'";
    Read wide(vast(inlineAd("a", "<Creative>" + linear(kMp4) + "</Creative>", "", " sequence='1'" + extra)));
    ASSERT_EQ(wide.status, 0);
    ASSERT_EQ(wide.list->allAds().size(), 1u);
    EXPECT_EQ(s(wide.ad(0)->id), "a");
}

TEST(VastReader, SequencesFormPodsAndStandaloneAdsKeepTheirOrder) {
    Read read(vast(inlineAd("two", "", "", " sequence='2'") + inlineAd("none", "") +
                   inlineAd("one", "", "", " sequence='1'") + inlineAd("two-b", "", "", " sequence='2'") +
                   inlineAd("bad", "", "", " sequence='x'")));
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(ids(read.list->allAds()), (std::vector<std::string>{"two", "none", "one", "two-b", "bad"}));
    EXPECT_EQ(ids(read.list->podAds()), (std::vector<std::string>{"one", "two", "two-b"}));
    EXPECT_EQ(ids(read.list->standaloneAds()), (std::vector<std::string>{"none", "bad"}));
    // A top-level document plays every ad in document order.
    EXPECT_EQ(ids(read.list->getPlayableAds()), ids(read.list->allAds()));
    EXPECT_EQ(read.ad(0)->ownerList(), read.list.get());
}

TEST(VastReader, LinearDurationsAndValidity) {
    const struct {
        std::string linear;
        bool kept;
        double duration;
    } cases[] = {
        {linear(kMp4, "00:00:30.500"), true, 30},
        {linear(kMp4, "00:01:30"), true, 90},
        {"<Linear>" + kMp4 + "</Linear>", false, 0},
        {"<Linear><MediaFiles><MediaFile type='video/mp4' apiFramework='VPAID'>x</MediaFile></MediaFiles></Linear>",
         true, 0},
        {linear(""), false, 0},
    };
    for (const auto& c : cases) {
        Read read(vast(inlineAd("a", "<Creative>" + c.linear + "</Creative>")));
        ASSERT_EQ(read.status, 0);
        ASSERT_EQ(read.ad(0)->inLineList.size(), c.kept ? 1u : 0u) << c.linear;
        if (c.kept) EXPECT_EQ(read.linearOf(0)->duration, c.duration) << c.linear;
    }
}

TEST(VastReader, OneMediaFilePerListByAcceptedTypesAndBitrate) {
    const std::string files = "<MediaFiles><MediaFile id='1' type='video/mp4' bitrate='500'>u1</MediaFile>"
                              "<MediaFile id='2' type='video/mp4' bitrate='500'>u2</MediaFile>"
                              "<MediaFile id='3' type='video/webm' bitrate='900'>u3</MediaFile></MediaFiles>";
    const struct {
        std::vector<std::string> accepted;
        std::string format;
        bool repackaging;
        std::string id;
    } cases[] = {
        {{"video/mp4"}, "", false, "2"},
        {{"application/x-mpegurl"}, "", false, "1"},
        {{}, "", false, "3"},
        {{"application/x-mpegurl"}, "", true, "3"},
        {{}, "VIDEO/MP4", false, "2"},
    };
    for (const auto& c : cases) {
        AdRequestSettings settings;
        for (const std::string& t : c.accepted) settings.validMimeTypes.push_back(u(t));
        settings.creativeRepackagingFormat = u(c.format);
        settings.creativeRepackagingEnabled = c.repackaging;
        Read read(vast(inlineAd("a", "<Creative>" + linear(files) + "</Creative>")), &settings);
        ASSERT_EQ(read.linearOf(0)->mediaFiles.size(), 1u);
        EXPECT_EQ(s(read.linearOf(0)->mediaFiles[0].id), c.id) << c.format;
    }
}

TEST(VastReader, MediaFileFieldsAndBooleans) {
    Read read(vast(inlineAd(
        "a", "<Creative>" +
                 linear("<MediaFiles><MediaFile id='m' delivery='streaming' type='video/mp4' bitrate='800' width='640' "
                        "height='360' scalable='0' maintainAspectRatio='false' apiFramework='api'> http://m/v.mp4 "
                        "</MediaFile></MediaFiles>") +
                 "</Creative>")));
    const VastMediaFile& file = read.linearOf(0)->mediaFiles.at(0);
    EXPECT_EQ(s(file.id), "m");
    EXPECT_EQ(file.delivery, VastMediaFile::kStreaming);
    EXPECT_EQ(file.bitrate, 800);
    EXPECT_EQ(file.width, 640);
    EXPECT_EQ(file.height, 360);
    EXPECT_FALSE(file.scalable);
    // Read as a number: a word that is not one counts as true.
    EXPECT_TRUE(file.maintainAspectRatio);
    EXPECT_EQ(s(read.linearOf(0)->apiFramework), "api");
}

TEST(VastReader, TrackingOffsetsKindsAndTheErrorUrl) {
    Read read(vast(inlineAd(
        "a",
        "<Creative id='c' AdID='x' sequence='3'>" +
            linear("<TrackingEvents><Tracking event='progress' offset='25%'>p1</Tracking>"
                   "<Tracking event='progress' offset='00:00:10'>p2</Tracking>"
                   "<Tracking event='progress' offset='7'>p3</Tracking>"
                   "<Tracking event='start' offset='5'>s1</Tracking><Tracking event='START'>s2</Tracking>"
                   "<Tracking event='mute'>m</Tracking><Tracking>ignored</Tracking>"
                   "<Tracking event='complete'></Tracking></TrackingEvents>" +
                   kMp4) +
            "</Creative>",
        "<Error>http://e/?c=[ERRORCODE]</Error><Impression>http://i/1</Impression><Impression></Impression>")));
    VastLinear* creative = read.linearOf(0);
    EXPECT_EQ(s(creative->id), "c");
    EXPECT_EQ(s(creative->adId), "x");
    EXPECT_EQ(creative->sequence, 3);
    const VastTrackingUrlList* progress = creative->trackingUrls(kTrackProgress);
    ASSERT_NE(progress, nullptr);
    ASSERT_EQ(progress->size(), 3u);
    EXPECT_EQ((*progress)[0].offset, 25);
    EXPECT_TRUE((*progress)[0].offsetIsPercent);
    EXPECT_EQ((*progress)[1].offset, 10);
    EXPECT_FALSE((*progress)[1].offsetIsPercent);
    EXPECT_EQ((*progress)[2].offset, 7);
    const VastTrackingUrlList* start = creative->trackingUrls(kTrackStart);
    ASSERT_EQ(start->size(), 2u);
    EXPECT_EQ((*start)[0].offset, 0);
    EXPECT_EQ(creative->trackingUrls(kTrackUnknown)->size(), 1u);
    // An empty URL is still recorded.
    EXPECT_EQ(creative->trackingUrls(kTrackComplete)->size(), 1u);
    const VastTrackingUrlList* error = creative->trackingUrls(kTrackVastError);
    ASSERT_EQ(error->size(), 1u);
    EXPECT_EQ(s((*error)[0].url), "http://e/?c=400");
    const VastAdData* data = read.ad(0)->inLineList[0].get();
    ASSERT_EQ(data->impressions.size(), 1u);
    EXPECT_EQ(data->impressions[0].kind, kTrackCreativeView);
    EXPECT_TRUE(data->impressions[0].appendParameters);
    // A kind searched with create set is appended and found again.
    SdkRef<VastTrackingEvent> event;
    EXPECT_EQ(creative->findTrackingEvent(kTrackSkip, event.slot(), false), kSDKDataNotAvailable);
    EXPECT_EQ(creative->findTrackingEvent(kTrackSkip, event.slot(), true), kSDKSuccess);
    EXPECT_EQ(creative->trackingEvents.back().get(), event.get());
    EXPECT_EQ(creative->findTrackingEvent(kTrackSkip, event.slot(), false), kSDKSuccess);
}

TEST(VastReader, WrapperFlagsAndCompanions) {
    Read read(vast("<Ad id='w'><Wrapper fallbackOnNoAd='TRUE' followAdditionalWrappers='no' allowMultipleAds='true'>"
                   "<VASTAdTagURI> http://tag </VASTAdTagURI></Wrapper></Ad>" +
                   inlineAd("c", "<Creative><CompanionAds><Companion id='k' width='300' height='250'>"
                                 "<StaticResource>s</StaticResource><HTMLResource>h</HTMLResource>"
                                 "<CompanionClickThrough>a</CompanionClickThrough>"
                                 "<CompanionClickThrough>b</CompanionClickThrough>"
                                 "<CompanionClickTracking>t</CompanionClickTracking></Companion>"
                                 "</CompanionAds></Creative>")));
    ASSERT_EQ(read.status, 0);
    VastWrapper* wrapper = read.ad(0)->wrapper.get();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_FALSE(wrapper->fallbackOnNoAd);
    EXPECT_TRUE(wrapper->followAdditionalWrappers);
    EXPECT_EQ(s(wrapper->allowMultipleAds), "true");
    // White space around a value is not part of it.
    EXPECT_EQ(s(wrapper->adTagUri), "http://tag");
    void* out = nullptr;
    EXPECT_EQ(wrapper->queryInterface(kIdVastWrapper, &out), kSDKSuccess);
    SdkRef<VastLinear> probe = SdkRef<VastLinear>::adopt(held(new VastLinear));
    EXPECT_EQ(probe->queryInterface(kIdVastNonLinear, &out), kSDKInterfaceNotFound);
    EXPECT_EQ(probe->queryInterface(kIdVastCreative, &out), kSDKSuccess);
    // An InLine whose only creative is a companion is kept, without a linear creative.
    const VastAdData* data = read.ad(1)->inLineList.at(0).get();
    EXPECT_FALSE(data->linear);
    ASSERT_EQ(data->companions.size(), 1u);
    const VastCompanion* companion = data->companions[0].get();
    EXPECT_EQ(companion->resourceKind, VastCompanion::kHtml);
    EXPECT_EQ(s(companion->resource), "h");
    EXPECT_EQ(companion->clickThrough.length(), 0u);
    EXPECT_EQ(companion->clickTrackings.size(), 1u);
    EXPECT_EQ(companion->width, 300);
}

TEST(VastReader, BytesThatAreNotUtf8AreDropped) {
    EXPECT_EQ(s(copyNormalised(u(std::string("a\xC3\xA9"
                                             "b\xFF"
                                             "c\xE2\x82",
                                             8)))),
              "a\xC3\xA9"
              "bc");
    EXPECT_EQ(s(copyNormalised(u("\xC0\xAFx"))), "x");
}

struct PodList {
    explicit PodList(const std::string& allowMultipleAds, bool fallback = false) {
        parent = SdkRef<VastAd>::adopt(held(new VastAd(u("parent"))));
        parent->wrapper = SdkRef<VastWrapper>::adopt(held(new VastWrapper));
        parent->wrapper->allowMultipleAds = u(allowMultipleAds);
        parent->fallbackOnNoAd = fallback;
        list = SdkRef<VastAdList>::adopt(held(new VastAdList(parent.get())));
        add("p2", 2);
        add("s", -1);
        add("p1", 1);
    }
    void add(const std::string& id, int32_t sequence) {
        SdkRef<VastAd> ad = SdkRef<VastAd>::adopt(held(new VastAd(u(id))));
        ad->sequence = sequence;
        list->addAd(ad.get());
    }
    SdkRef<VastAd> parent;
    SdkRef<VastAdList> list;
};

TEST(VastAdList, SelectionOfTheAnswerToAWrapper) {
    const struct {
        std::string allowMultipleAds;
        std::vector<std::string> selection;
        std::string fallback;
    } cases[] = {
        {"false", {"s"}, ""},
        {"true", {"p1", "p2"}, "s"},
        {"", {"p2", "s", "p1"}, ""},
    };
    for (const auto& c : cases) {
        PodList pods(c.allowMultipleAds);
        EXPECT_EQ(ids(pods.list->getPlayableAds()), c.selection) << c.allowMultipleAds;
        SdkRef<VastAd> fallback = pods.list->takeFallbackAd();
        EXPECT_EQ(fallback ? s(fallback->id) : "", c.fallback) << c.allowMultipleAds;
    }
    PodList noFollow("");
    noFollow.parent->wrapper->followAdditionalWrappers = false;
    SdkRef<VastAd> wrapped = SdkRef<VastAd>::adopt(held(new VastAd(u("w"))));
    wrapped->wrapper = SdkRef<VastWrapper>::adopt(held(new VastWrapper));
    noFollow.list->addAd(wrapped.get());
    EXPECT_EQ(noFollow.list->allAds().size(), 3u);
    PodList fresh("true");
    EXPECT_FALSE(fresh.list->takeFallbackAd());
}

VastLinear* linearWith(SdkRef<VastLinear>* hold, const std::vector<std::pair<std::string, int32_t>>& files) {
    *hold = SdkRef<VastLinear>::adopt(held(new VastLinear));
    for (size_t i = 0; i < files.size(); ++i) {
        VastMediaFile file;
        file.id = u(std::to_string(i));
        file.type = u(files[i].first);
        file.bitrate = files[i].second;
        (*hold)->mediaFiles.push_back(file);
    }
    return hold->get();
}

TEST(VastMediaChoice, PreferredTypeThenBitrate) {
    const struct {
        std::vector<std::pair<std::string, int32_t>> files;
        std::string chosen;
    } cases[] = {
        {{{"video/webm", 3000}, {"video/mp4", 500}, {"video/mp4", 800}}, "2"},
        {{{"video/mp4", 500}, {"video/mp4", 500}}, "0"},
        {{{"video/mp4", 500}, {"application/x-mpegURL", 1}}, "1"},
        {{{"APPLICATION/X-MPEGURL", 1}, {"video/mp4", 500}}, "0"},
        {{{"video/ogg", 1}, {"video/3gpp", 2}}, "none"},
        {{{"video/m4v", 900}, {"video/mp4", 100}}, "1"},
        {{{"video/mp4", 100}, {"video/m4v", 900}}, "0"},
    };
    for (const auto& c : cases) {
        SdkRef<VastLinear> hold;
        const VastMediaFile* file = chooseMediaFile(linearWith(&hold, c.files));
        EXPECT_EQ(file ? s(file->id) : "none", c.chosen);
    }
}

TEST(VastDocument, PlayableAdsBecomeCreativesWithTrackingAndClicks) {
    const std::string text = vast(
        inlineAd("a",
                 "<Creative id='lc'>" +
                     linear("<TrackingEvents><Tracking event='firstQuartile'>http://q</Tracking></TrackingEvents>"
                            "<VideoClicks><ClickThrough>http://click</ClickThrough>"
                            "<ClickTracking>http://ct</ClickTracking></VideoClicks>" +
                            kMp4) +
                     "</Creative><Creative><CompanionAds><Companion id='k'><IFrameResource>http://f</IFrameResource>"
                     "</Companion></CompanionAds></Creative>",
                 "<Impression>http://imp</Impression>") +
        "<Ad id='w'><Wrapper><VASTAdTagURI>http://next</VASTAdTagURI></Wrapper></Ad>");
    ZandrelVastDocument* read = nullptr;
    ASSERT_TRUE(readVastDocument(u(text), &read));
    SdkRef<ZandrelVastDocument> document = SdkRef<ZandrelVastDocument>::adopt(read);
    ASSERT_EQ(document->ads->count(), 2u);
    const ZandrelVastAdNode* ad = (*document->ads)[0];
    EXPECT_TRUE(ad->isInline);
    EXPECT_TRUE(ad->playable);
    EXPECT_EQ(ad->mediaFiles->count(), 1u);
    EXPECT_EQ(document->pendingWrapperCount(), 1);
    ASSERT_EQ(ad->converted->count(), 2u);
    ZandrelCreative* video = (*ad->converted)[0];
    EXPECT_EQ(video->kind, kCreativeKindVideo);
    EXPECT_EQ(video->duration, 30000);
    EXPECT_EQ(s(video->vastAdId), "a");
    ASSERT_NE(video->click, nullptr);
    EXPECT_EQ(s(video->click->url), "http://click");
    ASSERT_NE(video->trackingRecords(kTrackFirstQuartile), nullptr);
    ASSERT_NE(video->trackingRecords(kTrackImpression), nullptr);
    EXPECT_EQ((*video->trackingRecords(kTrackImpression))[0]->eventType, kTrackCreativeView);
    ASSERT_NE(video->click->trackingRecords(kTrackClick), nullptr);
    ZandrelCreative* companion = (*ad->converted)[1];
    EXPECT_EQ(companion->kind, kCreativeKindOnPage);
    EXPECT_EQ(s(companion->resourceType), "iframe");
    EXPECT_EQ(s(companion->resourceMimeType), "companion");
    EXPECT_FALSE(readVastDocument(u("<VAST version='4.0'/>"), &read));
}

TEST(TrackingParameters, AppendedOnceAndEscaped) {
    const struct {
        std::string url;
        std::vector<std::pair<std::string, std::string>> parameters;
        std::string result;
    } cases[] = {
        {"http://t/p", {{"a", "1"}}, "http://t/p?&a=1"},
        {"http://t/p", {}, "http://t/p"},
        {"http://t/p?x=1", {{"a", "1"}}, "http://t/p?x=1&a=1"},
        {"http://t/p?x=1&", {{"a", "1"}}, "http://t/p?x=1&a=1"},
        {"http://t/p?x=1&a=5", {{"a", "1"}}, "http://t/p?x=1&a=5"},
        {"http://t/p?a=5", {{"a", "1"}}, "http://t/p?a=5&a=1"},
        {"http://t/p?x", {{"a", "1,2"}}, "http://t/p?x&a=1%2c2"},
        {"http://t/p?x", {{"a", "b c%:;&=?"}}, "http://t/p?x&a=b c%%3a%3b%26%3d%3f"},
    };
    for (const auto& c : cases) {
        SdkRef<adxml::StringMap> map = SdkRef<adxml::StringMap>::adopt(held(new adxml::StringMap));
        for (const auto& [k, v] : c.parameters) (void)map->put(u(k), u(v));
        EXPECT_EQ(s(appendTrackingParameters(u(c.url), map.get())), c.result) << c.url;
    }
    EXPECT_EQ(s(appendTrackingParameters(u("http://t/p"), nullptr)), "http://t/p");
}

}  // namespace
}  // namespace mediasdk

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "ResolverFixture.h"
#include "mediasdk/ads/Md5.h"
#include "mediasdk/ads/ZandrelAdRequester.h"
#include "mediasdk/ads/ZandrelRequestBuilder.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

std::string urlOf(const AdRequestInputs& inputs, AdRequestSettings* settings = nullptr) {
    SdkRef<ZandrelRequestBuilder> builder = SdkRef<ZandrelRequestBuilder>::adopt(
        held(new ZandrelRequestBuilder(inputs, settings, nullptr, nullptr, nullptr)));
    return s(builder->requestUrl());
}

AdRequestInputs basic() {
    AdRequestInputs inputs;
    inputs.mediaId = u("media");
    inputs.domain = u("example.test");
    inputs.zoneId = u("123");
    return inputs;
}

TEST(RequestUrl, AdServerFormWithDigestTimeAndZone) {
    AdRequestSettings settings;
    const std::string url = urlOf(basic(), &settings);
    const std::string digest = s(md5Hex("media"));
    EXPECT_TRUE(std::regex_match(url, std::regex("http://ad\\.example\\.test/adserver\\?tm=15&u=" + digest +
                                                 "&l=20[0-9]{12}&z=123&of=1\\.4&g=1000001")))
        << url;
    EXPECT_EQ(s(settings.sentMediaId), digest);
    EXPECT_EQ(s(settings.zoneId), "123");
    AdRequestInputs empty = basic();
    empty.mediaId = u("");
    empty.defaultMediaId = u("fallback");
    const std::string second = urlOf(empty);
    EXPECT_NE(second.find("u=" + s(md5Hex("")) + "&u=" + s(md5Hex("fallback")) + "&l="), std::string::npos) << second;
}

TEST(RequestUrl, CdnFormAndTimelineParameters) {
    AdRequestInputs cdn = basic();
    cdn.adRequestDomain = u(ZandrelRequestBuilder::kDefaultCdnHost);
    cdn.timeline = u("l,0,*,p");
    const std::string mid = urlOf(cdn);
    EXPECT_EQ(mid.rfind(std::string("http://") + ZandrelRequestBuilder::kDefaultCdnHost +
                            "/adserver/123/1.4/mid/response.xml?u=",
                        0),
              0u)
        << mid;
    EXPECT_EQ(mid.substr(mid.size() - 11), "&tl=l,0,*,p");
    cdn.timeline = u("");
    EXPECT_NE(urlOf(cdn).find("/1.4/pre/response.xml?u="), std::string::npos);

    AdRequestInputs lines = basic();
    lines.zandrelTimeline = u("a;;b,7");
    lines.timeline = u("x");
    lines.parameters.push_back({u("k"), u("v w")});
    const std::string url = urlOf(lines);
    EXPECT_EQ(url.substr(url.find("&g=1000001")), "&g=1000001&tl=a,*,1,m&tl=b,7,1,m&tl=x&k=v w");

    const struct {
        std::string segment;
        std::string normalised;
    } cases[] = {{"l,30", "l,30,1,m"}, {"l", "l,*,1,m"}, {"l,0030,5,t", "l,30,5,t"}, {"l,1,2,3,4", "l,1,2,3"}};
    for (const auto& c : cases)
        EXPECT_EQ(ZandrelRequestBuilder::normaliseTimelineSegment(c.segment), c.normalised) << c.segment;
}

TEST(RequestUrl, StoredAnswerIsReadWithoutARequestAndTargetingIsTheBody) {
    AdRequestSettings settings;
    settings.vmapCacheEnabled = true;
    settings.responseCache = u(resolverResponse(resolverSeq("linear", "p", ""), ""));
    Outcome outcome;
    AdRequestInputs inputs = basic();
    inputs.targeting.push_back({u("a"), u("1")});
    inputs.targeting.push_back({u("b"), u("2")});
    SdkRef<ZandrelRequestBuilder> builder = SdkRef<ZandrelRequestBuilder>::adopt(
        held(new ZandrelRequestBuilder(inputs, &settings, nullptr, nullptr, &outcome)));
    EXPECT_EQ(s(builder->requestBody()), "a=1\nb=2\n");
    builder->send();
    EXPECT_EQ(outcome.wait(), "resolved");
    EXPECT_EQ(builder->response().linearBreakList()->count(), 1u);

    settings.responseCache = u("");
    Outcome failed;
    SdkRef<ZandrelRequestBuilder> none = SdkRef<ZandrelRequestBuilder>::adopt(
        held(new ZandrelRequestBuilder(inputs, &settings, nullptr, nullptr, &failed)));
    none->send();
    EXPECT_EQ(failed.wait(), "failed 5");
}

}  // namespace
}  // namespace mediasdk

namespace mediasdk {
namespace {

TEST(AdRequester, TimelineEntries) {
    const struct {
        int32_t kind;
        int32_t slots;
        double seconds;
        std::string entry;
    } cases[] = {{1, 30, 12.5, "l,13,30,m"},
                 {0, -1, -1.0, "l,*,*,p"},
                 {2, 1, -2.5, "l,-3,1,t"},
                 {1, 2, 1500000, "l,1.5e+06,2,m"}};
    for (const auto& c : cases)
        EXPECT_EQ(ZandrelAdRequester::timelineEntry(c.kind, c.slots, c.seconds), c.entry) << c.entry;
}

TEST(AdRequester, ParametersAreMergedAndTheTimelineEntryAdded) {
    SdkRef<MetadataInterface> settings = SdkRef<MetadataInterface>::adopt(held<MetadataInterface>(new Metadata));
    (void)settings->setValue(u("a"), u("settings"));
    (void)settings->setValue(u("b"), u("kept"));
    SdkRef<MetadataInterface> opportunity = SdkRef<MetadataInterface>::adopt(held<MetadataInterface>(new Metadata));
    (void)opportunity->setValue(u("a"), u("opportunity"));
    (void)opportunity->setValue(u("b"), u(""));
    AdRequestInputs inputs = basic();
    inputs.zandrelTimeline = u("s");
    SdkRef<ZandrelAdRequester> requester =
        SdkRef<ZandrelAdRequester>::adopt(held(new ZandrelAdRequester(nullptr, nullptr, nullptr)));
    requester->requestTimelineAds(inputs, settings.get(), nullptr, opportunity.get(), 0, 2, 30);
    const std::string timed = s(requester->currentRequest()->requestUrl());
    EXPECT_NE(timed.find("&tl=l,30,2,p"), std::string::npos) << timed;
    EXPECT_EQ(timed.find("&tl=s,"), std::string::npos) << timed;
    EXPECT_NE(timed.find("&a=opportunity"), std::string::npos) << timed;
    EXPECT_NE(timed.find("&b=kept"), std::string::npos) << timed;

    requester->requestAds(inputs, nullptr, nullptr, nullptr);
    const std::string plain = s(requester->currentRequest()->requestUrl());
    EXPECT_EQ(plain.substr(plain.find("&g=1000001")), "&g=1000001&tl=s,*,1,m");
    // Without any parameters a timeline request still names its break.
    requester->requestTimelineAds(inputs, nullptr, nullptr, nullptr, 2, -1, -1.0);
    const std::string bare = s(requester->currentRequest()->requestUrl());
    EXPECT_EQ(bare.substr(bare.find("&g=1000001")), "&g=1000001&tl=l,*,*,t");
}

}  // namespace
}  // namespace mediasdk

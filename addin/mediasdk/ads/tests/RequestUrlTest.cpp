#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "ResolverFixture.h"
#include "mediasdk/ads/Md5.h"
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

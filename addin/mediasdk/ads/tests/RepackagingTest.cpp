#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "mediasdk/ads/CreativeRepackagingRequest.h"
#include "mediasdk/ads/Md5.h"
#include "mediasdk/ads/VastRepackaging.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

struct Answers final : RepackagingListener {
    void onReady(const kernel::UTF8String& asset, ZandretNetWorkerPool*, const kernel::UTF8String& report) override {
        events.push_back("ready " + s(asset) + " " + s(report));
    }
    void onFailed(const kernel::UTF8String& message) override { events.push_back("failed " + s(message)); }
    std::vector<std::string> events;
};

CreativeRepackagingRequest::Texts texts(const std::string& externalAdId = "ext") {
    CreativeRepackagingRequest::Texts t;
    t.zoneId = u("z1");
    t.adId = u("ad1");
    t.externalAdId = u(externalAdId);
    t.domain = u("example.test");
    t.repackagingDomain = u("http://cdn.test/v");
    return t;
}

TEST(Md5, KnownDigests) {
    EXPECT_EQ(s(md5Hex("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(s(md5Hex("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CreativeRepackaging, AssetAndReportUrls) {
    CreativeRepackagingRequest::clearCache();
    const struct {
        std::string mime;
        std::string extension;
        std::string format;
    } cases[] = {{"APPLICATION/X-MPEGURL", ".m3u8", "m3u8"},
                 {"application/dash+xml", ".mpd", "dash"},
                 {"video/mp4", ".video/mp4", "video/mp4"}};
    const std::string creative = "http://c.test/a b/v.mp4";
    std::string reversed(creative.rbegin(), creative.rend());
    const std::string d1 = s(md5Hex(creative));
    const std::string d2 = s(md5Hex(reversed));
    for (const auto& c : cases) {
        Answers answers;
        SdkRef<CreativeRepackagingRequest> request =
            SdkRef<CreativeRepackagingRequest>::adopt(CreativeRepackagingRequest::create(
                texts(), RepackagingSource(u(creative), u(c.mime), 640, 360), nullptr, &answers));
        EXPECT_EQ(s(request->assetUrl()), "http://cdn.test/v3.1/z1/" + d1.substr(0, 3) + "/" + d1.substr(3, 3) + "/" +
                                              d1 + "_" + d2 + c.extension);
        // Without a pool nothing can be asked: the check fails.
        EXPECT_EQ(answers.events, (std::vector<std::string>{"failed Transcoding http request error."}));
        const std::string report = s(request->errorReportUrl(1401));
        EXPECT_EQ(report.substr(0, report.find("&url=")),
                  "http://ad.example.test/adserver/e?type=playererror&errorId=1401&z=z1&a=ad1&f=" + c.format +
                      "&tp=ext&tv=1");
        EXPECT_NE(report.find("&url=http%3A%2F%2Fc.test%2Fa"), std::string::npos) << report;
        EXPECT_EQ(report.substr(report.size() - 14), "&vw=640&vh=360");
    }
}

TEST(CreativeRepackaging, MissingParametersAreNamed) {
    const struct {
        CreativeRepackagingRequest::Texts texts;
        std::string url;
        std::string mime;
        std::string message;
    } cases[] = {
        {texts(""), "http://c/v.mp4", "video/mp4", "failed Required parameters missing: externalAdId"},
        {texts(), "", "video/mp4", "failed Required parameters missing: creativeUrl"},
        {texts(), "http://c/v.mp4", "", "failed Required parameters missing: requiredFormat"},
    };
    for (const auto& c : cases) {
        Answers answers;
        SdkRef<CreativeRepackagingRequest> request =
            SdkRef<CreativeRepackagingRequest>::adopt(CreativeRepackagingRequest::create(
                c.texts, RepackagingSource(u(c.url), u(c.mime), 1, 1), nullptr, &answers));
        EXPECT_EQ(answers.events, (std::vector<std::string>{c.message}));
        EXPECT_EQ(request->assetUrl().length(), 0u);
    }
}

}  // namespace
}  // namespace mediasdk

namespace mediasdk {
namespace {

struct Told final : RepackagingReplySink {
    void onAdRepackaged(VastAd*, VastLinear*) override { ++calls; }
    int calls = 0;
};

SdkRef<VastAd> adWithFile(const std::string& type) {
    SdkRef<VastAd> ad = SdkRef<VastAd>::adopt(held(new VastAd(u("ad"))));
    SdkRef<VastAdData> data = SdkRef<VastAdData>::adopt(held(new VastAdData));
    data->linear = SdkRef<VastLinear>::adopt(held(new VastLinear));
    VastMediaFile file;
    file.url = u("http://c/v");
    file.type = u(type);
    data->linear->mediaFiles.push_back(file);
    ad->inLineList.push_back(data);
    return ad;
}

TEST(VastRepackaging, TheListenerHearsOnceWhetherOrNotSomethingIsAsked) {
    RepackagingOptions options;
    options.format = u("APPLICATION/x-mpegurl");
    options.zoneId = u("z");
    SdkRef<VastAd> ready = adWithFile("application/x-mpegURL");
    Told told;
    EXPECT_FALSE(startVastRepackaging(ready.get(), nullptr, options, &told));
    EXPECT_EQ(told.calls, 1);
    EXPECT_TRUE(ready->repackaged);
    EXPECT_FALSE(ready->awaitingRepackaging);

    // The mp4 file must be asked for; without a pool the check fails, and the ad is told so.
    SdkRef<VastAd> other = adWithFile("video/mp4");
    Told second;
    EXPECT_TRUE(startVastRepackaging(other.get(), nullptr, options, &second));
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(other->repackaged);
    EXPECT_FALSE(other->awaitingRepackaging);
    EXPECT_EQ(s(other->inLineList[0]->linear->mediaFiles[0].url), "http://c/v");
}

}  // namespace
}  // namespace mediasdk

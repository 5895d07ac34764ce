#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

std::string sample(const std::string& name) {
    const char* root = std::getenv("QUENTH_TEST_DATA");
    std::ifstream in(std::string(root ? root : "data") + "/vast/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SdkRef<VastAdList> read(const std::string& name, int32_t* status) {
    SdkRef<ZandrelVastReader> reader = SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(nullptr)));
    SdkRef<VastAdList> list;
    *status = reader->read(u(sample(name)), list.slot());
    return list;
}

// The published samples are indented, with texts in CDATA sections between white space: the
// values read are the texts themselves.
TEST(VastSamples, IndentedTextsReadAsTheirValues) {
    int32_t status = -1;
    SdkRef<VastAdList> list = read("Inline_LinearRegular_VAST2.0.xml", &status);
    ASSERT_EQ(status, 0);
    const VastAdData* data = list->allAds().at(0)->inLineList.at(0).get();
    EXPECT_EQ(s(data->adTitle), "5748406");
    ASSERT_EQ(data->impressions.size(), 1u);
    EXPECT_EQ(s(data->impressions[0].url).rfind("http://b.scorecardresearch.com/b?C1=1", 0), 0u);
    const VastLinear* linear = data->linear.get();
    EXPECT_EQ(linear->duration, 30);
    ASSERT_EQ(linear->mediaFiles.size(), 1u);
    EXPECT_EQ(s(linear->mediaFiles[0].url), "https://iab-publicfiles.s3.amazonaws.com/vast/VAST-4.0-Short-Intro.mp4");
    EXPECT_EQ(linear->mediaFiles[0].width, 600);
    EXPECT_EQ(s(linear->videoClicks->clickThrough), "http://www.target.com");
    ASSERT_EQ(data->companions.size(), 1u);
    EXPECT_EQ(data->companions[0]->resourceKind, VastCompanion::kHtml);
    EXPECT_EQ(s(data->companions[0]->resource).rfind("<A onClick=", 0), 0u);
}

TEST(VastSamples, CompanionsTrackingWrappersAndVersions) {
    int32_t status = -1;
    SdkRef<VastAdList> companion = read("Inline_Companion_Tag-test.xml", &status);
    ASSERT_EQ(status, 0);
    const VastAdData* data = companion->allAds().at(0)->inLineList.at(0).get();
    EXPECT_EQ(s(data->adTitle), "VAST 4.0 Pilot - Scenario 5");
    ASSERT_EQ(data->companions.size(), 1u);
    EXPECT_EQ(s(data->companions[0]->clickThrough), "https://iabtechlab.com");
    EXPECT_EQ(data->companions[0]->expandedWidth, 350);
    const VastTrackingUrlList* progress = data->linear->trackingUrls(kTrackProgress);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ((*progress)[0].offset, 10);
    EXPECT_EQ(s(data->linear->videoClicks->clickTracking.at(0)), "https://iabtechlab.com");
    EXPECT_EQ(s(data->linear->trackingUrls(kTrackVastError)->at(0).url), "http://example.com/error");

    SdkRef<VastAdList> wrapper = read("Wrapper_Tag-test.xml", &status);
    ASSERT_EQ(status, 0);
    const VastWrapper* w = wrapper->allAds().at(0)->wrapper.get();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(s(w->adTagUri).rfind("https://raw.githubusercontent.com/InteractiveAdvertisingBureau/", 0), 0u);
    EXPECT_EQ(w->companions.size(), 1u);

    SdkRef<VastAdList> events = read("Event_Tracking-test.xml", &status);
    EXPECT_EQ(status, 0);
    (void)read("Inline_Simple_4.0.xml", &status);
    EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace mediasdk

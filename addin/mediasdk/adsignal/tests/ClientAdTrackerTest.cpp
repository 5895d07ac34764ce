// The client-side ad tracker's beacons, sent to nginx on loopback and read back from its log.
#include <gtest/gtest.h>

#include <algorithm>

#include <regex>

#include "BeaconServerSuite.h"
#include "ResolverFixtures.h"
#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/adsignal/ClientAdTracker.h"
#include "mediasdk/kernel/IKernel.h"
#include "testpeers/waitfor.h"

using namespace mediasdk;
using namespace resolvertest;

namespace {

class ClientAdTrackerTest : public BeaconServerSuite {
protected:
    void SetUp() override { m_seen = server->requests().size(); }
    std::vector<std::string> logged(size_t count) {
        return quenth::testpeers::WaitForEntries(
            [this] {
                std::vector<std::string> all = server->requests();
                return std::vector<std::string>(all.begin() + long(std::min(m_seen, all.size())), all.end());
            },
            count, std::chrono::seconds(60));
    }
    // A group list with one beacon per kind, /b?e=<kind> (parameters appended).
    static SdkRef<TrackingBeaconTable> beacons(const char* owner, std::initializer_list<int32_t> kinds,
                                               const char* extra = "") {
        auto* groups = new TrackingBeaconTable;
        groups->addRef();
        for (const int32_t kind : kinds)
            addTrackingUrlTo(
                groups,
                new TrackingUrlRecord(
                    nullptr,
                    u(server->url("/b?o=" + std::string(owner) + "&e=" + std::to_string(kind) + extra).c_str()), kind,
                    true, false, 0),
                kind);
        return SdkRef<TrackingBeaconTable>::adopt(groups);
    }
    static SdkRef<adxml::StringMap> params(const char* key, const char* value) {
        auto* m = new adxml::StringMap;
        m->addRef();
        (void)m->put(key, u(value));
        return SdkRef<adxml::StringMap>::adopt(m);
    }

    size_t m_seen = 0;
};

SdkRef<Ad> makeAd(const char* url) {
    KSDK* sdk = nullptr;
    (void)KSDK::getInstance(&sdk);
    AdAsset asset;
    (void)sdk->createAdAsset(u("asset"), 15000, MediaResource(u(url), 1, nullptr), AdClick(), nullptr, &asset);
    SdkRef<Ad> ad;
    (void)sdk->createAd(u("ad-7"), 0, false, asset, nullptr, 15000, nullptr, 1, false, false, ad.slot());
    return ad;
}

}  // namespace

TEST_F(ClientAdTrackerTest, AnAdsLifeFiresItsBeaconsInOrder) {
    SdkRef<TrackingBeaconTable> creative =
        beacons("c",
                {kTrackImpression, kTrackCreativeView, kTrackStart, kTrackCreativeProgress, kTrackFirstQuartile,
                 kTrackMidpoint, kTrackThirdQuartile, kTrackComplete},
                "&p=[CONTENTPLAYHEAD]");
    SdkRef<adxml::StringMap> base = params("base", "1"), slot = params("slot", "2"), placement = params("pl", "3");
    ClientAdTrackingSources sources;
    sources.creative = creative.get();
    sources.baseParameters = base.get();
    sources.adParameters = slot.get();
    sources.breakParameters = placement.get();
    auto* tracker = new ClientAdTracker(sources, nullptr, 3725000);  // 1 h 2 min 5 s
    tracker->addRef();
    SdkRef<Ad> ad = makeAd("http://ads.test/a.m3u8");
    tracker->onAdStart(ad.get());
    for (const float percent : {24.9f, 30.0f, 60.0f, 90.0f, 100.0f, std::nanf("")})
        tracker->onAdProgress(ad.get(), percent);
    tracker->onAdComplete(ad.get());
    tracker->onAdComplete(ad.get());
    // impression, view, start, progress 0; q1 + progress 25; mid + 50; q3 + 75; twice complete + 100.
    const std::vector<std::string> lines = logged(14);
    ASSERT_EQ(lines.size(), 14u);
    const std::string p = "&p=1%3A2%3A5.000";
    const struct {
        int32_t kind;
        const char* progress;
    } expected[] = {{kTrackImpression, nullptr},    {kTrackCreativeView, ""},       {kTrackStart, nullptr},
                    {kTrackCreativeProgress, "0"},  {kTrackFirstQuartile, nullptr}, {kTrackCreativeProgress, "25"},
                    {kTrackMidpoint, nullptr},      {kTrackCreativeProgress, "50"}, {kTrackThirdQuartile, nullptr},
                    {kTrackCreativeProgress, "75"}, {kTrackComplete, nullptr},      {kTrackCreativeProgress, "100"},
                    {kTrackComplete, nullptr},      {kTrackCreativeProgress, "100"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_EQ(line.rfind("GET /b?o=c&e=" + std::to_string(expected[i].kind) + p, 0), 0u) << i << " " << line;
        const bool withParameters = expected[i].progress != nullptr;
        EXPECT_EQ(line.find("base=1") != std::string::npos, withParameters) << line;
        EXPECT_EQ(line.find("slot=2") != std::string::npos, withParameters) << line;
        EXPECT_EQ(line.find("pl=3") != std::string::npos, withParameters) << line;
        if (withParameters && *expected[i].progress)
            EXPECT_TRUE(
                std::regex_search(line, std::regex(std::string("[&?]progress=") + expected[i].progress + "[& ]")))
                << line;
    }
    // A second start re-arms the quartiles.
    tracker->onAdStart(ad.get());
    tracker->onAdProgress(ad.get(), 80);
    EXPECT_EQ(logged(14 + 4 + 6).size(), 24u);
    tracker->release();
}

// Progress beacons with offsets (seconds, or percent of the ad) are each sent once, when the ad
// reaches them; one past the ad's end is never sent, and a new start sends them again.
TEST_F(ClientAdTrackerTest, ProgressBeaconsAreSentWhenTheAdReachesTheirOffsets) {
    struct Offset {
        const char* name;
        bool percent;
        double value;
    };
    const Offset offsets[] = {{"s1", false, 1}, {"p25", true, 25}, {"s3", false, 3}, {"s10", false, 10}};
    auto* groups = new TrackingBeaconTable;
    groups->addRef();
    SdkRef<TrackingBeaconTable> creative = SdkRef<TrackingBeaconTable>::adopt(groups);
    for (const Offset& o : offsets)
        addTrackingUrlTo(groups,
                         new TrackingUrlRecord(nullptr, u(server->url(std::string("/progress?at=") + o.name).c_str()),
                                               kTrackProgress, false, o.percent, o.value),
                         kTrackProgress);
    ClientAdTrackingSources sources;
    sources.creative = creative.get();
    auto* tracker = new ClientAdTracker(sources, nullptr, 0);
    tracker->addRef();
    KSDK* sdk = nullptr;
    (void)KSDK::getInstance(&sdk);
    AdAsset asset;
    (void)sdk->createAdAsset(u("asset"), 4000, MediaResource(u("http://ads.test/a.m3u8"), 1, nullptr), AdClick(),
                             nullptr, &asset);
    SdkRef<Ad> ad;
    (void)sdk->createAd(u("ad-4s"), 0, false, asset, nullptr, 4000, nullptr, 1, false, false, ad.slot());
    tracker->onAdStart(ad.get());
    for (const float percent : {20.0f, 30.0f, 30.0f, 80.0f, 80.0f}) tracker->onAdProgress(ad.get(), percent);
    tracker->onAdComplete(ad.get());
    const std::vector<std::string> lines = logged(3);
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> sent;
    for (const std::string& line : lines) sent.push_back(line.substr(0, line.find(' ', 4)));
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /progress?at=p25", "GET /progress?at=s1", "GET /progress?at=s3"}));
    tracker->onAdStart(ad.get());
    tracker->onAdComplete(ad.get());
    EXPECT_EQ(logged(6).size(), 6u);
    tracker->release();
}

// One progress update that passes several points sends their beacons in the order the ad
// reaches them, quartiles and offsets (seconds or percent) alike.
TEST_F(ClientAdTrackerTest, ASparseUpdateSendsWhatItPassedInTheAdsOrder) {
    auto* groups = new TrackingBeaconTable;
    groups->addRef();
    SdkRef<TrackingBeaconTable> creative = SdkRef<TrackingBeaconTable>::adopt(groups);
    const auto add = [&](const char* name, int32_t kind, bool percent, double at) {
        addTrackingUrlTo(groups,
                         new TrackingUrlRecord(nullptr, u(server->url(std::string("/b?at=") + name).c_str()), kind,
                                               false, percent, at),
                         kind);
    };
    add("s2.5", kTrackProgress, false, 2.5);
    add("p10", kTrackProgress, true, 10);
    add("q1", kTrackFirstQuartile, false, 0);
    add("mid", kTrackMidpoint, false, 0);
    add("q3", kTrackThirdQuartile, false, 0);
    ClientAdTrackingSources sources;
    sources.creative = creative.get();
    auto* tracker = new ClientAdTracker(sources, nullptr, 0);
    tracker->addRef();
    SdkRef<Ad> ad = makeAd("http://ads.test/a.m3u8");  // 15 s: 2.5 s is 16.7 percent
    tracker->onAdStart(ad.get());
    tracker->onAdProgress(ad.get(), 5.0f);
    tracker->onAdProgress(ad.get(), 80.0f);
    const std::vector<std::string> lines = logged(5);
    std::vector<std::string> sent;
    for (const std::string& line : lines) sent.push_back(line.substr(0, line.find(' ', 4)));
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /b?at=p10", "GET /b?at=s2.5", "GET /b?at=q1", "GET /b?at=mid",
                                              "GET /b?at=q3"}));
    tracker->release();
}

TEST_F(ClientAdTrackerTest, BreakTrackersAndErrors) {
    SdkRef<TrackingBeaconTable> adBreak = beacons("brk", {kTrackPodProgress, kTrackStart, kTrackComplete});
    SdkRef<TrackingBeaconTable> adGroups =
        beacons("ad", {kTrackPodProgress, kTrackStart, kTrackComplete, kTrackPlayerError});
    SdkRef<TrackingBeaconTable> creative = beacons("c", {kTrackVastError});
    SdkRef<adxml::StringMap> placement = params("pl", "3");
    ClientAdTrackingSources breakOnly;
    breakOnly.adBreak = adBreak.get();
    breakOnly.breakParameters = placement.get();
    auto* breakTracker = new ClientAdTracker(breakOnly, nullptr, 0);
    breakTracker->addRef();
    breakTracker->onAdBreakStart(nullptr);
    breakTracker->onAdBreakComplete(nullptr);
    std::vector<std::string> lines = logged(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(
            R"(GET /b\?o=brk&e=1&(event=start|advancepattern=0|pl=3)(&(event=start|advancepattern=0|pl=3)){2} 204)")))
        << lines[0];
    EXPECT_EQ(lines[1], "GET /b?o=brk&e=7 204");
    EXPECT_NE(lines[2].find("event=complete"), std::string::npos);
    EXPECT_EQ(lines[3], "GET /b?o=brk&e=11 204");
    breakTracker->release();

    // An ad's tracker: the break's pod progress only comes from break trackers.
    m_seen = server->requests().size();
    ClientAdTrackingSources withAd;
    withAd.creative = creative.get();
    withAd.ad = adGroups.get();
    withAd.adBreak = adBreak.get();
    auto* adTracker = new ClientAdTracker(withAd, nullptr, 0);
    adTracker->addRef();
    SdkRef<Ad> empty = makeAd("");
    adTracker->onAdBreakStart(nullptr);
    adTracker->onAdError(empty.get());
    lines = logged(5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "GET /b?o=brk&e=7 204");
    EXPECT_EQ(lines[1].rfind("GET /b?o=ad&e=1&", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "GET /b?o=ad&e=7 204");
    EXPECT_EQ(lines[3], "GET /b?o=c&e=17 204");
    EXPECT_NE(lines[4].find("errorId=1131"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find("a=ad-7"), std::string::npos) << lines[4];
    EXPECT_EQ(lines[4].find("c_url"), std::string::npos) << lines[4];
    adTracker->release();
}

TEST(ClientAdTracker, PlayheadText) {
    EXPECT_EQ(str(ClientAdTracker::playheadText(65000)), "0:1:5.000");
    EXPECT_EQ(str(ClientAdTracker::playheadText(3725999)), "1:2:5.000");
    EXPECT_EQ(str(ClientAdTracker::playheadText(0)), "0:0:0.000");
}

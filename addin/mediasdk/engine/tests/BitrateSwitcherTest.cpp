#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/bitrate/BitrateSwitcher.h"

using namespace mediasdk;

namespace {

int64_t g_nowNs = 0;
int64_t fakeClock() { return g_nowNs; }
constexpr int64_t kMs = 1000000;

struct Profile : StreamProfile {
    int64_t durationNs = 2000 * kMs;
    int64_t averageSegmentDuration() override { return durationNs; }
};

// The stream set double: its lists and the selections asked of it.
struct Streams : StreamSet {
    std::vector<std::unique_ptr<Profile>> owned, ownedTrick;
    std::vector<StreamProfile*> normal, trick;
    std::vector<int32_t> selected;
    int32_t answer = 0;

    Profile* add(int32_t bandwidth, int32_t height = 720, bool iframe = false) {
        auto p = std::make_unique<Profile>();
        p->bandwidth = bandwidth;
        p->height = height;
        p->iframe = iframe;
        p->generation = int32_t(owned.size() + ownedTrick.size() + 1);
        Profile* raw = p.get();
        (iframe ? ownedTrick : owned).push_back(std::move(p));
        (iframe ? trick : normal).push_back(raw);
        return raw;
    }
    int32_t profileList(int32_t, StreamProfile*** list, float) override {
        *list = normal.data();
        return int32_t(normal.size());
    }
    int32_t trickProfileList(int32_t, StreamProfile*** list) override {
        *list = trick.data();
        return int32_t(trick.size());
    }
    int32_t segmentDurationMs() override { return 2000; }
    int32_t selectProfile(int32_t* index, bool, int32_t) override {
        selected.push_back(*index);
        return answer;
    }
    int32_t selectTrickProfile(int32_t* index, bool, int32_t) override {
        selected.push_back(1000 + *index);
        return answer;
    }
    int64_t segmentIntervalNs() override { return 2000 * kMs; }
};

class BitrateSwitcherTest : public ::testing::Test {
protected:
    void SetUp() override { g_nowNs = 1000 * kMs; }
    int32_t decide(int32_t bufferMs) {
        bool changed = false, second = true;
        const int32_t r = switcher.decide(&streams, bufferMs, &changed, &second);
        EXPECT_FALSE(second);
        return r;
    }
    BitrateSwitcher switcher{nullptr, &fakeClock};
    Streams streams;
};

}  // namespace

TEST_F(BitrateSwitcherTest, MeterMeasuresCountedBytesOverItsWindow) {
    BandwidthMeter& meter = *switcher.meter();
    EXPECT_EQ(meter.estimate(2000, 0), 0);
    DownloadRecord* a = meter.startDownload();
    DownloadRecord* lost = meter.startDownload();
    g_nowNs += 100 * kMs;
    meter.addBytes(a, 500000);
    meter.addBytes(lost, 999999);
    meter.failDownload(lost);  // never counted
    meter.addBytes(a, 1500000);
    g_nowNs += 500 * kMs;
    meter.update();
    EXPECT_EQ(meter.currentBps(), 32000000);
    EXPECT_EQ(meter.firstByteMs(), 100);
    g_nowNs += 100 * kMs;
    meter.update();  // less than 250 ms later: nothing
    EXPECT_EQ(meter.historyCount(), 1u);
    meter.finishDownload(a);
    g_nowNs += 300 * kMs;
    meter.update();  // retires it: the first-byte delay enters the averages
    EXPECT_EQ(meter.historyCount(), 1u);
    EXPECT_EQ(meter.estimate(0, 0), 32000000);
    EXPECT_EQ(meter.estimate(2000, 0), int32_t(int64_t(32000000) * 2000 / 2100));
    const int64_t g = int64_t(1000000) * 2000 / 1000 * 1000;
    EXPECT_EQ(meter.estimate(2000, 1000000), int32_t(g / (g / 32000000 + 100)));
    meter.setFixed(777);
    EXPECT_EQ(meter.estimate(2000, 1000000), 777);
    meter.reset();
    EXPECT_EQ(meter.estimate(0, 0), 777);  // a fixed value survives a reset
    EXPECT_EQ(meter.historyCount(), 0u);
    EXPECT_EQ(meter.currentBps(), 0);
}

TEST_F(BitrateSwitcherTest, InitialProfileByPolicyAndStartBitrate) {
    for (int32_t bw : {400000, 800000, 1200000, 1800000, 3000000}) streams.add(bw);
    StreamProfile** list = streams.normal.data();
    const struct {
        int32_t policy, start, fixed, count, expected;
    } cases[] = {
        {AbrParameters::kModerate, 0, 0, 5, 2},       {AbrParameters::kAggressive, 0, 0, 5, 4},
        {AbrParameters::kConservative, 0, 0, 5, 0},   {AbrParameters::kFixedProfile, 0, 9, 5, 4},
        {AbrParameters::kFixedProfile, 0, -3, 5, 0},  {AbrParameters::kModerate, 1500000, 0, 5, 3},
        {AbrParameters::kModerate, 1300000, 0, 5, 2}, {AbrParameters::kModerate, 100, 0, 5, 0},
        {AbrParameters::kModerate, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        AbrParameters p;
        p.policy = c.policy;
        p.startBitrate = c.start;
        p.fixedIndex = c.fixed;
        switcher.setParameters(p);
        EXPECT_EQ(switcher.chooseInitialProfile(list, c.count, false), c.expected) << c.policy << "/" << c.start;
    }
    // 800k, 1.2M, 1.8M with a start of 1.5M: the higher one, as near as the lower.
    AbrParameters p;
    p.startBitrate = 1500000;
    switcher.setParameters(p);
    EXPECT_EQ(switcher.chooseInitialProfile(list + 1, 3, false), 2);
    streams.normal[0]->audioOnly = 1;
    p = AbrParameters();
    p.policy = AbrParameters::kConservative;
    switcher.setParameters(p);
    EXPECT_EQ(switcher.chooseInitialProfile(list, 5, false), 1);
}

TEST_F(BitrateSwitcherTest, FallsBackAfterAnUpSwitchWhenTheBufferDrains) {
    for (int32_t bw : {500000, 1000000, 2000000, 4000000}) streams.add(bw);
    AbrParameters p;
    p.minBitrate = 1000000;
    switcher.setParameters(p);
    switcher.setBufferTarget(20000);  // h = 10 s, low = 2 s
    switcher.meter()->setFixed(10000000);
    ASSERT_EQ(decide(0), 0);
    EXPECT_EQ(switcher.currentIndex(), 2);  // moderate: the middle
    ASSERT_EQ(decide(15000), 0);            // plenty, but patience first
    EXPECT_EQ(switcher.currentIndex(), 2);
    ASSERT_EQ(decide(16000), 0);
    EXPECT_EQ(switcher.currentIndex(), 3);  // up
    ASSERT_EQ(decide(5000), 0);             // under h: hold, an up-switch is pending
    EXPECT_EQ(switcher.currentIndex(), 3);
    ASSERT_EQ(decide(1500), 0);  // under 20 %: what the minimum bit rate affords
    EXPECT_EQ(switcher.currentIndex(), 1);
    EXPECT_EQ(streams.selected, (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(switcher.previousIndex(), 3);
}

TEST_F(BitrateSwitcherTest, ProfilesThatDropFramesAreExcluded) {
    for (int32_t bw : {500000, 1000000, 2000000, 4000000}) streams.add(bw);
    switcher.setBufferTarget(20000);
    switcher.meter()->setFixed(10000000);
    ASSERT_EQ(decide(0), 0);
    switcher.setForcedDecisions(1);
    ASSERT_EQ(decide(3000), 0);
    ASSERT_EQ(switcher.currentIndex(), 3);
    streams.normal[3]->frameRate = {30.0f, 20.0f, 80.0f, 1};
    ASSERT_EQ(decide(5000), 0);
    EXPECT_EQ(switcher.currentIndex(), 1);  // at most half the index it left
    EXPECT_EQ(streams.normal[3]->failedNormal, 1);
    EXPECT_EQ(streams.normal[2]->failedNormal, 0);
    // A weight under 75 is not yet evidence.
    streams.normal[1]->frameRate = {30.0f, 10.0f, 74.0f, 1};
    ASSERT_EQ(decide(6000), 0);
    EXPECT_EQ(streams.normal[1]->failedNormal, 0);
    switcher.markFailedFromCurrent();
    EXPECT_EQ(streams.normal[2]->failedNormal, 1);
    EXPECT_EQ(streams.normal[0]->failedNormal, 0);
}

TEST_F(BitrateSwitcherTest, HeightLimitsThatExcludeEveryVideoProfile) {
    const struct {
        int32_t inclusive, limit, result;
    } cases[] = {{720, -1, 3372}, {-1, 480, 3373}, {1080, 480, 3373}, {1080, -1, 0}};
    for (const auto& c : cases) {
        Streams set;
        set.add(64000, 0)->audioOnly = 1;
        set.add(1000000, 720);
        set.add(2000000, 1080);
        BitrateSwitcher s(nullptr, &fakeClock);
        s.setHeightLimits(c.inclusive, c.limit);
        bool changed = false, second = false;
        EXPECT_EQ(s.decide(&set, 0, &changed, &second), c.result) << c.inclusive << "/" << c.limit;
        EXPECT_EQ(set.normal[0]->failedNormal, 0);  // audio is never capped
        if (c.result == 0) EXPECT_EQ(set.normal[2]->failedNormal, 1);
    }
}

TEST_F(BitrateSwitcherTest, TrickPlayMovesToTheIFrameListWithASignedStep) {
    streams.add(1000000);
    streams.add(2000000);
    streams.add(300000, 720, true);
    streams.add(600000, 720, true);
    switcher.setBufferTarget(20000);
    switcher.setRate(-4.0f);
    ASSERT_EQ(decide(0), 0);
    EXPECT_TRUE(switcher.onTrickList());
    EXPECT_EQ(switcher.trickStep(), -2);  // ceil(min(4 / 2 s, 1.25)), the rate's sign
    EXPECT_EQ(streams.selected.back(), 1000 + switcher.currentIndex());
    switcher.setRate(1.0f);
    ASSERT_EQ(decide(0), 0);
    EXPECT_FALSE(switcher.onTrickList());
    EXPECT_EQ(switcher.trickStep(), 1);
}

TEST_F(BitrateSwitcherTest, SwitchDownRefusalsAndResolution) {
    for (int32_t bw : {500000, 1000000, 2000000}) streams.add(bw);
    ASSERT_EQ(decide(0), 0);
    ASSERT_EQ(switcher.currentIndex(), 1);
    EXPECT_TRUE(switcher.switchDown(&streams, 1.0f));
    EXPECT_EQ(switcher.currentIndex(), 0);
    streams.answer = 10;  // "no error": the selection stands
    EXPECT_EQ(decide(0), 0);
    streams.answer = 19;
    switcher.clearSelection();
    EXPECT_EQ(decide(0), 19);  // a refusal is passed on and the lists are dropped

    streams.answer = 0;
    ASSERT_EQ(decide(0), 0);
    StreamRecord stream{streams.normal[1]->generation, false};
    switcher.setCurrentStream(5000, &stream);
    EXPECT_FALSE(switcher.updateProfileResolution(4999, 640, 360));  // before the stream started
    EXPECT_TRUE(switcher.updateProfileResolution(5000, 640, 360));
    EXPECT_FALSE(switcher.updateProfileResolution(6000, 640, 360));
    EXPECT_EQ(streams.normal[1]->height, 360);
    EXPECT_FALSE(switcher.updateProfileResolution(6000, 0, 360));
}

// Downloads report from their threads while the meter's own timer updates it.
TEST(BandwidthMeterThreads, ReportsFromManyThreads) {
    MediaEngine* engine = MediaEngine::instance();
    {
        BandwidthMeter meter;
        std::vector<std::thread> downloads;
        std::atomic<int> finished{0};
        for (int t = 0; t < 4; ++t)
            downloads.emplace_back([&] {
                for (int d = 0; d < 50; ++d) {
                    DownloadRecord* r = meter.startDownload();
                    for (int k = 0; k < 20; ++k) meter.addBytes(r, 1000);
                    if (d % 7 == 0)
                        meter.failDownload(r);
                    else
                        meter.finishDownload(r);
                    (void)meter.estimate(2000, 1000000);
                    meter.update();
                }
                ++finished;
            });
        for (auto& t : downloads) t.join();
        EXPECT_EQ(finished.load(), 4);
        meter.update();
        (void)meter.estimate(0, 0);
    }
    engine->release();
}

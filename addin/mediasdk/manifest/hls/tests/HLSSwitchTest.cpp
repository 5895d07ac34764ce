#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ManifestFixture.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
const std::string kRoot = "http://media.test/s/";

std::string media(const std::string& prefix, int count, bool endList = true, int64_t first = 0) {
    std::string text = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (int i = 0; i < count; ++i) text += "#EXTINF:6,\n" + prefix + std::to_string(i) + ".ts\n";
    return endList ? text + "#EXT-X-ENDLIST\n" : text;
}

// Events of the caller's interface.
struct Events : NotificationSink {
    void event(int32_t code, const char* id, int32_t) override { seen.push_back({code, id ? id : ""}); }
    void dateTimeReport(const char*, int64_t) override {}
    std::vector<std::pair<int32_t, std::string>> seen;
};

class HLSSwitchTest : public ManifestFixture {
protected:
    void TearDown() override {
        if (locked) lock.unlock();
        ManifestFixture::TearDown();
    }
    // Loads and then holds the caller's lock, as the streaming source does around these calls.
    void load(const std::string& master) {
        ASSERT_EQ(loadMaster(kRoot + "master.m3u8", master), kStatusSuccess);
        lock.lock();
        locked = true;
    }

    kernel::Mutex lock;
    Events events;
    bool locked = false;
};

const std::string kTwoProfiles =
    "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"A\",URI=\"aud.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nlow.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\nhigh.m3u8\n";
}  // namespace

TEST_F(HLSSwitchTest, PendingSwitchCompletesThroughThePeriod) {
    for (const char* name : {"low", "high", "aud"}) source.fetcher.serve(kRoot + name + ".m3u8", media(name, 5));
    load(kTwoProfiles);
    HLSProfile* low = manifest->currentProfile();
    kernel::UTF8String id;
    ASSERT_EQ(manifest->loadRenditions(low, &id, 0), kStatusSuccess);
    low->position = 2;
    HLSProfile* high = manifest->profiles()[1];
    ASSERT_EQ(manifest->switchProfile(&lock, &events, high, false, 0), kStatusSuccess);
    EXPECT_EQ(manifest->previousProfile(), low);
    EXPECT_EQ(manifest->switchFlags(), 3u);
    EXPECT_EQ(manifest->currentProfile(), high);
    EXPECT_EQ(high->segments.count(), 5u);

    // The period still serves the old profile until both streams reached the switch point.
    HLSPeriod* period = manifest->period();
    FragmentRequest request;
    ASSERT_EQ(period->nextFragment(&request, 0, 0), kStatusSuccess);
    EXPECT_TRUE(request.fragment->fromPreviousProfile());
    EXPECT_EQ(str(request.fragment->url(0)), kRoot + "low2.ts");
    uint32_t done = 0;
    bool flag = false;
    ASSERT_EQ(period->advance(1, 0, 1, &done, &flag, &events), kStatusSuccess);
    EXPECT_EQ(manifest->switchFlags(), 2u);
    ASSERT_EQ(period->advance(2, 0, 1, &done, &flag, &events), kStatusSuccess);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(manifest->switchFlags(), 0u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(high->position, 3);  // the old profile stepped once, the new one took its index
}

TEST_F(HLSSwitchTest, SwitchToTheCurrentProfileRunsOnlyThePendingSeek) {
    for (const char* name : {"low", "high", "aud"}) source.fetcher.serve(kRoot + name + ".m3u8", media(name, 5));
    load(kTwoProfiles);
    HLSProfile* low = manifest->currentProfile();
    ASSERT_EQ(manifest->period()->seekToStart(0, 0), kStatusSuccess);
    low->position = 4;
    // A pending seek to the period start (0) lands on the first segment.
    ASSERT_EQ(manifest->switchProfile(&lock, &events, low, false, -1), kStatusSuccess);
    EXPECT_EQ(manifest->currentProfile(), low);
    EXPECT_EQ(manifest->switchFlags(), 0u);
    EXPECT_EQ(manifest->previousProfile(), nullptr);
    EXPECT_EQ(low->position, 0);
    EXPECT_EQ(manifest->pendingSeek(), kNoTime);
    EXPECT_EQ(manifest->switchProfile(&lock, &events, nullptr, false, -1), kStatusInvalidParameter);
}

TEST_F(HLSSwitchTest, AnchoredAlignmentStartsHalfASecondEarly) {
    for (const char* name : {"low", "high", "aud"}) source.fetcher.serve(kRoot + name + ".m3u8", media(name, 5));
    source.fetcher.serve(kRoot + "high.m3u8", "#EXTM3U\n#EXTINF:4,\nh0.ts\n#EXTINF:4,\nh1.ts\n#EXTINF:4,\nh2.ts\n"
                                              "#EXTINF:4,\nh3.ts\n#EXTINF:4,\nh4.ts\n#EXT-X-ENDLIST\n");
    load(kTwoProfiles);
    HLSProfile* low = manifest->currentProfile();
    HLSProfile* high = manifest->profiles()[1];
    kernel::UTF8String id;
    ASSERT_EQ(manifest->loadMediaPlaylist(high, true, 0), kStatusSuccess);
    low->anchorTime = 100 * kSecond;
    high->anchorTime = 100 * kSecond;
    low->position = 2;  // absolute time 112 s
    ASSERT_EQ(manifest->switchProfile(&lock, &events, high, true, -1), kStatusSuccess);
    EXPECT_EQ(high->position, 3);  // 12 s: the first start not before 11.5 s
    EXPECT_EQ(manifest->switchFlags(), 0u);
    EXPECT_TRUE(events.seen.empty());

    // With a time asked for, a landing further than 50 ms away is reported.
    ASSERT_EQ(manifest->switchProfile(&lock, &events, low, true, 110 * kSecond), kStatusSuccess);
    EXPECT_EQ(low->position, 2);  // 12 s, 2 s from the asked time
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].first, kStatusSwitchToAsymmetricProfile);
}

TEST_F(HLSSwitchTest, FailoverTriesEachBackupOnce) {
    source.fetcher.serve(kRoot + "main.m3u8", media("m", 3));
    load("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=5\nmain.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=5\nhttp://b1.test/main.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=5\nhttp://b2.test/main.m3u8\n");
    HLSProfile* p = manifest->currentProfile();
    ASSERT_EQ(p->backups.count(), 2u);
    EXPECT_EQ(manifest->failOverToBackup(&lock, &events, 3), kStatusCannotFailOver);
    ASSERT_EQ(events.seen.size(), 2u);
    EXPECT_EQ(events.seen[0], (std::pair<int32_t, std::string>{47, "url::=http://b1.test/main.m3u8,periodIndex::=3"}));
    EXPECT_EQ(events.seen[1], (std::pair<int32_t, std::string>{47, "url::=http://b2.test/main.m3u8,periodIndex::=3"}));
    EXPECT_EQ(p->backups.count(), 0u);
    EXPECT_EQ(p->failoverRounds, 1);
    EXPECT_EQ(manifest->currentProfile(), p);

    // A backup that answers takes over.
    HLSManifest* second = new HLSManifest(u8(kRoot + "master.m3u8"), nullptr, &source, false, nullptr);
    kernel::UTF8String text;
    ASSERT_EQ(second->parseManifest(nullptr, true, nullptr, &text, 0), kStatusSuccess);
    source.fetcher.serve("http://b2.test/main.m3u8", media("b", 3));
    events.seen.clear();
    EXPECT_EQ(second->failOverToBackup(&lock, &events, 0), kStatusSuccess);
    EXPECT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(str(second->currentProfile()->playlistURL), "http://b2.test/main.m3u8");
    drop(second);
}

TEST_F(HLSSwitchTest, OffsetsAndSteps) {
    source.fetcher.serve(kRoot + "low.m3u8", media("l", 5, false, 10));
    load("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n");
    HLSProfile* p = manifest->currentProfile();
    EXPECT_EQ(p->findSegmentByOffset(12, kSecond), 12);      // below a quarter of 6 s
    EXPECT_EQ(p->findSegmentByOffset(12, 7 * kSecond), 13);  // 1 s left is below a quarter of the next
    EXPECT_EQ(p->findSegmentByOffset(12, 9 * kSecond), 14);
    EXPECT_EQ(p->findSegmentByOffset(12, -100 * kSecond), 10);
    EXPECT_EQ(p->findSegmentByOffset(12, 100 * kSecond), 14);

    HLSPeriod* period = manifest->period();
    period->live = true;
    p->position = 10;
    EXPECT_EQ(manifest->stepPosition(period, p, 0, 1), 0);
    EXPECT_EQ(p->position, 11);
    EXPECT_EQ(manifest->stepPosition(period, p, 0, 0), 0);
    EXPECT_EQ(manifest->stepPosition(period, p, 0, 9), 0);  // shortened to the last
    EXPECT_EQ(p->position, 14);
    EXPECT_EQ(manifest->stepPosition(period, p, 0, 1), -1);
    p->position = 10;
    EXPECT_EQ(manifest->stepPosition(period, p, 0, -1), -1);  // before a live window
    EXPECT_EQ(p->position, 10);
    FragmentRequest request;
    EXPECT_EQ(period->nextFragment(&request, 0, 0), kStatusBehindLiveWindow);
    EXPECT_EQ(period->nextFragment(&request, 0, 0), kStatusSuccess);
    EXPECT_EQ(manifest->stepAllPositions(period, p, 1, 0, 2), 0);
    EXPECT_EQ(p->position, 12);
    EXPECT_EQ(manifest->stepAllPositions(period, p, 0, 0, 2), 0);  // nothing considered
}

TEST_F(HLSSwitchTest, ReloadedMasterReplacesDroppedProfiles) {
    for (const char* name : {"p1", "p2", "p3", "n2", "n4", "aud", "aud2"})
        source.fetcher.serve(kRoot + name + ".m3u8", media(name, 3));
    load("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",LANGUAGE=\"en\",NAME=\"A\",URI=\"aud.m3u8\"\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=1\np1.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\np2.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=3\np3.m3u8\n");
    HLSProfile* current = manifest->currentProfile();
    ASSERT_EQ(current->bandwidth, 1u);
    const auto reload = [&](const std::string& text) {
        source.fetcher.serve(kRoot + "again.m3u8", text);
        auto* fresh = new HLSManifest(u8(kRoot + "again.m3u8"), nullptr, &source, false, nullptr);
        kernel::UTF8String body;
        EXPECT_EQ(fresh->parseManifest(nullptr, true, nullptr, &body, 0), kStatusSuccess);
        return fresh;
    };

    HLSManifest* extraGroup =
        reload("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",LANGUAGE=\"en\",NAME=\"A\",URI=\"aud.m3u8\"\n"
               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"b\",LANGUAGE=\"de\",NAME=\"B\",URI=\"aud2.m3u8\"\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=1\np1.m3u8\n");
    EXPECT_EQ(manifest->mergeReloadedMaster(extraGroup, nullptr, false, &lock, &events, manifest->period()),
              kStatusCannotHandleMasterUpdate);
    EXPECT_EQ(manifest->profileCount(), 3u);
    drop(extraGroup);

    HLSManifest* next =
        reload("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",LANGUAGE=\"en\",NAME=\"A\",URI=\"aud2.m3u8\"\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=1\np1.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\nn2.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=4\nn4.m3u8\n");
    ASSERT_EQ(manifest->mergeReloadedMaster(next, nullptr, false, &lock, &events, manifest->period()), kStatusSuccess);
    drop(next);
    ASSERT_EQ(manifest->profileCount(), 3u);
    EXPECT_EQ(manifest->profiles()[0], current);  // the profile in use keeps its object
    EXPECT_EQ(manifest->profiles()[1]->bandwidth, 2u);
    EXPECT_EQ(str(manifest->profiles()[1]->playlistURL), kRoot + "n2.m3u8");
    EXPECT_EQ(manifest->profiles()[2]->bandwidth, 4u);
    EXPECT_EQ(str(manifest->mediaGroups()[0].uri), kRoot + "aud2.m3u8");
}

// Without a date-time anchor, a tag line the new and the old profile both carry near their heads
// moves the new profile, its cues and tags, and the renditions onto the old profile's timeline.
struct RealignCase {
    const char* name;
    std::vector<std::pair<const char*, int64_t>> current, previous;  // tag lines and seconds (-1: no time)
    int64_t delta;                                                   // seconds
};
void PrintTo(const RealignCase& c, std::ostream* os) { *os << c.name; }

class HLSRealignTest : public HLSSwitchTest, public testing::WithParamInterface<RealignCase> {};

TEST_P(HLSRealignTest, SharedTagsMoveTheNewProfileOntoTheOldTimeline) {
    for (const char* name : {"low", "high", "aud"}) source.fetcher.serve(kRoot + name + ".m3u8", media(name, 3));
    load(kTwoProfiles);
    HLSProfile* low = manifest->currentProfile();
    kernel::UTF8String id;
    ASSERT_EQ(manifest->loadRenditions(low, &id, 0), kStatusSuccess);
    HLSProfile* high = manifest->profiles()[1];
    ASSERT_EQ(manifest->switchProfile(&lock, &events, high, false, 0), kStatusSuccess);
    ASSERT_EQ(manifest->previousProfile(), low);
    const auto fill = [](HLSProfile* p, const std::vector<std::pair<const char*, int64_t>>& tags) {
        p->subscribedTags.clear();
        for (const auto& [line, seconds] : tags) {
            HLSSubscribedTag tag;
            tag.line = u8(line);
            tag.time = seconds < 0 ? kNoTime : seconds * kSecond;
            ASSERT_TRUE(p->subscribedTags.append(std::move(tag)));
        }
    };
    fill(high, GetParam().current);
    fill(low, GetParam().previous);
    const auto* audio = static_cast<const HLSManifest*>(manifest->findMediaGroup(u8("a"), 1)->manifest);
    ASSERT_NE(audio, nullptr);
    const int64_t mediaTime = manifest->mediaTime();
    const int64_t audioTime = audio->mediaTime();

    EXPECT_EQ(manifest->period()->realignTimeline(kNoTime, 0), kStatusSuccess);
    const int64_t delta = GetParam().delta * kSecond;
    EXPECT_EQ(manifest->mediaTime(), mediaTime + delta);
    EXPECT_EQ(audio->mediaTime(), audioTime + delta);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(high->segments[i]->start, delta + i * 6 * kSecond) << i;
        EXPECT_EQ(audio->currentProfile()->segments[i]->start, delta + i * 6 * kSecond) << i;
        EXPECT_EQ(low->segments[i]->start, i * 6 * kSecond) << i;  // the old profile stays
    }
    const int64_t first = GetParam().current[0].second;
    EXPECT_EQ(high->subscribedTags[0].time, first < 0 ? kNoTime : first * kSecond + delta);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HLSRealignTest,
    testing::Values(RealignCase{"NewFirstTagInTheOldHead", {{"#A", 0}}, {{"#X", 0}, {"#Y", 6}, {"#A", 12}}, 12},
                    // The old first tag is matched among the new tags 2 to 5; the side with the
                    // earlier match then looks its first tag up in all of the other's.
                    RealignCase{"OldFirstTagLaterInTheNewList",
                                {{"#C", 0}, {"#A", 6}},
                                {{"#A", 30}, {"#1", 36}, {"#2", 42}, {"#3", 48}, {"#4", 54}, {"#C", 60}},
                                60},
                    RealignCase{"OldSideEarlier", {{"#C", 40}, {"#A", 46}}, {{"#A", 6}, {"#D", 12}}, -40},
                    RealignCase{"NoSharedTag", {{"#A", 0}}, {{"#B", 0}}, 0},
                    RealignCase{"MatchWithoutATime", {{"#A", -1}}, {{"#A", 12}}, 0}),
    [](const testing::TestParamInfo<RealignCase>& info) { return std::string(info.param.name); });

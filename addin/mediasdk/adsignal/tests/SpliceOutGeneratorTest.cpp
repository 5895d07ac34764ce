#include <gtest/gtest.h>

#include "ResolverFixtures.h"
#include "mediasdk/adsignal/SpliceOutOpportunityGenerator.h"

using namespace mediasdk;
using namespace resolvertest;

namespace {

struct Seen {
    std::string id;
    int32_t type;
    double time, duration;
    int32_t mode;
};

class Collect final : public OpportunityGeneratorClient {
public:
    int32_t resolve(Opportunity* o) override {
        seen.push_back(
            {str(o->id()), o->placement().type, o->placement().time, o->placement().duration, o->placement().mode});
        return 0;
    }
    std::vector<Seen> seen;
};

SdkRef<MediaPlayerItem> cueItem(bool withAdTags = true) {
    KSDKStringVector* tags = nullptr;
    kernel::Array<kernel::UTF8String> names(kernel::kArrayInitialCapacity);
    (void)names.append(u("#EXT-X-CUE"));
    if (withAdTags) (void)makeStringVector(names, &tags);
    auto* settings = new AdvertisingMetadata;
    settings->addRef();
    auto* config = new MediaPlayerItemConfig(nullptr, tags, nullptr, nullptr, settings, nullptr, 1);
    config->addRef();
    auto* i = new MediaPlayerItem(nullptr, MediaResource(u("http://c.test/live.m3u8"), 1, nullptr), 1, config);
    i->addRef();
    config->release();
    settings->release();
    if (tags) tags->release();
    return SdkRef<MediaPlayerItem>::adopt(i);
}

// A cue as the player core makes it from a subscribed playlist tag: the tag's name, its line and
// its attributes.
void addCue(MediaPlayerItem* item, double time, const char* name,
            std::initializer_list<std::pair<const char*, const char*>> attrs) {
    SdkRef<Metadata> m = settingsWith(nullptr, "");
    std::string line = name;
    for (const auto& [k, v] : attrs) {
        (void)m->setValue(u(k), u(v));
        line += std::string(line.size() == std::strlen(name) ? ":" : ",") + k + "=" + v;
    }
    TimedMetadata* cue = TimedMetadata::create(0, u(""), u(name), u(line.c_str()), m.get(), time);
    EXPECT_TRUE(item->addTimedMetadata(cue));
    cue->release();
}

}  // namespace

TEST(SpliceOutOpportunityGenerator, SpliceOutCuesBecomeOneOpportunityEach) {
    SdkRef<MediaPlayerItem> i = cueItem();
    addCue(i.get(), 10000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "30"}, {"ID", "a"}});
    addCue(i.get(), 20000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "30"}, {"ID", "b"}});
    addCue(i.get(), 25000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "30"}, {"ID", "c"}, {"ELAPSED", "12.5"}});
    addCue(i.get(), 26000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "20"}, {"ID", "d"}, {"ELAPSED", "0"}});
    addCue(i.get(), 27000, "#EXT-X-CUE", {{"TYPE", "spliceout"}, {"DURATION", "30"}, {"ID", "e"}});
    addCue(i.get(), 28000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "0"}, {"ID", "f"}});
    addCue(i.get(), 29000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "x"}, {"ID", "g"}});
    addCue(i.get(), 29500, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"ID", "h"}});
    addCue(i.get(), 29600, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "10"}});
    addCue(i.get(), 29700, "#EXT-X-CUE-OUT", {{"TYPE", "SpliceOut"}, {"DURATION", "10"}, {"ID", "k"}});
    auto* g = new SpliceOutOpportunityGenerator;
    g->addRef();
    Collect client;
    EXPECT_EQ(g->configure(i.get(), &client, 1, 0, TimeRange{0, 100000, 0}), 0);
    ASSERT_EQ(client.seen.size(), 3u);
    EXPECT_EQ(client.seen[0].id, "a");
    EXPECT_EQ(client.seen[0].type, 1);
    EXPECT_EQ(client.seen[0].time, 10000);
    EXPECT_EQ(client.seen[0].duration, 30000);
    EXPECT_EQ(client.seen[0].mode, 2);
    EXPECT_EQ(client.seen[1].id, "b");
    EXPECT_EQ(client.seen[2].id, "d");
    EXPECT_EQ(g->watermark(), 29700);

    // Offered again by the item: no second opportunity. A new cue at the end: one more.
    EXPECT_EQ(g->update(31000, TimeRange{0, 100000, 0}), 0);
    EXPECT_EQ(client.seen.size(), 3u);
    addCue(i.get(), 0, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "15"}, {"ID", "pre"}});
    addCue(i.get(), 40000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "15"}, {"ID", "z"}});
    EXPECT_EQ(g->update(32000, TimeRange{0, 100000, 0}), 0);
    ASSERT_EQ(client.seen.size(), 4u);
    EXPECT_EQ(client.seen[3].id, "z");
    void* face = nullptr;
    EXPECT_EQ(g->queryInterface(10134, &face), 0);
    EXPECT_EQ(g->queryInterface(10133, &face), 0);
    g->release();
}

TEST(SpliceOutOpportunityGenerator, LateCuesWaitForASeekBackAndOldCuesAreForgotten) {
    SdkRef<MediaPlayerItem> i = cueItem();
    addCue(i.get(), 10000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "30"}, {"ID", "late"}});
    SpliceOutOpportunityGenerator g;
    Collect client;
    EXPECT_EQ(g.configure(i.get(), &client, 1, 50000, TimeRange{0, 100000, 0}), 0);
    EXPECT_TRUE(client.seen.empty());
    EXPECT_EQ(g.lateCount(), 1u);
    EXPECT_EQ(g.update(5000, TimeRange{0, 100000, 0}), 0);
    ASSERT_EQ(client.seen.size(), 1u);  // once, though the item offers it in the same pass
    EXPECT_EQ(client.seen[0].id, "late");
    EXPECT_EQ(g.watermark(), 10000);
    EXPECT_EQ(g.lateCount(), 0u);

    addCue(i.get(), 20000, "#EXT-X-CUE", {{"TYPE", "Other"}});
    EXPECT_EQ(g.update(21000, TimeRange{0, 100000, 0}), 0);
    EXPECT_EQ(g.processedCount(), 2u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(g.update(60000, TimeRange{30000, 100000, 0}), 0);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("TimedMetadataOpportunityGenerator::removeObsoleteMetadata  items removed count = 2 \n"),
              std::string::npos)
        << trace;
    EXPECT_EQ(g.cleanup(), 0);
    EXPECT_EQ(g.update(0, TimeRange{}), kSDKInvalidArgument);
    EXPECT_EQ(g.processedCount(), 0u);
}

// The newest cue judged sets the watermark; once the playback range has left it behind and it
// was forgotten, it is not taken for a new one (its break was asked for already).
TEST(SpliceOutOpportunityGenerator, AForgottenCueAtTheWatermarkIsNotResolvedAgain) {
    SdkRef<MediaPlayerItem> i = cueItem();
    addCue(i.get(), 10000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "30"}, {"ID", "a"}});
    addCue(i.get(), 20000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "30"}, {"ID", "b"}});
    SpliceOutOpportunityGenerator g;
    Collect client;
    EXPECT_EQ(g.configure(i.get(), &client, 1, 0, TimeRange{0, 100000, 0}), 0);
    ASSERT_EQ(client.seen.size(), 2u);
    EXPECT_EQ(g.watermark(), 20000);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(g.update(60000, TimeRange{30000, 100000, 0}), 0);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(client.seen.size(), 2u) << "cue b was resolved again";
    EXPECT_EQ(g.processedCount(), 0u);

    // A cue newer than the watermark is still judged.
    addCue(i.get(), 70000, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "30"}, {"ID", "c"}});
    EXPECT_EQ(g.update(61000, TimeRange{30000, 100000, 0}), 0);
    ASSERT_EQ(client.seen.size(), 3u);
    EXPECT_EQ(client.seen[2].id, "c");
}

TEST(SpliceOutOpportunityGenerator, ConfigurationsThatLeaveItIdle) {
    SpliceOutOpportunityGenerator g;
    Collect client;
    EXPECT_EQ(g.update(0, TimeRange{}), kSDKInvalidArgument);
    SdkRef<MediaPlayerItem> i = cueItem();
    addCue(i.get(), 0, "#EXT-X-CUE", {{"TYPE", "SpliceOut"}, {"DURATION", "5"}, {"ID", "p"}});
    EXPECT_EQ(g.configure(nullptr, &client, 1, 0, TimeRange{}), kSDKNullPointer);
    EXPECT_EQ(g.configure(i.get(), &client, 2, 0, TimeRange{}), kSDKSuccess);
    EXPECT_EQ(g.update(0, TimeRange{}), kSDKUnsupportedOperation);
    EXPECT_TRUE(client.seen.empty());
    SdkRef<MediaPlayerItem> noTags = cueItem(false);
    EXPECT_EQ(g.configure(noTags.get(), &client, 1, 0, TimeRange{}), kSDKDataNotAvailable);
    SdkRef<MediaPlayerItem> noConfig = item(1);
    EXPECT_EQ(g.configure(noConfig.get(), &client, 1, 0, TimeRange{}), kSDKUnsupportedFeature);
    // A cue at 0 is a pre-roll.
    EXPECT_EQ(g.configure(i.get(), &client, 1, 0, TimeRange{}), kSDKSuccess);
    ASSERT_EQ(client.seen.size(), 1u);
    EXPECT_EQ(client.seen[0].type, 0);
    EXPECT_EQ(client.seen[0].time, 0);
    g.cleanup();
}

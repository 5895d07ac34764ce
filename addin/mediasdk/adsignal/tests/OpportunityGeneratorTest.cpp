#include <gtest/gtest.h>

#include "ResolverFixtures.h"
#include "mediasdk/adsignal/CustomRangeContentResolver.h"
#include "mediasdk/adsignal/OpportunityGenerator.h"

using namespace mediasdk;
using namespace resolvertest;

namespace {

constexpr int32_t kPre = 0, kMid = 1, kCustomRange = 4, kServerMap = 3;
constexpr int32_t kDefault = 0, kReplace = 2, kDelete = 3, kMark = 4, kFreeReplace = 5;

struct Seen {
    std::string id;
    int32_t type;
    double time, duration;
    int32_t mode;
    bool hasSettings;
};

class RecordingGeneratorClient final : public OpportunityGeneratorClient {
public:
    int32_t resolve(Opportunity* o) override {
        const Placement& p = o->placement();
        seen.push_back({str(o->id()), p.type, p.time, p.duration, p.mode, o->settings() != nullptr});
        return 0;
    }
    std::vector<Seen> seen;
};

// An item whose configuration has the given ad settings and custom ranges (either may be null).
SdkRef<MediaPlayerItem> configuredItem(AdvertisingMetadata* settings, CustomRangeMetadata* ranges) {
    auto* config = new MediaPlayerItemConfig(nullptr, nullptr, nullptr, nullptr, settings, ranges, 0);
    config->addRef();
    auto* i = new MediaPlayerItem(nullptr, MediaResource(u("http://c.test/m.m3u8"), 1, nullptr), 1, config);
    i->addRef();
    config->release();
    return SdkRef<MediaPlayerItem>::adopt(i);
}

SdkRef<AdvertisingMetadata> adSettings(bool livePreroll = true) {
    auto* m = new AdvertisingMetadata;
    m->addRef();
    m->livePreroll = livePreroll;
    return SdkRef<AdvertisingMetadata>::adopt(m);
}

SdkRef<CustomRangeMetadata> ranges(int32_t type, std::initializer_list<ReplaceTimeRange> list) {
    auto* m = new CustomRangeMetadata;
    m->addRef();
    m->type = type;
    auto* l = new ReplaceTimeRangeList;
    l->addRef();
    for (const ReplaceTimeRange& r : list) (void)l->append(r);
    m->setTimeRangeList(l);
    l->release();
    return SdkRef<CustomRangeMetadata>::adopt(m);
}

void expectSeen(const std::vector<Seen>& seen, const std::vector<Seen>& expected) {
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].id, expected[k].id) << k;
        EXPECT_EQ(seen[k].type, expected[k].type) << k;
        EXPECT_EQ(seen[k].time, expected[k].time) << k;
        EXPECT_EQ(seen[k].duration, expected[k].duration) << k;
        EXPECT_EQ(seen[k].mode, expected[k].mode) << k;
    }
}

}  // namespace

TEST(InitialOpportunityGenerator, ModesAndPreRollSettings) {
    SdkRef<AdvertisingMetadata> settings = adSettings();
    SdkRef<MediaPlayerItem> i = configuredItem(settings.get(), nullptr);
    const struct {
        int32_t mode;
        int32_t result;
        std::vector<Seen> seen;
    } cases[] = {
        {1, 0, {{"ksdkInitialOpportunity", kPre, 12000, -1, kDefault, true}}},
        {0, 0, {{"ksdkInitialOpportunity", kServerMap, -1, -1, kDefault, true}}},
        {2, 0, {{"ksdkInitialOpportunity", kServerMap, -1, -1, kDefault, true}}},
        {3, kSDKDataNotAvailable, {}},
    };
    for (const auto& c : cases) {
        auto* g = new InitialOpportunityGenerator;
        g->addRef();
        RecordingGeneratorClient client;
        EXPECT_EQ(g->configure(i.get(), &client, c.mode, 12000, TimeRange{}), c.result) << c.mode;
        expectSeen(client.seen, c.seen);
        EXPECT_EQ(g->update(0, TimeRange{}), kSDKNotImplemented);
        EXPECT_EQ(g->cleanup(), kSDKSuccess);
        g->release();
    }

    InitialOpportunityGenerator g;
    RecordingGeneratorClient client;
    SdkRef<AdvertisingMetadata> off = adSettings(false);
    SdkRef<MediaPlayerItem> noPreroll = configuredItem(off.get(), nullptr);
    EXPECT_EQ(g.configure(noPreroll.get(), &client, 1, 0, TimeRange{}), kSDKPreRollDisabled);
    SdkRef<MediaPlayerItem> noSettings = configuredItem(nullptr, nullptr);
    EXPECT_EQ(g.configure(noSettings.get(), &client, 1, 0, TimeRange{}), kSDKPreRollDisabled);
    SdkRef<MediaPlayerItem> noConfig = item(1);
    EXPECT_EQ(g.configure(noConfig.get(), &client, 1, 0, TimeRange{}), kSDKUnsupportedFeature);
    EXPECT_TRUE(client.seen.empty());
    void* face = nullptr;
    EXPECT_EQ(g.queryInterface(10131, &face), 0);
    EXPECT_EQ(g.queryInterface(31, &face), 0);
    EXPECT_EQ(g.interfaceId(), 31);
}

TEST(CustomRangeOpportunityGenerator, DeleteMarkAndReplaceRanges) {
    SdkRef<AdvertisingMetadata> settings = adSettings();
    {
        SdkRef<CustomRangeMetadata> r = ranges(2, {{60000, 90000, 0}, {0, 10000, 0}, {-5, 100, 0}, {5, 5, 0}});
        SdkRef<MediaPlayerItem> i = configuredItem(settings.get(), r.get());
        CustomRangeOpportunityGenerator g;
        RecordingGeneratorClient client;
        EXPECT_EQ(g.configure(i.get(), &client, 3, 0, TimeRange{}), 0);
        expectSeen(client.seen, {{"10000", kCustomRange, 0, 10000, kDelete, true},
                                 {"10001", kCustomRange, 60000, 30000, kDelete, true}});
        // A second configure continues the numbering.
        EXPECT_EQ(g.configure(i.get(), &client, 3, 0, TimeRange{}), 0);
        EXPECT_EQ(client.seen.back().id, "10003");
        EXPECT_EQ(g.update(0, TimeRange{}), kSDKNotImplemented);
        EXPECT_EQ(g.cleanup(), kSDKNotImplemented);
    }
    {
        SdkRef<CustomRangeMetadata> r = ranges(3, {{120000, 130000, 0}, {30000, 60000, 15000}});
        SdkRef<MediaPlayerItem> i = configuredItem(settings.get(), r.get());
        CustomRangeOpportunityGenerator g;
        RecordingGeneratorClient client;
        EXPECT_EQ(g.configure(i.get(), &client, 3, 0, TimeRange{}), 0);
        expectSeen(client.seen, {{"10000", kCustomRange, 30000, 30000, kDelete, true},
                                 {"10001", kCustomRange, 120000, 10000, kDelete, true},
                                 {"10002", kPre, 0, -1, kDefault, true},
                                 {"10003", kMid, 30000, 15000, kFreeReplace, true},
                                 {"10004", kMid, 120000, -1, kFreeReplace, true}});
    }
    {
        SdkRef<CustomRangeMetadata> r = ranges(3, {{0, 20000, 8000}, {10000, 30000, 0}});  // overlapping: one range
        SdkRef<MediaPlayerItem> i = configuredItem(settings.get(), r.get());
        CustomRangeOpportunityGenerator g(500);
        RecordingGeneratorClient client;
        EXPECT_EQ(g.configure(i.get(), &client, 3, 7000, TimeRange{}), 0);
        expectSeen(client.seen,
                   {{"500", kCustomRange, 0, 30000, kDelete, true}, {"501", kPre, 0, 8000, kFreeReplace, true}});
    }
    {
        SdkRef<CustomRangeMetadata> r = ranges(1, {{1000, 2000, 0}, {5000, 6000, 0}});
        SdkRef<MediaPlayerItem> i = configuredItem(settings.get(), r.get());
        CustomRangeOpportunityGenerator g;
        RecordingGeneratorClient client;
        EXPECT_EQ(g.configure(i.get(), &client, 3, 0, TimeRange{}), 0);
        expectSeen(client.seen, {{"10000", kCustomRange, 1000, 1000, kMark, true},
                                 {"10001", kCustomRange, 5000, 1000, kMark, true}});
    }
    // Missing pieces.
    CustomRangeOpportunityGenerator g;
    RecordingGeneratorClient client;
    SdkRef<CustomRangeMetadata> empty = ranges(2, {});
    SdkRef<MediaPlayerItem> emptyList = configuredItem(settings.get(), empty.get());
    EXPECT_EQ(g.configure(emptyList.get(), &client, 3, 0, TimeRange{}), kSDKDataNotAvailable);
    SdkRef<MediaPlayerItem> noRanges = configuredItem(settings.get(), nullptr);
    EXPECT_EQ(g.configure(noRanges.get(), &client, 3, 0, TimeRange{}), kSDKSuccess);
    SdkRef<CustomRangeMetadata> some = ranges(2, {{0, 1, 0}});
    SdkRef<MediaPlayerItem> noSettings = configuredItem(nullptr, some.get());
    EXPECT_EQ(g.configure(noSettings.get(), &client, 3, 0, TimeRange{}), kSDKDataNotAvailable);
    EXPECT_TRUE(client.seen.empty());
}

TEST(CustomRangeContentResolver, DeleteAndMarkRanges) {
    auto* resolver = new CustomRangeContentResolver;
    resolver->addRef();
    auto* client = new RecordingClient;
    client->addRef();
    SdkRef<MediaPlayerItem> i = item(1);
    EXPECT_EQ(resolver->configure(i.get(), client), 0);
    SdkRef<Metadata> settings = settingsWith("k", "v");
    SdkRef<Opportunity> mark1 = opportunity("m1", kCustomRange, 60000, 30000, settings.get());
    SdkRef<Opportunity> noSettings;
    {
        KSDK* sdk = nullptr;
        (void)KSDK::getInstance(&sdk);
        (void)sdk->createOpportunity(u("m0"), Placement(kCustomRange, 0, 1000, kMark), nullptr, nullptr,
                                     noSettings.slot());
    }
    SdkRef<Opportunity> mark2, del, replace;
    {
        KSDK* sdk = nullptr;
        (void)KSDK::getInstance(&sdk);
        (void)sdk->createOpportunity(u("m1"), Placement(kCustomRange, 60000, 30000, kMark), settings.get(), nullptr,
                                     mark2.slot());
        (void)sdk->createOpportunity(u("d"), Placement(kCustomRange, 1000, 2000, kDelete), settings.get(), nullptr,
                                     del.slot());
        (void)sdk->createOpportunity(u("r"), Placement(kMid, 1000, 2000, kReplace), settings.get(), nullptr,
                                     replace.slot());
    }
    EXPECT_TRUE(resolver->canResolve(mark2.get()));
    EXPECT_TRUE(resolver->canResolve(del.get()));
    EXPECT_FALSE(resolver->canResolve(replace.get()));
    EXPECT_EQ(resolver->resolve(replace.get()), 0);
    EXPECT_TRUE(client->events.empty());
    EXPECT_EQ(resolver->resolve(noSettings.get()), kSDKInvalidArgument);
    EXPECT_EQ(resolver->resolve(mark2.get()), 0);
    EXPECT_EQ(resolver->resolve(mark2.get()), 0);
    ASSERT_EQ(client->lists.size(), 2u);
    EXPECT_EQ(client->lists[0][0].adIds, std::vector<std::string>{"3000"});
    EXPECT_EQ(client->lists[1][0].adIds, std::vector<std::string>{"3001"});
    EXPECT_EQ(client->lists[0][0].adDurations, std::vector<double>{30000});
    EXPECT_EQ(client->lists[0][0].placement.time, 60000);
    EXPECT_EQ(client->lists[0][0].placement.mode, kMark);

    const size_t before = client->lists.size();
    EXPECT_EQ(resolver->resolve(del.get()), 0);
    ASSERT_EQ(client->lists.size(), before + 1);
    EXPECT_EQ(client->lists.back().size(), 1u);
    EXPECT_EQ(client->lists.back()[0].placement.time, 1000);
    EXPECT_EQ(client->lists.back()[0].placement.duration, 2000);
    EXPECT_EQ(client->lists.back()[0].placement.mode, kDelete);
    EXPECT_EQ(client->events.back(), "completed d");
    EXPECT_EQ(resolver->resolve(nullptr), kSDKNullPointer);
    resolver->release();
    EXPECT_EQ(client->release(), 0u);
}

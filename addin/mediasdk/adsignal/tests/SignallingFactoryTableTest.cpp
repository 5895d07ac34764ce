// The SDK root's factories of the ad-signalling objects once this library has installed them.
#include <gtest/gtest.h>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/adsignal/CustomRangeContentResolver.h"
#include "mediasdk/adsignal/JSONMetadataResolver.h"
#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "mediasdk/adsignal/SpliceOutOpportunityGenerator.h"
#include "mediasdk/adsignal/TagDecoder.h"
#include "mediasdk/adsignal/TestContentResolver.h"
#include "mediasdk/adsignal/ZandrelContentResolver.h"
#include "mediasdk/adsignal/ZandrelResolutionWorker.h"
#include "mediasdk/net/testing/PlayerSession.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/DefaultContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayerItem.h"

namespace mediasdk {
namespace {

template <typename Made, typename Face>
bool isA(Face* object) {
    return dynamic_cast<Made*>(object) != nullptr;
}

TEST(SignallingFactoryTable, TheRootMakesEachKindAndRefusesOtherTypes) {
    KSDK* sdk = nullptr;
    ASSERT_EQ(KSDK::getInstance(&sdk), kSDKSuccess);
    installSignallingFactories();

    // Types outside the table: 18 with the out parameter untouched; a tag decoder of another type
    // is the one already held, or 7 without one.
    ContentResolver* untouched = reinterpret_cast<ContentResolver*>(0x10);
    EXPECT_EQ(sdk->createContentResolver(3, &untouched), kSDKElementNotFound);
    EXPECT_EQ(untouched, reinterpret_cast<ContentResolver*>(0x10));
    EXPECT_EQ(sdk->createContentResolver(-1, &untouched), kSDKElementNotFound);
    OpportunityGenerator* generator = nullptr;
    EXPECT_EQ(sdk->createOpportunityGenerator(1, &generator), kSDKElementNotFound);
    EXPECT_EQ(generator, nullptr);
    KSDKFullObject* none = nullptr;
    EXPECT_EQ(sdk->createTagDecoder(1, &none), kSDKDataNotAvailable);

    struct Row {
        int32_t type;
        bool (*check)(ContentResolver*);
    };
    const Row rows[] = {
        {0, isA<ZandrelContentResolver, ContentResolver>},
        {1, isA<TestContentResolver, ContentResolver>},
        {2, isA<JSONMetadataResolver, ContentResolver>},
    };
    for (const Row& row : rows) {
        ContentResolver* resolver = nullptr;
        ASSERT_EQ(sdk->createContentResolver(row.type, &resolver), kSDKSuccess) << row.type;
        EXPECT_TRUE(row.check(resolver)) << row.type;
        resolver->release();
    }

    ASSERT_EQ(sdk->createOpportunityGenerator(0, &generator), kSDKSuccess);
    EXPECT_TRUE((isA<SpliceOutOpportunityGenerator, OpportunityGenerator>(generator)));
    generator->release();

    KSDKFullObject* decoder = nullptr;
    ASSERT_EQ(sdk->createTagDecoder(0, &decoder), kSDKSuccess);
    EXPECT_TRUE((isA<TagDecoder, KSDKFullObject>(decoder)));
    // Another type hands back the decoder held, with a reference of its own.
    KSDKFullObject* same = decoder;
    EXPECT_EQ(sdk->createTagDecoder(5, &same), kSDKSuccess);
    EXPECT_EQ(same, decoder);
    same->release();
    decoder->release();

    AdvertisingMetadata* settings = nullptr;
    ASSERT_EQ(sdk->createZandrelSettings(&settings), kSDKSuccess);
    void* face = nullptr;
    // The interface answer adds no reference.
    EXPECT_EQ(settings->queryInterface(kIdZandrelSettings, &face), kSDKSuccess);
    settings->release();
}

kernel::UTF8String u(const char* s) { return kernel::UTF8String::fromCString(s); }

// The class of each element, by a short name.
template <typename T>
std::vector<std::string> kinds(SdkObjectList<T>* list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list->count(); ++i) {
        T* e = (*list)[i];
        if (dynamic_cast<CustomRangeContentResolver*>(e))
            out.push_back("custom-range");
        else if (dynamic_cast<ZandrelContentResolver*>(e))
            out.push_back("ad-server");
        else if (dynamic_cast<JSONMetadataResolver*>(e))
            out.push_back("json");
        else if (dynamic_cast<TestContentResolver*>(e))
            out.push_back("test");
        else if (dynamic_cast<CustomRangeOpportunityGenerator*>(e))
            out.push_back("custom-range");
        else if (dynamic_cast<InitialOpportunityGenerator*>(e))
            out.push_back("initial");
        else if (dynamic_cast<SpliceOutOpportunityGenerator*>(e))
            out.push_back("splice-out");
        else
            out.push_back("other");
    }
    return out;
}

struct Advertising {
    const char* name;
    bool adServer;
    const char* key;    // a key of the advertising metadata, or null
    int32_t rangeType;  // -1: no custom ranges
    std::vector<std::string> resolvers;
    std::vector<std::string> generators;
};

// The default content factory's lists follow the item's configuration; the ad-server resolver is
// made once and kept for the factory's later items, and its generator face is the generator.
TEST(SignallingFactoryTable, TheDefaultContentFactoryChoosesByTheItemsAdvertising) {
    KSDK* sdk = nullptr;
    ASSERT_EQ(KSDK::getInstance(&sdk), kSDKSuccess);
    installSignallingFactories();
    const Advertising rows[] = {
        {"nothing", false, nullptr, -1, {}, {"initial", "splice-out"}},
        {"ad server", true, nullptr, -1, {"ad-server"}, {"ad-server-generator", "splice-out"}},
        {"json", false, "json_metadata", -1, {"json"}, {"initial", "splice-out"}},
        {"test", false, "TestResolver", -1, {"test"}, {"initial", "splice-out"}},
        {"marks", false, nullptr, int32_t(CustomRangeType::MARK_RANGE), {"custom-range"}, {"custom-range"}},
        {"deletes",
         true,
         nullptr,
         int32_t(CustomRangeType::DELETE_RANGE),
         {"custom-range", "ad-server"},
         {"custom-range", "initial", "splice-out"}},
    };
    SdkRef<DefaultContentFactory> factory = SdkRef<DefaultContentFactory>::adopt(held(new DefaultContentFactory));
    ContentResolver* adServer = nullptr;
    for (const Advertising& row : rows) {
        SdkRef<AdvertisingMetadata> ad;
        if (row.adServer) {
            (void)sdk->createZandrelSettings(ad.slot());
        } else {
            ad = SdkRef<AdvertisingMetadata>::adopt(held(new AdvertisingMetadata));
        }
        if (row.key) (void)ad->setValue(u(row.key), u("[]"));
        SdkRef<CustomRangeMetadata> custom;
        if (row.rangeType >= 0) {
            custom = SdkRef<CustomRangeMetadata>::adopt(held(new CustomRangeMetadata));
            custom->type = row.rangeType;
            auto* list = held(new ReplaceTimeRangeList);
            (void)list->append(ReplaceTimeRange{1000, 2000, 0});
            custom->setTimeRangeList(list);
            list->release();
        }
        auto* config = held(new MediaPlayerItemConfig(nullptr, nullptr, nullptr, nullptr, ad.get(), custom.get(), 0));
        SdkRef<MediaPlayerItem> item = SdkRef<MediaPlayerItem>::adopt(
            held(new MediaPlayerItem(nullptr, MediaResource(u("http://c.test/m.m3u8"), 1, nullptr), 1, config)));
        config->release();

        SdkRef<ContentResolverList> resolvers;
        SdkRef<OpportunityGeneratorList> generators;
        ASSERT_EQ(factory->retrieveResolvers(item.get(), resolvers.slot()), kSDKSuccess) << row.name;
        ASSERT_EQ(factory->retrieveOpportunityGenerators(item.get(), generators.slot()), kSDKSuccess) << row.name;
        EXPECT_EQ(kinds(resolvers.get()), row.resolvers) << row.name;
        std::vector<std::string> generatorKinds = kinds(generators.get());
        for (uint32_t i = 0; i < generators->count(); ++i) {
            for (uint32_t r = 0; r < resolvers->count(); ++r) {
                auto* zandrel = dynamic_cast<ZandrelContentResolver*>((*resolvers)[r]);
                if (zandrel && zandrel->generator() == (*generators)[i]) generatorKinds[i] = "ad-server-generator";
            }
        }
        EXPECT_EQ(generatorKinds, row.generators) << row.name;
        for (uint32_t r = 0; r < resolvers->count(); ++r) {
            if (!dynamic_cast<ZandrelContentResolver*>((*resolvers)[r])) continue;
            if (adServer == nullptr) adServer = (*resolvers)[r];
            EXPECT_EQ((*resolvers)[r], adServer) << row.name << ": one ad-server resolver for all items";
        }
    }
    EXPECT_NE(adServer, nullptr);
}

// The session whose key the requests of an ad-server resolver carry.
SessionOwner* requestSessionOf(ContentResolver* resolver) {
    auto* zandrel = dynamic_cast<ZandrelContentResolver*>(resolver);
    auto* worker = zandrel ? dynamic_cast<ZandrelResolutionWorker*>(zandrel->batchWorker()) : nullptr;
    return worker ? worker->sessionOwnerKey() : reinterpret_cast<SessionOwner*>(-1);
}

// The default factory makes its ad-server resolver with the network-session owner key of the
// first item that needs it and keeps that key for later items of other players; the root's
// own resolver has none.
TEST(SignallingFactoryTable, TheKeptAdServerResolverUsesTheFirstItemsNetworkSession) {
    KSDK* sdk = nullptr;
    ASSERT_EQ(KSDK::getInstance(&sdk), kSDKSuccess);
    installSignallingFactories();
    testing::PlayerSession first("First/1");
    testing::PlayerSession second("Second/2");
    SdkRef<DefaultContentFactory> factory = SdkRef<DefaultContentFactory>::adopt(held(new DefaultContentFactory));
    std::vector<ContentResolver*> seen;
    for (SessionOwner* key : {first.key(), second.key()}) {
        SdkRef<AdvertisingMetadata> ad;
        ASSERT_EQ(sdk->createZandrelSettings(ad.slot()), kSDKSuccess);
        auto* config = held(new MediaPlayerItemConfig(nullptr, nullptr, nullptr, nullptr, ad.get(), nullptr, 0));
        config->networkSessionOwner = key;
        SdkRef<MediaPlayerItem> item = SdkRef<MediaPlayerItem>::adopt(
            held(new MediaPlayerItem(nullptr, MediaResource(u("http://c.test/m.m3u8"), 1, nullptr), 1, config)));
        config->release();
        SdkRef<ContentResolverList> resolvers;
        ASSERT_EQ(factory->retrieveResolvers(item.get(), resolvers.slot()), kSDKSuccess);
        ASSERT_EQ(resolvers->count(), 1u);
        seen.push_back((*resolvers)[0]);
        EXPECT_EQ(requestSessionOf((*resolvers)[0]), first.key());
    }
    EXPECT_EQ(seen[0], seen[1]);

    ContentResolver* own = nullptr;
    ASSERT_EQ(sdk->createContentResolver(0, &own), kSDKSuccess);
    EXPECT_EQ(requestSessionOf(own), nullptr);
    own->release();
}

// The ad pings' worker lives as long as the root: destroying the root stops it, and the next
// tracking record of a later root makes a new one.
TEST(SignallingFactoryTable, TheTrackingWorkerEndsWithTheRootAndTheNextRecordMakesAnother) {
    installSignallingFactories();
    KSDK* sdk = nullptr;
    ASSERT_EQ(KSDK::getInstance(&sdk), kSDKSuccess);
    const auto url = kernel::UTF8String::fromCString("http://127.0.0.1:9/ping");
    const uint32_t before = sharedTrackingWorkersCreated();
    TrackingUrlRecord first(nullptr, url, 0, false, false, 0);
    TrackingUrlRecord second(nullptr, url, 0, false, false, 0);
    EXPECT_EQ(sharedTrackingWorkersCreated(), before + (before == 0 ? 1u : 0u));
    ZandretNetWorker* running = acquireSharedTrackingWorker();
    ASSERT_NE(running, nullptr);
    running->release();
    const uint32_t made = sharedTrackingWorkersCreated();

    ASSERT_EQ(sdk->destroy(), kSDKSuccess);
    EXPECT_EQ(acquireSharedTrackingWorker(), nullptr);

    ASSERT_EQ(KSDK::getInstance(&sdk), kSDKSuccess);
    TrackingUrlRecord later(nullptr, url, 0, false, false, 0);
    EXPECT_EQ(sharedTrackingWorkersCreated(), made + 1);
    ZandretNetWorker* again = acquireSharedTrackingWorker();
    ASSERT_NE(again, nullptr);
    again->release();
    ASSERT_EQ(sdk->destroy(), kSDKSuccess);
}

}  // namespace
}  // namespace mediasdk

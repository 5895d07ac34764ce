// The SDK root's factories of the ad-signalling objects once this library has installed them.
#include <gtest/gtest.h>

#include "mediasdk/adsignal/JSONMetadataResolver.h"
#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "mediasdk/adsignal/SpliceOutOpportunityGenerator.h"
#include "mediasdk/adsignal/TagDecoder.h"
#include "mediasdk/adsignal/TestContentResolver.h"
#include "mediasdk/adsignal/ZandrelContentResolver.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/KSDK.h"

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

}  // namespace
}  // namespace mediasdk

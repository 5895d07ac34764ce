#include <gtest/gtest.h>

#include "ResolverFixtures.h"
#include "mediasdk/adsignal/TestContentResolver.h"

using namespace mediasdk;
using namespace resolvertest;

TEST(TestContentResolver, EveryOpportunityGetsTheSameMidRollAtThirtySeconds) {
    auto* resolver = new TestContentResolver;
    resolver->addRef();
    SdkRef<Opportunity> pre = opportunity("pre", 0, 0, -1, nullptr);
    EXPECT_EQ(resolver->resolve(pre.get()), kSDKNullPointer);  // before configure
    EXPECT_EQ(resolver->resolve(nullptr), kSDKNullPointer);

    auto* client = new RecordingClient;
    client->addRef();
    EXPECT_EQ(resolver->configure(nullptr, client), 0);
    EXPECT_TRUE(resolver->canResolve(pre.get()));
    SdkRef<Opportunity> mid = opportunity("mid", 1, 90000, 10000, nullptr);
    EXPECT_EQ(resolver->resolve(pre.get()), 0);
    EXPECT_EQ(resolver->resolve(mid.get()), 0);
    EXPECT_EQ(client->events, (std::vector<std::string>{"process", "completed pre", "process", "completed mid"}));
    ASSERT_EQ(client->lists.size(), 2u);
    for (const auto& list : client->lists) {
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].placement.type, 1);
        EXPECT_EQ(list[0].placement.time, 30000);
        EXPECT_EQ(list[0].placement.duration, 15000);
        EXPECT_EQ(list[0].adIds, std::vector<std::string>{"2"});
        EXPECT_EQ(list[0].adDurations, std::vector<double>{15000});
        EXPECT_EQ(list[0].urls, std::vector<std::string>{TestContentResolver::testAdUrl()});
    }
    void* face = nullptr;
    EXPECT_EQ(resolver->queryInterface(10123, &face), 0);
    EXPECT_EQ(resolver->queryInterface(27, &face), 0);
    EXPECT_EQ(resolver->queryInterface(95, &face), kSDKInterfaceNotFound);
    EXPECT_EQ(resolver->cleanup(), 0);
    resolver->release();
    EXPECT_EQ(client->release(), 0u);  // the resolver gave its reference back
}

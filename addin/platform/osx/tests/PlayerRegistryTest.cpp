#include <gtest/gtest.h>

#include "core/PlayerHost/PlayerRegistry.h"

namespace {

CorePlayer* P(intptr_t n) { return reinterpret_cast<CorePlayer*>(n); }

TEST(PlayerRegistryTest, HolesAreFilledAndCompactedAfterWalks) {
    PlayerRegistry registry;
    for (intptr_t i = 1; i <= 5; ++i) registry.Add(P(i));
    EXPECT_EQ(registry.capacity(), 8);
    registry.BeginIteration();
    EXPECT_TRUE(registry.Remove(P(1)));
    EXPECT_EQ(registry.count(), 5);  // the hole stays while a walk is on
    registry.Add(P(6));              // and is filled first
    EXPECT_EQ(registry.First(), P(6));
    EXPECT_TRUE(registry.Remove(P(6)));
    EXPECT_TRUE(registry.Remove(P(3)));
    registry.EndIteration();
    EXPECT_EQ(registry.count(), 3);
    EXPECT_EQ(registry.First(), P(2));
    EXPECT_FALSE(registry.Contains(P(3)));
    EXPECT_TRUE(registry.Contains(P(5)));
    EXPECT_FALSE(registry.Remove(P(9)));
    EXPECT_TRUE(registry.Remove(P(5)));  // the last slot: no compaction needed
    EXPECT_EQ(registry.count(), 2);
}

}  // namespace

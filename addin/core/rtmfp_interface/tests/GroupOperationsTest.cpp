#include "core/rtmfp_interface/GroupOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace groupops;

TEST(GroupOperationsTest, ScriptTextsMapToGroupValuesAndBack) {
    EXPECT_STREQ(sendResultText(1), "sent");
    EXPECT_STREQ(sendResultText(0), "sent");
    EXPECT_STREQ(sendResultText(-1), "no route");
    EXPECT_STREQ(sendResultText(-2), "error");
    EXPECT_STREQ(sendResultText(7), "error");

    EXPECT_EQ(sendModeValue("nextIncreasing"), 0);
    EXPECT_EQ(sendModeValue("nextDecreasing"), 1);
    EXPECT_EQ(sendModeValue("allNeighbors"), 2);
    EXPECT_EQ(sendModeValue(nullptr), std::nullopt);
    EXPECT_EQ(sendModeValue("AllNeighbors"), std::nullopt);

    EXPECT_EQ(receiveModeValue("exact"), false);
    EXPECT_EQ(receiveModeValue("nearest"), true);
    EXPECT_EQ(receiveModeValue(""), std::nullopt);
    EXPECT_STREQ(receiveModeText(true), "nearest");
    EXPECT_STREQ(receiveModeText(false), "exact");

    EXPECT_EQ(replicationStrategyValue("lowestFirst"), 0);
    EXPECT_EQ(replicationStrategyValue("rarestFirst"), 2);
    EXPECT_EQ(replicationStrategyValue(nullptr), std::nullopt);
    EXPECT_STREQ(replicationStrategyText(0), "lowestFirst");
    EXPECT_STREQ(replicationStrategyText(2), "rarestFirst");
    EXPECT_STREQ(replicationStrategyText(1), "error");
}

TEST(GroupOperationsTest, MulticastSettingsConvertBetweenScriptNumbersAndStoredCounts) {
    struct Case {
        int32_t index;
        double script;
        uint32_t stored;
        double readBack;
    };
    const Case cases[] = {
        {kWindowDuration, 8.0005, 8000, 8},
        {kWindowDuration, -3, 0, 0},
        {kFetchPeriod, 2.5, 2500, 2.5},
        {kRelayMarginDuration, 1e10, 4294967295u, 4294967.295},
        {kAvailabilityUpdatePeriod, std::nan(""), 0, 0},
        {kPushNeighborLimit, 5e9, 4294967295u, 4294967295.0},
        {kPushNeighborLimit, 4.9, 4, 4},
        {kPushNeighborLimit, -1, 0, 0},
        {kAvailabilitySendToAll, 0.5, 1, 1},
        {kAvailabilitySendToAll, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.script));
        const uint32_t stored = multicastSettingFromScript(c.index, c.script);
        EXPECT_EQ(stored, c.stored);
        EXPECT_DOUBLE_EQ(multicastSettingToScript(c.index, stored), c.readBack);
    }
}

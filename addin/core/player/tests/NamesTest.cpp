// The names the player interns: event names by index, properties by number, the intern hash.
#include <gtest/gtest.h>

#include <cstring>

#include "core/CorePlayer.h"
#include "core/PlayerNames.h"

namespace {

TEST(PlayerNamesTest, EventsPropertiesAndVersion) {
    EXPECT_STREQ(PlayerNames::kEventNames[0], "onLoad");
    EXPECT_STREQ(PlayerNames::kEventNames[17], "");
    EXPECT_STREQ(PlayerNames::kEventNames[25], "onLoadInit");
    EXPECT_EQ(PlayerNames::PropertyNumber("_x"), 1);
    EXPECT_EQ(PlayerNames::PropertyNumber("_rotation"), 11);
    EXPECT_EQ(PlayerNames::PropertyNumber("_ymouse"), 22);
    EXPECT_EQ(PlayerNames::PropertyNumber("_X"), 0);
    EXPECT_EQ(PlayerNames::PropertyNumber("x"), 0);
    EXPECT_STREQ(CorePlayer::kVersionText, "MAC 2020,10,3,64");
}

TEST(PlayerNamesTest, InternHashShiftsTheSignedValue) {
    EXPECT_EQ(PlayerNames::InternHash(u"", 0), 0);
    EXPECT_EQ(PlayerNames::InternHash(u"a", 1), 0x61);
    EXPECT_EQ(PlayerNames::InternHash(u"ab", 2), (0x61 << 4) ^ 0x62);
    // Eight units push a set top bit in: the arithmetic shift brings ones down with it.
    const char16_t units[] = {0xF, 0, 0, 0, 0, 0, 0, 0, 0};
    const int32_t eight = PlayerNames::InternHash(units, 8);
    EXPECT_EQ(static_cast<uint32_t>(eight), 0xF0000000u);
    const int32_t nine = PlayerNames::InternHash(units, 9);
    EXPECT_EQ(static_cast<uint32_t>(nine), (0xF0000000u << 4) ^ 0xFFFFFFFFu);
}

}  // namespace

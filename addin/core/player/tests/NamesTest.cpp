// The names the player interns: event names by index, properties by number, the intern hash.
#include <gtest/gtest.h>

#include <cstring>

#include "core/CorePlayer.h"
#include "core/PlayerNames.h"
#include "core/PlayerStrings.h"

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

namespace {

class LanguagePlayer : public CorePlayer {
public:
    explicit LanguagePlayer(const char* language) : CorePlayer(nullptr, nullptr, nullptr), language(language) {}
    const char* PlatformUILanguage() override { return language; }
    const char* language;
};

TEST(PlayerStringsTest, LanguagesResolveOnceAndIdsAreBounded) {
    LanguagePlayer gb("en-GB");
    EXPECT_STREQ(gb.GetLocalizedString(4000), "Zoom In");
    EXPECT_EQ(gb.uiLanguageIndex, PlayerStrings::kEnglishGB);
    gb.language = "de";
    gb.GetLocalizedString(4001);
    EXPECT_EQ(gb.uiLanguageIndex, PlayerStrings::kEnglishGB);  // resolved once
    LanguagePlayer lower("EN-gb");
    lower.GetLocalizedString(4000);
    EXPECT_EQ(lower.uiLanguageIndex, 0);
    LanguagePlayer pt("pt-PT");
    pt.GetLocalizedString(4000);
    EXPECT_EQ(pt.uiLanguageIndex, 17);
    EXPECT_EQ(PlayerStrings::LanguageIndex("sr"), 35);
    EXPECT_EQ(PlayerStrings::LanguageIndex("xx"), 0);
    EXPECT_EQ(gb.GetLocalizedString(3999), nullptr);
    EXPECT_EQ(gb.GetLocalizedString(4072), nullptr);
    EXPECT_STREQ(gb.GetLocalizedString(4015), "Print...");
    EXPECT_STREQ(gb.GetLocalizedString(4071), "Your player is %d days out of date. Please update to continue.");
    for (int32_t row = 0; row < PlayerStrings::kLanguageCount; ++row)
        for (int32_t id = 4000; id <= 4071; ++id) ASSERT_NE(PlayerStrings::Get(row, id), nullptr) << row << " " << id;
}

}  // namespace

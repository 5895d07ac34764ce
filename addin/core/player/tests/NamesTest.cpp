// The names the player interns: event names by index, properties by number, the intern hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerNames.h"
#include "core/CorePlayer/PlayerStrings.h"
#include "core/player/testing/PlayerHooksEnvironment.h"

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

// The legacy engine keeps names as UTF-8 and hashes their UTF-16 units: a two-byte, a three-byte
// and a four-byte (surrogate pair) sequence hash as those units would; a cut-off sequence ends it.
TEST(PlayerNamesTest, Utf8NamesHashAsTheirUtf16Units) {
    const struct {
        const char* utf8;
        std::u16string units;
    } rows[] = {
        {"onEnterFrame", u"onEnterFrame"},
        {"caf\xC3\xA9_x", u"caf\u00E9_x"},
        {"\xE2\x82\xAC"
         "1",
         u"\u20AC1"},
        {"a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
        {"ab\xE2\x82", u"ab"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(PlayerNames::InternHashUtf8(r.utf8, std::strlen(r.utf8)),
                  PlayerNames::InternHash(r.units.data(), static_cast<int32_t>(r.units.size())))
            << r.utf8;
    }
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

namespace {

// What a translation must carry over from the English text unchanged: format specifiers (%s, %d,
// %1, %2), markup tags with their attributes, and a trailing "..." of a menu item that opens a dialog.
std::vector<std::string> FixedParts(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && std::strchr("sd12", text[i + 1]) != nullptr) {
            parts.push_back(text.substr(i, 2));
        } else if (text[i] == '<') {
            const size_t end = text.find('>', i);
            parts.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i + 1));
        }
    }
    std::sort(parts.begin(), parts.end());
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, "...") == 0) parts.push_back("...");
    return parts;
}

}  // namespace

TEST(PlayerStringsTest, EveryTranslationKeepsTheEnglishPlaceholdersAndMarkup) {
    for (int32_t language = 0; language < PlayerStrings::kLanguageCount; ++language) {
        for (int32_t id = PlayerStrings::kFirstId; id < PlayerStrings::kFirstId + PlayerStrings::kStringCount; ++id) {
            const char* text = PlayerStrings::Get(language, id);
            ASSERT_NE(text, nullptr) << language << " " << id;
            EXPECT_STRNE(text, "") << language << " " << id;
            EXPECT_EQ(FixedParts(text), FixedParts(PlayerStrings::Get(0, id))) << language << " " << id;
        }
    }
}

TEST(PlayerStringsTest, RowsCarryTheirLanguage) {
    struct Case {
        const char* language;
        int32_t id;
        const char* text;
    };
    const Case cases[] = {
        {"de", 4000, "Vergrößern"},
        {"fr", 4015, "Imprimer..."},
        {"ja", 4024, "コピー"},
        {"ru", 4045, "Отмена"},
        {"es", 4053, "Sí"},
        {"zh-CN", 4069, "立即更新"},
        {"pt", 4004, "Tela cheia"},
        {"pt-PT", 4004, "Ecrã inteiro"},
        {"ar", 4046, "موافق"},
        {"he", 4045, "ביטול"},
        {"th", 4070, "ภายหลัง"},
        {"sr", 4053, "Да"},
        {"ko", 4071, "플레이어가 %d일 동안 업데이트되지 않았습니다. 계속하려면 업데이트하십시오."},
        {"en-gb", 4000, "Zoom In"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(PlayerStrings::Get(PlayerStrings::LanguageIndex(c.language), c.id), c.text) << c.language;
    EXPECT_NE(std::strstr(PlayerStrings::Get(PlayerStrings::kEnglishGB, 4063), "behaviour"), nullptr);

    // A row that still carries the English texts shows as texts equal to them.
    for (int32_t language = 1; language < PlayerStrings::kLanguageCount; ++language) {
        if (language == PlayerStrings::kEnglishGB) continue;
        int32_t same = 0;
        for (int32_t id = PlayerStrings::kFirstId; id < PlayerStrings::kFirstId + PlayerStrings::kStringCount; ++id)
            same += std::strcmp(PlayerStrings::Get(language, id), PlayerStrings::Get(0, id)) == 0 ? 1 : 0;
        EXPECT_LE(same, 4) << language;
    }
}

// The input method's conversion modes: the mode of a language and Japanese input mode, the source
// a mode selects, and the layout and language of a keyboard's symbols name.
#include <gtest/gtest.h>

#include "platform/osx/InputSource.h"

namespace {

TEST(InputSource, ModesFollowTheLanguageAndTheJapaneseInputMode) {
    struct Case {
        const char* language;
        const char* id;
        const char* mode;
    };
    const Case cases[] = {
        {"en", "", "ALPHANUMERIC_HALF"},
        {"de", "", "UNKNOWN"},
        {"ja", "com.apple.inputmethod.Japanese", "JAPANESE_HIRAGANA"},
        {"ja", "com.apple.inputmethod.Roman", "ALPHANUMERIC_HALF"},
        {"ja", "com.apple.inputmethod.Japanese.HalfWidthKana", "JAPANESE_KATAKANA_HALF"},
        {"ja", "", "UNKNOWN"},
        {"ja", "com.example.other", "UNKNOWN"},
        {"zh-Hant", "", "CHINESE"},
        {"zh", "", "UNKNOWN"},
        {"ko", "", "KOREAN"},
        {"EN", "", "UNKNOWN"},
    };
    for (const Case& c : cases) EXPECT_STREQ(InputSource::ModeOf(c.language, c.id), c.mode) << c.language << c.id;

    std::string language, id;
    ASSERT_TRUE(InputSource::SourceFor("ALPHANUMERIC_HALF", &language, &id));
    EXPECT_EQ(language, "ja");  // the Japanese source in its Roman mode, not an English layout
    EXPECT_EQ(id, "com.apple.inputmethod.Roman");
    ASSERT_TRUE(InputSource::SourceFor("KOREAN", &language, &id));
    EXPECT_EQ(language, "ko");
    EXPECT_EQ(id, "");
    for (const char* refused : {"UNKNOWN", "", "alphanumeric_half", "CHINESE "})
        EXPECT_FALSE(InputSource::SourceFor(refused, &language, &id)) << refused;
}

TEST(InputSource, TheKeyboardLayoutOfEachGroupAndItsLanguage) {
    struct Case {
        const char* symbols;
        int group;
        const char* layout;
    };
    const Case cases[] = {
        {"pc+us+inet(evdev)", 0, "us"},
        {"pc+us+inet(evdev)", 1, ""},
        {"pc+de(nodeadkeys)+us:2+inet(evdev)+group(alt_shift_toggle)", 0, "de"},
        {"pc+de(nodeadkeys)+us:2+inet(evdev)+group(alt_shift_toggle)", 1, "us"},
        {"pc+jp+kr:3", 2, "kr"},
        {"pc+us:9", 0, ""},
        {"", 0, ""},
        {"+++", 0, ""},
        {"pc+us", 4, ""},
        {"pc+us", -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputSource::LayoutOfSymbols(c.symbols, c.group), c.layout) << c.symbols << " " << c.group;
    EXPECT_EQ(InputSource::LanguageOfLayout("us"), "en");
    EXPECT_EQ(InputSource::LanguageOfLayout("tw"), "zh-Hant");
    EXPECT_EQ(InputSource::LanguageOfLayout("de"), "de");
}

}  // namespace

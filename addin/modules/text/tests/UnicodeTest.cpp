// Locale records and the Unicode 7.0 character data.
#include "modules/text/Skelv.h"
#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvUnicode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string tag(uint32_t t) { return {char(t >> 24), char((t >> 16) & 0xFF), char((t >> 8) & 0xFF), char(t & 0xFF)}; }

const SkelvLocale* parse(const char* name) { return SkelvLocale::Parse(name, int32_t(std::strlen(name))); }

TEST(SkelvLocale, NamesToRecords) {
    struct Case {
        const char* name;
        const char* language;
        const char* region;
        const char* openType;
    };
    const Case cases[] = {
        {"", "", "", "dflt"},          {"EN", "", "", "dflt"},
        {"x", "", "", "dflt"},         {"zz-ZZ", "", "", "dflt"},
        {"en", "en", "", "ENG "},      {"en-US", "en", "", "ENG "},
        {"zh-SG", "zh", "", "ZHS "},   {"zh-HK", "zh", "HK", "ZHS "},
        {"zh_TW", "zh", "TW", "ZHT "}, {"zh-Hant-TW", "zh", "TW", "ZHT "},
        {"zh-Hans", "zh", "", "ZHS "}, {"zh-tw", "zh", "", "ZHS "},
        {"es-419", "es", "", "ESP "},  {"he", "he", "", "IWR "},
        {"iw", "iw", "", "IWR "},      {"ga", "ga", "", "GAE "},
        {"gd", "gd", "", "GAE "},      {"dsb", "dsb", "", "SOR "},
        {"hsb", "hsb", "", "SOR "},    {"tr-TR", "tr", "", "TRK "},
        {"zu", "zu", "", "ZUL "},
    };
    for (const auto& c : cases) {
        const SkelvLocale* l = parse(c.name);
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_STREQ(SkelvLocale_GetLanguage(l), c.language) << c.name;
        EXPECT_EQ(std::string(l->region, strnlen(l->region, 3)), c.region) << c.name;
        EXPECT_EQ(tag(SkelvLocale_GetOpenTypeLanguage(l)), c.openType) << c.name;
    }
    EXPECT_NE(parse("he"), parse("iw"));
    EXPECT_EQ(parse("en-GB"), parse("en"));
    EXPECT_EQ(SkelvLocale::Parse("zh-TW", 2), parse("zh"));  // the length ends the name
}

TEST(SkelvLocale, ParentsAndFlags) {
    const SkelvLocale* tw = parse("zh-TW");
    const SkelvLocale* zh = SkelvLocale_GetParent(tw);
    EXPECT_EQ(zh, parse("zh"));
    const SkelvLocale* root = SkelvLocale_GetParent(zh);
    EXPECT_EQ(root, parse(""));
    EXPECT_EQ(SkelvLocale_GetParent(root), nullptr);
    EXPECT_EQ(SkelvLocale_GetParent(nullptr), nullptr);
    EXPECT_EQ(tag(SkelvLocale_GetOpenTypeLanguage(nullptr)), "dflt");
    EXPECT_EQ(SkelvLocale_UsesTurkicCasing(parse("tr")), 1);
    EXPECT_EQ(SkelvLocale_UsesTurkicCasing(parse("az")), 1);
    EXPECT_EQ(SkelvLocale_UsesTurkicCasing(parse("en")), 0);
    EXPECT_EQ(SkelvLocale_UsesTurkicCasing(nullptr), 0);
    EXPECT_EQ(parse("ar")->flags & kSkelvLocaleRightToLeft, kSkelvLocaleRightToLeft);
    EXPECT_EQ(parse("fa")->flags, 0);
}

TEST(SkelvLocale, TheParsersStringHelpers) {
    EXPECT_EQ(SkelvString_Length(nullptr, 4), 0);
    EXPECT_EQ(SkelvString_Length("abc", 2), 2);
    EXPECT_EQ(SkelvString_Length("ab\0c", 4), 2);
    EXPECT_EQ(SkelvString_Compare("en_GB", 5, "en", 2), 0);
    EXPECT_EQ(SkelvString_Compare("e", 1, "en", 2), -1);
    EXPECT_LT(SkelvString_Compare("de", 2, "en", 2), 0);
    EXPECT_GT(SkelvString_Compare("fr", 2, "en", 2), 0);
}

TEST(SkelvUnicode, Properties) {
    struct Case {
        const char* what;
        int32_t (*lookup)(int32_t);
        int32_t codePoint, expected;
    };
    const Case cases[] = {
        {"Latin A", SkelvUnicode_GetScript, 0x41, 35},
        {"combining acute is inherited", SkelvUnicode_GetScript, 0x301, 254},
        {"space is common", SkelvUnicode_GetScript, 0x20, 254},
        {"Arabic alef", SkelvUnicode_GetScript, 0x627, 1},
        {"Han", SkelvUnicode_GetScript, 0x4E00, 24},
        {"Warang Citi", SkelvUnicode_GetScript, 0x118A0, 125},
        {"outside every range", SkelvUnicode_GetScript, 0x110000, 0},
        {"Hangul LV", SkelvUnicode_GetLineBreak, 0xAC00, 21},
        {"Hangul LVT", SkelvUnicode_GetLineBreak, 0xAC01, 22},
        {"open parenthesis", SkelvUnicode_GetLineBreak, '(', 0},
        {"space", SkelvUnicode_GetLineBreak, ' ', 31},
        {"line feed", SkelvUnicode_GetLineBreak, '\n', 29},
        {"letter", SkelvUnicode_GetLineBreak, 'a', 11},
        {"Thai", SkelvUnicode_GetLineBreak, 0xE01, 36},
        {"ideograph", SkelvUnicode_GetLineBreak, 0x4E00, 12},
        {"unassigned", SkelvUnicode_GetLineBreak, 0x378, 38},
        {"letter word break", SkelvUnicode_GetWordBreak, 'a', 3},
        {"digit word break", SkelvUnicode_GetWordBreak, '7', 6},
        {"apostrophe", SkelvUnicode_GetWordBreak, '\'', 13},
        {"katakana", SkelvUnicode_GetWordBreak, 0x30A2, 2},
        {"regional indicator", SkelvUnicode_GetWordBreak, 0x1F1E6, 16},
        {"L", SkelvUnicode_GetBidiClass, 'a', 8},
        {"R", SkelvUnicode_GetBidiClass, 0x5D0, 14},
        {"AL", SkelvUnicode_GetBidiClass, 0x627, 0},
        {"unassigned Hebrew is R", SkelvUnicode_GetBidiClass, 0x5FF, 14},
        {"unassigned Arabic is AL", SkelvUnicode_GetBidiClass, 0x8B5, 0},
        {"NSM", SkelvUnicode_GetBidiClass, 0x301, 11},
        {"FSI", SkelvUnicode_GetBidiClass, 0x2068, 19},
        {"RLI", SkelvUnicode_GetBidiClass, 0x2067, 22},
        {"EN", SkelvUnicode_GetBidiClass, '5', 5},
        {"nonspacing mark", SkelvUnicode_IsNonspacingMark, 0x301, 1},
        {"spacing letter", SkelvUnicode_IsNonspacingMark, 'a', 0},
        {"no-break space", SkelvUnicode_IsWhiteSpace, 0xA0, 1},
        {"ideographic space", SkelvUnicode_IsWhiteSpace, 0x3000, 1},
        {"zero width space", SkelvUnicode_IsWhiteSpace, 0x200B, 0},
        {"soft hyphen", SkelvUnicode_IsDefaultIgnorable, 0xAD, 1},
        {"variation selector is not 1", SkelvUnicode_IsDefaultIgnorable, 0xFE0F, 0},
        {"variation selector", SkelvUnicode_IsVariationSelector, 0xFE0F, 1},
        {"Mongolian selector", SkelvUnicode_IsVariationSelector, 0x180B, 1},
        {"supplement selector", SkelvUnicode_IsVariationSelector, 0xE01EF, 1},
        {"mirror of (", SkelvUnicode_GetMirror, '(', ')'},
        {"mirror of )", SkelvUnicode_GetMirror, ')', '('},
        {"mirror of <", SkelvUnicode_GetMirror, '<', '>'},
        {"mirror of >", SkelvUnicode_GetMirror, '>', '<'},
        {"mirror of 2215", SkelvUnicode_GetMirror, 0x2215, 0x29F5},
        {"mirror of 29F5", SkelvUnicode_GetMirror, 0x29F5, 0x2215},
        {"no mirror", SkelvUnicode_GetMirror, 'a', 'a'},
        {"bracket (", SkelvUnicode_GetBracketPair, '(', 2},
        {"bracket )", SkelvUnicode_GetBracketPair, ')', 3},
        {"bracket }", SkelvUnicode_GetBracketPair, '}', 7},
        {"bracket 0F3A", SkelvUnicode_GetBracketPair, 0xF3A, 8},
        {"bracket 2329", SkelvUnicode_GetBracketPair, 0x2329, 24},
        {"bracket 3008", SkelvUnicode_GetBracketPair, 0x3008, 24},
        {"bracket 3009", SkelvUnicode_GetBracketPair, 0x3009, 25},
        {"no bracket", SkelvUnicode_GetBracketPair, '<', 0},
        {"ideograph is wide", SkelvUnicode_GetEastAsianWidth, 0x4E00, 5},
        {"unassigned ideograph is wide", SkelvUnicode_GetEastAsianWidth, 0x9FFE, 5},
        {"fullwidth A", SkelvUnicode_GetEastAsianWidth, 0xFF21, 1},
        {"halfwidth katakana", SkelvUnicode_GetEastAsianWidth, 0xFF71, 2},
        {"Latin letter is narrow", SkelvUnicode_GetEastAsianWidth, 'a', 3},
        {"Arabic letter is neutral", SkelvUnicode_GetEastAsianWidth, 0x627, 4},
        {"section sign is ambiguous", SkelvUnicode_GetEastAsianWidth, 0xA7, 0},
        {"emoji of Unicode 8 is neutral here", SkelvUnicode_GetEastAsianWidth, 0x1F910, 4},
        {"wide beyond the ideograph planes' ends", SkelvUnicode_GetEastAsianWidth, 0x2FFFD, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lookup(c.codePoint), c.expected) << c.what;
}

TEST(SkelvUnicode, RangeSearchWindows) {
    // Every code point of the first 1024 and a sample above answers the same through the windows
    // as through a plain scan of the table.
    static const uint32_t table[] = {0x00000000, 0x00200041, 0x0000005B, 0x0040007F, 0x00000080,
                                     0x006000C0, 0x00000100, 0x00800400, 0x00110000};
    for (int32_t cp = 0; cp < 0x500; ++cp) {
        uint32_t expected = 0;
        for (size_t i = 0; i + 1 < std::size(table); ++i)
            if ((table[i] & 0x1FFFFF) <= uint32_t(cp)) expected = table[i];
        ASSERT_EQ(SkelvUnicode_SearchRanges(table, 4, 6, 9, cp), expected) << cp;
    }
    EXPECT_EQ(SkelvUnicode_SearchRanges(table, 4, 6, 9, -1), 0u);
    EXPECT_EQ(SkelvUnicode_SearchKeyed(table, 9, 0x1FFFFF, 0x5B, 7), 0x5Bu);
    EXPECT_EQ(SkelvUnicode_SearchKeyed(table, 9, 0x1FFFFF, 0x5C, 7), 7u);
}

TEST(SkelvUnicode, ComposesSequencesAndHangul) {
    struct Case {
        const char* what;
        std::vector<int32_t> sequence;
        int32_t expected;
    } cases[] = {
        {"e acute", {'e', 0x301}, 0xE9},
        {"u diaeresis macron, full", {'U', 0x308, 0x304}, 0x1D5},
        {"u diaeresis macron, one level", {0xDC, 0x304}, 0x1D5},
        {"the path's own character", {'U', 0x308}, 0xDC},
        {"a prefix composes to nothing", {'U'}, -1},
        {"a sequence past a leaf", {'e', 0x301, 0x301}, -1},
        {"no such mark", {'e', 0x20}, -1},
        {"excluded from normalisation, still composed", {0x915, 0x93C}, 0x958},
        {"above the first plane", {0x11099, 0x110BA}, -1},
        {"L V", {0x1100, 0x1161}, 0xAC00},
        {"L V T", {0x1100, 0x1161, 0x11A8}, 0xAC01},
        {"LV T", {0xAC00, 0x11C2}, 0xAC00 + 27},
        {"LVT T", {0xAC01, 0x11A8}, -1},
        // U+11A7 is a vowel: composing it would drop it from the text.
        {"LV and the vowel U+11A7", {0xAC00, 0x11A7}, -1},
        {"L V U+11A7", {0x1100, 0x1161, 0x11A7}, -1},
        {"empty", {}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkelvUnicode_Compose(c.sequence.data(), int32_t(c.sequence.size())), c.expected) << c.what;
    EXPECT_EQ(SkelvUnicode_Compose(nullptr, 2), -1);
}

TEST(SkelvUnicode, CaseMappingsWithTheirConditions) {
    struct Case {
        const char* what;
        bool upper;
        int32_t codePoint, flags;
        std::vector<int32_t> expected;
    } cases[] = {
        {"a", true, 'a', 4, {'A'}},
        {"A lower", false, 'A', 4, {'a'}},
        {"sharp s", true, 0xDF, 4, {'S', 'S'}},
        {"capital sharp s", true, 0xDF, 2, {0x1E9E}},
        {"Turkic i", true, 'i', 5, {0x130}},
        {"i", true, 'i', 4, {'I'}},
        {"Turkic I lower", false, 'I', 1, {0x131}},
        {"Turkic dotted I lower", false, 0x130, 1, {'i'}},
        {"dotted I lower", false, 0x130, 4, {'i', 0x307}},
        {"ligature ffi", true, 0xFB03, 4, {'F', 'F', 'I'}},
        {"alpha with ypogegrammeni", true, 0x1FB3, 4, {0x391, 0x399}},
        {"Deseret", true, 0x10428, 4, {0x10400}},
        {"digit", true, '7', 4, {'7'}},
        {"outside Unicode", true, 0x110000, 4, {0x110000}},
    };
    for (const auto& c : cases) {
        int32_t out[3];
        int32_t n =
            c.upper ? SkelvUnicode_ToUpper(c.codePoint, c.flags, out) : SkelvUnicode_ToLower(c.codePoint, c.flags, out);
        EXPECT_EQ(std::vector<int32_t>(out, out + n), c.expected) << c.what;
    }
}

TEST(SkelvUtf16, DecodesAndRejectsStraySurrogates) {
    const uint16_t text[] = {0x41, 0xD83D, 0xDE00, 0xD800, 0x41, 0xDC00, 0xDC00, 0x42, 0xD800};
    int32_t at = 0;
    const int32_t end = int32_t(std::size(text));
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t cp; (cp = SkelvUtf16_Next(text, &at, end)) != -1;) got.push_back({cp, at});
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{
                       {0x41, 1}, {0x1F600, 3}, {-2, 4}, {0x41, 5}, {-2, 7}, {0x42, 8}, {-2, 9}}));
    EXPECT_EQ(SkelvUtf16_Next(text, &at, end), -1);
    EXPECT_EQ(at, end);
}

}  // namespace

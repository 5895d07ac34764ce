// Collation: options and modes, comparison rules of the service, and agreement with ICU's own
// collator for the same settings.
#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <memory>
#include <string>

#include "GlobalizationTestSupport.h"
#include "platform/osx/Mac/NativeCollator.h"

namespace {

struct CollatorCloser {
    void operator()(NativeCollator* collator) const { closeCollator(collator); }
};
using CollatorPtr = std::unique_ptr<NativeCollator, CollatorCloser>;

CollatorPtr OpenCollator(const char* name) {
    int32_t status = 99;
    CollatorPtr collator(openCollator(Open(name).get(), &status));
    EXPECT_EQ(status, kNoError) << name;
    return collator;
}

int Compare(NativeCollator* collator, const char* a, const char* b) {
    const std::u16string ua = U16(a);
    const std::u16string ub = U16(b);
    int32_t status = 99;
    const int result = compareStrings(collator, ua.c_str(), -1, ub.c_str(), -1, &status);
    EXPECT_EQ(status, kNoError);
    return result;
}

constexpr uint32_t kOptions[] = {kIgnoreCase,       kIgnoreSymbols,        kIgnoreKanaType,
                                 kIgnoreDiacritics, kIgnoreCharacterWidth, kNumericComparison};

TEST(CollatorTest, ModesSetTheirOptions) {
    CollatorPtr collator = OpenCollator("en-US");
    int32_t status = 0;
    for (uint32_t bit : kOptions) EXPECT_EQ(getCollatorOption(collator.get(), bit, &status), 0) << bit;
    setCollatorMode(collator.get(), kMatchingMode, &status);
    EXPECT_EQ(status, kNoError);
    for (uint32_t bit : kOptions) {
        EXPECT_EQ(getCollatorOption(collator.get(), bit, &status), bit == kNumericComparison ? 0 : 1) << bit;
    }
    setCollatorMode(collator.get(), 2, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
    setCollatorMode(collator.get(), kSortingMode, &status);
    for (uint32_t bit : kOptions) EXPECT_EQ(getCollatorOption(collator.get(), bit, &status), 0) << bit;
}

TEST(CollatorTest, UnsupportedOptionsAreKeptAndReported) {
    CollatorPtr collator = OpenCollator("en-US");
    int32_t status = 0;
    for (uint32_t bit : {kIgnoreSymbols, kIgnoreKanaType}) {
        setCollatorOption(collator.get(), bit, true, &status);
        EXPECT_EQ(status, kUnsupportedError);
        EXPECT_EQ(getCollatorOption(collator.get(), bit, &status), 1);
    }
    EXPECT_EQ(collator->compareOptions, kCompareLocalized);
    for (uint32_t bit : {0u, 3u, 64u}) {
        setCollatorOption(collator.get(), bit, true, &status);
        EXPECT_EQ(status, kIllegalArgumentError) << bit;
        EXPECT_EQ(getCollatorOption(collator.get(), bit, &status), 0);
        EXPECT_EQ(status, kIllegalArgumentError);
    }
    setCollatorOption(nullptr, kIgnoreCase, true, &status);
    EXPECT_EQ(status, kIllegalArgumentError);
}

struct CompareCase {
    const char* a;
    const char* b;
    uint32_t options;
    int expected;
};

const CompareCase kCompareCases[] = {
    {"", "a", 0, -1},
    {"a", "", 0, 1},
    {"", "", 0, 0},
    {"file10", "file9", 0, -1},
    {"file10", "file9", kNumericComparison, 1},
    {"a", "A", 0, -1},
    {"a", "A", kIgnoreCase, 0},
    {"r\xC3\xA9sum\xC3\xA9", "resume", 0, 1},
    {"r\xC3\xA9sum\xC3\xA9", "resume", kIgnoreDiacritics, 0},
    // Diacritics ignored keeps case apart unless case is ignored too.
    {"R\xC3\xA9sum\xC3\xA9", "resume", kIgnoreDiacritics, 1},
    {"R\xC3\xA9sum\xC3\xA9", "resume", kIgnoreDiacritics | kIgnoreCase, 0},
    {"\xEF\xBC\xA1\xEF\xBC\xA2", "AB", 0, 1},
    {"\xEF\xBC\xA1\xEF\xBC\xA2", "AB", kIgnoreCharacterWidth, 0},
    {"\xEF\xBD\xB6", "\xE3\x82\xAB", kIgnoreCharacterWidth, 0},
    {"apple", "banana", 0, -1},
};

TEST(CollatorTest, ComparesWithTheOptions) {
    CollatorPtr collator = OpenCollator("en-US");
    for (const CompareCase& c : kCompareCases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        int32_t status = 0;
        setCollatorMode(collator.get(), kSortingMode, &status);
        for (uint32_t bit : kOptions) {
            if (c.options & bit) setCollatorOption(collator.get(), bit, true, &status);
        }
        EXPECT_EQ(Compare(collator.get(), c.a, c.b), c.expected);
    }
}

TEST(CollatorTest, TextsEndAtTheirFirstNulAndLengths) {
    CollatorPtr collator = OpenCollator("en-US");
    const char16_t withNul[] = {u'a', 0, u'b'};
    const char16_t a[] = {u'a'};
    int32_t status = 0;
    EXPECT_EQ(compareStrings(collator.get(), withNul, 3, a, 1, &status), 0);
    const char16_t ab[] = u"ab";
    EXPECT_EQ(compareStrings(collator.get(), ab, 1, a, 1, &status), 0);
    EXPECT_EQ(compareStrings(collator.get(), nullptr, 1, a, 1, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
}

TEST(CollatorTest, AgreesWithIcuForTheLocale) {
    // Swedish sorts "ö" after "z", German beside "o".
    const std::pair<const char*, const char*> locales[] = {{"sv-SE", "sv_SE"}, {"de-DE", "de_DE"}, {"es", "es"}};
    const char* words[] = {"\xC3\xB6l", "zebra", "ole", "Ole", "chico", "cosa", "\xC3\xB1u", "nu", "oz"};
    for (const auto& [name, icuName] : locales) {
        CollatorPtr ours = OpenCollator(name);
        UErrorCode error = U_ZERO_ERROR;
        UCollator* peer = ucol_open(icuName, &error);
        ASSERT_TRUE(U_SUCCESS(error));
        for (const char* a : words) {
            for (const char* b : words) {
                const std::u16string ua = U16(a);
                const std::u16string ub = U16(b);
                const int expected = ucol_strcoll(peer, ua.data(), -1, ub.data(), -1);
                EXPECT_EQ(Compare(ours.get(), a, b), expected) << name << " " << a << " " << b;
            }
        }
        ucol_close(peer);
    }
    CollatorPtr swedish = OpenCollator("sv-SE");
    EXPECT_EQ(Compare(swedish.get(), "\xC3\xB6l", "zebra"), 1);
    CollatorPtr german = OpenCollator("de-DE");
    EXPECT_EQ(Compare(german.get(), "\xC3\xB6l", "zebra"), -1);
}

}  // namespace

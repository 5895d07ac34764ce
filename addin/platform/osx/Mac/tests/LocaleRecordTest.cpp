// Locale records: parsing and canonical form, likely subtags, keywords, orientation, statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GlobalizationTestSupport.h"
#include "platform/osx/Mac/LocaleTables.h"

namespace {

struct Accessed {
    std::string text;
    int32_t status;
};

template <typename Fn>
Accessed Access(const LocaleRecord* record, Fn fn) {
    int32_t status = 99;
    std::string text = Read([&](char* b, int32_t c, int32_t* s) { return fn(record, b, c, s); }, &status);
    return {text, status};
}

struct ParseCase {
    const char* input;
    const char* name;
    const char* language;
    const char* script;
    int32_t scriptStatus;
    const char* region;
    int32_t regionStatus;
    const char* variant;
};

const ParseCase kParseCases[] = {
    {"i-default", "i-default", "i-default", "", kUsingFallbackWarning, "", kUsingFallbackWarning, ""},
    {"en_us", "en-US", "en", "Latn", kUsingFallbackWarning, "US", kNoError, ""},
    {"en_gb", "en-GB", "en", "Latn", kUsingFallbackWarning, "GB", kNoError, ""},
    {"sr-latn-rs", "sr-Latn-RS", "sr", "Latn", kNoError, "RS", kNoError, ""},
    // Four digits match no subtag rule, so the whole text is the language; the region read
    // before stays recorded.
    {"de-DE-1996", "de-de-1996", "de-de-1996", "", kUsingFallbackWarning, "de", kNoError, ""},
    {"en-US-posix", "en-US-POSIX", "en", "Latn", kUsingFallbackWarning, "US", kNoError, "POSIX"},
    {"en-US-posix-abc", "en-US-POSIX-ABC", "en", "Latn", kUsingFallbackWarning, "US", kNoError, "POSIX-ABC"},
    {"en--US", "en--US", "en", "Latn", kUsingFallbackWarning, "US", kUsingFallbackWarning, ""},
    {"zh", "zh", "zh", "Hans", kUsingFallbackWarning, "CN", kUsingFallbackWarning, ""},
    {"zh-TW", "zh-TW", "zh", "Hant", kUsingFallbackWarning, "TW", kNoError, ""},
    {"zh-hant", "zh-Hant", "zh", "Hant", kNoError, "TW", kUsingFallbackWarning, ""},
    {"xx-YY", "xx-YY", "xx", "", kUsingFallbackWarning, "YY", kNoError, ""},
    {"es-419", "es-419", "es", "Latn", kUsingFallbackWarning, "419", kNoError, ""},
    {"uz", "uz", "uz", "Cyrl", kUsingFallbackWarning, "UZ", kUsingFallbackWarning, ""},
    {"ku", "ku", "ku", "Arab", kUsingFallbackWarning, "IQ", kUsingFallbackWarning, ""},
    {"EN,US", "en;us", "en", "Latn", kUsingFallbackWarning, "US", kUsingFallbackWarning, ""},
    {"", "", "", "", kUsingFallbackWarning, "", kUsingFallbackWarning, ""},
};

TEST(LocaleRecordTest, ParsesIntoCanonicalForm) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.input);
        LocalePtr record = Open(c.input);
        EXPECT_EQ(Access(record.get(), getLocaleName).text, c.name);
        const Accessed language = Access(record.get(), getLanguage);
        EXPECT_EQ(language.text, c.language);
        EXPECT_EQ(language.status, kNoError);
        const Accessed script = Access(record.get(), getScript);
        EXPECT_EQ(script.text, c.script);
        EXPECT_EQ(script.status, c.scriptStatus);
        const Accessed region = Access(record.get(), getRegion);
        EXPECT_EQ(region.text, c.region);
        EXPECT_EQ(region.status, c.regionStatus);
        EXPECT_EQ(Access(record.get(), getVariant).text, c.variant);
        // Parsing the canonical name again gives the same name.
        LocalePtr again = Open(NameOf(record.get()).c_str());
        EXPECT_EQ(NameOf(again.get()), c.name);
    }
}

TEST(LocaleRecordTest, NullNameIsTheDefaultAndLongNamesAreEmpty) {
    LocalePtr none = Open(nullptr);
    EXPECT_EQ(NameOf(none.get()), "i-default");
    EXPECT_EQ(countKeywords(none.get(), nullptr), 0);
    EXPECT_EQ(getCharacterOrientation(none.get(), nullptr), kLeftToRight);
    const std::string longest(198, 'a');
    EXPECT_EQ(NameOf(Open(longest.c_str()).get()), longest);
    for (size_t length : {199u, 200u, 500u}) {
        const std::string tooLong(length, 'a');
        EXPECT_EQ(NameOf(Open(tooLong.c_str()).get()), "") << length;
    }
}

TEST(LocaleRecordTest, KeywordsKeepTheirValuesAndLowerTheirNames) {
    LocalePtr record = Open("en-US@Collation=Phonebook;calendar=gregorian");
    EXPECT_EQ(NameOf(record.get()), "en-US@collation=Phonebook;calendar=gregorian");
    ASSERT_EQ(countKeywords(record.get(), nullptr), 2);
    const auto name = [&](int32_t index, int32_t* status) {
        return Read([&](char* b, int32_t c, int32_t* s) { return getKeywordName(record.get(), index, b, c, s); },
                    status);
    };
    const auto value = [&](const char* keyword, int32_t* status) {
        return Read([&](char* b, int32_t c, int32_t* s) { return getKeywordValue(record.get(), keyword, b, c, s); },
                    status);
    };
    int32_t status = 0;
    EXPECT_EQ(name(0, &status), "collation");
    EXPECT_EQ(name(1, &status), "calendar");
    EXPECT_EQ(name(2, &status), "");
    EXPECT_EQ(status, kIndexOutOfBoundsError);
    EXPECT_EQ(value("collation", &status), "Phonebook");
    EXPECT_EQ(status, kNoError);
    EXPECT_EQ(value("calendar", &status), "gregorian");
    EXPECT_EQ(value("Collation", &status), "");
    EXPECT_EQ(status, kIndexOutOfBoundsError);
    EXPECT_EQ(value(nullptr, &status), "");
    EXPECT_EQ(status, kIllegalArgumentError);

    LocalePtr compound = Open("th-TH@calendar=thai-buddhist,collation=standard");
    EXPECT_EQ(Read([&](char* b, int32_t c, int32_t* s) { return getKeywordValue(compound.get(), "calendar", b, c, s); },
                   &status),
              "thai-buddhist");
    EXPECT_EQ(countKeywords(compound.get(), nullptr), 2);

    LocalePtr bare = Open("en-US@collation");
    EXPECT_EQ(Read([&](char* b, int32_t c, int32_t* s) { return getKeywordValue(bare.get(), "collation", b, c, s); },
                   &status),
              "");
    EXPECT_EQ(status, kUnexpectedToken);
}

TEST(LocaleRecordTest, KeywordValueTooLongForTheBufferIsReported) {
    LocalePtr record = Open("en-US@calendar=gregorian");
    char buffer[9];
    int32_t status = 0;
    EXPECT_EQ(getKeywordValue(record.get(), "calendar", buffer, sizeof buffer, &status), 0);
    EXPECT_EQ(status, kBufferOverflowError);
    EXPECT_EQ(getKeywordValue(record.get(), "calendar", nullptr, 0, &status), 10);
    EXPECT_EQ(status, kNoError);
    char exact[10];
    EXPECT_EQ(getKeywordValue(record.get(), "calendar", exact, sizeof exact, &status), 10);
    EXPECT_STREQ(exact, "gregorian");
}

TEST(LocaleRecordTest, CharacterOrientationFollowsTheScript) {
    const std::pair<const char*, int> cases[] = {
        {"ar-EG", kRightToLeft}, {"he", kRightToLeft}, {"dv", kRightToLeft},
        {"syr", kRightToLeft},   {"mn", kLeftToRight}, {"mn-Mong", kTopToBottom},
        {"mn-CN", kTopToBottom}, {"en", kLeftToRight}, {"i-default", kLeftToRight},
    };
    for (const auto& [name, orientation] : cases) {
        int32_t status = 99;
        EXPECT_EQ(getCharacterOrientation(Open(name).get(), &status), orientation) << name;
        EXPECT_EQ(status, kNoError);
    }
}

TEST(LocaleRecordTest, CopiesAreIndependent) {
    LocalePtr record = Open("fr-CA");
    record->cfLocale = createPlatformLocale(record->id);
    LocalePtr copy(copyLocale(record.get(), nullptr));
    ASSERT_NE(copy->cfLocale, nullptr);
    EXPECT_NE(copy->cfLocale, record->cfLocale);
    EXPECT_STREQ(platformLocaleName(copy->cfLocale), "fr_CA");
    record.reset();
    EXPECT_EQ(NameOf(copy.get()), "fr-CA");
    EXPECT_EQ(NameOf(LocalePtr(copyLocale(nullptr, nullptr)).get()), "i-default");
}

TEST(GlobalizationStatusTest, MergeKeepsTheLargestNonZeroCode) {
    const int32_t cases[][3] = {
        {0, kUsingFallbackWarning, kUsingFallbackWarning},
        {kUsingFallbackWarning, kUsingDefaultWarning, kUsingDefaultWarning},
        {kUsingDefaultWarning, kUsingFallbackWarning, kUsingDefaultWarning},
        {kIllegalArgumentError, kBufferOverflowError, kBufferOverflowError},
        {kBufferOverflowError, kUsingFallbackWarning, kBufferOverflowError},
        {kParseError, 0, kParseError},
    };
    for (const auto& c : cases) {
        int32_t target = c[0];
        mergeStatus(&target, c[1]);
        EXPECT_EQ(target, c[2]) << c[0] << " " << c[1];
    }
    EXPECT_TRUE(isFailure(nullptr));
    int32_t warning = kUsingDefaultWarning;
    EXPECT_FALSE(isFailure(&warning));
    EXPECT_STREQ(statusString(kUsingDefaultWarning), "usingDefaultWarning");
    EXPECT_STREQ(statusString(kBufferOverflowError), "bufferOverflowError");
    EXPECT_STREQ(statusString(1), "errorCodeUnknown");
    EXPECT_STREQ(statusString(kTruncatedCharFound), "truncatedCharFound");
}

}  // namespace

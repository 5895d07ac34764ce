#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

#include "core/OSInfo.h"

namespace {

TEST(OSInfoTest, LocaleIdentifiersMapToLanguageCodes) {
    struct Case {
        const char* identifier;
        const char* code;
    } const cases[] = {
        {"zh-Hans_CN", "zh-CN"},
        {"zh-Hant_TW", "zh-TW"},
        {"en-GB", "en_gb"},
        {"en_US", "en"},
        {"nn_NO", "nb"},
        {"de_AT", "de"},
        {"ga", "xu"},
        {"", "xu"},
        {"e", "xu"},
        {"pt-PT", "pt_pt"},
        {"pt_BR", "pt"},
        {"uk_UA", "uk"},
        {"zh_CN", "xu"},
    };
    for (const Case& c : cases) EXPECT_STREQ(MapLocaleToLanguageCode(c.identifier), c.code) << c.identifier;
    EXPECT_STREQ(MapLocaleToLanguageCode(nullptr), "xu");
}

TEST(OSInfoTest, PosixLocaleNamesAreCanonicalised) {
    struct Case {
        const char* posix;
        const char* canonical;
    } const cases[] = {
        {"zh_CN.UTF-8", "zh-Hans_CN"},
        {"zh_TW", "zh-Hant_TW"},
        {"en_GB.UTF-8@euro", "en-GB"},
        {"de_AT.UTF-8", "de_AT"},
        {"C", "C"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[32];
        CanonicalLocaleIdentifier(c.posix, out, sizeof out);
        EXPECT_STREQ(out, c.canonical) << c.posix;
        EXPECT_STREQ(MapLocaleToLanguageCode(out), MapLocaleToLanguageCode(c.canonical));
    }
    char small[4];
    CanonicalLocaleIdentifier("zh_CN", small, sizeof small);
    EXPECT_STREQ(small, "zh-");
}

TEST(OSInfoTest, SupportedLanguagesMatchExactly) {
    EXPECT_TRUE(IsSupportedLanguage("en_gb"));
    EXPECT_TRUE(IsSupportedLanguage("uk"));
    EXPECT_FALSE(IsSupportedLanguage("en-GB"));
    EXPECT_FALSE(IsSupportedLanguage("EN"));
    EXPECT_FALSE(IsSupportedLanguage("xu"));
    EXPECT_FALSE(IsSupportedLanguage(nullptr));
    EXPECT_TRUE(IsSupportedLanguage(GetPreferredLanguage()) || std::string(GetPreferredLanguage()) == "xu");
}

TEST(OSInfoTest, VersionsSplitAndPack) {
    int32_t major, minor, patch;
    ParseProductVersion("10.15.7", &major, &minor, &patch);
    EXPECT_EQ(PackOSVersion(major, minor, patch), 0x00000007000F000Aull);
    ParseProductVersion("", &major, &minor, &patch);
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 0);
    ParseProductVersion("11", &major, &minor, &patch);
    EXPECT_EQ(major, 11);
    EXPECT_EQ(patch, 0);
    EXPECT_EQ(PackOSVersion(0x12345, -1, 2), 0x00000002FFFF2345ull);  // each part cut to 16 bits
    // The running kernel's release, as uname reports it.
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    GetOSVersionParts(&major, &minor, &patch);
    EXPECT_EQ(std::string(name.release).rfind(std::to_string(major) + "." + std::to_string(minor), 0), 0u)
        << name.release;
    const uint32_t ticks = GetSystemTicks();
    EXPECT_GT(ticks, 0u);
    EXPECT_GE(GetSystemTicks(), ticks);
}

}  // namespace

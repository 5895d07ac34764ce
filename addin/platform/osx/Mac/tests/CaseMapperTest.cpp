// Case mapping by locale: Turkish dotted i, length-changing mappings, NUL-terminated texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GlobalizationTestSupport.h"
#include "platform/osx/Mac/NativeCaseMapper.h"

namespace {

struct CaseMapperCloser {
    void operator()(NativeCaseMapper* mapper) const { closeCaseMapper(mapper); }
};
using CaseMapperPtr = std::unique_ptr<NativeCaseMapper, CaseMapperCloser>;

std::string Convert(const char* locale, const char* text, bool toLower) {
    int32_t status = 0;
    CaseMapperPtr mapper(openCaseMapper(Open(locale).get(), &status));
    const std::u16string units = U16(text);
    const int32_t size = convertCase(mapper.get(), nullptr, 0, units.c_str(), -1, toLower, &status);
    EXPECT_EQ(status, kNoError);
    std::u16string out(static_cast<size_t>(size), u'\0');
    EXPECT_EQ(convertCase(mapper.get(), out.data(), size, units.c_str(), -1, toLower, &status), size);
    EXPECT_EQ(status, kNoError);
    return U8(out.c_str());
}

TEST(CaseMapperTest, ConvertsByTheLocaleRules) {
    const struct {
        const char* locale;
        const char* text;
        bool toLower;
        const char* expected;
    } cases[] = {
        {"tr-TR", "i", false, "\xC4\xB0"},
        {"en-US", "i", false, "I"},
        {"tr-TR", "I", true, "\xC4\xB1"},
        {"en-US",
         "stra\xC3\x9F"
         "e",
         false, "STRASSE"},
        {"el-GR", "\xCE\xAC\xCE\xBB\xCF\x86\xCE\xB1", false, "\xCE\x91\xCE\x9B\xCE\xA6\xCE\x91"},
        {"en-US", "", true, ""},
        // The current locale reached as a default has no locale rules.
        {"i-default", "i", false, "I"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Convert(c.locale, c.text, c.toLower), c.expected) << c.locale << " " << c.text;
    }
}

TEST(CaseMapperTest, TextsEndAtTheirFirstNulAndBuffersAreChecked) {
    int32_t status = 0;
    CaseMapperPtr mapper(openCaseMapper(Open("en-US").get(), &status));
    const char16_t text[] = {u'a', u'b', 0, u'c'};
    char16_t out[8];
    EXPECT_EQ(convertCase(mapper.get(), out, 8, text, 4, false, &status), 3);
    EXPECT_EQ(std::u16string(out), u"AB");
    EXPECT_EQ(convertCase(mapper.get(), out, 8, text, 1, false, &status), 2);
    EXPECT_EQ(std::u16string(out), u"A");
    const char16_t sharp[] = u"\u00DF";
    EXPECT_EQ(convertCase(mapper.get(), out, 2, sharp, -1, false, &status), 0);
    EXPECT_EQ(status, kBufferOverflowError);
    EXPECT_EQ(convertCase(mapper.get(), out, -1, sharp, -1, false, &status), 0);
    EXPECT_EQ(status, kNumberOverflowError);
    EXPECT_EQ(convertCase(nullptr, out, 8, sharp, -1, false, &status), 0);
    EXPECT_EQ(status, kIllegalArgumentError);
}

}  // namespace

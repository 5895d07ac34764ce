// The system text encoding's double-byte tests and the two-character search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/player/SystemTextEncoding.h"

namespace {

TEST(SystemTextEncodingTest, CodesetsNameTheirEncodings) {
    const struct {
        const char* codeset;
        SystemTextEncoding encoding;
        bool doubleByte;
    } cases[] = {
        {"SHIFT_JIS", kSystemEncodingJapanese, true},
        {"sjis", kSystemEncodingJapanese, true},
        {"BIG5", kSystemEncodingChineseTraditional, true},
        {"EUC-KR", kSystemEncodingKorean, true},
        {"GB2312", kSystemEncodingChineseSimplified, true},
        {"GB18030", kSystemEncodingChineseSimplified, true},
        {"UTF-8", kSystemEncodingUTF8, false},
        {"ANSI_X3.4-1968", kSystemEncodingRoman, false},
        {"ISO-8859-1", kSystemEncodingRoman, false},
        {"", kSystemEncodingInvalid, false},
        {nullptr, kSystemEncodingInvalid, false},
    };
    for (const auto& c : cases) {
        const char* name = c.codeset != nullptr ? c.codeset : "(null)";
        EXPECT_EQ(SystemEncodingOfCodeset(c.codeset), c.encoding) << name;
        EXPECT_EQ(IsDbcsEncoding(c.encoding), c.doubleByte) << name;
    }
}

TEST(SystemTextEncodingTest, LeadBytesByEncoding) {
    const struct {
        SystemTextEncoding encoding;
        uint8_t byte;
        bool lead;
    } cases[] = {
        {kSystemEncodingJapanese, 0x80, false},
        {kSystemEncodingJapanese, 0x81, true},
        {kSystemEncodingJapanese, 0x9F, true},
        {kSystemEncodingJapanese, 0xA0, false},
        {kSystemEncodingJapanese, 0xDF, false},
        {kSystemEncodingJapanese, 0xE0, true},
        {kSystemEncodingJapanese, 0xFC, true},
        {kSystemEncodingJapanese, 0xFD, false},
        {kSystemEncodingChineseTraditional, 0xA0, false},
        {kSystemEncodingChineseTraditional, 0xA1, true},
        {kSystemEncodingChineseTraditional, 0xF9, true},
        {kSystemEncodingChineseTraditional, 0xFA, false},
        {kSystemEncodingKorean, 0xA1, true},
        {kSystemEncodingKorean, 0xFE, true},
        {kSystemEncodingKorean, 0xFF, false},
        {kSystemEncodingChineseSimplified, 0x81, false},
        {kSystemEncodingChineseSimplified, 0xFE, true},
        {kSystemEncodingRoman, 0x81, false},
        {kSystemEncodingUTF8, 0xE3, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDbcsLeadByteIn(c.encoding, c.byte), c.lead) << c.encoding << " " << int(c.byte);
}

// The environment's locale decides, asked once; this process asks nowhere before this test.
TEST(SystemTextEncodingTest, TheEnvironmentsLocaleIsAskedOnce) {
    ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
    EXPECT_EQ(SystemEncoding(), kSystemEncodingUTF8);
    EXPECT_FALSE(IsDbcsSystemEncoding());
    EXPECT_FALSE(IsDbcsLeadByte(0x81));
    ASSERT_EQ(setenv("LC_ALL", "C", 1), 0);
    EXPECT_EQ(SystemEncoding(), kSystemEncodingUTF8);
}

TEST(SystemTextEncodingTest, FindLastOfEither) {
    const char* text = "a/b:c/d";
    EXPECT_EQ(FindLastOfEither('/', ':', text), text + 5);
    EXPECT_EQ(FindLastOfEither(':', '.', text), text + 3);
    EXPECT_EQ(FindLastOfEither('.', 'x', text), nullptr);
    EXPECT_EQ(FindLastOfEither('/', ':', ""), nullptr);
    EXPECT_EQ(FindLastOfEither('/', ':', nullptr), nullptr);
}

}  // namespace

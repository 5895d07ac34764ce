#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PlatformEncoding.h"
#include "platform/testing/TraceRecorder.h"

namespace {

std::string Take(char* block) {
    std::string s = block != nullptr ? block : "<null>";
    std::free(block);
    return s;
}

std::u16string Take16(char16_t* block) {
    std::u16string s(block);
    std::free(block);
    return s;
}

std::string ToPlatform(const std::string& utf8, int kind, bool windows) {
    return Take(ConvertUTF8ToPlatform(utf8.c_str(), kind, windows));
}
std::string ToUTF8(const std::string& bytes, int kind, bool windows) {
    return Take(ConvertPlatformToUTF8(bytes.c_str(), kind, windows));
}

std::string UTF8Of(uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// glibc's conversion of bytes, or "<fail>".
std::string Iconv(const char* from, const char* to, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<fail>";
    std::string out(in.size() * 4 + 8, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return "<fail>";
    out.resize(out.size() - outLeft);
    return out;
}

class EncodingTest : public ::testing::Test {
protected:
    void TearDown() override { SetSystemEncodingForTesting(nullptr); }
};

TEST_F(EncodingTest, LatinBytesAndTheirWayBack) {
    const struct {
        std::string utf8;
        bool windows;
        std::string latin;
    } toPlatform[] = {
        {"\xE2\x82\xAC", true, "\x80"},  // the euro sign
        {"\xE2\x86\x92"
         "a",
         true, "?a"},                 // U+2192 is not in Windows-1252: its three bytes go
        {"\xC3\xA9", false, "\x8E"},  // Mac Roman
        {"\xC3\xA9", true, "\xE9"},
        {"\xC2\x81", true, "\x81"},  // a hole keeps its code point
        {"\xF0\x9F\x98\x80"
         "b",
         true, "?b"},             // four bytes skipped
        {"\xF0\x9F", true, "?"},  // a cut sequence does not read past the end
        {"\xC3", true, "?"},
        {"\xE2\x86\x92", false, "?"},
    };
    for (const auto& c : toPlatform) EXPECT_EQ(ToPlatform(c.utf8, kEncodingLatin, c.windows), c.latin) << c.utf8;

    const struct {
        std::string latin, utf8;
    } toUTF8[] = {{"\x80", "\xE2\x82\xAC"}, {"\x81", "\xC2\x81"}, {"\xE9", "\xC3\xA9"}, {"ab", "ab"}, {"", ""}};
    for (const auto& c : toUTF8) {
        EXPECT_EQ(ToUTF8(c.latin, kEncodingLatin, false), c.utf8);
        EXPECT_EQ(ToUTF8(c.latin, kEncodingLatin, true), c.utf8);
    }
    // Every byte comes back through the Windows Latin direction.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = ToUTF8(byte, kEncodingLatin, true);
        EXPECT_EQ(ToPlatform(utf8, kEncodingLatin, true), byte) << b;
        uint32_t length = 0;
        const std::u16string units = Take16(ConvertPlatformToUTF16(byte.c_str(), kEncodingLatin, true, &length));
        EXPECT_EQ(length, 1u);
        EXPECT_EQ(units.size(), 1u);
    }
}

TEST_F(EncodingTest, MacRomanAgreesWithICUAndIconvOverEveryByte) {
    std::vector<int> differing;
    for (int b = 0x20; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        uint32_t length = 0;
        const std::u16string ours = Take16(ConvertPlatformToUTF16(byte.c_str(), kEncodingLatin, false, &length));
        ASSERT_EQ(ours.size(), 1u) << b;
        const std::string utf8 = UTF8Of(ours[0]);
        EXPECT_EQ(ToPlatform(utf8, kEncodingLatin, false), byte) << b;
        const std::string glibc = Iconv("MACINTOSH", "UTF-8", byte);
        if (utf8 != glibc) differing.push_back(b);
    }
    // The tables' known differences: the increment sign at 0xC6 (glibc: the Greek capital delta)
    // and the maker's logo at 0xF0 in another private-use place.
    EXPECT_EQ(differing, (std::vector<int>{0xC6, 0xF0}));
}

TEST_F(EncodingTest, ShiftJISRoundTripsEveryMappedCodePoint) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("Shift_JIS", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    int mapped = 0, agreeWithGlibc = 0;
    for (uint32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        const std::string utf8 = UTF8Of(c);
        const std::string sjis = ToPlatform(utf8, kEncodingShiftJIS, false);
        // ICU's own answer for the character.
        char expected[8] = {};
        const UChar unit = static_cast<UChar>(c);
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(icu, "?", 1, &status);
        const int32_t n = ucnv_fromUChars(icu, expected, sizeof expected, &unit, 1, &status);
        ASSERT_EQ(sjis, std::string(expected, static_cast<size_t>(n))) << std::hex << c;
        // glibc's table is the independent reference: what it maps, ours maps back and forth.
        const std::string glibc = Iconv("UTF-8", "SHIFT_JIS", utf8);
        // The vendor choices where glibc follows JIS and ICU the Windows table (which has no place
        // for these, only for their full-width look-alikes).
        const bool vendorChoice = c == 0xA2 || c == 0xA3 || c == 0xA5 || c == 0xAC || c == 0x2016 || c == 0x203E ||
                                  c == 0x2212 || c == 0x301C;
        if (glibc == "<fail>" || vendorChoice) continue;
        ++mapped;
        EXPECT_EQ(ToUTF8(sjis, kEncodingShiftJIS, false), utf8) << std::hex << c;
        if (glibc == sjis) ++agreeWithGlibc;
    }
    ucnv_close(icu);
    EXPECT_GT(mapped, 7000);
    // The two libraries differ only in a handful of vendor choices (backslash and yen, wave dash).
    EXPECT_GT(agreeWithGlibc, mapped - 64);
}

TEST_F(EncodingTest, SystemEncodingChoosesTheLatinTableOrTheLocales) {
    SetSystemEncodingForTesting("ISO-8859-1");
    EXPECT_TRUE(IsLatinSystemEncoding());
    EXPECT_EQ(Take(UTF8ToSystemEncoding("\xE2\x82\xAC", true)), "\x80");
    EXPECT_EQ(Take(UTF8ToSystemEncoding("\xC3\xA9", false)), "\x8E");
    SetSystemEncodingForTesting("EUC-JP");
    EXPECT_FALSE(IsLatinSystemEncoding());
    EXPECT_EQ(Take(UTF8ToSystemEncoding("\xE6\x97\xA5", true)), "\xC6\xFC");
    EXPECT_EQ(ToUTF8("\xC6\xFC", kEncodingSystem, true), "\xE6\x97\xA5");
    SetSystemEncodingForTesting("UTF-8");
    EXPECT_EQ(Take(UTF8ToSystemEncoding("\xF0\x9F\x98\x80", false)), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Take(UTF8ToSystemEncoding(nullptr, false)), "");
}

TEST_F(EncodingTest, FailuresGiveEmptyTextAndUnknownKindsAreReported) {
    TraceRecorder trace;
    EXPECT_EQ(ToUTF8("x", 9, false), "");
    EXPECT_EQ(ToPlatform("x", 2, false), "");
    EXPECT_EQ(trace.assertFailures(), 2);
    // A lead byte without its follower is rejected by Shift-JIS.
    uint32_t length = 7;
    EXPECT_EQ(Take16(ConvertPlatformToUTF16("\x81", kEncodingShiftJIS, false, &length)), u"");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ToPlatform("\xFF\xFE", kEncodingShiftJIS, false), "") << "text that is not UTF-8";
    EXPECT_EQ(ToUTF8("", kEncodingShiftJIS, false), "");
}

TEST_F(EncodingTest, PlatformUTF16BothWays) {
    const std::string bytes = Take(ConvertUTF8ToPlatform("a\xF0\x9F\x98\x80", kEncodingPlatformUTF16, false));
    ASSERT_EQ(bytes.size(), 1u) << "the NUL of a's high byte ends the C text";
    char* raw = ConvertUTF8ToPlatform("a\xF0\x9F\x98\x80", kEncodingPlatformUTF16, false);
    const auto* units = reinterpret_cast<const char16_t*>(raw);
    EXPECT_EQ(std::u16string(units), u"a\U0001F600");
    EXPECT_EQ(Take(ConvertPlatformToUTF8(raw, kEncodingPlatformUTF16, false)), "a\xF0\x9F\x98\x80");
    std::free(raw);
}

TEST_F(EncodingTest, LongTextsFillTheirBuffersExactly) {
    // Every input byte triples in UTF-8, or halves back.
    for (size_t n : {1u, 255u, 4096u, 100001u}) {
        const std::string euros(n, '\x80');
        const std::string utf8 = ToUTF8(euros, kEncodingLatin, true);
        ASSERT_EQ(utf8.size(), n * 3);
        EXPECT_EQ(ToPlatform(utf8, kEncodingLatin, true), euros);
        const std::string kana(n, '\xB1');  // half-width katakana: 1 byte, 3 in UTF-8
        EXPECT_EQ(ToUTF8(kana, kEncodingShiftJIS, false).size(), n * 3);
    }
}

TEST_F(EncodingTest, CodePages) {
    const char16_t text[] = u"A\u00E9\u65E5";
    char* le = UTF16ToCodePage(text, kCodePageUTF16LE);
    EXPECT_EQ(std::string(le, 6), std::string("A\0\xE9\0\xE5\x65", 6));
    char* be = UTF16ToCodePage(text, kCodePageUTF16BE);
    EXPECT_EQ(std::string(be, 6), std::string("\0A\0\xE9\x65\xE5", 6));
    EXPECT_EQ(Take16(CodePageToUTF16(be, kCodePageUTF16BE)), text);
    std::free(le);
    std::free(be);
    EXPECT_EQ(Take(UTF16ToCodePage(text, 1252)), "A\xE9?");
    EXPECT_EQ(Take(UTF16ToCodePage(text, 932)), "A?\x93\xFA");
    EXPECT_EQ(Take(UTF16ToCodePage(text, 65001)), "A\xC3\xA9\xE6\x97\xA5");
    EXPECT_EQ(Take(UTF16ToCodePage(text, 999999)), "A\x8E?") << "unknown: Mac Roman";
    EXPECT_EQ(Take16(CodePageToUTF16("\x93\xFA", 932)), u"\u65E5");
    EXPECT_EQ(Take16(CodePageToUTF16("\xC3\xA9", 20127)), u"\u00E9") << "rejected: read as UTF-8";
    EXPECT_EQ(Take(UTF16ToCodePage(u"", 1252)), "");
    // Code pages that ICU knows only by their standard names.
    EXPECT_EQ(Take(UTF16ToCodePage(text, 28591)), "A\xE9?");
    EXPECT_EQ(Take16(CodePageToUTF16("\xC6\xFC", 20932)), u"\u65E5");
}

TEST_F(EncodingTest, ShortenWithMiddleEllipsis) {
    const std::u16string forty = u"0123456789abcdefghijABCDEFGHIJklmnopqrst";
    EXPECT_EQ(ShortenWithMiddleEllipsis(forty, 27), u"0123456789ab...IJklmnopqrst");
    EXPECT_EQ(ShortenWithMiddleEllipsis(forty, 40), forty);
    EXPECT_EQ(ShortenWithMiddleEllipsis(forty, 3), u"...");
}

// Every line of the Unicode normalization tests: NFC(c1) = NFC(c2) = NFC(c3) = c2 and
// NFC(c4) = NFC(c5) = c4.
TEST_F(EncodingTest, NormalizeToNFCAgainstTheUnicodeTests) {
    FILE* data = popen("bzcat /usr/share/unicode/NormalizationTest.txt.bz2", "r");
    ASSERT_NE(data, nullptr);
    char line[4096];
    int checked = 0;
    auto field = [](const std::string& hex) {
        std::string utf8;
        std::istringstream in(hex);
        std::string cp;
        while (in >> cp) utf8 += UTF8Of(static_cast<uint32_t>(std::strtoul(cp.c_str(), nullptr, 16)));
        return utf8;
    };
    while (fgets(line, sizeof line, data) != nullptr) {
        if (line[0] == '#' || line[0] == '@' || line[0] == '\n') continue;
        std::vector<std::string> columns;
        std::string rest = line;
        for (int i = 0; i < 5; ++i) {
            const size_t semi = rest.find(';');
            columns.push_back(field(rest.substr(0, semi)));
            rest = rest.substr(semi + 1);
        }
        for (int i : {0, 1, 2}) EXPECT_EQ(Take(NormalizeToNFC(columns[i].c_str())), columns[1]) << line;
        for (int i : {3, 4}) EXPECT_EQ(Take(NormalizeToNFC(columns[i].c_str())), columns[3]) << line;
        ++checked;
    }
    pclose(data);
    EXPECT_GT(checked, 15000);
    EXPECT_EQ(Take(NormalizeToNFC("e\xCC\x81")), "\xC3\xA9");
    EXPECT_EQ(NormalizeToNFC(nullptr), nullptr);
    EXPECT_EQ(Take(NormalizeToNFC("\xFF"
                                  "e\xCC\x81")),
              "\xFF"
              "e\xCC\x81")
        << "not UTF-8: a copy";
}

}  // namespace

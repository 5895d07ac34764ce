#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/UTFConversion.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/SystemAlloc.h"

namespace {

std::u16string IcuToUTF16(const std::string& utf8) {
    std::vector<UChar> out(utf8.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(), static_cast<int32_t>(utf8.size()),
                  &status);
    EXPECT_TRUE(U_SUCCESS(status));
    return std::u16string(reinterpret_cast<const char16_t*>(out.data()), static_cast<size_t>(length));
}

std::string IconvToUTF8(const std::u16string& units) {
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    std::string out(units.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(units.data()));
    size_t inLeft = units.size() * 2, outLeft = out.size();
    char* o = out.data();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Random valid text from several scripts, emoji included.
std::string RandomText(std::mt19937& rng, int characters) {
    static const uint32_t ranges[][2] = {{0x20, 0x7E},       {0xA0, 0x17F},    {0x4E00, 0x9FFF},
                                         {0x1F600, 0x1F64F}, {0xE000, 0xF8FF}, {0x10000, 0x10FFFD}};
    std::string out;
    for (int i = 0; i < characters; ++i) {
        const auto& r = ranges[rng() % std::size(ranges)];
        const uint32_t c = r[0] + rng() % (r[1] - r[0] + 1);
        char buffer[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buffer), n, 4, static_cast<UChar32>(c), error);
        EXPECT_FALSE(error) << std::hex << c;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

TEST(UTFConversionTest, ValidTextAgreesWithIcuAndIconvBothWays) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        const std::string utf8 = RandomText(rng, 1 + round % 40);
        const std::u16string expected = IcuToUTF16(utf8);
        const int counted = ConvertUTF8ToUTF16(utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        ASSERT_EQ(counted, static_cast<int>(expected.size()));
        std::u16string units(static_cast<size_t>(counted), u'\0');
        ASSERT_EQ(ConvertUTF8ToUTF16(utf8.data(), static_cast<int>(utf8.size()), units.data(), counted), counted);
        EXPECT_EQ(units, expected);

        char16_t* dup = UTF8ToUTF16Dup(utf8.c_str());
        EXPECT_EQ(std::u16string(dup), expected);
        zvm::systemFree(dup);

        char* back = ConvertUTF16ToUTF8(expected.c_str(), false);
        EXPECT_EQ(std::string(back), IconvToUTF8(expected));
        EXPECT_EQ(std::string(back), utf8);
        zvm::systemFree(back);
    }
}

TEST(UTFConversionTest, BrokenInputTable) {
    TraceRecorder trace;
    struct {
        std::string bytes;
        char16_t unit1, unit2;
        int length;
    } cases[] = {
        {"\xC3\xA9", 0x00E9, 0, 2},
        {"\xF0\x9F\x98\x80", 0xD83D, 0xDE00, 4},
        {"\xED\xA0\x80", 0xFFFD, 0, 3},
        {std::string("\xC0\x80", 2), 0, 0, 2},
        {"\x80", 0x0080, 0, 1},
        {"\xF8\x88\x80\x80\x80", 0xFFFD, 0, 5},
        {"\xF4\x90\x80\x80", 0xFFFD, 0, 4},
        {"\xC3", 0xFFFD, 0, 2},
    };
    for (const auto& c : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
        char16_t u1 = 1, u2 = 1;
        EXPECT_EQ(DecodeUTF8Char(p, p + c.bytes.size(), &u1, &u2), c.length);
        EXPECT_EQ(u1, c.unit1);
        EXPECT_EQ(u2, c.unit2);
    }
    EXPECT_EQ(trace.assertFailures(), 1);
    const unsigned char cut[] = {0xE2, 0x82};
    char16_t u1 = 0, u2 = 0;
    EXPECT_EQ(DecodeUTF8CharBounded(cut, cut + 2, &u1, &u2), 0);
}

TEST(UTFConversionTest, CutOffTextAndSmallBuffers) {
    const char text[] = "a\xC3";
    char16_t units[4] = {9, 9, 9, 9};
    EXPECT_EQ(ConvertUTF8ToUTF16(text, 2, units, 4), 2);
    EXPECT_EQ(units[0], u'a');
    EXPECT_EQ(units[1], 0);
    EXPECT_EQ(ConvertUTF8ToUTF16(text, 2, nullptr, 0), 0);
    char16_t one[1] = {9};
    EXPECT_EQ(ConvertUTF8ToUTF16(text, 2, one, 1), 0);
    // A pair that does not fit empties the output.
    char16_t small[2] = {9, 9};
    EXPECT_EQ(ConvertUTF8ToUTF16("a\xF0\x9F\x98\x80", 5, small, 2), 0);
    EXPECT_EQ(small[0], 0);

    TraceRecorder trace;
    const char16_t pair[] = {0xD83D, 0xDE00};
    // Exact-size heap buffers so ASan sees any write past the end.
    auto* exact = static_cast<char*>(zvm::systemAlloc(4, 0));
    EXPECT_EQ(UTF16ToUTF8Buffer(pair, 2, exact, 4), 4);
    EXPECT_EQ(std::memcmp(exact, "\xF0\x9F\x98\x80", 4), 0);
    EXPECT_EQ(UTF16ToUTF8Buffer(pair, 2, exact, 3), 0);
    EXPECT_EQ(exact[0], 0);
    EXPECT_EQ(trace.assertFailures(), 1);
    zvm::systemFree(exact);
}

TEST(UTFConversionTest, EncodingSurrogates) {
    struct {
        char16_t unit, next;
        const char* expected;
    } cases[] = {{0xD83D, 0xDE00, "\xF0\x9F\x98\x80"},
                 {0xD83D, 0, "\xEF\xBF\xBD"},
                 {0xDE00, 0, "\xED\xB8\x80"},
                 {0x41, 0, "A"},
                 {0x7FF, 0, "\xDF\xBF"}};
    for (const auto& c : cases) {
        unsigned char out[4] = {};
        const int n = EncodeUTF8Char(c.unit, c.next, out, out + 4);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.expected);
        EXPECT_EQ(EncodeUTF8Char(c.unit, c.next, out, out + n - 1), 0);
    }
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    char* text = ConvertUTF16ToUTF8(lone, false);
    EXPECT_STREQ(text, "x\xEF\xBF\xBDy");
    zvm::systemFree(text);
    const char16_t bigEndian[] = {0x4100, 0xE900, 0};
    text = ConvertToUTF8(bigEndian, kTextUTF16BigEndian, false, 0);
    EXPECT_STREQ(text, "A\xC3\xA9");
    zvm::systemFree(text);
}

TEST(UTFConversionTest, DetectionAndSmallHelpers) {
    const unsigned char le[] = {0xFF, 0xFE, 0x41, 0x00}, bom[] = {0xEF, 0xBB, 0xBF, 0x41}, plain[] = {0x41, 0x42, 0, 0},
                        be[] = {0xFE, 0xFF, 0, 0x41}, zero[] = {0x41, 0, 0, 0};
    EXPECT_EQ(DetectTextEncoding(le), kTextUTF16Host);
    EXPECT_EQ(DetectTextEncoding(bom), kTextUTF8);
    EXPECT_EQ(DetectTextEncoding(plain), kTextSystem);
    EXPECT_EQ(DetectTextEncoding(be), kTextUTF16BigEndian);
    EXPECT_EQ(DetectTextEncoding(zero), kTextSystem);
    EXPECT_EQ(DetectTextEncoding(nullptr), kTextSystem);

    const char text[] = "a\xC3\xA9\xE2\x82\xAC";
    EXPECT_EQ(StepBackUTF8(text + 6, 1, text), text + 3);
    EXPECT_EQ(StepBackUTF8(text + 6, 3, text), text);
    EXPECT_EQ(StepBackUTF8(text + 6, 4, text), nullptr);
    EXPECT_TRUE(IsASCII("abc"));
    EXPECT_FALSE(IsASCII(text));
    EXPECT_EQ(WideStrCompareNoCaseN(u"ABC\u00C9", u"abc\u00E9", 4), 0);
    // Case goes through the VM's unit mapping, beyond Latin-1 too (the dotless i upper-cases to I).
    EXPECT_EQ(WideStrCompareNoCaseN(u"\u0416\u03A9", u"\u0436\u03C9", 2), 0);
    char16_t mixed[] = u"\u00FF\u0436\u03C9\u0131x";
    WideStrToUpper(mixed);
    EXPECT_EQ(std::u16string(mixed), u"\u0178\u0416\u03A9IX");
    WideStrToLower(mixed);
    EXPECT_EQ(std::u16string(mixed), u"\u00FF\u0436\u03C9ix");
    EXPECT_LT(WideStrCompare(u"ab", u"abc"), 0);
    EXPECT_EQ(WideStrCompareN(u"abX", u"abY", 2), 0);
    EXPECT_TRUE(IsUTF16CodePage(1201));
    EXPECT_FALSE(IsUTF16CodePage(65001));
    char16_t* swapped = DupUTF16ForCodePage(u"A", 1201);
    EXPECT_EQ(swapped[0], 0x4100);
    zvm::systemFree(swapped);
    char* escaped = EscapeNonASCII("a\xC3\xA9", 5);
    EXPECT_STREQ(escaped, "a%C3%A9");
    zvm::systemFree(escaped);
}

TEST(UTFConversionTest, DupShrinksOnlyWhenMuchIsWasted) {
    // 100 ASCII bytes then 100 two-byte characters: 200 units in a 301-unit block stay.
    std::string mixed(100, 'a');
    for (int i = 0; i < 100; ++i) mixed += "\xC3\xA9";
    char16_t* kept = UTF8ToUTF16Dup(mixed.c_str());
    EXPECT_EQ(std::u16string(kept).size(), 200u);
    zvm::systemFree(kept);
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
    char16_t* moved = UTF8ToUTF16Dup(wide.c_str());
    EXPECT_EQ(std::u16string(moved), std::u16string(300, u'\u00E9'));
    zvm::systemFree(moved);
    EXPECT_EQ(UTF8ToUTF16Dup("\xC3"), nullptr);
    char16_t* empty = UTF8ToUTF16Dup("");
    EXPECT_EQ(empty[0], 0);
    zvm::systemFree(empty);
}

}  // namespace

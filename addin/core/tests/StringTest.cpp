#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/CoreMath.h"
#include "core/StringRoutines.h"
#include "core/ZorvelString.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/SystemAlloc.h"

namespace {

std::string Take(char* block) {
    std::string s = block != nullptr ? block : "<null>";
    zvm::systemFree(block);
    return s;
}

ZorvelString Filled(int length, int capacity) {
    ZorvelString s(capacity);
    for (int i = 0; i < length; ++i) s.AppendChar('x');
    return s;
}

TEST(ZorvelStringTest, SetReusesItsBlockAndSharesTheEmptyBuffer) {
    ZorvelString s;
    s.Set("abc", 2);
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_EQ(s.length(), 2);
    EXPECT_EQ(s.capacity(), 3);
    s.Set("x", -1);
    EXPECT_EQ(s.capacity(), 3);
    EXPECT_STREQ(s.c_str(), "x");
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        s.Set(empty, -1);
        EXPECT_TRUE(s.usesSharedEmpty());
        EXPECT_EQ(s.capacity(), 1);
    }
    ZorvelString reserved(0);
    EXPECT_EQ(reserved.buffer(), nullptr);
    ZorvelString copy(reserved);
    EXPECT_EQ(copy.buffer(), nullptr);
}

TEST(ZorvelStringTest, SettingFromItsOwnTextIsSafe) {
    ZorvelString s("hello world");
    s.Set(s.c_str() + 6, -1);
    EXPECT_STREQ(s.c_str(), "world");
    ZorvelString t("ab");
    t.Append(t.c_str());
    EXPECT_STREQ(t.c_str(), "abab");
    ZorvelString u(Filled(300, 301));
    u.Append(u.c_str());
    EXPECT_EQ(u.length(), 600);
}

TEST(ZorvelStringTest, GrowthFollowsTheRule) {
    struct {
        int length, capacity;
        bool appendChar;
        int expectedCapacity;
    } cases[] = {
        {0, 0, true, 257},         {1000, 1001, true, 1257},  {2000, 2001, true, 3001},  {1000, 1002, true, 1002},
        {1000, 1002, false, 1258}, {2000, 2002, false, 3003}, {2000, 2003, false, 2003},
    };
    for (const auto& c : cases) {
        ZorvelString s = c.length == 0 ? ZorvelString(0) : Filled(c.length, c.capacity);
        ASSERT_EQ(s.capacity(), c.capacity == 0 ? 0 : c.capacity);
        if (c.appendChar)
            s.AppendChar('y');
        else
            s.Append("y");
        EXPECT_EQ(s.capacity(), c.expectedCapacity) << c.length << "/" << c.capacity;
        EXPECT_EQ(s.length(), c.length + 1);
        EXPECT_EQ(s.c_str()[c.length], 'y');
    }
    ZorvelString shared("");
    shared.AppendChar('a');
    EXPECT_EQ(shared.capacity(), 257);
}

TEST(ZorvelStringTest, SubstringsAndComparisons) {
    ZorvelString s("abcdef");
    EXPECT_STREQ(ZorvelString(s, 1, 3).c_str(), "bcd");
    EXPECT_STREQ(ZorvelString(s, 2, -1).c_str(), "cdef");
    for (auto [first, last] : {std::pair{-1, 2}, {6, -1}, {3, 2}, {0, 6}}) {
        EXPECT_EQ(ZorvelString(s, first, last).buffer(), nullptr) << first << "," << last;
    }
    EXPECT_TRUE(ZorvelString(0) == ZorvelString(0));
    EXPECT_FALSE(ZorvelString(0) == s);
    EXPECT_TRUE(s == "abcdef");
    EXPECT_FALSE(s == static_cast<const char*>(nullptr));
    ZorvelString bytes("\xE9");
    EXPECT_EQ(bytes.CharCodeAt(0), -23);
    EXPECT_TRUE(IsNaN(bytes.CharCodeAt(1)));
    ZorvelString mixed("AbC\xC9");
    mixed.ToLower();
    EXPECT_STREQ(mixed.c_str(), "abc\xC9");
    mixed.Truncate(2);
    EXPECT_STREQ(mixed.c_str(), "ab");
}

TEST(ZorvelStringTest, IntegersInRadixes) {
    TraceRecorder trace;
    struct {
        int64_t value;
        int radix;
        const char* expected;
    } cases[] = {
        {-255, 16, "ffffffffffffff01"},          {-255, 10, "-255"}, {0, 10, "0"}, {255, 2, "11111111"}, {35, 36, "z"},
        {INT64_MIN, 10, "-9223372036854775808"}, {-255, 37, ""},     {5, 1, ""}};
    for (const auto& c : cases) {
        ZorvelString s(0);
        s.AppendInt(c.value, c.radix);
        EXPECT_STREQ(s.c_str(), c.expected) << c.value << " radix " << c.radix;
    }
    EXPECT_EQ(trace.assertFailures(), 2);
    struct {
        int value, width;
        const char* expected;
    } padded[] = {{7, 2, "07"}, {123, 2, "123"}, {-5, 3, "-05"}, {0, 2, "00"}};
    for (const auto& p : padded) {
        ZorvelString s(0);
        s.AppendIntPadded(p.value, p.width);
        EXPECT_STREQ(s.c_str(), p.expected);
    }
}

TEST(ZorvelStringTest, FormatterAgreesWithSnprintfWhereTheyOverlap) {
    struct {
        const char* ours;
        const char* theirs;
        int value;
    } cases[] = {{"%d", "%d", -42}, {"n=%d!", "n=%d!", 7}, {"%c", "%c", 'Q'}, {"%d%%", "%d%%", 5}, {"%x", "%x", 255}};
    for (const auto& c : cases) {
        ZorvelString s(0);
        s.Format(c.ours, c.value);
        char reference[64];
        std::snprintf(reference, sizeof reference, c.theirs, c.value);
        EXPECT_STREQ(s.c_str(), reference) << c.ours;
    }
    int local = 0;
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(&local));
    ZorvelString p(0);
    p.Format("%p", static_cast<void*>(&local));
    EXPECT_STREQ(p.c_str(), pointer);
}

TEST(ZorvelStringTest, FormatterOwnConversions) {
    TraceRecorder trace;
    ZorvelString s("old");
    s.Format("%d%%%q", 5);
    EXPECT_STREQ(s.c_str(), "5%");
    EXPECT_EQ(trace.assertFailures(), 1);
    s.Format("%2:%2 %3 %b%b %x %s|%s %f %f", 7, 45, "Mondays", 1, 0, -1, "txt", static_cast<const char*>(nullptr), 2.5,
             3.0);
    EXPECT_STREQ(s.c_str(), "07:45 Mon tf ffffffffffffffff txt| 2.5 3");
    s.Format("%p", static_cast<void*>(nullptr));
    EXPECT_STREQ(s.c_str(), "0x0");
    s.Format("end%");
    EXPECT_STREQ(s.c_str(), "end");
}

TEST(ZorvelStringTest, UrlEscaping) {
    struct {
        const char* text;
        bool plus;
        const char* expected;
    } cases[] = {{"a b&c", true, "a+b%26c"},
                 {"a b&c", false, "a%20b%26c"},
                 {"x-y_z.~", false, "x%2Dy%5Fz%2E%7E"},
                 {"\xC3\xA9", false, "%C3%A9"}};
    for (const auto& c : cases) {
        ZorvelString s(0);
        s.AppendEscaped(c.text, 9, c.plus, false);
        EXPECT_STREQ(s.c_str(), c.expected) << c.text;
    }
    TraceRecorder trace;
    ZorvelString s(0);
    s.AppendEscaped(nullptr, 9, false, false);
    EXPECT_EQ(trace.assertFailures(), 1);

    ZorvelString high(0);
    high.AppendHighBytesEscaped("a\xC3\xA9 b", 5);
    EXPECT_STREQ(high.c_str(), "a%C3%A9 b");

    EXPECT_EQ(Take(ZorvelString("\xC3\xA9-1").EscapeUTF8(true)), "%C3%A9-1");
    EXPECT_EQ(Take(ZorvelString("a b\xE2\x82\xAC").EscapeUTF8(false)), "a b%E2%82%AC");
    EXPECT_EQ(Take(ZorvelString("a b").EscapeUTF8(true)), "a%20b");
    EXPECT_EQ(Take(ZorvelString("").EscapeUTF8(true)), "<null>");
    // A sequence cut short by the end of the text escapes what is there.
    EXPECT_EQ(Take(ZorvelString("\xE2\x82").EscapeUTF8(false)), "%E2%82");
}

TEST(StringRoutinesTest, CaseInsensitiveSearchMatchesStrcasestr) {
    const char* haystacks[] = {"Hello World", "hello", "", "aAaAb", "x\xC9y", "abcABCabc"};
    const char* needles[] = {"WORLD", "lo w", "", "aab", "\xC9", "\xE9", "CAB", "zz"};
    for (const char* h : haystacks) {
        for (const char* n : needles) {
            const char* theirs = strcasestr(h, n);
            const char* ours = StrStrNoCase(h, n);
            // glibc folds only ASCII in the C locale, as we do.
            EXPECT_EQ(ours, theirs) << h << " / " << n;
            EXPECT_EQ(StrStr(h, n), std::strstr(h, n)) << h << " / " << n;
        }
    }
    EXPECT_EQ(StrFind("abc", ""), 0);
    EXPECT_EQ(StrFind("abc", "c"), 2);
    EXPECT_EQ(StrFind("abc", "d"), -1);
    const char* hay = "abc";
    EXPECT_EQ(StrStr(hay, nullptr), hay);
}

TEST(StringRoutinesTest, ComparisonsPrefixesAndNumbers) {
    EXPECT_EQ(StrCompareNoCase("ABC", "abc"), 0);
    EXPECT_LT(StrCompareNoCase("abc", "ABD"), 0);
    EXPECT_EQ(StrCompareNoCaseN("abcX", "ABCy", 3), 0);
    EXPECT_EQ(StrCompareNoCaseN("a", "b", 0), 0);
    EXPECT_TRUE(StrEqual("Ab", "aB", false));
    EXPECT_FALSE(StrEqual("Ab", "aB", true));
    EXPECT_FALSE(StrEqualNoCase(nullptr, "a"));
    EXPECT_STREQ(SkipPrefix("http://x", "http:"), "//x");
    EXPECT_EQ(SkipPrefix("Http://x", "http:"), nullptr);
    EXPECT_STREQ(SkipPrefixNoCase("Http://x", "http:"), "//x");
    EXPECT_STREQ(SkipPrefixNoCaseTrimmed(" \t\r\nFILE:a", "file:"), "a");
    EXPECT_EQ(SkipPrefix(nullptr, "a"), nullptr);
    const char16_t wide[] = u"FILE:z";
    EXPECT_EQ(SkipPrefixNoCase16(wide, "file:"), wide + 5);
    EXPECT_EQ(SkipPrefix16(wide, "file:"), nullptr);
    EXPECT_STREQ(SkipLeadingSlashes("///a"), "/a");
    EXPECT_STREQ(SkipLeadingSlashes("/a"), "a");
    EXPECT_STREQ(SkipLeadingSlashes("a"), "a");
    EXPECT_EQ(StrToInt("-123x"), -123);
    EXPECT_EQ(StrToInt(nullptr), 0);
    EXPECT_EQ(StrToInt("99999999999"), static_cast<int>(99999999999LL & 0xFFFFFFFF));
    EXPECT_EQ(WideStrToInt(u"42"), 42);
    EXPECT_EQ(StrRChr("", 'a'), nullptr);
    EXPECT_EQ(StrChr("abc", 0), nullptr);
    EXPECT_EQ(StrIndexOf("abca", 'a'), 0);
    EXPECT_STREQ(StrRChr("abca", 'a'), "a");
    unsigned char byte = 0;
    EXPECT_EQ(DecodeHexPair("g1", &byte), 0);
    EXPECT_EQ(DecodeHexPair("1g", &byte), 1);
    EXPECT_EQ(DecodeHexPair("aF", &byte), 2);
    EXPECT_EQ(byte, 0xAF);
    EXPECT_EQ(HexDigit(0x1B), 'B');
    EXPECT_EQ(Take(StrConcatDup("ab", "cd")), "abcd");
    EXPECT_EQ(StrConcatDup("ab", nullptr), nullptr);
    EXPECT_EQ(Take(StrNDup("abcdef", 3)), "abc");
}

}  // namespace

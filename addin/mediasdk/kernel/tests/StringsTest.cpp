#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "mediasdk/kernel/ASCIIString.h"
#include "mediasdk/kernel/CharClasses.h"
#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/kernel/UTF16String.h"
#include "mediasdk/kernel/UTF8String.h"

using namespace mediasdk;

using namespace kernel;

namespace {

UTF8String u8(const std::string& s) { return UTF8String(s.size(), s.data()); }
std::string bytes(const UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }
UTF16String u16(std::initializer_list<uint16_t> units) { return UTF16String(units.size(), units.begin()); }

std::vector<uint32_t> codePoints(const std::string& s) {
    std::vector<uint32_t> out;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    for (uint64_t i = 0; i < s.size();) {
        uint64_t next = 0;
        out.push_back(decodeUTF8(p, i, s.size(), &next));
        i = next;
    }
    return out;
}

}  // namespace

TEST(KernelStrings, SentinelsTellNullFromEmpty) {
    EXPECT_TRUE(UTF8String::fromCString(nullptr).isNull());
    EXPECT_TRUE(UTF8String::fromCString("").isEmptySentinel());
    const UTF8String null = UTF8String::fromCString(nullptr);
    EXPECT_TRUE(UTF8String(null).isNull());
    EXPECT_TRUE(UTF16String::fromCString(nullptr).isNull());
    EXPECT_TRUE(UTF16String::fromCString("").isEmptySentinel());
    EXPECT_TRUE(UTF8String::substring(0, null.data(), 0, 0).isNull());
    EXPECT_TRUE(UTF8String::substring(3, u8("abc").data(), 3, 2).isEmptySentinel());
    EXPECT_EQ(bytes(UTF8String::substring(3, u8("abc").data(), 1, 9)), "bc");
    // The sentinels of different classes are distinct buffers.
    EXPECT_NE(static_cast<const void*>(UTF8String::nullSentinel()),
              static_cast<const void*>(ASCIIString::nullSentinel()));
}

TEST(KernelStrings, EdgeCasesOfTheUTF8String) {
    EXPECT_EQ(bytes(UTF8String::fromCString("caf\xE9")), "caf\xC3\xA9");
    EXPECT_LT(UTF8String::compare(u8("ab"), u8("abc")), 0);
    EXPECT_GT(UTF8String::compare(u8("b"), u8("abc")), 0);
    EXPECT_EQ(UTF8String::compare(u8(""), u8("")), 0);
    EXPECT_EQ(u8("\xC3\xA9").compareCString("\xE9"), 0);
    EXPECT_EQ(u8("ab").compareCString("abc"), -1);
    EXPECT_EQ(u8("abc").compareCString("ab"), 1);
    EXPECT_EQ(u8("abc").indexOf(u8(""), 1), 1u);
    EXPECT_EQ(u8("abc").indexOf(u8(""), 3), kNotFound);
    EXPECT_EQ(u8("x\xC3\xA9y\xC3\xA9").indexOf(u8("\xC3\xA9"), 3), 4u);
    EXPECT_EQ(u8("abc").indexOf(u8("bcd"), 0), kNotFound);
    EXPECT_EQ(u8("banana").lastIndexOfCodePoint('a', 5), 5u);
    EXPECT_EQ(u8("banana").lastIndexOfCodePoint('a', 4), 3u);
    EXPECT_EQ(u8("\xC3\xA9"
                 "a\xC3\xA9")
                  .lastIndexOfCodePoint(0xE9, 9),
              3u);
    EXPECT_EQ(u8("banana").lastIndexOfCString("an", 99), 3u);
    EXPECT_EQ(u8("banana").lastIndexOfCString("an", 2), 1u);
    EXPECT_TRUE(u8("file.aac").endsWithCString(".aac"));
    EXPECT_FALSE(u8("file.aac").endsWithCString(".mp4"));
    EXPECT_FALSE(u8("").endsWithCString(""));
    EXPECT_TRUE(u8("caf\xC3\xA9").endsWithCString("f\xE9"));
    EXPECT_TRUE(u8("http://x").matchesCStringAt("http:", 0));
    EXPECT_FALSE(u8("ht").matchesCStringAt("http:", 0));
    EXPECT_EQ(u8("a\xC3\xA9z").indexOfCString("\xE9z", 0), 1u);
    EXPECT_EQ(u8("a\xF0\x9F\x98\x80z").codePointCount(), 3u);
    // Trimming: a leading run of U+0020, U+00A0 and U+3000, a trailing U+2028, the inner space stays.
    EXPECT_EQ(bytes(u8(" \xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8").trim()), "x y");
    EXPECT_EQ(u8("\t\n").trim().length(), 0);
    uint64_t next = 0;
    EXPECT_EQ(UTF8String::codePointAt(u8("ab").data(), 2, 2, &next), 0u);
    EXPECT_EQ(next, 2u);
}

TEST(KernelStrings, IllFormedUTF8EndsTheStringInOneStep) {
    EXPECT_EQ(codePoints("a\xC0"
                         "b"),
              (std::vector<uint32_t>{0x61, 0}));
    EXPECT_EQ(codePoints("a\xE2\x82"), (std::vector<uint32_t>{0x61, 0}));  // cut by the end
    EXPECT_EQ(codePoints("\xED\xA0\x80x"), (std::vector<uint32_t>{0}));    // a surrogate
    // A search or comparison stops at the bad byte.
    EXPECT_EQ(u8("a\xC0xyz").indexOfCodePoint('y', 0), kNotFound);
}

// Valid text decodes exactly as ICU decodes it.
TEST(KernelStrings, DecodingMatchesICUOnValidText) {
    std::mt19937 random(7);
    const uint32_t ranges[][2] = {{1, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
    for (int round = 0; round < 300; ++round) {
        StringBuilder b;
        std::vector<uint32_t> expected;
        for (int i = 0; i < 40; ++i) {
            const auto& r = ranges[random() % 5];
            const uint32_t cp = r[0] + random() % (r[1] - r[0] + 1);
            b.appendCodePoint(cp);
            expected.push_back(cp);
        }
        UTF8String text;
        b.toString(&text);
        std::vector<UChar> icu(200);
        int32_t icuLength = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(icu.data(), int32_t(icu.size()), &icuLength, text.c_str(), int32_t(text.length()), &status);
        ASSERT_TRUE(U_SUCCESS(status));
        const UTF16String ours = UTF16String::fromUTF8(uint64_t(text.length()), text.data());
        ASSERT_EQ(ours.length(), icuLength);
        EXPECT_EQ(0, std::memcmp(ours.data(), icu.data(), size_t(icuLength) * 2));
        EXPECT_EQ(codePoints(bytes(text)), expected);
        EXPECT_EQ(bytes(UTF8String::fromUTF16(ours.data(), uint64_t(ours.length()))), bytes(text));
    }
}

// The verification value SMHasher publishes for the 32-bit MurmurHash2: keys 0..i-1 of every
// length below 256 hashed with seed 256 - i, then those hashes hashed with seed 0.
TEST(KernelStrings, MurmurHash2PassesTheSMHasherVerification) {
    uint8_t key[256];
    uint8_t hashes[256 * 4];
    for (int i = 0; i < 256; ++i) {
        key[i] = uint8_t(i);
        const uint32_t h = murmurHash2(key, uint64_t(i), uint32_t(256 - i));
        std::memcpy(hashes + i * 4, &h, 4);
    }
    EXPECT_EQ(murmurHash2(hashes, sizeof hashes, 0), 0x27864C1Eu);
    EXPECT_EQ(u8("abc").hash(), murmurHash2("abc", 3, 0xE17A1465u));
    EXPECT_EQ(ASCIIString(3, "abc").hash(), u8("abc").hash());
}

TEST(KernelStrings, BuilderMovesToTheHeapAtThe63rdByte) {
    StringBuilder b;
    for (int i = 0; i < 62; ++i) b.appendBytes("x", 1);
    EXPECT_TRUE(b.isInline());
    EXPECT_EQ(b.capacity(), 63u);
    b.appendBytes("y", 1);
    EXPECT_FALSE(b.isInline());
    EXPECT_EQ(b.capacity(), 95u);
    for (int i = 0; i < 1000; ++i) b.appendCString("z");
    EXPECT_EQ(b.length(), 1063u);
    EXPECT_EQ(std::string(b.c_str()).substr(60, 4), "xxyz");
    UTF8String out;
    b.toString(&out);
    EXPECT_EQ(out.length(), 1063);
    EXPECT_TRUE(b.isInline());
    EXPECT_EQ(b.length(), 0u);
}

TEST(KernelStrings, BuilderAppends) {
    StringBuilder b;
    b.appendCodePoint(0x1F600);
    b.appendCodePoint(0x110000);
    b.appendCodePoint(0);
    EXPECT_EQ(std::string(b.c_str()), "\xF0\x9F\x98\x80");
    b.appendInt(-12);
    b.appendInt64(-9000000000LL);
    b.appendUInt(4000000000u);
    b.appendDouble(0.5);
    const uint8_t latin[] = {0xE9};
    b.appendLatin1(latin, 1);
    b.appendUTF16(u16({0xD83D, 0xDE00}));
    EXPECT_EQ(std::string(b.c_str()), "\xF0\x9F\x98\x80-12-900000000040000000000.5\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(b.setLength(200)[150], 0);
    EXPECT_GE(b.capacity(), 200u);

    StringBuilder c;
    c.initConcat(u8("ab"), u8("cd"));
    c.appendCString(" ");
    EXPECT_EQ(bytes(c.trimmedString()), "abcd");
    ASCIIStringBuilder a;
    a.appendUTF8(u8("a\xC3\xA9\xE2\x82\xAC"
                    "b"));
    EXPECT_EQ(std::string(a.c_str()), "a\xE9"
                                      "b");  // the euro sign is above 255
    UTF16StringBuilder w;
    w.appendCodePoint(0x1F600);
    w.appendCString("\xE9");
    w.appendInt(7);
    UTF16String ws;
    w.toString(&ws);
    EXPECT_EQ(UTF16String::compare(ws, u16({0xD83D, 0xDE00, 0xE9, '7'})), 0);
}

TEST(KernelStrings, ByteStringsAndCaseRules) {
    EXPECT_EQ(Latin1String::compareNoCase(Latin1String::fromCString("SCHEME"), Latin1String::fromCString("scheme")), 0);
    EXPECT_EQ(Latin1String::compareNoCase(Latin1String::fromCString("\xC9"), Latin1String::fromCString("\xE9")), 0);
    EXPECT_EQ(std::string(ASCIIString::fromCString("A\xC9").toLower().c_str()), "a\xC9");
    EXPECT_EQ(std::string(Latin1String::fromCString("A\xC9\xD7\xDF").toLower().c_str()), "a\xE9\xD7\xDF");
    const ASCIIString s = ASCIIString::fromCString(" \tHost: x\x85");
    EXPECT_EQ(std::string(s.trim().c_str()), "Host: x\x85");  // 0x85 stops the scan
    EXPECT_EQ(ASCIIString::fromCString("abcabc").lastIndexOfByte('a', 99), 3u);
    EXPECT_EQ(ASCIIString::fromCString("abcabc").lastIndexOfCString("bc", 3), 1u);
    EXPECT_EQ(ASCIIString::fromCString("abcabc").indexOfCString("ca", 0), 2u);
    EXPECT_EQ(ASCIIString::fromCString("ab").compareCString("abc"), -1);
    EXPECT_EQ(ASCIIString::fromCString("abd").compareCString("abc"), 1);
    const ASCIIString zeros(4, "a\0b\0");
    EXPECT_EQ(std::string(ASCIIString::fromRange({&zeros, 0, 4}).c_str()), "ab");
    for (uint32_t c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) EXPECT_EQ(toLowerLatin1(c), c + 32);
    EXPECT_EQ(toLowerLatin1(0xDF), 0xDFu);
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('G'), -1);
}

TEST(KernelStrings, UTF16CodePointsAndTokens) {
    const UTF16String pair = u16({'a', 0xD83D, 0xDE00});
    EXPECT_EQ(UTF16String::previousIndex(pair.data(), 3), 1u);
    EXPECT_EQ(UTF16String::nextIndex(pair.data(), 1, 3), 3u);
    EXPECT_EQ(UTF16String::codePointAt(pair.data(), 1, 3), 0x1F600u);
    EXPECT_EQ(UTF16String::codePointAt(pair.data(), 1, 2), 0u);  // high surrogate last
    EXPECT_EQ(u16({'x', 0xD83D}).normalizedCopy().length(), 1);
    EXPECT_EQ(u16({0x3000, 'a', ' ', 'b', 0x2029}).trim().compareCString("a b"), 0);
    EXPECT_EQ(UTF16String::fromCString("caf\xE9").compareCString("caf\xE9"), 0);

    const UTF16String value = UTF16String::fromCString("en_US__x");
    UTF16Tokenizer t;
    t.init(&value, UTF16String::fromCString("_"));
    std::vector<std::string> tokens;
    for (; t.start() < uint64_t(value.length()); t.next()) {
        const UTF16String token = t.token();
        tokens.push_back(bytes(UTF8String::fromUTF16(token.data(), uint64_t(token.length()))));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"en", "US", "", "x"}));
}

// Strings: creation from each encoding, sharing, in-place appends, the caches and the copies,
// against a std::u16string model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/StringUtf8Buffer.h"

namespace {

using StringTest = CoreFixture;

}  // namespace

// Every state a program made stays readable as it was: appends from older states, substrings of
// substrings, detaching, widths and kinds mixed.
TEST_F(StringTest, RandomOperationsKeepEveryStateIntact) {
    std::mt19937 random(99);
    std::vector<String*> strings;
    std::vector<std::u16string> model;
    auto addState = [&](String* s, std::u16string text) {
        ASSERT_NE(s, nullptr);
        strings.push_back(keep(s));
        model.push_back(std::move(text));
    };
    auto randomText = [&](bool wide) {
        std::u16string text;
        int n = static_cast<int>(random() % 12);
        for (int i = 0; i < n; ++i) {
            uint32_t r = random() % 10;
            text.push_back(static_cast<char16_t>(r < 6   ? 'a' + random() % 26
                                                 : r < 8 ? 0x80 + random() % 0x80
                                                 : wide  ? 0x100 + random() % 0xFF00
                                                         : 0xE9));
        }
        return text;
    };
    addState(core()->emptyString(), u"");
    for (int step = 0; step < 4000; ++step) {
        size_t pick = random() % strings.size();
        String* s = strings[pick];
        switch (random() % 8) {
        case 0: {
            std::u16string text = randomText(random() % 2 == 0);
            addState(
                String::createUTF16(core(), text.data(), static_cast<int32_t>(text.size()), random() % 2 == 0 ? -1 : 1),
                text);
            break;
        }
        case 1: {
            std::string bytes;
            std::u16string text;
            for (int i = static_cast<int>(random() % 10); i > 0; --i) {
                auto c = static_cast<char>(random() % 256);
                bytes.push_back(c);
                text.push_back(static_cast<unsigned char>(c));
            }
            addState(String::createLatin1(core(), bytes.data(), static_cast<int32_t>(bytes.size())), text);
            break;
        }
        case 2:
        case 3: {
            size_t other = random() % strings.size();
            addState(String::append(s, strings[other]), model[pick] + model[other]);
            break;
        }
        case 4: {
            auto n = static_cast<int32_t>(model[pick].size());
            int32_t a = static_cast<int32_t>(random() % (n + 3)) - 1, b = static_cast<int32_t>(random() % (n + 3)) - 1;
            int32_t start = std::clamp(a, 0, n), end = std::clamp(b, 0, n);
            addState(s->substring(a, b), start < end ? model[pick].substr(start, end - start) : u"");
            break;
        }
        case 5: {
            std::u16string text = randomText(true);
            addState(String::appendChars(s, nullptr, text.data(), static_cast<int32_t>(text.size()), 1),
                     model[pick] + text);
            break;
        }
        case 6: s->detachFromMaster(); break;
        case 7: {
            StringUtf8Buffer utf8(s);
            String* back = String::createUTF8(core(), utf8.c_str(), utf8.length(), -1, false, true);
            // Lone surrogates come back as U+FFFD.
            std::u16string text = model[pick];
            for (size_t i = 0; i < text.size(); ++i) {
                bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
                if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                    ++i;
                } else if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
                    text[i] = 0xFFFD;
                }
            }
            addState(back, text);
            break;
        }
        }
        if (step % 500 == 0) gc()->collect();
    }
    gc()->collect();
    for (size_t i = 0; i < strings.size(); ++i) {
        ASSERT_EQ(units(strings[i]), model[i]) << "state " << i;
        ASSERT_EQ(strings[i]->hashCode(), String::hashUTF16(model[i].data(), static_cast<int32_t>(model[i].size())));
    }
}

TEST_F(StringTest, AppendsShareABufferOnlyFromItsLatestState) {
    String* s = keep(String::createDynamic(gc(), "base", 4, String::k8, true, 16));
    String* x = keep(String::append(s, latin1("xx")));
    EXPECT_EQ(x->kind(), String::kDependent);
    EXPECT_EQ(x->master(), s);
    String* y = keep(String::append(s, latin1("yy")));
    EXPECT_EQ(y->kind(), String::kDynamic);
    String* xz = keep(String::append(x, latin1("z")));
    EXPECT_EQ(xz->master(), s);
    EXPECT_EQ(units(x), u"basexx");
    EXPECT_EQ(units(y), u"baseyy");
    EXPECT_EQ(units(xz), u"basexxz");
    // A 16-bit character never goes into an 8-bit buffer.
    String* wide = String::append(s, utf16(u"\x263A"));
    EXPECT_EQ(wide->kind(), String::kDynamic);
    EXPECT_FALSE(wide->is8Bit());
    EXPECT_EQ(units(wide), u"base\x263A");
    // Repeated appends to the latest result fill one buffer that doubles.
    String* grown = core()->emptyString();
    for (int i = 0; i < 1000; ++i) grown = String::append(grown, core()->cachedChar('a' + i % 26));
    EXPECT_EQ(grown->length(), 1000);
    EXPECT_EQ(grown->kind(), String::kDependent);
}

TEST_F(StringTest, CreationPathsChooseWidthAndRefuse) {
    struct Case {
        std::string bytes;
        bool strict;
        const char16_t* expected;  // null: refused
        bool eightBit;
    } cases[] = {
        {"\xC3\xBF", true, u"\xFF", false},
        {"\xC3\xA9t\xC3\xA9", true, u"\xE9t\xE9", true},
        {"\xC0\x80", true, nullptr, false},
        {"\xC0\x80", false, u"\xC0\x80", true},
        {"\x80", true, nullptr, false},
        {"\x80", false, u"\x80", true},
        {"\xF4\x90\x80\x80", true, nullptr, false},
        {"\xF4\x90\x80\x80", false, u"\xF4\x90\x80\x80", true},
        {"\xF0\x9F\x98\x80!", true, u"\xD83D\xDE00!", false},
        {"\xED\xA0\x80", true, u"\xD800", false},
        {"plain", true, u"plain", true},
    };
    for (const Case& c : cases) {
        String* s =
            String::createUTF8(core(), c.bytes.data(), static_cast<int32_t>(c.bytes.size()), -1, false, c.strict);
        if (c.expected == nullptr) {
            EXPECT_EQ(s, nullptr) << c.bytes;
            continue;
        }
        ASSERT_NE(s, nullptr) << c.bytes;
        EXPECT_EQ(units(s), c.expected);
        EXPECT_EQ(s->is8Bit(), c.eightBit) << c.bytes;
    }
    EXPECT_TRUE(String::createUTF16(core(), u"\xFF", 1)->is8Bit());
    EXPECT_TRUE(String::createLatin1(core(), "\xFF", 1)->is8Bit());
    EXPECT_EQ(String::createUTF16(core(), u"\x100", 1, String::k8), nullptr);
    EXPECT_EQ(String::createUTF16(core(), u"a\xD800", 2, -1, false, true), nullptr);
    EXPECT_EQ(units(String::createUTF16(core(), u"a\xD800", 2, -1, false, false)), u"a\xD800");
    EXPECT_EQ(String::createUTF8(core(), "\xC3\xA9\xE2\x82\xAC", 5, String::k8), nullptr);
    EXPECT_EQ(String::createUTF8(core(), "\xE2\x82\xAC", 3, String::k8), nullptr);
    // Shared results need no allocation.
    EXPECT_EQ(String::createUTF8(core(), "a", 1), core()->cachedChar('a'));
    EXPECT_EQ(String::createLatin1(core(), "", 0), core()->emptyString());
    EXPECT_EQ(latin1("abc")->substring(1, 2), core()->cachedChar('b'));
    String* abc = latin1("abc");
    EXPECT_EQ(abc->substring(-5, 50), abc);
}

TEST_F(StringTest, InterningDetachesOnlySmallSubstrings) {
    std::string text(1000, 'x');
    String* big = keep(latin1(text));
    String* small = big->substring(10, 20);
    small->detachFromMaster();
    EXPECT_EQ(small->kind(), String::kDynamic);
    EXPECT_EQ(units(small), std::u16string(10, u'x'));
    String* most = big->substring(0, 970);
    most->detachFromMaster();
    EXPECT_EQ(most->kind(), String::kDependent);
    most->makeDynamicIfInRange(nullptr, 0);
    EXPECT_EQ(most->kind(), String::kDynamic);
    static const char kConstant[] = "constant text";
    static const char kOther[] = "other bytes";
    String* constant = String::createLatin1(core(), kConstant, -1, String::k8, true);
    constant->makeDynamicIfInRange(kOther, sizeof kOther);
    EXPECT_EQ(constant->kind(), String::kStatic);
    constant->makeDynamicIfInRange(kConstant, sizeof kConstant);
    EXPECT_EQ(constant->kind(), String::kDynamic);
    EXPECT_EQ(units(constant), u"constant text");
}

TEST_F(StringTest, IndexAndIntegerCaches) {
    struct Case {
        const char* text;
        bool index;
        uint32_t value;
        bool smallInt;
    } cases[] = {
        {"0", true, 0, true},
        {"4294967294", true, 4294967294u, false},
        {"4294967295", false, 0, false},
        {"01", false, 0, false},
        {"", false, 0, false},
        {"+1", false, 0, false},
        {" 1", false, 0, false},
        {"268435455", true, 268435455, true},
        {"268435456", true, 268435456, false},
        {"12345678901", false, 0, false},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            String* s = latin1(c.text);
            uint32_t value = 0;
            EXPECT_EQ(s->parseIndex(value), c.index) << c.text;
            if (c.index) EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(s->getIntAtom(), c.smallInt ? intToAtomFast(c.value) : 0) << c.text;
            // Answers from the cache are the same.
            EXPECT_EQ(s->parseIndex(value), c.index) << c.text;
            EXPECT_EQ(s->getIntAtom(), c.smallInt ? intToAtomFast(c.value) : 0) << c.text;
        }
    }
    for (uint32_t v : {0u, 7u, 48u, 1000u, 4294967295u}) {
        std::string digits = std::to_string(v);
        EXPECT_EQ(String::hashUint(v), String::hashLatin1(digits.data(), static_cast<int32_t>(digits.size())));
    }
    EXPECT_EQ(String::hashUint(0), 48u);
    EXPECT_EQ(latin1("\xE9t\xE9")->hashCode(), utf16(u"\xE9t\xE9")->hashCode());
}

TEST_F(StringTest, Utf8CopiesAndTheirIndexer) {
    String* latin = latin1("caf\xE9!");
    StringUtf8Buffer copy(latin);
    EXPECT_EQ(std::string(copy.c_str()), "caf\xC3\xA9!");
    EXPECT_EQ(copy.length(), 6);
    String* ascii = latin1("plain");
    EXPECT_FALSE(ascii->is7Bit());
    { StringUtf8Buffer plain(ascii); }
    EXPECT_TRUE(ascii->is7Bit());
    StringUtf8Buffer none(nullptr);
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(std::string(none.c_str()), "");
    StringUtf8Buffer lone(utf16(u"a\xD800"));
    EXPECT_EQ(std::string(lone.c_str()), "a\xEF\xBF\xBD");

    String* mixed = utf16(u"a\xE9\x20AC\xD83D\xDE00z");
    StringUtf8Indexer indexer(mixed);
    // Characters a, é, €, the pair's two units, z: bytes 0, 1, 3, 6, (pair as one 4-byte form), 10.
    EXPECT_EQ(indexer.byteOffsetOf(2), 3);
    EXPECT_EQ(indexer.byteOffsetOf(3), 6);
    EXPECT_EQ(indexer.byteOffsetOf(1), 1);
    EXPECT_EQ(indexer.charIndexOf(6), 3);
    EXPECT_EQ(indexer.charIndexOf(3), 2);
    EXPECT_EQ(indexer.byteOffsetOf(0), 0);
    EXPECT_EQ(indexer.charIndexOf(50), 5);
    StringUtf16Buffer wide(latin);
    EXPECT_EQ(std::u16string(wide.c_str()), u"caf\xE9!");
}

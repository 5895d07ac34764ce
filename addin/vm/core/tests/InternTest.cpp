// The constant table and the string intern table: identities, growth, tombstones left by real
// collections, the XML escapes and the XML name test against libxml2's character classes.

#include <gtest/gtest.h>

#include <bit>
#include <libxml/chvalid.h>

#include <cmath>
#include <string>

#include "CoreFixture.h"
#include "vm/core/CoreConstants.h"
#include "vm/core/String.h"

namespace {

class InternTest : public CoreFixture {
protected:
    // A text no other test interns.
    String* fresh(int i) {
        std::string text = "intern-" + std::to_string(i);
        return core()->internStringLatin1(text.c_str(), static_cast<int32_t>(text.size()));
    }
    bool greedy() const { return collectorMode() == zvm::GCConfig::kGreedy; }
};

TEST_F(InternTest, ConstantTableIdentities) {
    ZvmCore* c = core();
    for (int32_t i = kConstructorString; i <= kOSRString; ++i) {
        if (i == kNaNAtomSlot) continue;
        String* s = c->constantString(i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_TRUE(s->equalsLatin1(coreConstantText(i))) << i;
        EXPECT_EQ(s->isInterned(), i != kAnonymousString) << i;
        if (i != kAnonymousString) EXPECT_EQ(c->internConstantString(coreConstantText(i)), s) << i;
    }
    // Interning kept the first object made for each text.
    EXPECT_EQ(c->cachedChar('*'), c->constantString(kAsteriskString));
    EXPECT_EQ(c->cachedChar('0'), c->constantString(kZeroString));
    EXPECT_EQ(c->cachedChar(':'), c->constantString(kColonString));
    EXPECT_EQ(c->cachedChar('_'), c->constantString(kUnderscoreString));
    EXPECT_EQ(c->constantString(kFalseStringSlot), c->constantString(kFalseString));
    EXPECT_EQ(c->booleanString(kTrueAtom), c->constantString(kTrueString));
    EXPECT_EQ(c->string(kFalseAtom), c->constantString(kFalseString));
    String* anonymous = c->internConstantString("<anonymous>");
    EXPECT_NE(anonymous, c->constantString(kAnonymousString));
    EXPECT_TRUE(anonymous->equals(*c->constantString(kAnonymousString)));
    for (uint32_t ch = 0; ch < ZvmCore::kCachedChars; ++ch) {
        EXPECT_TRUE(c->cachedChar(ch)->isInterned());
        EXPECT_EQ(c->cachedChar(ch)->charAt(0), ch);
    }
    EXPECT_EQ(c->emptyString(), c->internStringLatin1("", 0));
    // typeof answers the slots' own objects.
    EXPECT_EQ(c->_typeof(kUndefinedAtom), c->constantString(kUndefinedString));
    EXPECT_EQ(c->_typeof(kTrueAtom), c->constantString(kBooleanString));
    EXPECT_EQ(c->_typeof(intToAtomFast(3)), c->constantString(kNumberString));
    EXPECT_EQ(c->_typeof(c->emptyString()->toAtom()), c->constantString(kStringString));
    EXPECT_EQ(c->_typeof(kNullAtom), c->constantString(kObjectString));
    EXPECT_TRUE(std::isnan(ZvmCore::atomToDouble(c->nanAtom())));
    // The NaN atom and undefined's number are one NaN, bit for bit.
    EXPECT_EQ(std::bit_cast<uint64_t>(ZvmCore::atomToDouble(c->nanAtom())),
              std::bit_cast<uint64_t>(c->number(kUndefinedAtom)));
    EXPECT_EQ(std::bit_cast<uint64_t>(ZvmCore::atomToDouble(c->nanAtom())), 0x7FFFFFFFE0000000ull);
}

TEST_F(InternTest, OneObjectPerTextWhateverTheSource) {
    String* fromLatin1 = core()->internStringLatin1("sharedName", -1);
    EXPECT_TRUE(fromLatin1->isInterned());
    EXPECT_EQ(core()->internStringUTF16(u"sharedName", -1), fromLatin1);
    EXPECT_EQ(core()->internString(utf16(u"sharedName")), fromLatin1);
    EXPECT_EQ(core()->internStringUTF8("sharedName", -1, false, true), fromLatin1);
    EXPECT_EQ(core()->internStringUTF8("\xC3\x28", 2, false, true), nullptr);
    EXPECT_EQ(core()->internSubstring(latin1("xxsharedNameyy"), 2, 12), fromLatin1);
    EXPECT_EQ(core()->internSubstring(fromLatin1, 0, fromLatin1->length()), fromLatin1);
    EXPECT_EQ(core()->intern(fromLatin1->toAtom()), fromLatin1);
    EXPECT_EQ(core()->intern(kNullAtom), core()->constantString(kNullString));
    EXPECT_EQ(core()->intern(intToAtomFast(-42)), core()->internStringLatin1("-42", 3));
    EXPECT_EQ(core()->intern(core()->doubleToAtom(0.5)), core()->internStringLatin1("0.5", 3));
    EXPECT_EQ(core()->internUint32(3000000000u), core()->internStringLatin1("3000000000", -1));
    EXPECT_EQ(core()->internDouble(1e21), core()->internStringLatin1("1e+21", -1));

    // A short dependent substring lets its long master go once interned.
    String* master = latin1(std::string(200, 'm') + "tail");
    String* part = master->substring(200, 204);
    ASSERT_EQ(part->kind(), String::kDependent);
    EXPECT_EQ(core()->internString(part), part);
    EXPECT_NE(part->kind(), String::kDependent);
}

TEST_F(InternTest, ByteSwappedUnitsOnTheStackAndInScannedScratch) {
    for (int32_t length : {3, 2000, 2001, 5000}) {
        std::u16string text(static_cast<size_t>(length), u'\0');
        std::u16string swapped(text.size(), u'\0');
        for (int32_t i = 0; i < length; ++i) {
            text[static_cast<size_t>(i)] = static_cast<char16_t>(0x4E00 + i % 500);
            swapped[static_cast<size_t>(i)] = static_cast<char16_t>(__builtin_bswap16(text[static_cast<size_t>(i)]));
        }
        String* fromSwapped = core()->newStringEndianUTF16(false, swapped.data(), length);
        EXPECT_EQ(units(fromSwapped), text) << length;
        EXPECT_EQ(units(core()->newStringEndianUTF16(true, text.data(), length)), text) << length;
    }
    EXPECT_EQ(core()->newStringEndianUTF16(false, nullptr, 4), core()->emptyString());
    EXPECT_EQ(core()->newStringEndianUTF16(false, u"\x4100", -1), core()->cachedChar('A'));
}

TEST_F(InternTest, FindInternedUintCreatesNothing) {
    String* found = nullptr;
    int32_t before = core()->stringCount();
    EXPECT_FALSE(core()->findInternedUint(987654u, &found));
    EXPECT_FALSE(core()->findInternedUint(4000000001u, &found));
    EXPECT_EQ(core()->stringCount(), before);
    String* text = keep(core()->intToString(987654));
    ASSERT_TRUE(core()->findInternedUint(987654u, &found));
    EXPECT_EQ(found, text);
    String* big = keep(core()->internUint32(4000000001u));
    ASSERT_TRUE(core()->findInternedUint(4000000001u, &found));
    EXPECT_EQ(found, big);
    // "0" is its own canonical text; "00" is not the number's.
    keep(core()->internStringLatin1("0077", 4));
    EXPECT_FALSE(core()->findInternedUint(77u, &found));
}

TEST_F(InternTest, GrowsPastEightyPercentIncludingTombstones) {
    // Entries only this test keeps would become tombstones at once under a collector that runs
    // at every allocation; the counts here need the ordinary one.
    if (greedy()) GTEST_SKIP();
    gc()->collect(false, true);
    ASSERT_EQ(core()->stringCapacity(), 1024);
    int i = 0;
    while (core()->stringCount() < 818) keep(fresh(i++));
    EXPECT_EQ(core()->stringCount(), 818);
    core()->internStringLatin1("constructor", -1);
    EXPECT_EQ(core()->stringCapacity(), 1024);
    keep(fresh(i++));
    EXPECT_EQ(core()->stringCount(), 819);
    EXPECT_EQ(core()->stringCapacity(), 1024);
    String* probe = core()->internStringLatin1("constructor", -1);
    EXPECT_EQ(core()->stringCapacity(), 2048);
    EXPECT_EQ(probe, core()->constantString(kConstructorString));
    // Every entry made it into the new table.
    EXPECT_EQ(core()->stringCount(), 819);
    for (int j = 0; j < i; ++j) ASSERT_NE(fresh(j), nullptr);
    EXPECT_EQ(core()->stringCount(), 819);
}

TEST_F(InternTest, TombstonesAreRebuiltAwayAtTheSameSize) {
    if (greedy()) GTEST_SKIP();
    gc()->collect(false, true);
    int i = 1000;
    while (core()->stringCount() < 299) keep(fresh(i++));
    [&]() __attribute__((noinline)) {
        for (int n = 0; n < 520; ++n) fresh(i++);
    }
    ();
    ASSERT_EQ(core()->stringCount() + core()->stringTombstones(), 819);
    gc()->collect(false, true);
    EXPECT_EQ(core()->stringCount(), 299);
    EXPECT_EQ(core()->stringTombstones(), 520);
    String* again = core()->internStringLatin1("intern-1000", -1);
    EXPECT_EQ(core()->stringCapacity(), 1024);
    EXPECT_EQ(core()->stringTombstones(), 0);
    EXPECT_EQ(core()->stringCount(), 299);
    EXPECT_TRUE(again->isInterned());
}

TEST_F(InternTest, ACollectionLeavesATombstoneThatTheNextTextReuses) {
    if (greedy()) GTEST_SKIP();
    [&]() __attribute__((noinline)) { core()->internStringLatin1("short-lived", -1); }
    ();
    const int32_t count = core()->stringCount();
    const int32_t tombstones = core()->stringTombstones();
    gc()->collect(false, true);
    EXPECT_EQ(core()->stringCount(), count - 1);
    EXPECT_EQ(core()->stringTombstones(), tombstones + 1);
    // Its own probe path starts at the tombstone.
    String* again = keep(core()->internStringLatin1("short-lived", -1));
    EXPECT_EQ(core()->stringTombstones(), tombstones);
    EXPECT_EQ(core()->internString(latin1("short-lived")), again);
}

TEST_F(InternTest, XmlEscapes) {
    using namespace std::string_literals;
    struct Case {
        std::u16string text;
        bool attribute;
        bool trim;
        const char* expected;
    } cases[] = {
        {u"  a<b  ", false, true, "a&lt;b"},
        {u"   ", false, true, ""},
        {u"  a&b>\0c "s, false, false, "  a&amp;b&gt;&#x0;c "},
        {u"x\t\"y\">", true, false, "x&#x9;&quot;y&quot;>"},
        {u"\n\r&<\0"s, true, false, "&#xA;&#xD;&amp;&lt;&#x0;"},
        {u"\u00e9\u4e2d", false, true, "\xC3\xA9\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        String* s = utf16(c.text);
        String* out = c.attribute ? core()->EscapeAttributeValue(s->toAtom()) : core()->EscapeElementValue(s, c.trim);
        EXPECT_TRUE(out->equals(*core()->newStringUTF8(c.expected, -1))) << c.expected;
    }
    EXPECT_EQ(core()->EscapeElementValue(nullptr, true), core()->emptyString());
    EXPECT_TRUE(core()->EscapeAttributeValue(kNullAtom)->equalsLatin1("null"));
    EXPECT_TRUE(core()->toXMLString(latin1(" <x> ")->toAtom())->equalsLatin1("&lt;x&gt;"));
    EXPECT_TRUE(core()->toXMLString(kUndefinedAtom)->equalsLatin1("undefined"));
    EXPECT_TRUE(core()->toXMLString(intToAtomFast(-7))->equalsLatin1("-7"));
}

TEST_F(InternTest, XmlNamesFollowTheXml10CharacterClasses) {
    for (uint32_t c = 0; c < 0x10000; ++c) {
        const char16_t unit = static_cast<char16_t>(c);
        const bool letter = xmlIsBaseChar(c) || xmlIsIdeographic(c);
        const bool nameChar =
            letter || xmlIsDigit(c) || xmlIsCombining(c) || xmlIsExtender(c) || c == '.' || c == '-' || c == '_';
        ASSERT_EQ(ZvmCore::isXMLNameUnits(&unit, 1), letter || c == '_') << std::hex << c;
        const char16_t pair[2] = {u'a', unit};
        ASSERT_EQ(ZvmCore::isXMLNameUnits(pair, 2), nameChar) << std::hex << c;
    }
    struct Case {
        const char* text;
        bool name;
    } cases[] = {{"a:b", false}, {"_a.1", true}, {"1a", false}, {"", false}, {"x-y_z", true}};
    for (const Case& c : cases) EXPECT_EQ(core()->isXMLName(latin1(c.text)->toAtom()), c.name) << c.text;
    EXPECT_FALSE(core()->isXMLName(kUndefinedAtom));
    EXPECT_FALSE(core()->isXMLName(kNullAtom));
}

}  // namespace

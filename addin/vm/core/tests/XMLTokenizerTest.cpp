// The XML scanner: references, tags and attributes, declarations and sections, whitespace, and
// the NUL cut chosen by the running code's switch.
#include <gtest/gtest.h>

#include "XMLTextFixture.h"
#include "vm/core/builtins/xml/XMLTokenizer.h"

namespace {

using XMLTokenizerTest = XMLTextFixture;

struct Row {
    const char* input;
    bool skipWhitespace;
    // Each token as kind:text, an element tag's attributes as [name=value], "/" for an empty
    // tag; the last entry is the result that ended the scan.
    const char* tokens;
};

}  // namespace

TEST_F(XMLTokenizerTest, TokenTable) {
    const Row rows[] = {
        // References in text: hexadecimal only with a lower-case x, one UTF-16 unit at most,
        // six named references, everything else as written.
        {"&#x41;", false, "3:A -1"},
        {"&#X41;", false, "3:&#X41; -1"},
        {"&#65;&#xffff;", false, "3:A\xEF\xBF\xBF -1"},
        {"&#65536;", false, "3:&#65536; -1"},
        {"&#x1G;&#6a;", false, "3:&#x1G;&#6a; -1"},
        {"&foo;&quote;&a;&;", false, "3:&foo;&quote;&a;&; -1"},
        {"a & b", false, "3:a & b -1"},
        {"&lt;&gt;&amp;&quot;&apos;&nbsp;", false, "3:<>&\"'\xC2\xA0 -1"},
        {"x&amp;y &unterminated", false, "3:x&y &unterminated -1"},
        // Tags.
        {"<a/>", false, "1:a/ -1"},
        {"<a></a>", false, "1:a 1:/a -1"},
        {"<a b='1' c = \"x&amp;y\" />", false, "1:a[b=1][c=x&y]/ -1"},
        {"<a b=\"it's\">", false, "1:a[b=it's] -1"},
        {"<p:a p:b='1'>", false, "1:p:a[p:b=1] -1"},
        {"<a&amp;b>", false, "1:a&b -1"},
        // Malformed tags (-6) and attribute values (-8).
        {"<", false, "-6"},
        {"<a", false, "-6"},
        {"<>", false, "-6"},
        {"<a b", false, "-6"},
        {"<a b>", false, "-6"},
        {"<a b=1>", false, "-6"},
        {"<a =\"1\">", false, "-6"},
        {"<a b='1'", false, "-6"},
        {"<a b=\"x<y\"/>", false, "-8"},
        {"<a b=\"x", false, "-8"},
        {"<a b='x\">", false, "-8"},
        // Declarations and sections.
        {"<?xml version=\"1.0\"?><a/>", false, "13:xml version=\"1.0\" 1:a/ -1"},
        {"<?xml?>", false, "7:xml -1"},
        {"<?xml version='1.0'", false, "-3"},
        {"<?pi some data?>", false, "7:pi some data -1"},
        {"<?pi", false, "-11"},
        {"<!DOCTYPE a [<!ENTITY e \"<b>\"> <!ELEMENT a ANY>]><a/>", false,
         "10:<!DOCTYPE a [<!ENTITY e \"<b>\"> <!ELEMENT a ANY>]> 1:a/ -1"},
        {"<!DOCTYPE a [<!ELEMENT a ANY>]", false, "-4"},
        {"<![CDATA[<&amp;>]]>", false, "4:<&amp;> -1"},
        {"<![CDATA[x", false, "-2"},
        {"<!-- a &amp; -->", false, "8: a &amp;  -1"},
        {"<!-- a", false, "-5"},
        // Whitespace: skipped before tokens and trimmed from text only while skipping.
        {"  <a>  x  </a>  ", true, "1:a 3:x 1:/a -1"},
        {"<a> \n\t </a>", true, "1:a 1:/a -1"},
        {"<a> x </a>", false, "1:a 3: x  1:/a -1"},
        {"   ", true, "-1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        XMLTokenizer tokenizer(core(), u8(row.input));
        tokenizer.setIgnoreWhitespace(row.skipWhitespace);
        tokenizer.trimText = true;
        XMLTag tag(core());
        std::string got;
        int32_t result;
        while ((result = tokenizer.getNext(tag)) == XMLTokenizer::kToken) {
            got += std::to_string(tag.kind) + ":" + utf8(tag.text);
            for (uint32_t i = 0; i + 1 < tag.attributes->length(); i += 2) {
                got += "[" + utf8(tag.attributes->get(i)) + "=" + utf8(tag.attributes->get(i + 1)) + "]";
            }
            if (tag.empty) got += "/";
            got += " ";
        }
        got += std::to_string(result);
        EXPECT_EQ(got, row.tokens);
    }
}

TEST_F(XMLTokenizerTest, NextAttributeReadsThePairsThenStopsWithTheIndexPastThem) {
    XMLTokenizer tokenizer(core(), u8("<a x='1' y=\"2\"><b/>"));
    XMLTag tag(core());
    ASSERT_EQ(tokenizer.getNext(tag), XMLTokenizer::kToken);
    uint32_t index = 0;
    String* name = nullptr;
    String* value = nullptr;
    std::string got;
    while (tag.nextAttribute(index, name, value))
        got += utf8(name) + "=" + utf8(value) + "@" + std::to_string(index) + " ";
    EXPECT_EQ(got, "x=1@2 y=2@4 ");
    EXPECT_EQ(index, 4u);
    EXPECT_FALSE(tag.nextAttribute(index, name, value));
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(utf8(name), "y");
    ASSERT_EQ(tokenizer.getNext(tag), XMLTokenizer::kToken);
    index = 0;
    EXPECT_FALSE(tag.nextAttribute(index, name, value));
    EXPECT_EQ(index, 0u);
}

// Setting the flag starts the reading over, with whitespace skipped or kept from the start.
TEST_F(XMLTokenizerTest, SetIgnoreWhitespaceReadsAgainFromTheStart) {
    XMLTokenizer tokenizer(core(), u8("  <a> x </a>"));
    tokenizer.trimText = true;
    XMLTag tag(core());
    ASSERT_EQ(tokenizer.getNext(tag), XMLTokenizer::kToken);
    EXPECT_EQ(tag.kind, XMLTokenizer::kTextToken);
    ASSERT_EQ(tokenizer.getNext(tag), XMLTokenizer::kToken);
    EXPECT_EQ(utf8(tag.text), "a");
    tokenizer.setIgnoreWhitespace(true);
    EXPECT_EQ(tokenizer.position, 0);
    ASSERT_EQ(tokenizer.getNext(tag), XMLTokenizer::kToken);
    EXPECT_EQ(utf8(tag.text), "a");
    ASSERT_EQ(tokenizer.getNext(tag), XMLTokenizer::kToken);
    EXPECT_EQ(utf8(tag.text), "x");
    tokenizer.setIgnoreWhitespace(false);
    ASSERT_EQ(tokenizer.getNext(tag), XMLTokenizer::kToken);
    EXPECT_EQ(utf8(tag.text), "  ");
}

TEST_F(XMLTokenizerTest, NamesAreInternedAndTextIsNot) {
    XMLTokenizer tokenizer(core(), u8("<abc d='efg'>fgh"));
    XMLTag tag(core());
    ASSERT_EQ(tokenizer.getNext(tag), XMLTokenizer::kToken);
    EXPECT_TRUE(tag.text->isInterned());
    EXPECT_TRUE(tag.attributes->get(0)->isInterned());
    EXPECT_FALSE(tag.attributes->get(1)->isInterned());
    ASSERT_EQ(tokenizer.getNext(tag), XMLTokenizer::kToken);
    EXPECT_FALSE(tag.text->isInterned());
    EXPECT_EQ(utf8(tokenizer.unescapeRange(0, 4, true)), "<abc");
    EXPECT_TRUE(tokenizer.unescapeRange(0, 4, true)->isInterned());
    EXPECT_EQ(tokenizer.unescapeRange(3, 3, false)->length(), 0);
}

// Before content version 2 the text ends at its first NUL; from then on the switch keeps it.
TEST_F(XMLTokenizerTest, TextEndsAtNulUnlessTheSwitchKeepsIt) {
    const char16_t units[] = {u'a', u'b', 0, u'<', u'c', u'/', u'>'};
    String* text = keep(core()->newStringUTF16(units, 7));
    const char16_t leading[] = {0, u'x'};
    String* leadingNul = keep(core()->newStringUTF16(leading, 2));
    struct Case {
        int32_t version;
        String* input;
        int32_t length;
    };
    for (const Case& c : {Case{1, text, 2}, Case{2, text, 7}, Case{1, leadingNul, 0}, Case{2, leadingNul, 2}}) {
        SCOPED_TRACE(c.version);
        asVersion(c.version, [&] {
            XMLTokenizer tokenizer(core(), c.input);
            EXPECT_EQ(tokenizer.input()->length(), c.length);
            XMLTag tag(core());
            int32_t tokens = 0;
            while (tokenizer.getNext(tag) == XMLTokenizer::kToken) ++tokens;
            EXPECT_EQ(tokens, c.length == 0 ? 0 : c.length == 2 ? 1 : 2);
        });
    }
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/XMLParser.h"
#include "core/XMLParser2.h"
#include "platform/PlatformEncoding.h"
#include "platform/testing/TraceRecorder.h"

namespace {

// The token stream of a parse as one line: "type:text{name=value,...}" per token, "/" for an
// empty-element tag, then the final code.
std::string Tokens8(const char* input, int version, bool ignoreWhite = false, bool condense = false) {
    XMLParser parser{};
    parser.SetInput(const_cast<char*>(input), version, false, true, ignoreWhite);
    parser.condenseWhite = condense ? 1 : 0;
    XMLToken token;
    XMLParser::ResetToken(&token);
    std::string out;
    int code;
    while ((code = parser.GetNext(&token, kStandardXMLEntities)) == 0) {
        out += std::to_string(token.type) + ":" + token.text;
        if (token.attributes != nullptr) {
            out += "{";
            for (const XMLAttr* a = token.attributes; a != nullptr; a = a->next)
                out += std::string(a->name) + "=" + a->value + (a->next ? "," : "");
            out += "}";
        }
        if (token.empty) out += "/";
        out += " ";
    }
    XMLParser::ClearToken(&token);
    parser.FreeInput();
    return out + std::to_string(code);
}

std::u16string Widen(const char* text) {
    std::u16string s;
    for (const char* p = text; *p != 0; ++p) s += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return s;
}

std::string Narrow(const char16_t* units, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += units[i] < 0x80 ? static_cast<char>(units[i]) : '?';
    return s;
}

std::string Narrow(const char16_t* units) { return Narrow(units, std::char_traits<char16_t>::length(units)); }

std::string Tokens16(const char* input, int version, bool ignoreWhite = false) {
    const std::u16string text = Widen(input);
    XMLParser2 parser{};
    parser.SetInput(text.c_str(), static_cast<int>(text.size()), version, false, ignoreWhite);
    XMLToken2 token;
    XMLParser2::ResetToken(&token);
    std::string out;
    int code;
    while ((code = parser.GetNext(&token)) == 0) {
        out += std::to_string(token.type) + "@" + std::to_string(token.start) + ":" +
               Narrow(text.c_str() + token.start, static_cast<size_t>(token.length));
        if (token.attributes != nullptr) {
            out += "{";
            for (const XMLAttr2* a = token.attributes; a != nullptr; a = a->next)
                out += Narrow(a->name) + "=" + Narrow(a->value) + (a->next ? "," : "");
            out += "}";
        }
        if (token.empty) out += "/";
        if (token.endTag) out += "E";
        if (token.hasEntities) out += "&";
        out += " ";
    }
    XMLParser2::ClearToken(&token);
    return out + std::to_string(code);
}

struct StreamCase {
    const char* input;
    int version;
    bool ignoreWhite;
    const char* tokens8;
    const char* tokens16;
};

TEST(XMLTokenizerTest, TokenStreamsOfBothTokenizers) {
    const StreamCase cases[] = {
        {"<a b='1' c=\"2\"/>", 8, false, "1:a{c=2,b=1}/ -1", "1@1:a{c=2,b=1}/ -1"},
        {"</a>", 8, false, "1:/a -1", "1@1:/aE -1"},
        {"<a b/>", 8, false, "-6", "-6"},
        {"<a b>", 8, false, "-6", "-6"},
        {"<a b=1>", 8, false, "-6", "-6"},
        {"<a b='x<y'>", 8, false, "-8", "-8"},
        {"<a b='x\ny'>", 6, false, "-8", "-8"},
        {"<a b='x\ny'>", 7, false, "1:a{b=x\ny} -1", "1@1:a{b=x\ny} -1"},
        {"<a b='x", 8, false, "-8", "-8"},
        {"<a b \x01='x'>", 8, false, "-6", "-6"},
        {"<>", 8, false, "-6", "-6"},
        {"<a", 8, false, "-6", "-6"},
        {"<a x/y='1'>", 8, false, "1:a{x/y=1} -1", "1@1:a{x/y=1} -1"},
        {"<!-- c -->text", 8, false, "3:text -1", "3@10:text -1"},
        {"<!-- c ->", 8, false, "-5", "-5"},
        {"<?XML version='1.0'?><r/>", 8, false, "4:<?XML version='1.0'?> 1:r/ -1",
         "4@0:<?XML version='1.0'?> 1@22:r/ -1"},
        {"<?xml-stylesheet href='a'?>", 8, false, "4:<?xml-stylesheet href='a'?> -1",
         "4@0:<?xml-stylesheet href='a'?> -1"},
        {"<?xml ", 8, false, "-3", "-3"},
        {"<!DOCTYPE r [<!ENTITY e 'v'>]><r>", 8, false, "5:<!DOCTYPE r [<!ENTITY e 'v'>]> 1:r -1",
         "5@0:<!DOCTYPE r [<!ENTITY e 'v'>]> 1@31:r -1"},
        {"<!DOCTYPE r [<x>", 8, false, "-4", "-4"},
        {"<![CDATA[a<b]]>c", 8, false, "6:a<b 3:c -1", "6@9:a<b 3@15:c -1"},
        {"<![CDATA[a", 8, false, "-2", "-2"},
        {" \n<a/> \t", 6, true, "1:a/ -1", "1@3:a/ -1"},
        {" \n<a/> \t", 5, true, "1:a/ 3: -1", "1@3:a/ 3@8: -1"},
        {"  text <a/>", 8, true, "3:  text  1:a/ -1", "3@0:  text  1@8:a/ -1"},
        {"<!-- c -->  <a/>", 8, true, "1:a/ -1", "1@13:a/ -1"},
        {"a &AMP; &amp; &bogus; &#65;&#x41;&#X41; &#65601;", 8, false, "3:a & & &bogus; AA&#X41; A -1",
         "3@0:a &AMP; &amp; &bogus; &#65;&#x41;&#X41; &#65601;& -1"},
        {"<a b='&lt;&AMP;&#66;'>", 8, false, "1:a{b=<&B} -1", "1@1:a{b=<&AMP;B} -1"},
        {"x & y", 8, false, "3:x & y -1", "3@0:x & y& -1"},
        {"", 8, false, "-1", "-1"},
    };
    for (const StreamCase& c : cases) {
        EXPECT_EQ(Tokens8(c.input, c.version, c.ignoreWhite), c.tokens8) << c.input;
        EXPECT_EQ(Tokens16(c.input, c.version, c.ignoreWhite), c.tokens16) << c.input;
    }
}

TEST(XMLTokenizerTest, CondensedAndUnicodeText) {
    EXPECT_EQ(Tokens8("a \t\n b", 8, false, true), "3:a b -1");
    EXPECT_EQ(Tokens8("&#233;&#xD800;", 8), "3:\xC3\xA9\xEF\xBF\xBD -1");
    EXPECT_EQ(Tokens8("&#65;&#321;", 5), "3:A\x01"
                                         "A -1");
    EXPECT_EQ(Tokens8("&nbsp;", 5), "3:\xA0 -1");

    const std::u16string text = u"<a v='&#233;&#321;&nbsp;&NBSP;'/>";
    XMLParser2 parser{};
    parser.SetInput(text.c_str(), 0, 8, false, false);
    XMLToken2 token;
    XMLParser2::ResetToken(&token);
    ASSERT_EQ(parser.GetNext(&token), 0);
    EXPECT_EQ(std::u16string(token.attributes->value), u"\u00E9\u0141\u00A0&NBSP;");
    XMLParser2::ClearToken(&token);
}

TEST(XMLTokenizerTest, CharacterReferencesThroughTheCodePage) {
    SetSystemEncodingForTesting("SHIFT_JIS");
    // 0x82A0 is HIRAGANA LETTER A in Shift-JIS; 0x41 stays 'A'.
    XMLParser parser{};
    parser.SetInput(const_cast<char*>("&#33440;&#65;"), 6, true, true, false);
    XMLToken token;
    XMLParser::ResetToken(&token);
    ASSERT_EQ(parser.GetNext(&token, kStandardXMLEntities), 0);
    EXPECT_STREQ(token.text, "\xE3\x81\x82"
                             "A");
    XMLParser::ClearToken(&token);
    parser.FreeInput();

    const std::u16string text = u"<a v='&#33440;'/>";
    XMLParser2 parser2{};
    parser2.SetInput(text.c_str(), 0, 6, true, false);
    XMLToken2 token2;
    XMLParser2::ResetToken(&token2);
    ASSERT_EQ(parser2.GetNext(&token2), 0);
    EXPECT_EQ(std::u16string(token2.attributes->value), u"\u3042");
    XMLParser2::ClearToken(&token2);
    SetSystemEncodingForTesting(nullptr);
}

TEST(XMLTokenizerTest, InlineTextUpTo31Bytes) {
    for (size_t length : {31u, 32u}) {
        const std::string name(length, 'n');
        const std::string input = "<" + name + ">";
        XMLParser parser{};
        parser.SetInput(const_cast<char*>(input.c_str()), 8, false, true, false);
        XMLToken token;
        XMLParser::ResetToken(&token);
        ASSERT_EQ(parser.GetNext(&token, kStandardXMLEntities), 0);
        EXPECT_EQ(token.text == token.inlineText, length == 31) << length;
        EXPECT_EQ(std::string(token.text), name);
        XMLParser::ClearToken(&token);
        parser.FreeInput();
    }
}

TEST(XMLTokenizerTest, AttributeLookups) {
    XMLParser parser{};
    parser.SetInput(const_cast<char*>("<a N='1' n=' -12x' f='2.5e1' bad='x'/>"), 8, false, true, false);
    XMLToken token;
    XMLParser::ResetToken(&token);
    ASSERT_EQ(parser.GetNext(&token, kStandardXMLEntities), 0);
    EXPECT_STREQ(token.GetAttribute("n"), " -12x");  // the last one in the document
    int i = 0;
    EXPECT_TRUE(token.GetAttributeInt("N", &i));
    EXPECT_EQ(i, -12);
    double d = 0;
    EXPECT_TRUE(token.GetAttributeNumber("f", &d));
    EXPECT_EQ(d, 25);
    EXPECT_FALSE(token.GetAttributeNumber("bad", &d));
    EXPECT_FALSE(token.GetAttributeInt("bad", &i));
    EXPECT_EQ(token.GetAttribute("missing"), nullptr);
    XMLParser::ClearToken(&token);
    parser.FreeInput();
}

TEST(XMLTokenizerTest, NonPositiveVersionIsReportedAndAccepted) {
    TraceRecorder trace;
    XMLParser parser{};
    parser.SetInput(const_cast<char*>("<a/>"), 0, false, true, false);
    XMLToken token;
    XMLParser::ResetToken(&token);
    EXPECT_EQ(parser.GetNext(&token, kStandardXMLEntities), 0);
    XMLParser::ClearToken(&token);
    parser.FreeInput();
    XMLParser2 parser2{};
    parser2.SetInput(u"<a/>", 4, -1, false, false);
    EXPECT_EQ(trace.assertFailures(), 2);
    XMLParser empty{};
    EXPECT_EQ(empty.GetNext(&token, kStandardXMLEntities), -1);
}

}  // namespace

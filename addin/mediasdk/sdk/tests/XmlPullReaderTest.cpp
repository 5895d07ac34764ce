#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <string>
#include <vector>

#include "mediasdk/sdk/XmlPullReader.h"

using namespace mediasdk;
using namespace mediasdk::xml;

namespace {

struct Read {
    int32_t result;
    int32_t kind;
    std::string value;
    std::string attributes;  // name=value, list order
    int32_t selfClosing;
};

std::vector<Read> readAll(const char* text, bool skip = false, bool collapseSpace = false) {
    XmlPullReader reader;
    reader.setInput(text, false, skip);
    reader.setCollapseWhitespace(collapseSpace);
    XmlToken token;
    std::vector<Read> out;
    for (;;) {
        const int32_t r = reader.next(&token);
        if (r == XmlPullReader::kEnd) break;
        Read read{r, token.kind(), token.value() ? token.value() : "", "", token.selfClosing()};
        for (const XmlTokenAttribute* a = token.attributes(); a; a = a->next)
            read.attributes += std::string(a->name) + "=" + a->value + ";";
        out.push_back(read);
        if (r != 0) break;
    }
    return out;
}

}  // namespace

TEST(XmlPullReader, TokensAndReferences) {
    struct Row {
        const char* text;
        int32_t result;
        int32_t kind;
        const char* value;
    } rows[] = {
        {"a &amp; b", 0, XmlToken::kText, "a & b"},
        {"&unknown; &AMP; &amp", 0, XmlToken::kText, "&unknown; & &amp"},
        {"&#65;&#x41;&#X41;", 0, XmlToken::kText, "AA&#X41;"},
        {"&#128512;", 0, XmlToken::kText, "\xEF\x98\x80"},  // low 16 bits: U+F600
        {"&#55357;&#0;", 0, XmlToken::kText, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#; &# 7;&#-1;", 0, XmlToken::kText, "&#; \x07\xEF\xBF\xBF"},
        {"&nbsp;", 0, XmlToken::kText, "\xA0"},
        {"</b>", 0, XmlToken::kTag, "/b"},
        {"<?XML version='1.0'?><r/>", 0, XmlToken::kDeclaration, "<?XML version='1.0'?>"},
        {"<!DOCTYPE r [<!ENTITY e 'x'>]><r/>", 0, XmlToken::kDoctype, "<!DOCTYPE r [<!ENTITY e 'x'>]>"},
        {"<![CDATA[a<b>&amp;]]>", 0, XmlToken::kCData, "a<b>&amp;"},
        {"<!-- c --><!-- d --><b>", 0, XmlToken::kTag, "b"},
        {"<a/b>", 0, XmlToken::kTag, "a/b"},
        {"<a x>", -6, XmlToken::kTag, "a"},
        {"<a x='1<'>", -8, XmlToken::kTag, "a"},
        {"<a x='1", -8, XmlToken::kTag, "a"},
        {"<a x=1>", -6, XmlToken::kTag, "a"},
        {"<a x \x0B='1'>", -6, XmlToken::kTag, "a"},
        {"<a", -6, XmlToken::kEmpty, ""},
        {"<>", -6, XmlToken::kEmpty, ""},
        {"<a ", -6, XmlToken::kTag, "a"},
        {"<!-- open", -5, XmlToken::kEmpty, ""},
        {"<![CDATA[open", -2, XmlToken::kEmpty, ""},
        {"<?xml open", -3, XmlToken::kEmpty, ""},
        {"<!DOCTYPE r [<x>", -4, XmlToken::kEmpty, ""},
    };
    for (const Row& r : rows) {
        const std::vector<Read> reads = readAll(r.text);
        ASSERT_FALSE(reads.empty()) << r.text;
        EXPECT_EQ(reads[0].result, r.result) << r.text;
        EXPECT_EQ(reads[0].kind, r.kind) << r.text;
        EXPECT_EQ(reads[0].value, r.value) << r.text;
    }
}

TEST(XmlPullReader, AttributesWhiteSpaceAndBuffers) {
    std::vector<Read> reads = readAll("<a x='1' y=\"2\" z = 'a&lt;b'/>");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].attributes, "z=a<b;y=2;x=1;");
    EXPECT_EQ(reads[0].selfClosing, 1);

    EXPECT_EQ(readAll("  \n <a>").size(), 2u);
    reads = readAll("  \n <a>", true);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].value, "a");
    reads = readAll("x \n\t y", false, true);
    EXPECT_EQ(reads[0].value, "x y");
    reads = readAll("  x  <a/>  ", true, true);
    // White space before a tag or the end is no text; before other text it is kept.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].value, " x ");

    XmlPullReader reader;
    XmlToken token;
    EXPECT_EQ(reader.next(&token), XmlPullReader::kEnd);
    EXPECT_EQ(reader.next(nullptr), XmlPullReader::kNoText);
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    const std::string text = "<" + name31 + "><" + name32 + " id='1' idType='x'>";
    reader.setInput(text.c_str(), true, false);
    ASSERT_EQ(reader.next(&token), 0);
    EXPECT_TRUE(token.valueIsInline());
    ASSERT_EQ(reader.next(&token), 0);
    EXPECT_FALSE(token.valueIsInline());
    EXPECT_EQ(token.value(), name32);
    EXPECT_STREQ(token.findAttribute("id"), "x");  // a prefix match, the last attribute first
    EXPECT_STREQ(token.findAttribute("idT"), "x");
    EXPECT_EQ(token.findAttribute("other"), nullptr);
    EXPECT_EQ(reader.next(&token), XmlPullReader::kEnd);
    EXPECT_EQ(token.kind(), XmlToken::kEmpty);

    // After an error every call ends the reading.
    reader.setInput("<a x><b/>", false, false);
    EXPECT_EQ(reader.next(&token), XmlPullReader::kMalformedTag);
    EXPECT_EQ(reader.next(&token), XmlPullReader::kEnd);

    // A caller's entity table.
    static const char table[] = "*star\0";
    reader.setInput("&star;&amp;", false, false);
    ASSERT_EQ(reader.next(&token, table), 0);
    EXPECT_STREQ(token.value(), "*&amp;");
}

namespace {

// A tree as text from the reader's tokens, checking the nesting as the caller must; "error"
// when a token is refused or the tags do not nest.
std::string treeFromTokens(const char* text) {
    XmlPullReader reader;
    reader.setInput(text, false, false);
    XmlToken token;
    std::string out;
    std::vector<std::string> open;
    for (;;) {
        const int32_t r = reader.next(&token);
        if (r == XmlPullReader::kEnd) break;
        if (r != 0) return "error";
        if (token.kind() == XmlToken::kText || token.kind() == XmlToken::kCData) {
            const std::string t = token.value();
            if (t.find_first_not_of(" \t\r\n") != std::string::npos) out += "T(" + t + ")";
        } else if (token.kind() == XmlToken::kTag) {
            const std::string name = token.value();
            if (name[0] == '/') {
                if (open.empty() || open.back() != name.substr(1)) return "error";
                open.pop_back();
                out += "}";
                continue;
            }
            std::string attributes;
            std::vector<std::string> pairs;
            for (const XmlTokenAttribute* a = token.attributes(); a; a = a->next)
                pairs.insert(pairs.begin(), std::string(a->name) + "=" + a->value);
            for (const auto& p : pairs) attributes += p + ";";
            out += "E(" + name + "|" + attributes + "){";
            if (token.selfClosing())
                out += "}";
            else
                open.push_back(name);
        }
    }
    return open.empty() ? out : "error";
}

void treeFromPeer(xmlNodePtr node, std::string* out) {
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            const std::string t = reinterpret_cast<const char*>(node->content);
            if (t.find_first_not_of(" \t\r\n") != std::string::npos) *out += "T(" + t + ")";
        } else if (node->type == XML_ELEMENT_NODE) {
            std::string name = reinterpret_cast<const char*>(node->name);
            if (node->ns && node->ns->prefix)
                name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
            std::string attributes;
            for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
                attributes += std::string("xmlns") +
                              (ns->prefix ? ":" + std::string(reinterpret_cast<const char*>(ns->prefix)) : "") + "=" +
                              reinterpret_cast<const char*>(ns->href) + ";";
            for (xmlAttrPtr a = node->properties; a; a = a->next) {
                xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
                attributes +=
                    std::string(reinterpret_cast<const char*>(a->name)) + "=" + reinterpret_cast<const char*>(v) + ";";
                xmlFree(v);
            }
            *out += "E(" + name + "|" + attributes + "){";
            treeFromPeer(node->children, out);
            *out += "}";
        }
    }
}

}  // namespace

// The same documents through libxml2: the same elements, attributes and texts, and an error
// where libxml2 finds the text itself malformed.
TEST(XmlPullReader, ReadsWhatLibxml2Reads) {
    // clang-format off
    const char* corpus[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\"><b x='&lt;&amp;&gt;'>t &#x263A; &#9731;</b><c/></r>",
        "<!DOCTYPE r><r><!-- note --><![CDATA[<in>]]>&quot;&apos;</r>",
        "<vmap:VMAP xmlns:vmap=\"http://www.example.com/vmap\" version=\"1.0\"><vmap:AdBreak timeOffset=\"start\" breakType=\"linear\" breakId=\"pre\"><vmap:AdSource id=\"s1\" allowMultipleAds=\"false\"><vmap:AdTagURI templateType=\"vast3\"><![CDATA[http://ads.example/?a=1&b=2]]></vmap:AdTagURI></vmap:AdSource></vmap:AdBreak></vmap:VMAP>",
        "<r>\n  <c id=\"1\">one</c>\n  <c id=\"2\">two</c>\n</r>",
        "<r>caf\xC3\xA9</r>",
        "<r><a x=\"1\"></r>",
        "<r><!-- open </r>",
        "<r a=\"1<\"/>",
        "<r a=1/>",
        "<r><![CDATA[x</r>",
    };
    // clang-format on
    for (const char* text : corpus) {
        xmlDocPtr peer = xmlReadMemory(text, int(std::strlen(text)), "corpus.xml", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        const std::string ours = treeFromTokens(text);
        if (peer == nullptr) {
            EXPECT_EQ(ours, "error") << text;
            continue;
        }
        std::string theirs;
        treeFromPeer(xmlDocGetRootElement(peer), &theirs);
        EXPECT_EQ(ours, theirs) << text;
        xmlFreeDoc(peer);
    }
}

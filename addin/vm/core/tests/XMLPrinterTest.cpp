// Printing nodes as text: layout under the settings, declarations and generated prefixes,
// escaping, toString; and generated documents read by our builder and by libxml2 into the same
// tree, then our printed text read by libxml2 into that tree again.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "AllocationWatch.h"
#include "XMLTextFixture.h"

namespace {

using XMLPrinterTest = XMLTextFixture;

std::string readFixture(const char* name) {
    std::ifstream in(std::string(XML_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

XMLSettings layout(bool pretty, int32_t indent) {
    XMLSettings s;
    s.ignoreComments = false;
    s.ignoreProcessingInstructions = false;
    s.prettyPrinting = pretty;
    s.prettyIndent = indent;
    return s;
}

constexpr int kLibxmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

std::string text(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

std::string trimmed(const std::string& s) {
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// libxml2's tree in the fixture's dump form, with our parse settings applied to it: whitespace-only
// text dropped, text trimmed, attributes sorted (ours keep source order; equality ignores it).
std::string libxmlDump(xmlNode* node) {
    switch (node->type) {
    case XML_TEXT_NODE: return "T'" + trimmed(text(node->content)) + "'";
    case XML_CDATA_SECTION_NODE: return "C'" + text(node->content) + "'";
    case XML_COMMENT_NODE: return "M'" + text(node->content) + "'";
    case XML_PI_NODE: return "P'" + text(node->name) + "' '" + text(node->content) + "'";
    default: break;
    }
    auto named = [](const xmlNs* ns, const xmlChar* name) {
        std::string uri = ns != nullptr ? text(ns->href) : "";
        return (uri.empty() ? "" : "{" + uri + "}") + text(name);
    };
    std::string out = "E" + named(node->ns, node->name);
    std::vector<std::string> attributes;
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        attributes.push_back(named(a->ns, a->name) + "=" + text(value));
        xmlFree(value);
    }
    std::sort(attributes.begin(), attributes.end());
    for (size_t i = 0; i < attributes.size(); ++i) out += (i == 0 ? "[" : " ") + attributes[i];
    if (!attributes.empty()) out += "]";
    std::string children;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE && trimmed(text(c->content)).empty()) continue;
        children += (children.empty() ? "" : " ") + libxmlDump(c);
    }
    if (!children.empty()) out += "(" + children + ")";
    return out;
}

// "" when libxml2 refuses the text.
std::string libxmlRead(const std::string& document) {
    xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "doc.xml", "UTF-8", kLibxmlOptions);
    if (doc == nullptr) return "";
    std::string out = libxmlDump(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return out;
}

// Well-formed documents: prefixes bound at the root and rebound inside, default namespaces, one
// local name in two namespaces, references, CDATA, comments and instructions.
class DocumentGenerator {
public:
    explicit DocumentGenerator(uint32_t seed) : m_random(seed) {}

    std::string document() { return "<?xml version=\"1.0\"?>\n" + element(0, " xmlns:p=\"urn:p\" xmlns:q=\"urn:q\""); }

private:
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }
    template <size_t N>
    const char* pickOf(const char* const (&items)[N]) {
        return items[pick(N)];
    }

    std::string value() {
        static const char* const pieces[] = {"v", "&amp;", "&lt;",  "&gt;",  "&quot;", "&apos;",   "&#x41;", "&#66;",
                                             " ", "'",     "&#xA;", "&#x9;", "&#xE9;", "&#x4E2D;", "w>"};
        std::string out;
        for (size_t i = 0, n = pick(4); i < n; ++i) out += pickOf(pieces);
        return out;
    }
    std::string words() {
        static const char* const pieces[] = {"t", "&amp;", "&lt;", "&gt;",   "&quot;", "&#x41;",
                                             " ", "  x ",  "\n",   "&#xE9;", "]",      "y'"};
        std::string out = "w";
        for (size_t i = 0, n = pick(4); i < n; ++i) out += pickOf(pieces);
        return out;
    }

    std::string element(int depth, const std::string& extra = "") {
        static const char* const names[] = {"a", "b", "item", "p:a", "q:item", "p:b"};
        static const char* const declarations[] = {
            "", "", "", " xmlns=\"urn:d\"", " xmlns=\"\"", " xmlns:p=\"urn:p2\""};
        std::string name = pickOf(names);
        std::string open = "<" + name + extra + (depth > 0 ? pickOf(declarations) : "");
        static const char* const attributeNames[] = {"x", "p:x", "q:x", "y", "xml:lang"};
        for (const char* a : attributeNames) {
            if (pick(2) == 0) open += std::string(" ") + a + "=\"" + value() + "\"";
        }
        size_t children = depth < 4 ? pick(5) : 0;
        if (children == 0) return open + "/>";
        std::string out = open + ">";
        bool afterCData = false;
        for (size_t i = 0; i < children; ++i) {
            size_t kind = pick(6);
            // libxml2 joins adjacent CDATA sections into one node.
            if (kind == 0 && afterCData) kind = 1;
            afterCData = kind == 0;
            switch (kind) {
            case 0: out += "<![CDATA[ c<&>" + std::to_string(i) + " ]]>"; break;
            case 1: out += "<!-- note " + std::to_string(i) + " -->"; break;
            case 2: out += "<?pi  data " + std::to_string(i) + "?>"; break;
            case 3: out += words(); break;
            default: out += element(depth + 1); break;
            }
        }
        return out + "</" + name + ">";
    }

    std::mt19937 m_random;
};

}  // namespace

TEST_F(XMLPrinterTest, LayoutAndEscaping) {
    struct Row {
        const char* text;
        bool pretty;
        int32_t indent;
        const char* printed;
    };
    const Row rows[] = {
        {"<a><b/><c>t</c></a>", true, 2, "<a>\n  <b/>\n  <c>t</c>\n</a>"},
        {"<a><b><c/></b></a>", true, 3, "<a>\n   <b>\n      <c/>\n   </b>\n</a>"},
        {"<a><b/><c/></a>", true, -1, "<a><b/><c/></a>"},
        {"<a><b/><c/></a>", true, 0, "<a>\n<b/>\n<c/>\n</a>"},
        {"<a><b/><c/></a>", false, 2, "<a><b/><c/></a>"},
        {"<a x='q&quot;&#xA;&gt;&#x9;&lt;&amp;'>&lt;&amp;&gt;</a>", false, 2,
         "<a x=\"q&quot;&#xA;>&#x9;&lt;&amp;\">&lt;&amp;&gt;</a>"},
        {"<a><!--c--><?pi d?><![CDATA[<&>]]></a>", false, 2, "<a><!--c--><?pi d?><![CDATA[<&>]]></a>"},
        {"<p:a xmlns:p='u'><p:b/></p:a>", false, 2, "<p:a xmlns:p=\"u\"><p:b/></p:a>"},
        {"<a xmlns='u'><b xmlns='u'/></a>", false, 2, "<a xmlns=\"u\"><b/></a>"},
        // An element that leaves the default namespace of its printed parent says so.
        {"<a xmlns='u'><b xmlns=''/></a>", false, 2, "<a xmlns=\"u\"><b xmlns=\"\"/></a>"},
        {"<a xmlns=''/>", false, 2, "<a/>"},
        // The XML namespace prints with its own prefix and is never declared.
        {"<a xml:lang='en'><xml:b/></a>", false, 2, "<a xml:lang=\"en\"><xml:b/></a>"},
        // A prefix declared twice alike is listed twice and printed once.
        {"<a xmlns:p='u' xmlns:p='u'><p:b/></a>", false, 2, "<a xmlns:p=\"u\"><p:b/></a>"},
        // A URI reads back as written, and an attribute in the default namespace's URI keeps its
        // prefix.
        {"<a xmlns:p='x&amp;&quot;y' p:b='1'/>", false, 2, "<a p:b=\"1\" xmlns:p=\"x&amp;&quot;y\"/>"},
        {"<a xmlns='u' xmlns:p='u' p:x='1'/>", false, 2, "<a p:x=\"1\" xmlns=\"u\" xmlns:p=\"u\"/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        XMLTreeNode* a = parse(row.text, layout(true, 2))->childAt(0);
        std::string printed = utf8(XMLPrinter::toXMLString(core(), a, layout(row.pretty, row.indent)));
        EXPECT_EQ(printed, row.printed);
        // libxml2 keeps references in namespace URIs, so only its acceptance is compared here.
        EXPECT_NE(libxmlRead(printed), "");
    }
    // Text is trimmed only while pretty printing is on.
    XMLSettings keepWhitespace;
    keepWhitespace.ignoreWhitespace = false;
    XMLTreeNode* spaced = parse("<a> x </a>", keepWhitespace)->childAt(0);
    EXPECT_EQ(utf8(XMLPrinter::toXMLString(core(), spaced, layout(true, 2))), "<a>x</a>");
    EXPECT_EQ(utf8(XMLPrinter::toXMLString(core(), spaced, layout(true, -1))), "<a> x </a>");
    EXPECT_EQ(utf8(XMLPrinter::toXMLString(core(), spaced, layout(false, 2))), "<a> x </a>");
}

TEST_F(XMLPrinterTest, GeneratedDeclarationsStayWithTheElementThatNeedsThem) {
    XMLElementNode* wrapper = parse("<r><a/><b/></r>");
    XMLTreeNode* r = wrapper->childAt(0);
    Namespace* u = newNamespace(nullptr, "u");
    // Parsed under the wrapper, the empty prefix is in use: siblings each declare "aaa".
    r->childAt(0)->setQName(core(), name("a"), u);
    r->childAt(1)->setQName(core(), name("b"), u);
    EXPECT_EQ(utf8(XMLPrinter::toXMLString(core(), r, layout(false, 2))),
              "<r><aaa:a xmlns:aaa=\"u\"/><aaa:b xmlns:aaa=\"u\"/></r>");
    // A parentless element with no empty prefix in scope takes the default namespace.
    XMLTreeNode* alone = r->childAt(0)->deepCopy(core(), true, true);
    EXPECT_EQ(utf8(XMLPrinter::toXMLString(core(), alone, layout(false, 2))), "<a xmlns=\"u\"/>");
    // A child in its printed parent's namespace does not declare it again.
    r->setQName(core(), name("r"), u);
    EXPECT_EQ(utf8(XMLPrinter::toXMLString(core(), r, layout(false, 2))),
              "<aaa:r xmlns:aaa=\"u\"><aaa:a/><aaa:b/></aaa:r>");

    RCList<Namespace> list(gc(), 4);
    for (const char* p : {"", "aaa", "aab"}) {
        list.add(newNamespace(p, "v"));
    }
    EXPECT_EQ(utf8(core()->string(XMLPrinter::generatePrefix(core(), u, &list, 0)->prefix())), "aac");
    EXPECT_EQ(utf8(core()->string(XMLPrinter::generatePrefix(core(), u, &list, 1)->prefix())), "");
    list.destroy();
}

TEST_F(XMLPrinterTest, ToStringOfSimpleAndComplexContent) {
    XMLSettings all = layout(true, 2);
    struct Row {
        const char* text;
        const char* string;
    };
    const Row rows[] = {
        {"<a>t&amp;u</a>", "t&u"},
        {"<a><!--c-->t</a>", "t"},
        {"<a><![CDATA[<c>]]>t</a>", "<c>t"},
        {"<a/>", ""},
        {"<a><b>t</b></a>", "<a>\n  <b>t</b>\n</a>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(utf8(XMLPrinter::toString(core(), parse(row.text, all)->childAt(0), all)), row.string);
    }
    XMLTreeNode* a = parse("<!--c--><a x='v'/>", all)->childAt(0);
    EXPECT_EQ(utf8(XMLPrinter::toString(core(), a, all)), "<!--c-->");
    XMLTreeNode* b = parse("<!--c--><a x='v'/>", all)->childAt(1);
    EXPECT_EQ(utf8(XMLPrinter::toString(core(), b->getAttributeAt(0), all)), "v");
}

TEST_F(XMLPrinterTest, GeneratedDocumentsReadAlikeByLibxml2AndAfterPrinting) {
    const XMLSettings printings[] = {layout(true, 2), layout(true, 0), layout(true, -1), layout(false, 2)};
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::string document = DocumentGenerator(seed).document();
        SCOPED_TRACE(document);
        std::string theirs = libxmlRead(document);
        ASSERT_FALSE(theirs.empty());
        XMLTreeNode* root = parse(document, layout(true, 2))->childAt(0);
        std::string ours = dumpSorted(root);
        EXPECT_EQ(ours, theirs);
        for (const XMLSettings& s : printings) {
            std::string printed = utf8(XMLPrinter::toXMLString(core(), root, s));
            EXPECT_EQ(libxmlRead(printed), ours) << printed;
        }
    }
}

// Where we accept text that libxml2 refuses.
TEST_F(XMLPrinterTest, OurLeniencies) {
    struct Row {
        const char* text;
        const char* tree;
    };
    const Row rows[] = {
        {"<a>&#X41;</a>", "Ea(T'&#X41;')"},
        {"<a>&foo;&#65536;</a>", "Ea(T'&foo;&#65536;')"},
        {"<a>a & b</a>", "Ea(T'a & b')"},
        {"<p:a xmlns:p='u'></b>", "E{u}a"},
        {"<a/><b/>", "Ea Eb"},
        {"<a b='1'c='2'/>", "Ea[b=1 c=2]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(libxmlRead(row.text), "");
        asVersion(1, [&] { EXPECT_EQ(children(parse(row.text)), row.tree); });
    }
}

// The element nested depth deep, pretty printed with an indentation of two.
std::string nestedText(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text.append(2 * static_cast<size_t>(i), ' ');
        text += i + 1 < depth ? "<a>\n" : "<a/>";
    }
    for (int i = depth - 2; i >= 0; --i) {
        text += '\n';
        text.append(2 * static_cast<size_t>(i), ' ');
        text += "</a>";
    }
    return text;
}

// A value 8,000 elements deep prints 128 million blanks of indentation: the printer holds the
// text once, one byte a character while every character fits in one, whatever the depth (it
// held 700 MB besides).
TEST_F(XMLPrinterTest, ADeepValuePrintsInTheMemoryOfItsText) {
    constexpr int kDepth = 8000;
    const std::string text = readFixture("xml-pretty-deep-8000.xml");
    ASSERT_EQ(text.size(), 1 + 7u * kDepth);
    XMLTreeNode* root = parse(text.substr(1))->childAt(0);
    String* printed = nullptr;
    int64_t grown = 0;
    {
        AllocationWatch watch;
        printed = keep(XMLPrinter::toXMLString(core(), root, layout(true, 2)));
        grown = watch.grownBytes();
    }
    const std::string expected = nestedText(kDepth);
    ASSERT_EQ(printed->length(), static_cast<int32_t>(expected.size()));
    ASSERT_TRUE(printed->is8Bit());
    EXPECT_EQ(std::memcmp(printed->chars8(), expected.data(), expected.size()), 0);
    EXPECT_LT(grown, static_cast<int64_t>(expected.size() + expected.size() / 8));
    // Not pretty, the same value prints in one line.
    String* flat = XMLPrinter::toXMLString(core(), root, layout(false, 2));
    EXPECT_EQ(utf8(flat), text.substr(1, 3 * kDepth - 3) + "<a/>" + text.substr(1 + 3 * kDepth + 4));
}

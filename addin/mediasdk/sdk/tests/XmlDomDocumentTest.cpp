#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <string>
#include <vector>

#include "mediasdk/sdk/XmlDomDocument.h"

using namespace mediasdk;

using kernel::UTF8String;

namespace {

std::string str(const std::unique_ptr<UTF8String>& u) {
    return u ? std::string(u->c_str(), size_t(u->length())) : std::string("<none>");
}

bool blank(const std::string& t) { return t.find_first_not_of(" \t\r\n") == std::string::npos; }

// A tree as text: elements with their attributes in order, and texts; white-space-only texts
// are left out (the two readers differ on keeping them).
void describe(XmlDomNode* node, std::string* out) {
    for (; node; node = node->nextSibling()) {
        if (node->isText()) {
            const std::string t = str(node->name());
            if (!blank(t)) *out += "T(" + t + ")";
            continue;
        }
        *out += "E(" + str(node->name());
        *out += "){";
        describe(node->firstChild(), out);
        *out += "}";
    }
}

void describe(xmlNodePtr node, std::string* out) {
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            const std::string t = reinterpret_cast<const char*>(node->content);
            if (!blank(t)) *out += "T(" + t + ")";
        } else if (node->type == XML_ELEMENT_NODE) {
            std::string name = reinterpret_cast<const char*>(node->name);
            if (node->ns && node->ns->prefix)
                name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
            *out += "E(" + name + "){";
            describe(node->children, out);
            *out += "}";
        }
    }
}

// Attributes of every element in document order, as name=value pairs.
void attributes(XmlDomNode* node, std::string* out) {
    for (; node; node = node->nextSibling()) {
        if (node->isText()) continue;
        for (const char* name : {"id", "x", "y", "event", "xmlns:vmap"}) {
            std::unique_ptr<UTF8String> v = node->attribute(name);
            if (v && !v->isNull()) *out += std::string(name) + "=" + v->c_str() + ";";
        }
        attributes(node->firstChild(), out);
    }
}

void attributes(xmlNodePtr node, std::string* out) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        for (const char* name : {"id", "x", "y", "event", "xmlns:vmap"}) {
            xmlChar* v = std::strcmp(name, "xmlns:vmap") == 0
                             ? nullptr
                             : xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
            if (std::strcmp(name, "xmlns:vmap") == 0)
                for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
                    if (ns->prefix && std::strcmp(reinterpret_cast<const char*>(ns->prefix), "vmap") == 0)
                        v = xmlStrdup(ns->href);
            if (v) {
                *out += std::string(name) + "=" + reinterpret_cast<const char*>(v) + ";";
                xmlFree(v);
            }
        }
        attributes(node->children, out);
    }
}

}  // namespace

// The same documents through libxml2: the same trees, and errors where it reports errors.
TEST(XmlDomDocument, ReadsTheTreesLibxml2Reads) {
    // clang-format off
    const char* corpus[] = {
        "<a/>",
        "<?xml version=\"1.0\"?><!-- c --><r x='1' y=\"2\"><b>abc</b><b/>tail</r>",
        "<r>a &amp; b &lt;c&gt; &#65;&#x42; &quot;q&quot; &apos;</r>",
        "<r><![CDATA[<raw> & ]]>after</r>",
        "<vmap:VMAP xmlns:vmap=\"http://v\"><vmap:AdBreak id=\"b1\"><vmap:Tracking event=\"breakStart\">http://t/?a=1&amp;b=2</vmap:Tracking></vmap:AdBreak></vmap:VMAP>",
        "<r>\n  <c id=\"1\">\n    <d>x</d>\n  </c>\n  <!-- skip -->\n  <c id=\"2\"/>\n</r>",
        "<r>caf\xC3\xA9 \xE2\x82\xAC</r>",
        // Malformed: both report an error.
        "<r><a></r>",
        "<r>",
        "<r x=1/>",
        "<r></b>",
        "",
        "text only",
        "<r x=\"1\" x=\"2\"/>",
        "<1r/>",
    };
    // clang-format on
    // Where TinyXML-2 itself differs, the wrapper keeps its answer: a processing instruction
    // inside an element is an error to it, a second top-level element is not.
    struct Known {
        const char* text;
        int32_t ours;
        bool peerReads;
    } known[] = {{"<r><a>1</a><?pi data?><b>2</b></r>", 2, true}, {"<a/><b/>", 0, false}};
    for (const Known& k : known) {
        std::unique_ptr<XmlDomDocument> ours(XmlDomDocument::create());
        EXPECT_EQ(ours->parse(k.text), k.ours) << k.text;
        xmlDocPtr peer = xmlReadMemory(k.text, int(std::strlen(k.text)), "known.xml", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        EXPECT_EQ(peer != nullptr, k.peerReads) << k.text;
        if (peer) xmlFreeDoc(peer);
    }
    for (const char* text : corpus) {
        const int length = int(std::strlen(text));
        xmlDocPtr peer = xmlReadMemory(text, length, "corpus.xml", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        std::unique_ptr<XmlDomDocument> ours(XmlDomDocument::create());
        const int32_t result = ours->parse(UTF8String(size_t(length), text));
        EXPECT_EQ(result == 0, peer != nullptr) << "[" << text << "]";
        if (result == 0 && peer) {
            std::string mine, theirs;
            describe(ours->firstChildElement(""), &mine);
            describe(xmlDocGetRootElement(peer), &theirs);
            EXPECT_EQ(mine, theirs) << text;
            std::string myAttributes, theirAttributes;
            attributes(ours->firstChildElement(""), &myAttributes);
            attributes(xmlDocGetRootElement(peer), &theirAttributes);
            EXPECT_EQ(myAttributes, theirAttributes) << text;
        }
        if (peer) xmlFreeDoc(peer);
    }
}

TEST(XmlDomDocument, OneNodeObjectPerNodeAndTheNavigationRules) {
    std::unique_ptr<XmlDomDocument> d(XmlDomDocument::create());
    EXPECT_EQ(d->firstChildElement(""), nullptr);
    EXPECT_EQ(d->load("file.xml"), 3);
    ASSERT_EQ(d->parse("<r a=\"1\" b=\"2\"><!-- c --><x>abc</x><y><z/></y>t<x id=\"2\"/></r>"), 0);
    EXPECT_EQ(d->parse("<r/>"), 1);
    EXPECT_EQ(d->load("file.xml"), 1);
    EXPECT_EQ(d->loadFrom(nullptr), 1);
    XmlDomNode* r = d->firstChildElement("r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(d->firstChildElement("x"), nullptr);
    EXPECT_EQ(r->parent(), nullptr);
    EXPECT_EQ(d->firstChildElement(""), r);

    XmlDomNode* x = r->firstChild();  // the comment is stepped over
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(str(x->name()), "x");
    EXPECT_EQ(r->firstChildElement("x"), x);
    EXPECT_EQ(x->parent(), r);
    EXPECT_EQ(str(x->text()), "abc");
    XmlDomNode* y = x->nextSibling();
    EXPECT_EQ(str(y->text()), "<none>");  // only a nested element
    EXPECT_EQ(str(y->firstChild()->text()), "<none>");
    XmlDomNode* t = y->nextSibling();
    EXPECT_EQ(t->isText(), 1);
    EXPECT_EQ(str(t->name()), "t");
    EXPECT_EQ(t->text(), nullptr);
    EXPECT_EQ(t->attribute("a"), nullptr);
    EXPECT_EQ(t->attributes(), nullptr);
    XmlDomNode* second = x->nextSiblingElement("x");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(str(second->attribute("id")), "2");
    EXPECT_EQ(second->nextSibling(), nullptr);
    EXPECT_EQ(x->nextSiblingElement(""), y);

    std::unique_ptr<UTF8String> missing = r->attribute("nope");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isNull());
    const XmlAttributeIndex* index = r->attributes();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->count(), 2u);
    EXPECT_EQ(r->attributes(), index);
    EXPECT_EQ(str(r->attribute("b")), "2");  // still answered once the index exists
    EXPECT_EQ(x->attributes(), nullptr);

    const uint32_t nodes = d->nodeCount();
    EXPECT_EQ(r->firstChild(), x);
    EXPECT_EQ(d->nodeCount(), nodes);
}

TEST(XmlDomDocument, AFailedParseStillCountsAsParsed) {
    std::unique_ptr<XmlDomDocument> d(XmlDomDocument::create());
    EXPECT_EQ(d->parse("<r><unclosed></r>"), 2);
    EXPECT_EQ(d->parse("<r/>"), 1);
    EXPECT_EQ(d->firstChildElement(""), nullptr);
    XmlDomDocument::destroy(nullptr);
}

namespace {
std::string attributes(uint32_t n, const std::string& value = "x") {
    std::string out;
    for (uint32_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"" + value + "\"";
    return out;
}
}  // namespace

TEST(XmlDomDocument, AttributesPerElementAreCappedBeforeTheParse) {
    const uint32_t cap = XmlDomDocument::kMaxAttributesPerElement;
    struct Case {
        const char* what;
        std::string text;
        uint32_t most;
        int32_t parsed;
    };
    const Case cases[] = {
        {"at the cap", "<r" + attributes(cap) + "/>", cap, 0},
        {"one beyond", "<r><c" + attributes(cap + 1) + "></c></r>", cap + 1, 2},
        {"'=' in values", "<r" + attributes(cap, "a=b='c'") + "/>", cap, 0},
        {"quotes of both kinds", "<r a='x=\"y' b=\"'=\"/>", 2, 0},
        {"comments, sections, instructions and end tags",
         "<?xml " + attributes(cap + 5) + "?><!DOCTYPE r><r a=\"1\"><!-- " + attributes(cap + 5) + " --><![CDATA[" +
             attributes(cap + 5) + "]]></r>",
         1, 0},
        {"a tag cut by another", "<r a=\"1\" <s" + attributes(3) + "/>", 3, 2},
        {"no tag at all", "plain = text", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(XmlDomDocument::mostAttributes(c.text.data(), c.text.size(), UINT32_MAX), c.most);
        std::unique_ptr<XmlDomDocument> d(XmlDomDocument::create());
        EXPECT_EQ(d->parse(c.text.c_str()), c.parsed);
    }
    // The scan stops once the cap is passed: 100,000 attributes cost one pass at most.
    const std::string many = "<r" + attributes(100000) + "/>";
    EXPECT_EQ(XmlDomDocument::mostAttributes(many.data(), many.size()), cap + 1);
    std::unique_ptr<XmlDomDocument> d(XmlDomDocument::create());
    EXPECT_EQ(d->parse(many.c_str()), 2);
}

// The XML document and node tree: a corpus of documents parsed here and by libxml2 gives equal
// trees; the legacy parser's leniencies and status codes are a table; script builds, walks and
// writes trees.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "core/sdoactions/NativeXMLObject.h"

namespace {

// A tree as one line: E(name[a=v,...]children) and T(text); comments, declarations and doctypes
// leave no trace.
std::string Canonical(ActionInterpreter* in, XMLNodeData* n) {
    const bool document = n->AsDocument() != nullptr;
    if (n->nodeType == kXMLText) return "T(" + n->Value(in).value_or("") + ")";
    if (n->nodeType != kXMLElement) return "";
    std::string out = document ? "" : "E(" + n->Name().value_or("") + "[";
    if (n->attributes != nullptr)
        for (ScriptObjectIterator it(n->attributes, true); const ScriptVariable* v = it.Next();)
            if (!v->IsProto()) out += v->Name()->text + "=" + in->ToString(v->Value()) + ",";
    if (!document) out += "]";
    for (XMLNodeData* c : n->children) out += Canonical(in, c);
    return document ? out : out + ")";
}

std::string Canonical(xmlNode* n) {
    std::string out;
    for (; n != nullptr; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            out += "T(" + std::string(reinterpret_cast<const char*>(n->content)) + ")";
        } else if (n->type == XML_ELEMENT_NODE) {
            std::string prefix = n->ns != nullptr && n->ns->prefix != nullptr
                                     ? reinterpret_cast<const char*>(n->ns->prefix) + std::string(":")
                                     : "";
            out += "E(" + prefix + reinterpret_cast<const char*>(n->name) + "[";
            for (xmlNs* ns = n->nsDef; ns != nullptr; ns = ns->next)
                out += (ns->prefix != nullptr ? "xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix))
                                              : std::string("xmlns")) +
                       "=" + reinterpret_cast<const char*>(ns->href) + ",";
            for (xmlAttr* a = n->properties; a != nullptr; a = a->next) {
                xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
                out +=
                    std::string(reinterpret_cast<const char*>(a->name)) + "=" + reinterpret_cast<const char*>(v) + ",";
                xmlFree(v);
            }
            out += "]" + Canonical(n->children) + ")";
        }
    }
    return out;
}

// Empty when libxml2 refuses the document.
std::string Libxml2Tree(const std::string& text) {
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "corpus.xml", "UTF-8",
                                XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET);
    if (doc == nullptr) return "";
    std::string out = Canonical(doc->children);
    xmlFreeDoc(doc);
    return out;
}

const char* const kCorpus[] = {
    "<a/>",
    "<root><item id=\"1\">one</item><item id=\"2\">two</item></root>",
    "<?xml version=\"1.0\"?><doc>\n  <p class=\"x\" lang='en'>Hello, <b>world</b>!</p>\n</doc>",
    "<a>&lt;tag&gt; &amp; &quot;quoted&quot; &apos;s</a>",
    "<a>&#65;&#x42;&#233;</a>",
    "<a><![CDATA[<not> & parsed]]></a>",
    "<!-- lead --><a><!-- inner -->x</a>",
    "<!DOCTYPE a><a b=\"&amp;&lt;\"/>",
    "<ns:a xmlns:ns=\"urn:x\"><ns:b/></ns:a>",
    "<a>caf\xc3\xa9 \xe2\x82\xac</a>",
    "<deep><a><b><c><d><e>bottom</e></d></c></b></a></deep>",
};

TEST(XMLParserTest, CorpusTreesEqualLibxml2) {
    for (const char* text : kCorpus) {
        ActionInterpreter in;
        XMLDocumentData* doc = XMLNewDocument(&in, text);
        EXPECT_EQ(doc->status, 0) << text;
        std::string peer = Libxml2Tree(text);
        ASSERT_FALSE(peer.empty()) << text;
        EXPECT_EQ(Canonical(&in, doc), peer) << text;
    }
}

// Where the legacy parser differs from a conforming one.
struct Lenient {
    const char* text;
    int32_t status;
    const char* written;  // the document's toString after the parse
};

TEST(XMLParserTest, LeniencyTable) {
    const Lenient table[] = {
        {"<a/><b/>", 0, "<a /><b />"},                 // several top-level elements
        {"text<a/>", 0, "text<a />"},                  // text outside the root
        {"<a>&bogus;</a>", 0, "<a>&amp;bogus;</a>"},   // unknown entities stay as written
        {"<a>&nbsp;</a>", 0, "<a>\xc2\xa0</a>"},       // nbsp without a DTD
        {"<a x=\"1\" x=\"2\"/>", 0, "<a x=\"1\" />"},  // a repeated attribute: the first stays
        {"<a><b></a>", -9, "<a><b /></a>"},            // an element never closed
        {"<a></b>", -10, "<a />"},                     // an end tag without its start
        {"<a>", -9, "<a />"},                          // the document ends inside an element
        {"<a><![CDATA[x", -2, "<a />"},                // unterminated CDATA
        {"<a><!-- x", -5, "<a />"},                    // unterminated comment
        {"<a b=\"<\"/>", -8, ""},                      // "<" inside an attribute value
        {"<?xml version=\"1.0\"?>\n<a/>", 0,
         "<?xml version=\"1.0\"?>\n<a />"},  // white space of the prolog is a text node
    };
    for (const Lenient& l : table) {
        // libxml2 refuses them all but the last, whose prolog white space it drops.
        if (&l != &table[std::size(table) - 1]) EXPECT_EQ(Libxml2Tree(l.text), "") << l.text;
        ActionInterpreter in;
        XMLDocumentData* doc = XMLNewDocument(&in, l.text);
        EXPECT_EQ(doc->status, l.status) << l.text;
        EXPECT_EQ(XMLToString(&in, doc), l.written) << l.text;
    }
}

TEST(XMLTreeTest, ScriptBuildsWalksAndWrites) {
    // d = new XML("<r><a/></r>"); d.ignoreWhite; build <b k="v">t</b> into r; walk and write.
    const char* source = R"(push "d" "<?xml version=\"1.0\"?><r id=\"top\"><a/></r>" 1 "XML"
newObject
setVariable
push "d"
getVariable
push "status"
getMember
trace
push "b" 1 "d"
getVariable
push "createElement"
callMethod
storeRegister 1
pop
push reg:1 "attributes"
getMember
push "k" "v"
setMember
push "t" 1 "d"
getVariable
push "createTextNode"
callMethod
push 1 reg:1
push "appendChild"
callMethod
pop
push reg:1 1 "d"
getVariable
push "firstChild"
getMember
push "appendChild"
callMethod
pop
push 0 "d"
getVariable
push "toString"
callMethod
trace
push "d"
getVariable
push "firstChild"
getMember
push "lastChild"
getMember
push "previousSibling"
getMember
push "nodeName"
getMember
trace
push "d"
getVariable
push "top"
getMember
push "childNodes"
getMember
push "length"
getMember
trace
push 1 1 reg:1
push "cloneNode"
callMethod
push 0 reg:1
push "removeNode"
callMethod
pop
push "d"
getVariable
trace
push 0
stackSwap
push "toString"
callMethod
trace
)";
    EXPECT_EQ(ActionRun::Lines(7, source),
              (std::vector<std::string>{"0", "<?xml version=\"1.0\"?><r id=\"top\"><a /><b k=\"v\">t</b></r>", "a", "2",
                                        "<?xml version=\"1.0\"?><r id=\"top\"><a /></r>", "<b k=\"v\">t</b>"}));
}

// A getter of ignoreWhite on the prototype that parses the document again runs before the
// outer parse empties it: the outer parse's text is all the document holds.
TEST(XMLTreeTest, AnIgnoreWhiteGetterThatParsesDoesNotLeaveItsNodes) {
    const char* source = R"(push "d" 0 "XML"
newObject
setVariable
defineFunction "g" ge
push "busy"
getVariable
if done
push "busy" true
setVariable
push "<b/>" 1 "d"
getVariable
push "parseXML"
callMethod
pop
done:
push true
return
ge:
push null "g"
getVariable
push "ignoreWhite" 3 "XML"
getVariable
push "prototype"
getMember
push "addProperty"
callMethod
pop
push "<a/>" 1 "d"
getVariable
push "parseXML"
callMethod
pop
push 0 "d"
getVariable
push "toString"
callMethod
trace
)";
    EXPECT_EQ(ActionRun::Lines(7, source), (std::vector<std::string>{"<a />"}));
}

}  // namespace

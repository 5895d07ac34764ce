#include "mediasdk/sdk/XmlDomDocument.h"

#include <tinyxml2.h>

#include <cstring>
#include <string_view>

namespace mediasdk {

using kernel::UTF8String;

namespace {

bool shown(const tinyxml2::XMLNode* n) { return n->ToElement() != nullptr || n->ToText() != nullptr; }

const tinyxml2::XMLNode* skipHidden(const tinyxml2::XMLNode* n) {
    while (n && !shown(n)) n = n->NextSibling();
    return n;
}

std::unique_ptr<UTF8String> newString(const char* s) {
    return std::make_unique<UTF8String>(s ? UTF8String(std::strlen(s), s) : UTF8String());
}

// An empty name asks for any element.
const char* elementName(const UTF8String& name) { return name.length() == 0 ? nullptr : name.c_str(); }

}  // namespace

XmlDomDocument::XmlDomDocument()
    : m_document(std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE)) {}

XmlDomDocument::~XmlDomDocument() {
    while (m_nodes) {
        XmlDomNode* next = m_nodes->m_next;
        delete m_nodes;
        m_nodes = next;
    }
}

XmlDomDocument* XmlDomDocument::create() { return new XmlDomDocument(); }

void XmlDomDocument::destroy(XmlDomDocument* document) { delete document; }

int32_t XmlDomDocument::load(const UTF8String&) { return m_parsed ? 1 : 3; }
int32_t XmlDomDocument::load(const char* name) { return load(UTF8String::fromCString(name)); }
int32_t XmlDomDocument::loadFrom(const void*) { return m_parsed ? 1 : 3; }

uint32_t XmlDomDocument::mostAttributes(const char* text, size_t length, uint32_t stopAbove) {
    const std::string_view t(text, length);
    // Past the end of what opens at `at`, or the text's end when it does not close.
    const auto skipPast = [&](size_t at, std::string_view close) {
        const size_t end = t.find(close, at);
        return end == std::string_view::npos ? t.size() : end + close.size();
    };
    uint32_t most = 0;
    size_t at = t.find('<');
    while (at < t.size() && most <= stopAbove) {
        const std::string_view rest = t.substr(at);
        if (rest.starts_with("<!--")) {
            at = skipPast(at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = skipPast(at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = skipPast(at + 2, "?>");
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            at = skipPast(at + 2, ">");
        } else {
            uint32_t count = 0;
            char quote = 0;
            for (++at; at < t.size(); ++at) {
                const char c = t[at];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++count > stopAbove) break;
                } else if (c == '>' || c == '<') {
                    break;
                }
            }
            if (count > most) most = count;
            if (at < t.size() && t[at] == '>') ++at;
        }
        at = t.find('<', at);
    }
    return most;
}

int32_t XmlDomDocument::parse(const UTF8String& text) {
    if (m_parsed) return 1;
    m_parsed = true;
    if (text.length() > kMaxTextBytes || mostAttributes(text.c_str(), size_t(text.length())) > kMaxAttributesPerElement)
        return 2;
    return m_document->Parse(text.c_str(), size_t(text.length())) == tinyxml2::XML_SUCCESS ? 0 : 2;
}

int32_t XmlDomDocument::parse(const char* text) { return parse(UTF8String::fromCString(text)); }

XmlDomNode* XmlDomDocument::firstChildElement(const UTF8String& name) {
    if (!m_parsed) return nullptr;
    return nodeFor(m_document->FirstChildElement(elementName(name)));
}

XmlDomNode* XmlDomDocument::firstChildElement(const char* name) {
    return firstChildElement(UTF8String::fromCString(name));
}

uint32_t XmlDomDocument::nodeCount() const {
    uint32_t n = 0;
    for (const XmlDomNode* node = m_nodes; node; node = node->m_next) ++n;
    return n;
}

XmlDomNode* XmlDomDocument::nodeFor(const tinyxml2::XMLNode* node) {
    if (node == nullptr || !shown(node)) return nullptr;
    for (XmlDomNode* n = m_nodes; n; n = n->m_next)
        if (n->m_node == node) return n;
    m_nodes = new XmlDomNode(node, this, m_nodes, node->ToElement() == nullptr);
    return m_nodes;
}

XmlDomNode::~XmlDomNode() = default;

XmlDomNode* XmlDomNode::firstChild() { return m_document->nodeFor(skipHidden(m_node->FirstChild())); }

XmlDomNode* XmlDomNode::firstChildElement(const UTF8String& name) {
    return m_document->nodeFor(m_node->FirstChildElement(elementName(name)));
}

XmlDomNode* XmlDomNode::firstChildElement(const char* name) { return firstChildElement(UTF8String::fromCString(name)); }

XmlDomNode* XmlDomNode::nextSibling() { return m_document->nodeFor(skipHidden(m_node->NextSibling())); }

XmlDomNode* XmlDomNode::nextSiblingElement(const UTF8String& name) {
    return m_document->nodeFor(m_node->NextSiblingElement(elementName(name)));
}

XmlDomNode* XmlDomNode::nextSiblingElement(const char* name) {
    return nextSiblingElement(UTF8String::fromCString(name));
}

XmlDomNode* XmlDomNode::parent() { return m_document->nodeFor(m_node->Parent()); }

std::unique_ptr<UTF8String> XmlDomNode::name() const { return newString(m_node->Value()); }

std::unique_ptr<UTF8String> XmlDomNode::text() const {
    if (m_isText) return nullptr;
    const tinyxml2::XMLNode* first = m_node->FirstChild();
    if (first == nullptr || first->ToText() == nullptr) return nullptr;
    return newString(first->Value());
}

const XmlAttributeIndex* XmlDomNode::attributes() {
    const tinyxml2::XMLElement* e = m_node->ToElement();
    if (e == nullptr || e->FirstAttribute() == nullptr) return nullptr;
    if (!m_attributes) {
        m_attributes = std::make_unique<XmlAttributeIndex>(8);
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
            m_attributes->put(a->Name(), a->Value());
    }
    return m_attributes.get();
}

std::unique_ptr<UTF8String> XmlDomNode::attribute(const UTF8String& name) const {
    const tinyxml2::XMLElement* e = m_node->ToElement();
    if (e == nullptr) return nullptr;
    return newString(e->Attribute(name.c_str()));
}

std::unique_ptr<UTF8String> XmlDomNode::attribute(const char* name) const {
    return attribute(UTF8String::fromCString(name));
}

}  // namespace mediasdk

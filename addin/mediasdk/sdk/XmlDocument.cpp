#include "mediasdk/sdk/XmlDocument.h"

#include <tinyxml2.h>

#include <cstring>

namespace mediasdk {

using kernel::UTF8String;

namespace {

bool stepsOn(const tinyxml2::XMLNode* n) { return n->ToElement() != nullptr || n->ToText() != nullptr; }

UTF8String copy(const char* s) { return s == nullptr ? UTF8String() : UTF8String(std::strlen(s), s); }

}  // namespace

XmlDocument::XmlDocument() : m_document(std::make_unique<tinyxml2::XMLDocument>()) {}
XmlDocument::~XmlDocument() = default;

XmlDocument* XmlDocument::create() { return new XmlDocument(); }

int32_t XmlDocument::parse(const UTF8String& text) {
    if (m_parsed) return 1;
    if (m_document->Parse(text.c_str(), size_t(text.length())) != tinyxml2::XML_SUCCESS) return 2;
    m_parsed = true;
    return 0;
}

XmlNode* XmlDocument::firstChildElement(const char* name) const {
    if (!m_parsed) return nullptr;
    return const_cast<XmlDocument*>(this)->handle(m_document->FirstChildElement(name));
}

XmlNode* XmlDocument::handle(const tinyxml2::XMLNode* node) {
    if (node == nullptr) return nullptr;
    auto& slot = m_handles[node];
    if (!slot) slot.reset(new XmlNode(this, node));
    return slot.get();
}

XmlNode* XmlNode::firstChild() const {
    const tinyxml2::XMLNode* n = m_node->FirstChild();
    while (n && !stepsOn(n)) n = n->NextSibling();
    return m_document->handle(n);
}

XmlNode* XmlNode::nextSibling() const {
    const tinyxml2::XMLNode* n = m_node->NextSibling();
    while (n && !stepsOn(n)) n = n->NextSibling();
    return m_document->handle(n);
}

bool XmlNode::isText() const { return m_node->ToText() != nullptr; }

UTF8String XmlNode::name() const { return copy(m_node->Value()); }

UTF8String XmlNode::text() const {
    const tinyxml2::XMLElement* e = m_node->ToElement();
    return e ? copy(e->GetText()) : UTF8String();
}

UTF8String XmlNode::attribute(const char* name) const {
    const tinyxml2::XMLElement* e = m_node->ToElement();
    return e ? copy(e->Attribute(name)) : UTF8String();
}

}  // namespace mediasdk

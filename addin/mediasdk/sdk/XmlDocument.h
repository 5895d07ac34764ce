#pragma once

#include <memory>
#include <unordered_map>

#include "mediasdk/kernel/UTF8String.h"

namespace tinyxml2 {
class XMLDocument;
class XMLNode;
}  // namespace tinyxml2

namespace mediasdk {

class XmlDocument;

// A node of a parsed document: an element or a text. Handles belong to their document and go
// with it; the strings they return belong to the caller.
class XmlNode {
public:
    // Element and text nodes only; comments and declarations are stepped over.
    XmlNode* firstChild() const;
    XmlNode* nextSibling() const;
    bool isText() const;
    // The element's name, or a text node's text.
    kernel::UTF8String name() const;
    // The element's text; null for text nodes and elements without text.
    kernel::UTF8String text() const;
    // The attribute's value; the null string when absent.
    kernel::UTF8String attribute(const char* name) const;

private:
    friend class XmlDocument;
    XmlNode(XmlDocument* document, const tinyxml2::XMLNode* node) : m_document(document), m_node(node) {}

    XmlDocument* m_document;
    const tinyxml2::XMLNode* m_node;
};

// The SDK's XML document over TinyXML-2.
class XmlDocument {
public:
    static XmlDocument* create();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // 0 parsed, 1 already parsed, 2 on any XML error.
    int32_t parse(const kernel::UTF8String& text);
    // The first child element of that name (null: the root element); null before parsing.
    XmlNode* firstChildElement(const char* name) const;

private:
    friend class XmlNode;
    XmlDocument();
    XmlNode* handle(const tinyxml2::XMLNode* node);

    std::unique_ptr<tinyxml2::XMLDocument> m_document;
    bool m_parsed = false;
    std::unordered_map<const tinyxml2::XMLNode*, std::unique_ptr<XmlNode>> m_handles;
};

}  // namespace mediasdk

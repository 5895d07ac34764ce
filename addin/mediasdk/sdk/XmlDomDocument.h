#pragma once

#include <memory>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKHashTable.h"

namespace tinyxml2 {
class XMLDocument;
class XMLNode;
}  // namespace tinyxml2

namespace mediasdk {

class XmlDomDocument;

// The attribute index of an element: name text to value text, both pointing into the document.
using XmlAttributeIndex = SdkHashTable<const char*, const char*>;

// An element or a text node of a parsed document; comments, declarations and the other kinds are
// stepped over. There is one node object per document node, owned by the document and valid until
// it goes. Names, texts and attribute values come back as new strings the caller owns.
class XmlDomNode {
public:
    virtual XmlDomNode* firstChild();
    // The first child element with exactly that name (any element for an empty name), or null.
    virtual XmlDomNode* firstChildElement(const kernel::UTF8String& name);
    virtual XmlDomNode* firstChildElement(const char* name);
    virtual XmlDomNode* nextSibling();
    virtual XmlDomNode* nextSiblingElement(const kernel::UTF8String& name);
    virtual XmlDomNode* nextSiblingElement(const char* name);
    // The parent element, or null for a top-level element.
    virtual XmlDomNode* parent();
    virtual int32_t isText() const { return m_isText; }
    // The element's name, or a text node's content.
    virtual std::unique_ptr<kernel::UTF8String> name() const;
    // The element's text when its first child is a text node; null otherwise and for text nodes.
    virtual std::unique_ptr<kernel::UTF8String> text() const;
    // The element's attributes in document order, built on the first call; null for a text node
    // or an element without attributes.
    virtual const XmlAttributeIndex* attributes();
    // The value of the attribute with exactly that name, or the null string when there is none;
    // no string at all for a text node.
    virtual std::unique_ptr<kernel::UTF8String> attribute(const kernel::UTF8String& name) const;
    virtual std::unique_ptr<kernel::UTF8String> attribute(const char* name) const;
    virtual ~XmlDomNode();

    XmlDomNode(const XmlDomNode&) = delete;
    XmlDomNode& operator=(const XmlDomNode&) = delete;

private:
    friend class XmlDomDocument;
    XmlDomNode(const tinyxml2::XMLNode* node, XmlDomDocument* document, XmlDomNode* next, bool isText)
        : m_node(node), m_document(document), m_next(next), m_isText(isText ? 1 : 0) {}

    const tinyxml2::XMLNode* m_node;
    XmlDomDocument* m_document;
    XmlDomNode* m_next;
    int32_t m_isText;
    std::unique_ptr<XmlAttributeIndex> m_attributes;
};

// A document over TinyXML-2, with entity processing on and white space kept. It is parsed once.
class XmlDomDocument {
public:
    // What a text may hold to be parsed: the library checks each attribute against all before it
    // on the element, so their count is capped ahead of the parse, as is the text's size.
    static constexpr uint32_t kMaxAttributesPerElement = 64;
    static constexpr int64_t kMaxTextBytes = int64_t(16) << 20;
    // The most attributes a start tag of the text holds ('=' outside quoted values, comments,
    // sections and instructions): one pass, stopping as soon as the cap is passed.
    static uint32_t mostAttributes(const char* text, size_t length, uint32_t stopAbove = kMaxAttributesPerElement);

    static XmlDomDocument* create();
    static void destroy(XmlDomDocument* document);

    // Loading from other sources is not supported: 1 after a parse, else 3.
    virtual int32_t load(const kernel::UTF8String& name);
    virtual int32_t load(const char* name);
    virtual int32_t loadFrom(const void* source);
    // 1 when already parsed (nothing happens); else 2 for a malformed text or one beyond the
    // caps above, 0 parsed. The document counts as parsed either way.
    virtual int32_t parse(const kernel::UTF8String& text);
    virtual int32_t parse(const char* text);
    // The first top-level element with exactly that name (the first one for an empty name); null
    // before a parse and when there is none.
    virtual XmlDomNode* firstChildElement(const kernel::UTF8String& name);
    virtual XmlDomNode* firstChildElement(const char* name);
    virtual ~XmlDomDocument();

    XmlDomDocument(const XmlDomDocument&) = delete;
    XmlDomDocument& operator=(const XmlDomDocument&) = delete;

    // For tests: node objects handed out so far.
    uint32_t nodeCount() const;

private:
    friend class XmlDomNode;
    XmlDomDocument();
    // The one node object of an element or text node; null for none or another kind.
    XmlDomNode* nodeFor(const tinyxml2::XMLNode* node);

    std::unique_ptr<tinyxml2::XMLDocument> m_document;
    bool m_parsed = false;
    XmlDomNode* m_nodes = nullptr;
};

}  // namespace mediasdk

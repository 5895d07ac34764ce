#include <cstdint>
#include <cstdlib>
#include <memory>

#include "mediasdk/sdk/XmlDomDocument.h"

using namespace mediasdk;

namespace {

// Visits every element and text once, reading names, texts and attributes; each child knows its
// parent, and a second walk gets the same node objects.
void walk(XmlDomNode* node, XmlDomNode* parent, uint32_t depth) {
    for (; node; node = node->nextSibling()) {
        if (node->parent() != parent) std::abort();
        (void)node->name();
        (void)node->text();
        if (!node->isText()) {
            if (const XmlAttributeIndex* index = node->attributes()) (void)index->count();
            (void)node->attribute("id");
            if (node->firstChildElement("") != nullptr && node->firstChildElement("")->isText()) std::abort();
        }
        if (depth < 200) walk(node->firstChild(), node, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<XmlDomDocument> document(XmlDomDocument::create());
    if (document->parse(kernel::UTF8String(size, reinterpret_cast<const char*>(data))) != 0) {
        if (document->parse("<r/>") != 1) std::abort();
        return 0;
    }
    XmlDomNode* root = document->firstChildElement("");
    walk(root, nullptr, 0);
    const uint32_t nodes = document->nodeCount();
    walk(root, nullptr, 0);
    if (document->nodeCount() != nodes) std::abort();
    return 0;
}

#pragma once
// Parsing XML text into node trees under a toplevel, reading trees back as one line of text
// each, and the UTF-8 form of the VM's strings, for the tokenizer, builder and printer tests.

#include <algorithm>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/builtins/xml/XMLPrinter.h"
#include "vm/core/builtins/xml/XMLTreeBuilder.h"

class XMLTextFixture : public ObjectFixture {
protected:
    static std::string utf8(const String* s) {
        if (s == nullptr) return "";
        StringUtf8Buffer buffer(const_cast<String*>(s));
        return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
    }
    String* u8(const std::string& text) {
        return keep(core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size())));
    }

    // A kept public namespace; a null prefix is undefined. The arguments are made before the
    // namespace is allocated, so no collection meets it unbuilt.
    Namespace* newNamespace(const char* prefix, const char* uri) {
        Atom p = prefix != nullptr ? name(prefix)->toAtom() : kUndefinedAtom;
        String* u = name(uri);
        return keep(new (gc()) Namespace(p, u, NamespaceKind::Public, 0));
    }

    // The wrapper of the parsed text, kept for the test; a script error unwinds out of it.
    XMLElementNode* parse(const std::string& text, const XMLSettings& settings = XMLSettings()) {
        XMLElementNode* wrapper =
            XMLTreeBuilder::parse(core(), toplevel, u8(text), core()->publicNamespace(), settings);
        keep(wrapper);
        return wrapper;
    }
    // The error a parse throws ("TypeError 1085"), or "" when it parses.
    std::string parseError(const std::string& text, const XMLSettings& settings = XMLSettings()) {
        static std::string input;
        static XMLSettings with;
        input = text;
        with = settings;
        return error([&] { parse(input, with); });
    }

    // A node as one line: E{uri}name[attributes](children), T'text', C'cdata', M'comment',
    // P'target' 'data'. Attributes keep their order.
    // Attributes sorted, as a reader that does not keep their order gives them.
    std::string dumpSorted(const XMLTreeNode* node) { return dump(node, true); }
    std::string dump(const XMLTreeNode* node, bool sorted = false) {
        switch (node->getClass()) {
        case XMLTreeNode::kText: return "T'" + utf8(node->getValue()) + "'";
        case XMLTreeNode::kCData: return "C'" + utf8(node->getValue()) + "'";
        case XMLTreeNode::kComment: return "M'" + utf8(node->getValue()) + "'";
        case XMLTreeNode::kInstruction: return "P'" + utf8(node->localName()) + "' '" + utf8(node->getValue()) + "'";
        case XMLTreeNode::kAttribute: return qualifiedName(node) + "=" + utf8(node->getValue());
        default: break;
        }
        std::string out = "E" + qualifiedName(node);
        if (node->numAttributes() != 0) {
            std::vector<std::string> attributes;
            for (uint32_t i = 0; i < node->numAttributes(); ++i) attributes.push_back(dump(node->getAttributeAt(i)));
            if (sorted) std::sort(attributes.begin(), attributes.end());
            for (size_t i = 0; i < attributes.size(); ++i) out += (i == 0 ? "[" : " ") + attributes[i];
            out += "]";
        }
        if (node->numChildren() != 0) out += "(" + children(node, sorted) + ")";
        return out;
    }
    std::string children(const XMLTreeNode* node, bool sorted = false) {
        std::string out;
        for (uint32_t i = 0; i < node->numChildren(); ++i) {
            const XMLTreeNode* child = node->childAt(i);
            out += (i != 0 ? " " : "") + (child != nullptr ? dump(child, sorted) : std::string("null"));
        }
        return out;
    }
    std::string qualifiedName(const XMLTreeNode* node) {
        Namespace* ns = node->nameNamespace();
        std::string uri = ns != nullptr ? utf8(ns->uri()) : "";
        return (uri.empty() ? "" : "{" + uri + "}") + utf8(node->localName());
    }
};

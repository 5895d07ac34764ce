#include "vm/core/builtins/xml/XMLTreeBuilder.h"

#include <new>

#include "vm/core/CompatFlags.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/XMLTokenizer.h"

namespace {

enum XMLParseError : int32_t {
    kNameBeginsWithColon = 1084,
    kUnmatchedEndTag = 1085,
    kNotWellFormed = 1088,
    kMalformedElement = 1090,
    kUnterminatedCData = 1091,
    kUnterminatedDeclaration = 1092,
    kUnterminatedDoctype = 1093,
    kUnterminatedComment = 1094,
    kMalformedAttribute = 1095,
    kUnterminatedInstruction = 1097,
    kDuplicateAttribute = 1104,
};

// Texts this short are interned: they repeat in most documents.
constexpr int32_t kInternedTextLength = 32;

bool isSpace(char16_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// text[from..] equals s.
bool tailEquals(const String* text, int32_t from, const String* s) {
    if (text->length() - from != s->length()) return false;
    for (int32_t i = 0; i < s->length(); ++i) {
        if (text->charAt(from + i) != s->charAt(i)) return false;
    }
    return true;
}

// text is "/" followed by prefix ":" local, or by local when prefix is null.
bool isEndTagOf(const String* text, const String* prefix, const String* local) {
    if (text->length() == 0 || text->charAt(0) != u'/') return false;
    if (prefix == nullptr) return tailEquals(text, 1, local);
    int32_t p = prefix->length();
    if (text->length() != 1 + p + 1 + local->length()) return false;
    for (int32_t i = 0; i < p; ++i) {
        if (text->charAt(1 + i) != prefix->charAt(i)) return false;
    }
    return text->charAt(1 + p) == u':' && tailEquals(text, p + 2, local);
}

int32_t errorOf(int32_t result) {
    switch (result) {
    case XMLTokenizer::kUnterminatedCData: return kUnterminatedCData;
    case XMLTokenizer::kUnterminatedDeclaration: return kUnterminatedDeclaration;
    case XMLTokenizer::kUnterminatedDoctype: return kUnterminatedDoctype;
    case XMLTokenizer::kUnterminatedComment: return kUnterminatedComment;
    case XMLTokenizer::kMalformedTag: return kMalformedElement;
    case XMLTokenizer::kMalformedAttribute: return kMalformedAttribute;
    case XMLTokenizer::kUnterminatedInstruction: return kUnterminatedInstruction;
    default: return 0;
    }
}

// The prefix a namespace carries when it is a non-empty string, else null.
String* nonEmptyPrefix(const Namespace* ns) {
    if (ns == nullptr) return nullptr;
    Atom prefix = ns->prefix();
    if (atomKind(prefix) != kStringType || atomIsNull(prefix)) return nullptr;
    auto* s = static_cast<String*>(atomPtr(prefix));
    return s->length() != 0 ? s : nullptr;
}

void appendChild(XMLTreeNode* parent, XMLTreeNode* child) {
    child->setParent(parent);
    parent->appendChild(child);
}

}  // namespace

void XMLTreeBuilder::copyAttributesAndNamespaces(XMLElementNode* element, ZvmCore* core, Toplevel* toplevel,
                                                 const XMLTag& tag, Namespace* publicNs) {
    copyAttributesAndNamespaces(element, core, toplevel, tag, publicNs, nullptr);
}

void XMLTreeBuilder::copyAttributesAndNamespaces(XMLElementNode* element, ZvmCore* core, Toplevel* toplevel,
                                                 const XMLTag& tag, Namespace* publicNs, GCList<XMLTreeNode>* scopes) {
    // The names that declare namespaces: exactly "xmlns", or "xmlns:" and a prefix.
    auto isDeclaration = [](const String* name) {
        return name->length() > 4 && name->matchesLatin1("xmlns", 5, 0) &&
               (name->length() == 5 || name->charAt(5) == u':');
    };
    String* name = nullptr;
    String* value = nullptr;
    uint32_t attributes = 0;
    for (uint32_t at = 0; tag.nextAttribute(at, name, value);) attributes += isDeclaration(name) ? 0 : 1;
    element->clearAttributesAndNamespaces(attributes);
    for (uint32_t at = 0; tag.nextAttribute(at, name, value);) {
        if (!isDeclaration(name)) continue;
        if (name->length() == 6) XMLTreeNode::throwTypeError(core, toplevel, kNameBeginsWithColon, name, nullptr);
        String* prefix = name->length() == 5 ? core->emptyString() : core->internSubstring(name, 6, name->length());
        String* uri = core->internString(value);
        auto* ns = new (core->gc()) Namespace(prefix->toAtom(), uri, NamespaceKind::Public, ZvmCore::kUnversioned);
        element->addInScopeNamespace(core, ns, publicNs);
    }
    if (scopes != nullptr && element->numNamespaces() != 0) scopes->add(element);
    for (uint32_t at = 0; tag.nextAttribute(at, name, value);) {
        if (isDeclaration(name)) continue;
        auto* attribute = new (core->gc()) XMLAttributeNode(element, value);
        Namespace* ns = scopes != nullptr ? XMLTreeNode::resolvePrefixedNameIn(core, toplevel, &name, true, scopes)
                                          : element->resolvePrefixedName(core, toplevel, &name, true);
        attribute->setQName(core, name, ns != nullptr ? ns : publicNs);
        Multiname own;
        attribute->getQName(&own, publicNs);
        for (uint32_t k = 0, n = element->numAttributes(); k < n; ++k) {
            Multiname other;
            element->getAttributeAt(k)->getQName(&other, publicNs);
            if (other.matches(&own)) {
                XMLTreeNode::throwTypeError(core, toplevel, kDuplicateAttribute, name, tag.text);
            }
        }
        element->addAttribute(attribute);
    }
}

XMLElementNode* XMLTreeBuilder::parse(ZvmCore* core, Toplevel* toplevel, String* text, Namespace* defaultNamespace,
                                      const XMLSettings& settings) {
    zvm::GC* gc = core->gc();
    XMLTokenizer tokenizer(core, text);
    tokenizer.setIgnoreWhitespace(settings.ignoreWhitespace);
    tokenizer.trimText = true;
    XMLTag tag(core);
    Namespace* publicNs = core->findPublicNamespace();
    const bool strictEndTags = core->currentBugCompatibility().has(CompatFlags::xmlStrictEndTagMatch);
    String* defaultUri = core->internString(defaultNamespace->uri());

    auto* wrapper = new (gc) XMLElementNode(nullptr);
    auto* wrapperNs =
        new (gc) Namespace(core->emptyString()->toAtom(), defaultUri, NamespaceKind::Public, ZvmCore::kUnversioned);
    wrapper->addInScopeNamespace(core, wrapperNs, publicNs);
    wrapper->setQName(core, core->constantString(kParentString), wrapperNs);
    XMLTreeNode* current = wrapper;
    // The open elements that declare namespaces: an unprefixed name need not climb a deep chain of
    // elements that declare nothing to reach its default declaration.
    void* memory = gc->alloc(sizeof(GCList<XMLTreeNode>), zvm::kGCZero | zvm::kGCContainsPointers);
    auto* scopes = ::new (memory) GCList<XMLTreeNode>(gc, 4);
    scopes->add(wrapper);

    int32_t result;
    while ((result = tokenizer.getNext(tag)) == XMLTokenizer::kToken) {
        switch (tag.kind) {
        case XMLTokenizer::kElementTag: {
            String* name = tag.text;
            if (name->length() == 0 || name->charAt(0) != u'/') {
                auto* element = new (gc) XMLElementNode(current);
                current->appendChild(element);
                if (!tag.empty) current = element;
                copyAttributesAndNamespaces(element, core, toplevel, tag, publicNs, scopes);
                Namespace* ns = XMLTreeNode::resolvePrefixedNameIn(core, toplevel, &name, false, scopes);
                element->setQName(core, name, ns != nullptr ? ns : publicNs);
                if (tag.empty && scopes->get(scopes->length() - 1) == element) scopes->removeLast();
                break;
            }
            String* local = current->localName();
            Namespace* ns = current->nameNamespace();
            String* uri = ns != nullptr ? ns->uri() : publicNs->uri();
            if (local == nullptr || !isEndTagOf(name, nonEmptyPrefix(ns), local)) {
                bool sameLocal = local != nullptr && tailEquals(name, 1, local);
                bool defaultUriMatches = uri->equals(*defaultUri);
                bool accepted = strictEndTags ? sameLocal && defaultUriMatches : sameLocal || !defaultUriMatches;
                if (!accepted) {
                    if (current == wrapper)
                        XMLTreeNode::throwTypeError(core, toplevel, kNotWellFormed, nullptr, nullptr);
                    XMLTreeNode::throwTypeError(core, toplevel, kUnmatchedEndTag, local, local);
                }
            }
            if (current == wrapper) XMLTreeNode::throwTypeError(core, toplevel, kNotWellFormed, nullptr, nullptr);
            if (scopes->get(scopes->length() - 1) == current) scopes->removeLast();
            current = current->parent();
            break;
        }
        case XMLTokenizer::kTextToken: {
            String* value = tag.text;
            if (value->length() < kInternedTextLength) value = core->internString(value);
            appendChild(current, new (gc) XMLTextNode(nullptr, value));
            break;
        }
        case XMLTokenizer::kCDataToken: appendChild(current, new (gc) XMLCDataNode(nullptr, tag.text)); break;
        case XMLTokenizer::kInstructionToken: {
            if (settings.ignoreProcessingInstructions) break;
            String* body = tag.text;
            int32_t blank = body->indexOfCharCode(u' ', 0, body->length());
            String* target = body;
            String* data = core->emptyString();
            if (blank >= 0) {
                target = body->substring(0, blank);
                int32_t start = blank + 1;
                while (start < body->length() && isSpace(body->charAt(start))) ++start;
                data = body->substring(start, body->length());
            }
            auto* instruction = new (gc) XMLPINode(nullptr, data);
            appendChild(current, instruction);
            instruction->setQName(core, target, publicNs);
            break;
        }
        case XMLTokenizer::kCommentToken:
            if (!settings.ignoreComments) appendChild(current, new (gc) XMLCommentNode(nullptr, tag.text));
            break;
        default: break;
        }
    }
    if (result == XMLTokenizer::kEndOfInput) {
        if (current != wrapper) {
            String* local = current->localName();
            XMLTreeNode::throwTypeError(core, toplevel, kUnmatchedEndTag, local, local);
        }
        return wrapper;
    }
    if (int32_t id = errorOf(result)) XMLTreeNode::throwTypeError(core, toplevel, id, nullptr, nullptr);
    return wrapper;
}

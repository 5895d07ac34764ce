// The tree operations of XML nodes: names and their namespace records, prefix resolution and
// in-scope declarations, copies, equality and the content tests. The walks over whole trees keep
// their own stacks, so no depth of nesting reaches the native stack.

#include <vector>

#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace {

constexpr int32_t kUnboundPrefix = 1083;
constexpr int32_t kNameBeginsWithColon = 1084;
constexpr int32_t kIllegalCyclicalLoop = 1118;

bool isEmptyString(Atom a) {
    return atomKind(a) == kStringType && !atomIsNull(a) && static_cast<String*>(atomPtr(a))->length() == 0;
}

// The prefix is undefined or the empty string.
bool isDefaultPrefix(Atom prefix) { return prefix == kUndefinedAtom || isEmptyString(prefix); }

bool samePrefix(Atom a, Atom b) {
    if (a == b) return true;
    if (atomKind(a) != kStringType || atomKind(b) != kStringType || atomIsNull(a) || atomIsNull(b)) return false;
    return static_cast<String*>(atomPtr(a))->equals(*static_cast<String*>(atomPtr(b)));
}

}  // namespace

bool XMLTreeNode::samePrefix(Atom a, Atom b) { return ::samePrefix(a, b); }

namespace {

bool sameUri(const Namespace* a, const Namespace* b) { return a->uri()->equals(*b->uri()); }

bool sameValue(const String* a, const String* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->equals(*b);
}

// Both nameless, or named alike (local name and namespace URI and kind); the attribute flag
// follows the kinds, which the caller has compared.
bool sameName(ZvmCore* core, const XMLTreeNode* a, const XMLTreeNode* b) {
    Multiname na;
    Multiname nb;
    bool hasA = a->getQName(&na, core->publicNamespace());
    bool hasB = b->getQName(&nb, core->publicNamespace());
    if (hasA != hasB) return false;
    return !hasA || na.matches(&nb);
}

// Kind, name, counts and value: everything but the attributes' and children's own content.
bool shallowEqual(ZvmCore* core, const XMLTreeNode* a, const XMLTreeNode* b) {
    return a->getClass() == b->getClass() && sameName(core, a, b) && a->numAttributes() == b->numAttributes() &&
           a->numChildren() == b->numChildren() && sameValue(a->getValue(), b->getValue());
}

bool attributesEqual(ZvmCore* core, const XMLTreeNode* a, const XMLTreeNode* b) {
    for (uint32_t i = 0, n = a->numAttributes(); i < n; ++i) {
        const XMLTreeNode* attribute = a->getAttributeAt(i);
        bool found = false;
        for (uint32_t j = 0; j < n && !found; ++j) found = shallowEqual(core, attribute, b->getAttributeAt(j));
        if (!found) return false;
    }
    return true;
}

XMLTreeNode* shallowCopy(ZvmCore* core, const XMLTreeNode* from) {
    zvm::GC* gc = core->gc();
    String* value = from->getValue();
    XMLTreeNode* copy = nullptr;
    switch (from->getClass()) {
    case XMLTreeNode::kAttribute: copy = new (gc) XMLAttributeNode(nullptr, value); break;
    case XMLTreeNode::kText: copy = new (gc) XMLTextNode(nullptr, value); break;
    case XMLTreeNode::kCData: copy = new (gc) XMLCDataNode(nullptr, value); break;
    case XMLTreeNode::kComment: copy = new (gc) XMLCommentNode(nullptr, value); break;
    case XMLTreeNode::kInstruction: copy = new (gc) XMLPINode(nullptr, value); break;
    default: {
        auto* element = new (gc) XMLElementNode(nullptr);
        uint32_t attributes = from->numAttributes();
        element->clearAttributesAndNamespaces(attributes);
        for (uint32_t i = 0, n = from->numNamespaces(); i < n; ++i) {
            element->addDeclaration(from->getNamespaces()->get(i));
        }
        for (uint32_t i = 0; i < attributes; ++i) {
            XMLTreeNode* attribute = shallowCopy(core, from->getAttributeAt(i));
            attribute->setParent(element);
            element->addAttribute(attribute);
        }
        copy = element;
        break;
    }
    }
    copy->setQName(core, from->localName(), from->nameNamespace());
    return copy;
}

}  // namespace

void XMLTreeNode::throwTypeError(ZvmCore* core, Toplevel* toplevel, int32_t id, String* a, String* b) {
    if (toplevel != nullptr) toplevel->throwTypeError2(id, a, b);
    core->throwErrorV(nullptr, id);
}

// ---- Names.

void XMLTreeNode::setNameWord(const void* value, bool tagged) {
    // A bare name is counted here, as an RCMember would count it.
    if (!tagged && value != nullptr) static_cast<String*>(const_cast<void*>(value))->incrementRef();
    String* oldBare = !m_name.tagged() ? static_cast<String*>(m_name.pointer()) : nullptr;
    m_name.set(value, tagged);
    if (oldBare != nullptr) oldBare->decrementRef();
}

String* XMLTreeNode::localName() const {
    if (XMLNodeExtra* extra = nameExtra()) return extra->m_localName;
    return static_cast<String*>(m_name.pointer());
}

Namespace* XMLTreeNode::nameNamespace() const {
    XMLNodeExtra* extra = nameExtra();
    return extra != nullptr ? extra->m_namespace.get() : nullptr;
}

bool XMLTreeNode::getQName(Multiname* out, Namespace* publicNs) const {
    String* name = localName();
    if (name == nullptr) return false;
    Namespace* ns = nameNamespace();
    *out = Multiname(ns != nullptr ? ns : publicNs, name, ns != nullptr);
    out->setFlags(out->flags() | (getClass() == kAttribute ? kMultinameAttribute : 0));
    return true;
}

void XMLTreeNode::setQName(ZvmCore* core, String* name, Namespace* ns) {
    if (name != nullptr && !name->isInterned()) name = core->internString(name);
    if (XMLNodeExtra* extra = nameExtra()) {
        extra->m_localName = name;
        extra->m_namespace = ns;
        return;
    }
    if (name == nullptr && ns == nullptr) {
        setNameWord(nullptr, false);
        return;
    }
    bool bare = ns == nullptr || ns->isPublic() ||
                (isEmptyString(ns->prefix()) && ns->uri() != nullptr && ns->uri()->length() == 0);
    if (bare) {
        setNameWord(name, false);
        return;
    }
    auto* extra = new (core->gc()) XMLNodeExtra(name, ns, nullptr);
    setNameWord(extra, true);
}

void XMLTreeNode::setQName(ZvmCore* core, const Multiname* name) {
    if (name == nullptr) {
        if (XMLNodeExtra* extra = nameExtra()) {
            extra->m_localName = nullptr;
            extra->m_namespace = nullptr;
        } else {
            setNameWord(nullptr, false);
        }
        return;
    }
    setQName(core, name->name(), name->getNamespace(0));
}

void XMLElementNode::setNotification(ZvmCore* core, zvm::RCObject* function, Namespace* publicNs) {
    if (XMLNodeExtra* extra = nameExtra()) {
        extra->m_notification = function;
        return;
    }
    auto* extra = new (core->gc()) XMLNodeExtra(localName(), publicNs, function);
    setNameWord(extra, true);
}

zvm::RCObject* XMLElementNode::getNotification() const {
    XMLNodeExtra* extra = nameExtra();
    return extra != nullptr ? extra->m_notification.get() : nullptr;
}

// ---- Namespaces.

namespace {

// The declaration of prefix among node's own: the default one for the empty prefix.
Namespace* declarationOf(const XMLTreeNode* node, const String* prefix) {
    for (uint32_t i = 0, n = node->numNamespaces(); i < n; ++i) {
        Namespace* ns = node->getNamespaces()->get(i);
        if (prefix->length() == 0 ? isDefaultPrefix(ns->prefix()) : samePrefix(ns->prefix(), prefix->toAtom())) {
            return ns;
        }
    }
    return nullptr;
}

// Splits *name; null prefix: an attribute without one, which has no namespace.
String* splitPrefix(ZvmCore* core, Toplevel* toplevel, String** name, bool attribute) {
    String* full = *name;
    int32_t colon = full->indexOfCharCode(':', 0, full->length());
    if (colon == 0) XMLTreeNode::throwTypeError(core, toplevel, kNameBeginsWithColon, full, nullptr);
    if (colon < 0) return attribute ? nullptr : core->emptyString();
    String* prefix = core->internSubstring(full, 0, colon);
    *name = core->internSubstring(full, colon + 1, full->length());
    return prefix;
}

Namespace* unresolved(ZvmCore* core, Toplevel* toplevel, String* prefix, String* name) {
    if (prefix->length() == 0) return nullptr;
    if (prefix->equalsLatin1("xml")) {
        return new (core->gc()) Namespace(core->emptyString()->toAtom(), core->constantString(kXmlNamespaceUriString),
                                          NamespaceKind::Public, ZvmCore::kUnversioned);
    }
    XMLTreeNode::throwTypeError(core, toplevel, kUnboundPrefix, prefix, name);
}

}  // namespace

Namespace* XMLTreeNode::resolvePrefixedName(ZvmCore* core, Toplevel* toplevel, String** name, bool attribute) const {
    String* prefix = splitPrefix(core, toplevel, name, attribute);
    if (prefix == nullptr) return nullptr;
    for (const XMLTreeNode* node = this; node != nullptr; node = node->parent()) {
        if (Namespace* ns = declarationOf(node, prefix)) return ns;
    }
    return unresolved(core, toplevel, prefix, *name);
}

Namespace* XMLTreeNode::resolvePrefixedNameIn(ZvmCore* core, Toplevel* toplevel, String** name, bool attribute,
                                              const GCList<XMLTreeNode>* scopes) {
    String* prefix = splitPrefix(core, toplevel, name, attribute);
    if (prefix == nullptr) return nullptr;
    for (uint32_t i = scopes->length(); i-- > 0;) {
        if (Namespace* ns = declarationOf(scopes->get(i), prefix)) return ns;
    }
    return unresolved(core, toplevel, prefix, *name);
}

void XMLElementNode::addInScopeNamespace(ZvmCore* core, Namespace* ns, Namespace* publicNs) {
    if (ns == nullptr || ns->prefix() == kUndefinedAtom) return;
    if (isEmptyString(ns->prefix()) && localName() != nullptr) {
        Namespace* own = nameNamespace();
        if (own == nullptr) own = publicNs;
        if (own == nullptr || own->uri()->length() == 0) return;
    }
    RCList<Namespace>* declarations = getNamespaces();
    if (declarations != nullptr) {
        for (uint32_t i = declarations->length(); i-- > 0;) {
            Namespace* old = declarations->get(i);
            if (!samePrefix(old->prefix(), ns->prefix())) continue;
            if (!sameUri(old, ns)) declarations->removeAt(i);
            break;
        }
    }
    addDeclaration(ns);
    // A name whose prefix is now bound elsewhere keeps its URI and loses the prefix.
    auto unprefix = [&](XMLTreeNode* node) {
        Namespace* named = node->nameNamespace();
        if (named == nullptr || !samePrefix(named->prefix(), ns->prefix())) return;
        auto* plain = new (core->gc()) Namespace(kUndefinedAtom, named->uri(), named->kind(), named->apiVersion());
        node->setQName(core, node->localName(), plain);
    };
    unprefix(this);
    for (uint32_t i = 0, n = numAttributes(); i < n; ++i) unprefix(getAttributeAt(i));
}

void XMLTreeNode::buildInScopeNamespaces(ZvmCore*, const XMLTreeNode* node, RCList<Namespace>* list) {
    for (; node != nullptr; node = node->parent()) {
        for (uint32_t i = 0, n = node->numNamespaces(); i < n; ++i) {
            Namespace* ns = node->getNamespaces()->get(i);
            bool known = false;
            for (uint32_t j = 0, m = list->length(); j < m && !known; ++j) {
                Namespace* held = list->get(j);
                known = ns->prefix() != kUndefinedAtom ? samePrefix(held->prefix(), ns->prefix()) : sameUri(held, ns);
            }
            if (!known) list->add(ns);
        }
    }
}

int32_t XMLTreeNode::findNamespaceIndex(const Namespace* ns) const {
    for (uint32_t i = 0, n = numNamespaces(); i < n; ++i) {
        Namespace* declared = getNamespaces()->get(i);
        if (!sameUri(declared, ns)) continue;
        if (ns->prefix() == kUndefinedAtom) return static_cast<int32_t>(i);
        if (isEmptyString(declared->prefix())) return -1;
        if (samePrefix(declared->prefix(), ns->prefix())) return static_cast<int32_t>(i);
    }
    return -1;
}

// ---- Tree operations.

void XMLTreeNode::deleteByIndex(uint32_t index) {
    if (index >= numChildren()) return;
    if (XMLTreeNode* child = childAt(index)) child->setParent(nullptr);
    removeChildAt(index);
}

XMLTreeNode* XMLTreeNode::deepCopy(ZvmCore* core, bool ignoreComments, bool ignoreProcessingInstructions) const {
    XMLTreeNode* root = shallowCopy(core, this);
    // Each copied element waits here with its source until its children are copied; the copies
    // hang from root, which the native stack keeps.
    std::vector<std::pair<const XMLTreeNode*, XMLTreeNode*>> pending;
    if (getClass() == kElement) pending.emplace_back(this, root);
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        for (uint32_t i = 0, n = from->numChildren(); i < n; ++i) {
            const XMLTreeNode* child = from->childAt(i);
            if (child == nullptr) continue;
            if (child->getClass() == kComment && ignoreComments) continue;
            if (child->getClass() == kInstruction && ignoreProcessingInstructions) continue;
            XMLTreeNode* copy = shallowCopy(core, child);
            copy->setParent(to);
            to->appendChild(copy);
            if (child->getClass() == kElement) pending.emplace_back(child, copy);
        }
    }
    return root;
}

bool XMLTreeNode::equals(ZvmCore* core, const XMLTreeNode* other) const {
    std::vector<std::pair<const XMLTreeNode*, const XMLTreeNode*>> pending;
    pending.emplace_back(this, other);
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a == b) continue;
        if (a == nullptr || b == nullptr) return false;
        if (!shallowEqual(core, a, b) || !attributesEqual(core, a, b)) return false;
        for (uint32_t i = 0, n = a->numChildren(); i < n; ++i) pending.emplace_back(a->childAt(i), b->childAt(i));
    }
    return true;
}

bool XMLTreeNode::hasSimpleContent() const {
    if ((getClass() & kCommentOrInstruction) != 0) return false;
    for (uint32_t i = 0, n = numChildren(); i < n; ++i) {
        const XMLTreeNode* child = childAt(i);
        if (child != nullptr && child->getClass() == kElement) return false;
    }
    return true;
}

bool XMLTreeNode::hasComplexContent() const {
    if (getClass() != kElement) return false;
    for (uint32_t i = 0, n = numChildren(); i < n; ++i) {
        const XMLTreeNode* child = childAt(i);
        if (child != nullptr && child->getClass() == kElement) return true;
    }
    return false;
}

int32_t XMLTreeNode::childIndex() const {
    const XMLTreeNode* p = parent();
    if (p == nullptr || getClass() == kAttribute) return -1;
    for (uint32_t i = 0, n = p->numChildren(); i < n; ++i) {
        if (p->childAt(i) == this) return static_cast<int32_t>(i);
    }
    return -1;
}

String* XMLTreeNode::nodeKind(ZvmCore* core) const {
    switch (getClass()) {
    case kAttribute: return core->constantString(kAttributeString);
    case kText:
    case kCData: return core->constantString(kTextString);
    case kComment: return core->constantString(kCommentString);
    case kInstruction: return core->constantString(kProcessingInstructionString);
    default: return core->constantString(kElementString);
    }
}

namespace {

// TypeError 1118 when node is element or one of its ancestors: storing it would make a cycle.
void checkNoCycle(ZvmCore* core, Toplevel* toplevel, const XMLTreeNode* element, const XMLTreeNode* node) {
    if (node == nullptr || node->getClass() != XMLTreeNode::kElement) return;
    for (const XMLTreeNode* at = element; at != nullptr; at = at->parent()) {
        if (at == node) XMLTreeNode::throwTypeError(core, toplevel, kIllegalCyclicalLoop, nullptr, nullptr);
    }
}

}  // namespace

void XMLElementNode::insertAt(ZvmCore* core, Toplevel* toplevel, uint32_t index, Atom value) {
    XMLListObject* list = XMLListObject::fromAtom(core, value);
    if (list == nullptr) {
        XMLObject* xml = XMLObject::fromAtom(core, value);
        if (xml != nullptr) checkNoCycle(core, toplevel, this, xml->node());
        if (xml == nullptr) value = core->string(value)->toAtom();
        convertChildrenToList();
        insertChildAt(index, nullptr);
        replaceAt(core, toplevel, index, value);
        return;
    }
    uint32_t n = list->length();
    if (n == 0) return;
    for (uint32_t k = 0; k < n; ++k) checkNoCycle(core, toplevel, this, list->itemAt(k)->node());
    convertChildrenToList();
    for (uint32_t k = 0; k < n; ++k) {
        XMLTreeNode* node = list->itemAt(k)->node();
        node->setParent(this);
        insertChildAt(index + k, node);
    }
}

XMLTreeNode* XMLElementNode::replaceAt(ZvmCore* core, Toplevel* toplevel, uint32_t index, Atom value, Atom detail) {
    XMLObject* xml = XMLObject::fromAtom(core, value);
    bool nodeValue = xml != nullptr && xml->node()->getClass() != kAttribute;
    // Checked first, so a refused value leaves no empty slot behind.
    if (nodeValue) checkNoCycle(core, toplevel, this, xml->node());
    if (index >= numChildren()) {
        index = numChildren();
        appendChild(nullptr);
    }
    XMLTreeNode* old = childAt(index);
    if (nodeValue) {
        XMLTreeNode* node = xml->node();
        node->setParent(this);
        // Replacing a child with itself keeps it where it is.
        if (old != nullptr && old != node) old->setParent(nullptr);
        setChildAt(index, node);
        return old;
    }
    if (XMLListObject::fromAtom(core, value) != nullptr) {
        if (old != nullptr) old->setParent(nullptr);
        removeChildAt(index);
        insertAt(core, toplevel, index, value);
        return old;
    }
    String* text = core->string(value);
    auto* node = new (core->gc()) XMLTextNode(this, text);
    if (old != nullptr) old->setParent(nullptr);
    setChildAt(index, node);
    if (XMLObject::notificationsActive(this)) {
        String* oldValue = old != nullptr ? old->getValue() : nullptr;
        XMLObject::notify(toplevel, node, "textSet", text->toAtom(), oldValue != nullptr ? oldValue->toAtom() : detail);
    }
    return old;
}

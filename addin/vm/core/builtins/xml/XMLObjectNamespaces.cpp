// The natives of the XML class that read and change namespaces and names: declarations,
// in-scope lookups, and renaming a node into another namespace.
#include <new>

#include "vm/core/Lists.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/xml/QNameObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace {

constexpr int32_t kInvalidXMLName = 1117;
constexpr uint32_t kValueKinds = XMLTreeNode::kText | XMLTreeNode::kCData | XMLTreeNode::kComment;

bool isNonEmptyPrefix(Atom prefix) {
    return atomKind(prefix) == kStringType && !atomIsNull(prefix) &&
           static_cast<String*>(atomPtr(prefix))->length() != 0;
}

// The in-scope namespaces of a node, innermost first, in a list the collector scans through the
// native stack.
class InScopeList {
public:
    InScopeList(ZvmCore* core, const XMLTreeNode* node) {
        void* memory = core->gc()->alloc(sizeof(RCList<Namespace>), zvm::kGCZero | zvm::kGCContainsPointers);
        m_list = ::new (memory) RCList<Namespace>(core->gc(), 4);
        if (node != nullptr) XMLTreeNode::buildInScopeNamespaces(core, node, m_list);
    }
    ~InScopeList() {
        m_list->destroy();
        zvm::GC::GetGC(m_list)->free(m_list);
    }
    InScopeList(const InScopeList&) = delete;
    InScopeList& operator=(const InScopeList&) = delete;
    uint32_t length() const { return m_list->length(); }
    Namespace* at(uint32_t i) const { return m_list->get(i); }
    bool holds(const Namespace* ns, bool byPrefix) const {
        for (uint32_t i = 0; i < length(); ++i) {
            Namespace* held = at(i);
            if (!held->uri()->equals(*ns->uri())) continue;
            if (!byPrefix || XMLTreeNode::samePrefix(held->prefix(), ns->prefix())) return true;
        }
        return false;
    }

private:
    RCList<Namespace>* m_list;
};

// The element that records a namespace a node's name uses: the node, or an attribute's parent.
XMLTreeNode* declaringElement(XMLTreeNode* node) {
    return node->getClass() == XMLTreeNode::kAttribute ? node->parent() : node;
}

}  // namespace

Namespace* XMLObject::toNamespace(Atom value) {
    if (atomKind(value) == kNamespaceType && !atomIsNull(value)) return static_cast<Namespace*>(atomPtr(value));
    return core()->newNamespaceFromUri(value, static_cast<uint32_t>(NamespaceKind::Public));
}

String* XMLObject::nameUri() const {
    Namespace* own = m_node->nameNamespace();
    if (own == nullptr) own = m_publicNamespace;
    return own != nullptr ? own->uri() : core()->emptyString();
}

XMLObject* XMLObject::addNamespace(Atom ns) {
    Namespace* space = toNamespace(ns);
    m_node->addInScopeNamespace(core(), space, m_publicNamespace);
    notify(toplevel(), m_node, "namespaceAdded", space->atom(), kUndefinedAtom);
    return this;
}

Atom XMLObject::getNamespace(Atom prefix, int32_t argc) {
    ZvmCore* c = core();
    // The prefix's text first: converting it may run script code, which may throw.
    String* wanted = argc != 0 ? c->intern(prefix) : nullptr;
    InScopeList list(c, m_node);
    if (argc != 0) {
        for (uint32_t i = 0; i < list.length(); ++i) {
            Atom p = list.at(i)->prefix();
            if (atomKind(p) == kStringType && !atomIsNull(p) && c->intern(p) == wanted) return list.at(i)->atom();
        }
        return kUndefinedAtom;
    }
    if ((m_node->getClass() & (kValueKinds | XMLTreeNode::kInstruction)) != 0) return kNullAtom;
    String* uri = nameUri();
    for (uint32_t i = 0; i < list.length(); ++i) {
        if (list.at(i)->uri()->equals(*uri)) return list.at(i)->atom();
    }
    return c->newNamespaceFromUri(uri->toAtom(), static_cast<uint32_t>(NamespaceKind::Public))->atom();
}

Atom XMLObject::namespaceDeclarations() {
    ZvmCore* c = core();
    ArrayObject* array = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), nullptr, 0);
    if (m_node->getClass() != XMLTreeNode::kElement) return array->toAtom();
    InScopeList above(c, m_node->parent());
    for (uint32_t i = 0, n = m_node->numNamespaces(); i < n; ++i) {
        Namespace* ns = m_node->getNamespaces()->get(i);
        if (isNonEmptyPrefix(ns->prefix())) {
            if (above.holds(ns, true)) continue;
        } else if (ns->uri()->length() == 0 || above.holds(ns, false)) {
            continue;
        }
        array->push(ns->atom());
    }
    return array->toAtom();
}

XMLObject* XMLObject::removeNamespace(Atom ns) {
    if (m_node->getClass() != XMLTreeNode::kElement) return this;
    ZvmCore* c = core();
    Namespace* space = toNamespace(ns);
    // The namespace a name of element uses: its own declaration of the name's URI, or a new one.
    auto usedBy = [&](XMLTreeNode* element, XMLTreeNode* named) -> Namespace* {
        Namespace* own = named->nameNamespace();
        String* uri = own != nullptr ? own->uri() : m_publicNamespace->uri();
        for (uint32_t i = 0, n = element->numNamespaces(); i < n; ++i) {
            Namespace* declared = element->getNamespaces()->get(i);
            if (declared->uri()->equals(*uri)) return declared;
        }
        return nullptr;
    };
    // Elements still to visit, on a stack of our own so no depth reaches the native stack; beside
    // each, itself when it or an ancestor listens (else null), so that the walk stays linear.
    // Both live in collected memory: a notification's error unwinds past them.
    auto newScratch = [&] {
        void* memory = c->gc()->alloc(sizeof(GCList<XMLTreeNode>), zvm::kGCZero | zvm::kGCContainsPointers);
        return ::new (memory) GCList<XMLTreeNode>(c->gc(), 4);
    };
    GCList<XMLTreeNode>* pending = newScratch();
    GCList<XMLTreeNode>* listened = newScratch();
    pending->add(m_node);
    listened->add(notificationsActive(m_node) ? static_cast<XMLTreeNode*>(m_node) : nullptr);
    while (pending->length() != 0) {
        XMLTreeNode* element = pending->removeLast();
        bool active = listened->removeLast() != nullptr;
        bool used = usedBy(element, element) == space;
        for (uint32_t i = 0, n = element->numAttributes(); i < n && !used; ++i) {
            used = usedBy(element, element->getAttributeAt(i)) == space;
        }
        if (used) continue;
        int32_t index = element->findNamespaceIndex(space);
        if (index >= 0) element->getNamespaces()->removeAt(static_cast<uint32_t>(index));
        for (uint32_t i = element->numChildren(); i-- > 0;) {
            XMLTreeNode* child = element->childAt(i);
            if (child == nullptr || child->getClass() != XMLTreeNode::kElement) continue;
            pending->add(child);
            listened->add(active || child->getNotification() != nullptr ? child : nullptr);
        }
        if (active) notify(toplevel(), element, "namespaceRemoved", space->atom(), kUndefinedAtom);
    }
    for (GCList<XMLTreeNode>* scratch : {pending, listened}) {
        scratch->destroy();
        zvm::GC::GetGC(scratch)->free(scratch);
    }
    return this;
}

void XMLObject::setName(Atom name) {
    if ((m_node->getClass() & kValueKinds) != 0) return;
    ZvmCore* c = core();
    Atom argument = name;
    if (QNameObject* q = QNameObject::fromAtom(c, name); q != nullptr && q->name().isAnyNamespace()) {
        name = q->localName()->toAtom();
    }
    auto* qnameClass = static_cast<QNameClass*>(toplevel()->getBuiltinClass(Toplevel::kQNameClassIndex));
    QNameObject* qname = qnameClass->fromName(name);
    String* local = qname->localName();
    if (!c->isXMLName(local->toAtom())) toplevel()->throwTypeError(kInvalidXMLName, local);
    String* old = m_node->localName();
    if (old == nullptr) return;
    if (m_node->getClass() == XMLTreeNode::kInstruction) {
        m_node->setQName(c, local, nullptr);
    } else {
        Namespace* space = qname->name().getNamespace(0);
        m_node->setQName(c, local, space);
        XMLTreeNode* element = declaringElement(m_node);
        if (space != nullptr && space->uri()->length() != 0 && element != nullptr) {
            element->addInScopeNamespace(c, space, m_publicNamespace);
        }
    }
    notify(toplevel(), m_node, "nameSet", argument, old->toAtom());
}

void XMLObject::setNamespace(Atom ns) {
    if ((m_node->getClass() & (kValueKinds | XMLTreeNode::kInstruction)) != 0) return;
    ZvmCore* c = core();
    Namespace* space = c->newNamespaceFromUri(ns, static_cast<uint32_t>(NamespaceKind::Public));
    String* local = m_node->localName();
    if (local == nullptr) return;
    m_node->setQName(c, local, space);
    if (XMLTreeNode* element = declaringElement(m_node)) element->addInScopeNamespace(c, space, m_publicNamespace);
    notify(toplevel(), m_node, "namespaceSet", space->atom(), kUndefinedAtom);
}

// The natives of the XML class: E4X methods over the node of the receiving object.
#include <new>

#include "vm/core/BuiltinType.h"
#include "vm/core/Lists.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/xml/QNameObject.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"
#include "vm/core/builtins/xml/XMLPrinter.h"
#include "vm/core/builtins/xml/XMLSettings.h"
#include "vm/core/builtins/xml/XMLTreeBuilder.h"

namespace {

constexpr int32_t kConvertNullToObject = 1009;
constexpr int32_t kConvertUndefinedToObject = 1010;
constexpr int32_t kNotWellFormed = 1088;
constexpr int32_t kInvalidXMLName = 1117;
constexpr int32_t kInvalidArgumentType = 1508;

bool isWhitespaceOnly(const String* text) {
    for (int32_t i = 0; i < text->length(); ++i) {
        char16_t u = text->charAt(i);
        if (u != u'\t' && u != u'\n' && u != u'\r' && u != u' ') return false;
    }
    return true;
}

// A list header in collected memory, scanned conservatively: the native stack keeps the header,
// the header its store.
template <class List>
List* newScratchList(zvm::GC* gc) {
    void* memory = gc->alloc(sizeof(List), zvm::kGCZero | zvm::kGCContainsPointers);
    return ::new (memory) List(gc, 4);
}

template <class List>
void deleteScratchList(List* list) {
    list->destroy();
    zvm::GC::GetGC(list)->free(list);
}

}  // namespace

XMLObject* XMLObject::toXML(Toplevel* toplevel, Atom value) {
    ZvmCore* c = toplevel->core();
    if (atomIsNull(value)) toplevel->throwTypeErrorId(kConvertNullToObject);
    if (value == kUndefinedAtom) toplevel->throwTypeErrorId(kConvertUndefinedToObject);
    if (XMLObject* xml = fromAtom(c, value)) return xml;
    if (XMLListObject* list = XMLListObject::fromAtom(c, value)) {
        if (list->length() == 1) return list->itemAt(0);
        toplevel->throwTypeErrorId(kNotWellFormed);
    }
    String* text = c->string(value);
    XMLSettings settings = XMLClass::settingsOf(toplevel);
    XMLElementNode* wrapper = XMLTreeBuilder::parse(c, toplevel, text, toplevel->getDefaultNamespace(), settings);
    uint32_t count = wrapper->numChildren();
    XMLTreeNode* node = nullptr;
    if (count == 0) {
        String* empty = c->emptyString();
        node = new (c->gc()) XMLTextNode(nullptr, empty);
    } else if (count == 1) {
        node = wrapper->childAt(0);
    } else {
        // One element, and beside it only what carries no content of its own.
        for (uint32_t i = 0; i < count; ++i) {
            XMLTreeNode* child = wrapper->childAt(i);
            if (child == nullptr) continue;
            uint32_t kind = child->getClass();
            if (kind == XMLTreeNode::kElement) {
                if (node != nullptr) toplevel->throwTypeErrorId(kNotWellFormed);
                node = child;
            } else if (kind == XMLTreeNode::kText && !isWhitespaceOnly(child->getValue())) {
                toplevel->throwTypeErrorId(kNotWellFormed);
            }
        }
        if (node == nullptr) toplevel->throwTypeErrorId(kNotWellFormed);
    }
    node->setParent(nullptr);
    return create(toplevel, node);
}

namespace {

bool childValuesUnconverted(ZvmCore* c) {
    return c->vmConfig().xmlChildValuesUnconverted ||
           c->currentBugCompatibility().has(CompatFlags::xmlChildValuesUnconverted);
}

}  // namespace

// Any value but XML and XMLList becomes its string, parsed as XML unless the switch keeps it a
// string (which the insertion makes a text node).
Atom XMLObject::preparedText(Atom value) {
    ZvmCore* c = core();
    Atom text = c->string(value)->toAtom();
    return childValuesUnconverted(c) ? text : toXML(toplevel(), text)->toAtom();
}

Atom XMLObject::prepareChild(Atom value) {
    ZvmCore* c = core();
    if (fromAtom(c, value) == nullptr && XMLListObject::fromAtom(c, value) == nullptr) value = preparedText(value);
    return value;
}

void XMLObject::detachChild(Atom value) {
    ZvmCore* c = core();
    // Content of version 12 and later moves a node that has a parent instead of sharing it
    // between two parents.
    if (!c->currentBugCompatibility().has(CompatFlags::xmlInsertDetachesNode)) return;
    XMLObject* x = fromAtom(c, value);
    if (x == nullptr) return;
    XMLTreeNode* node = x->node();
    XMLTreeNode* parent = node->parent();
    if (parent == nullptr || node->childIndex() < 0) return;
    // This node or one of its ancestors stays where it is: the insertion refuses it as a cycle.
    for (const XMLTreeNode* n = m_node; n != nullptr; n = n->parent()) {
        if (n == node) return;
    }
    parent->deleteByIndex(static_cast<uint32_t>(node->childIndex()));
}

XMLObject* XMLObject::appendChild(Atom child) {
    Atom value = prepareChild(child);
    detachChild(value);
    XMLListObject* all = children();
    all->setUintProperty(all->length(), value);
    return this;
}

XMLObject* XMLObject::prependChild(Atom child) {
    Atom value = prepareChild(child);
    detachChild(value);
    m_node->insertAt(core(), toplevel(), 0, value);
    notifyChild(toplevel(), m_node, "nodeAdded", value, kUndefinedAtom);
    return this;
}

Atom XMLObject::insertChild(Atom child1, Atom child2, bool after) {
    if (m_node->getClass() != XMLTreeNode::kElement) return kUndefinedAtom;
    Atom value = prepareChild(child2);
    uint32_t index;
    if (atomIsNull(child1)) {
        detachChild(value);
        index = after ? 0 : m_node->numChildren();
    } else {
        XMLObject* anchor = fromAtom(core(), child1);
        if (XMLListObject* list = XMLListObject::fromAtom(core(), child1))
            anchor = list->length() == 1 ? list->itemAt(0) : nullptr;
        if (anchor == nullptr) return kUndefinedAtom;
        // A node placed beside itself stays where it is rather than leaving with its anchor.
        XMLObject* moved = fromAtom(core(), value);
        if (moved != nullptr && moved->node() == anchor->node()) return kUndefinedAtom;
        uint32_t count = m_node->numChildren();
        for (index = 0; index < count && m_node->childAt(index) != anchor->node(); ++index) {
        }
        if (index == count) return kUndefinedAtom;
        // The anchor's index is taken again once the moved node left (it may have stood before it).
        detachChild(value);
        count = m_node->numChildren();
        for (index = 0; index < count && m_node->childAt(index) != anchor->node(); ++index) {
        }
        if (index == count) return kUndefinedAtom;
        if (after) ++index;
    }
    m_node->insertAt(core(), toplevel(), index, value);
    notifyChild(toplevel(), m_node, "nodeAdded", value, kUndefinedAtom);
    return toAtom();
}

Atom XMLObject::insertChildAfter(Atom child1, Atom child2) { return insertChild(child1, child2, true); }

Atom XMLObject::insertChildBefore(Atom child1, Atom child2) { return insertChild(child1, child2, false); }

XMLListObject* XMLObject::attribute(Atom name) {
    Multiname m = toplevel()->toAttributeName(name);
    return XMLListObject::fromAtom(core(), getMultinameProperty(&m));
}

XMLListObject* XMLObject::attributes() { return attribute(core()->newConstantString("*")->toAtom()); }

XMLListObject* XMLObject::child(Atom name) {
    uint32_t index = 0;
    if (core()->string(name)->parseIndex(index)) {
        XMLListObject* list = XMLListObject::create(toplevel(), nullptr, nullptr);
        if (index < m_node->numChildren() && m_node->childAt(index) != nullptr)
            list->appendNode(m_node->childAt(index));
        return list;
    }
    return XMLListObject::fromAtom(core(), getAtomProperty(name));
}

XMLListObject* XMLObject::children() {
    return XMLListObject::fromAtom(core(), getAtomProperty(core()->newConstantString("*")->toAtom()));
}

XMLListObject* XMLObject::childrenOfKinds(uint32_t kinds, const Multiname* name) {
    XMLListObject* list = XMLListObject::create(toplevel(), this, nullptr);
    for (uint32_t i = 0; i < m_node->numChildren(); ++i) {
        XMLTreeNode* child = m_node->childAt(i);
        if (child == nullptr || (child->getClass() & kinds) == 0) continue;
        if (name != nullptr) {
            Multiname qname;
            if (!child->getQName(&qname, m_publicNamespace) || !name->matches(&qname)) continue;
        }
        list->appendNode(child);
    }
    return list;
}

XMLListObject* XMLObject::comments() { return childrenOfKinds(XMLTreeNode::kComment, nullptr); }

XMLListObject* XMLObject::text() { return childrenOfKinds(XMLTreeNode::kText | XMLTreeNode::kCData, nullptr); }

XMLListObject* XMLObject::elements(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return childrenOfKinds(XMLTreeNode::kElement, &m);
}

XMLListObject* XMLObject::processingInstructions(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    if (m.isAttribute()) return XMLListObject::create(toplevel(), this, nullptr);
    // An instruction's target is its name, in no namespace of its own.
    XMLListObject* list = XMLListObject::create(toplevel(), this, nullptr);
    for (uint32_t i = 0; i < m_node->numChildren(); ++i) {
        XMLTreeNode* child = m_node->childAt(i);
        if (child == nullptr || child->getClass() != XMLTreeNode::kInstruction) continue;
        Multiname qname;
        if (child->getQName(&qname, m_publicNamespace) && m.matches(&qname)) list->appendNode(child);
    }
    return list;
}

bool XMLObject::contains(Atom value) {
    if (value == toAtom()) return true;
    XMLObject* other = fromAtom(core(), value);
    return other != nullptr && m_node->equals(core(), other->node());
}

XMLObject* XMLObject::copy() {
    XMLSettings settings = XMLClass::settingsOf(toplevel());
    return create(toplevel(), m_node->deepCopy(core(), settings.ignoreComments, settings.ignoreProcessingInstructions));
}

XMLListObject* XMLObject::descendants(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return XMLListObject::fromAtom(core(), getDescendants(&m));
}

Atom XMLObject::inScopeNamespaces() {
    ZvmCore* c = core();
    auto* list = newScratchList<RCList<Namespace>>(c->gc());
    XMLTreeNode::buildInScopeNamespaces(c, m_node, list);
    ArrayObject* array = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), nullptr, 0);
    for (uint32_t i = 0; i < list->length(); ++i) array->push(list->get(i)->atom());
    if (list->length() == 0) array->push(m_publicNamespace->atom());
    deleteScratchList(list);
    return array->toAtom();
}

Atom XMLObject::localName() const {
    String* name = m_node->localName();
    return name != nullptr ? name->toAtom() : kNullAtom;
}

Atom XMLObject::name() {
    Multiname qname;
    if (!m_node->getQName(&qname, m_publicNamespace)) return kNullAtom;
    return QNameObject::create(toplevel(), qname)->toAtom();
}

String* XMLObject::nodeKind() const { return m_node->nodeKind(core()); }

XMLObject* XMLObject::normalize() {
    ZvmCore* c = core();
    // Elements to normalise, walked on a stack of our own so no depth reaches the native stack.
    auto* pending = newScratchList<GCList<XMLTreeNode>>(c->gc());
    pending->add(m_node);
    while (pending->length() != 0) {
        XMLTreeNode* element = pending->removeLast();
        bool active = notificationsActive(element);
        for (uint32_t i = 0; i < element->numChildren();) {
            XMLTreeNode* child = element->childAt(i);
            if (child == nullptr) {
                ++i;
                continue;
            }
            if (child->getClass() == XMLTreeNode::kElement) {
                pending->add(child);
                ++i;
                continue;
            }
            if ((child->getClass() & (XMLTreeNode::kText | XMLTreeNode::kCData)) == 0) {
                ++i;
                continue;
            }
            String* old = child->getValue();
            String* value = old;
            while (i + 1 < element->numChildren()) {
                XMLTreeNode* next = element->childAt(i + 1);
                if (next == nullptr || (next->getClass() & (XMLTreeNode::kText | XMLTreeNode::kCData)) == 0) break;
                value = String::append(value, next->getValue());
                element->deleteByIndex(i + 1);
                if (active)
                    notify(toplevel(), element, "nodeRemoved", create(toplevel(), next)->toAtom(), kUndefinedAtom);
            }
            if (value->length() == 0 || isWhitespaceOnly(value)) {
                element->deleteByIndex(i);
                if (active)
                    notify(toplevel(), element, "nodeRemoved", create(toplevel(), child)->toAtom(), kUndefinedAtom);
                continue;
            }
            child->setValue(value);
            if (active && value != old) notify(toplevel(), child, "textSet", value->toAtom(), old->toAtom());
            ++i;
        }
    }
    deleteScratchList(pending);
    return this;
}

Atom XMLObject::notification() const {
    zvm::RCObject* function = m_node->getNotification();
    return function != nullptr ? static_cast<ZvmObject*>(function)->toAtom() : kNullAtom;
}

Atom XMLObject::parent() {
    XMLTreeNode* p = m_node->parent();
    return p != nullptr ? create(toplevel(), p)->toAtom() : kUndefinedAtom;
}

bool XMLObject::propertyIsEnumerable(Atom name) { return core()->intern(name)->equalsLatin1("0"); }

XMLObject* XMLObject::replace(Atom propertyName, Atom value) {
    if (m_node->getClass() != XMLTreeNode::kElement) return this;
    ZvmCore* c = core();
    Atom prepared;
    if (XMLObject* xml = fromAtom(c, value)) {
        prepared = xml->copy()->toAtom();
    } else if (XMLListObject* list = XMLListObject::fromAtom(c, value)) {
        prepared = list->copyList()->toAtom();
    } else {
        prepared = preparedText(value);
    }
    uint32_t index = 0;
    if (c->string(propertyName)->parseIndex(index)) {
        XMLTreeNode* old = m_node->replaceAt(c, toplevel(), index, prepared);
        notifyChild(toplevel(), m_node, "nodeChanged", prepared,
                    old != nullptr ? create(toplevel(), old)->toAtom() : kUndefinedAtom);
        return this;
    }
    Multiname m = toplevel()->toXMLName(propertyName);
    int32_t found = -1;
    for (uint32_t i = m_node->numChildren(); i-- > 0;) {
        if (!nodeMatches(m_node->childAt(i), m)) continue;
        if (found >= 0) removeChild(static_cast<uint32_t>(found));
        found = static_cast<int32_t>(i);
    }
    if (found < 0) return this;
    XMLTreeNode* old = m_node->replaceAt(c, toplevel(), static_cast<uint32_t>(found), prepared);
    Atom detail = old != nullptr ? create(toplevel(), old)->toAtom() : kUndefinedAtom;
    notifyChild(toplevel(), m_node, old != nullptr ? "nodeChanged" : "nodeAdded", prepared, detail);
    return this;
}

XMLObject* XMLObject::setChildren(Atom value) {
    setAtomProperty(core()->newConstantString("*")->toAtom(), value);
    return this;
}

void XMLObject::setLocalName(Atom name) {
    uint32_t kind = m_node->getClass();
    if ((kind & (XMLTreeNode::kText | XMLTreeNode::kCData | XMLTreeNode::kComment)) != 0) return;
    ZvmCore* c = core();
    QNameObject* qname = QNameObject::fromAtom(c, name);
    String* local = qname != nullptr ? qname->localName() : c->string(name);
    if (!c->isXMLName(local->toAtom())) toplevel()->throwTypeError(kInvalidXMLName, local);
    String* old = m_node->localName();
    if (old == nullptr) return;
    m_node->setQName(c, local, m_node->nameNamespace());
    notify(toplevel(), m_node, "nameSet", m_node->localName()->toAtom(), old->toAtom());
}

void XMLObject::setNotification(Atom function) {
    ZvmCore* c = core();
    Traits* functionType = c->builtinTraits(kBuiltinFunction);
    if (!atomIsNull(function) && (functionType == nullptr || !c->istype(function, functionType))) {
        toplevel()->throwArgumentErrorNamed(kInvalidArgumentType, "f");
    }
    auto* object = atomIsNull(function) ? nullptr : static_cast<ZvmObject*>(atomPtr(function));
    m_node->setNotification(c, object, m_publicNamespace);
}

String* XMLObject::toXMLString() { return XMLPrinter::toXMLString(core(), m_node, XMLClass::settingsOf(toplevel())); }

#include "vm/core/builtins/xml/XMLObject.h"

#include <utility>
#include <vector>

#include "vm/core/ClassTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/core/XmlOperatorHooks.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/core/builtins/xml/QNameObject.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLPrinter.h"
#include "vm/core/builtins/xml/XMLSettings.h"

namespace {

constexpr int32_t kNotAFunction = 1006;
constexpr int32_t kXMLAssignmentToIndexedXMLNotAllowed = 1087;

bool isIndexName(const Multiname& name, uint32_t* index) {
    return !name.isAttribute() && name.name() != nullptr && name.name()->parseIndex(*index);
}

// The namespace a new node takes from a name: its only namespace, or for a set of several
// the fallback.
Namespace* namespaceForNew(const Multiname& name, Namespace* fallback) {
    return name.namespaceCount() >= 2 ? fallback : name.getNamespace(0);
}

}  // namespace

XMLObject* XMLObject::create(Toplevel* toplevel, XMLTreeNode* node) {
    ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kXMLClassIndex);
    auto* object = static_cast<XMLObject*>(cls->ivtable()->createInstanceProc()(cls));
    object->m_node = node;
    object->m_publicNamespace = toplevel->core()->findPublicNamespace();
    return object;
}

XMLObject* XMLObject::fromAtom(ZvmCore* core, Atom atom) { return static_cast<XMLObject*>(core->atomToXML(atom)); }

bool XMLObject::isAttributeOrText(const XMLTreeNode* node) {
    return node != nullptr && (node->getClass() & (XMLTreeNode::kAttribute | XMLTreeNode::kText)) != 0;
}

bool XMLObject::nodeMatches(const XMLTreeNode* node, const Multiname& name) const {
    if (node == nullptr) return false;
    Multiname qname;
    bool named = (node->getClass() & (XMLTreeNode::kElement | XMLTreeNode::kAttribute)) != 0 &&
                 node->getQName(&qname, m_publicNamespace);
    return name.matches(named ? &qname : nullptr);
}

bool XMLObject::equalsXML(XMLObject* a, XMLObject* b) {
    ZvmCore* c = a->core();
    constexpr uint32_t kTextual = XMLTreeNode::kAttribute | XMLTreeNode::kText | XMLTreeNode::kCData;
    XMLTreeNode* x = a->node();
    XMLTreeNode* y = b->node();
    if (((x->getClass() & kTextual) != 0 && y->hasSimpleContent()) ||
        ((y->getClass() & kTextual) != 0 && x->hasSimpleContent())) {
        return c->string(a->toAtom())->equals(*c->string(b->toAtom()));
    }
    return x->equals(c, y);
}

bool XMLObject::notificationsActive(const XMLTreeNode* node) {
    for (const XMLTreeNode* at = node; at != nullptr; at = at->parent()) {
        if (at->getNotification() != nullptr) return true;
    }
    return false;
}

void XMLObject::notify(Toplevel* toplevel, XMLTreeNode* node, const char* type, Atom value, Atom detail) {
    if (!notificationsActive(node)) return;
    ZvmCore* c = toplevel->core();
    Atom target = create(toplevel, node)->toAtom();
    Atom typeAtom = c->internConstantString(type)->toAtom();
    ZvmObject* global = toplevel->classTable() != nullptr && toplevel->classTable()->script() != nullptr
                            ? toplevel->classTable()->script()->global()
                            : nullptr;
    Atom receiver = global != nullptr ? global->toAtom() : kNullAtom;
    for (XMLTreeNode* at = node; at != nullptr; at = at->parent()) {
        auto* function = static_cast<ZvmObject*>(at->getNotification());
        if (function == nullptr) continue;
        Atom args[6] = {receiver, create(toplevel, at)->toAtom(), typeAtom, target, value, detail};
        function->call(5, args);
    }
}

void XMLObject::notifyChild(Toplevel* toplevel, XMLTreeNode* node, const char* type, Atom value, Atom detail) {
    ZvmCore* c = toplevel->core();
    if (fromAtom(c, value) == nullptr && XMLListObject::fromAtom(c, value) == nullptr) return;
    notify(toplevel, node, type, value, detail);
}

Atom XMLObject::getMultinameProperty(const Multiname* name) {
    Multiname m = toplevel()->coerceXMLMultiname(name);
    uint32_t index = 0;
    if (isIndexName(m, &index)) return index == 0 ? toAtom() : kUndefinedAtom;
    XMLListObject* list = XMLListObject::create(toplevel(), this, &m);
    XMLTreeNode* n = m_node;
    if (m.isAttribute()) {
        for (uint32_t i = 0; i < n->numAttributes(); ++i) {
            if (nodeMatches(n->getAttributeAt(i), m)) list->appendNode(n->getAttributeAt(i));
        }
    } else {
        for (uint32_t i = 0; i < n->numChildren(); ++i) {
            if (nodeMatches(n->childAt(i), m)) list->appendNode(n->childAt(i));
        }
    }
    return list->toAtom();
}

bool XMLObject::hasMultinameProperty(const Multiname* name) {
    Multiname m = toplevel()->coerceXMLMultiname(name);
    uint32_t index = 0;
    if (isIndexName(m, &index)) return index == 0;
    XMLTreeNode* n = m_node;
    if (m.isAttribute()) {
        for (uint32_t i = 0; i < n->numAttributes(); ++i) {
            if (nodeMatches(n->getAttributeAt(i), m)) return true;
        }
        return false;
    }
    for (uint32_t i = 0; i < n->numChildren(); ++i) {
        if (nodeMatches(n->childAt(i), m)) return true;
    }
    return false;
}

bool XMLObject::deleteMultinameProperty(const Multiname* name) {
    Multiname m = toplevel()->coerceXMLMultiname(name);
    uint32_t index = 0;
    if (isIndexName(m, &index)) return true;
    XMLTreeNode* n = m_node;
    if (m.isAttribute()) {
        GCList<XMLTreeNode>* attributes = n->getAttributes();
        bool active = notificationsActive(n);
        for (uint32_t i = 0; i < n->numAttributes();) {
            XMLTreeNode* a = n->getAttributeAt(i);
            if (!nodeMatches(a, m)) {
                ++i;
                continue;
            }
            a->setParent(nullptr);
            attributes->removeAt(i);
            if (active) {
                String* old = a->getValue();
                notify(toplevel(), n, "attributeRemoved", a->localName()->toAtom(),
                       old != nullptr ? old->toAtom() : kUndefinedAtom);
            }
        }
        return true;
    }
    for (uint32_t i = 0; i < n->numChildren();) {
        XMLTreeNode* child = n->childAt(i);
        if (!nodeMatches(child, m)) {
            ++i;
            continue;
        }
        n->deleteByIndex(i);
        if (child->getClass() == XMLTreeNode::kElement && notificationsActive(n)) {
            notify(toplevel(), n, "nodeRemoved", create(toplevel(), child)->toAtom(), kUndefinedAtom);
        }
    }
    return true;
}

Atom XMLObject::getDescendants(const Multiname* name) {
    Multiname m = toplevel()->coerceXMLMultiname(name);
    XMLListObject* list = XMLListObject::create(toplevel(), nullptr, nullptr);
    bool attribute = m.isAttribute();
    // Depth first in document order on a stack of our own, so no nesting reaches the native stack.
    std::vector<std::pair<XMLTreeNode*, uint32_t>> stack;
    auto enter = [&](XMLTreeNode* element) {
        if (attribute) {
            for (uint32_t i = 0; i < element->numAttributes(); ++i) {
                if (nodeMatches(element->getAttributeAt(i), m)) list->appendNode(element->getAttributeAt(i));
            }
        }
        stack.emplace_back(element, 0);
    };
    enter(m_node);
    while (!stack.empty()) {
        auto& [element, next] = stack.back();
        if (next >= element->numChildren()) {
            stack.pop_back();
            continue;
        }
        XMLTreeNode* child = element->childAt(next++);
        if (child == nullptr) continue;
        if (!attribute && nodeMatches(child, m)) list->appendNode(child);
        if (child->getClass() == XMLTreeNode::kElement) enter(child);
    }
    return list->toAtom();
}

Atom XMLObject::callProperty(const Multiname* name, int32_t argc, Atom* argv) {
    ZvmObject* proto = getDelegate();
    Atom f = proto != nullptr ? proto->getMultinameProperty(name) : kUndefinedAtom;
    if (f == kUndefinedAtom) {
        f = getMultinameProperty(name);
        XMLListObject* found = XMLListObject::fromAtom(core(), f);
        if (found != nullptr && found->length() == 0 && m_node->hasSimpleContent()) {
            Atom text = core()->string(toAtom())->toAtom();
            return toplevel()->callProperty(text, name, argc, argv, toplevel()->toVTable(text));
        }
    }
    if (atomKind(f) != kObjectType || atomIsNull(f)) {
        String* n = name->name();
        toplevel()->throwTypeError(kNotAFunction, n != nullptr ? n : core()->emptyString());
    }
    argv[0] = toAtom();
    return static_cast<ZvmObject*>(atomPtr(f))->call(argc, argv);
}

void XMLObject::setMultinameProperty(const Multiname* name, Atom value) {
    Multiname m = toplevel()->coerceXMLMultiname(name);
    uint32_t index = 0;
    if (isIndexName(m, &index)) toplevel()->throwTypeErrorId(kXMLAssignmentToIndexedXMLNotAllowed);
    if (m_node->getClass() != XMLTreeNode::kElement) return;
    ZvmCore* c = core();
    Atom prepared;
    if (XMLListObject* list = XMLListObject::fromAtom(c, value)) {
        if (list->length() == 1 && isAttributeOrText(list->itemAt(0)->node())) {
            prepared = c->string(list->itemAt(0)->toAtom())->toAtom();
        } else {
            prepared = list->copyList()->toAtom();
        }
    } else if (XMLObject* xml = fromAtom(c, value)) {
        if (isAttributeOrText(xml->node())) {
            prepared = c->string(value)->toAtom();
        } else {
            XMLSettings settings = XMLClass::settingsOf(toplevel());
            XMLTreeNode* copy =
                xml->node()->deepCopy(c, settings.ignoreComments, settings.ignoreProcessingInstructions);
            prepared = create(toplevel(), copy)->toAtom();
        }
    } else {
        prepared = c->string(value)->toAtom();
    }
    if (m.isAttribute()) {
        setAttribute(m, prepared);
    } else {
        setElement(m, prepared);
    }
}

void XMLObject::setAttribute(const Multiname& name, Atom value) {
    ZvmCore* c = core();
    String* text;
    if (XMLListObject* list = XMLListObject::fromAtom(c, value)) {
        text = c->emptyString();
        for (uint32_t i = 0; i < list->length(); ++i) {
            if (i != 0) text = String::append(text, c->newConstantString(" "));
            text = String::append(text, c->string(list->itemAt(i)->toAtom()));
        }
    } else {
        text = c->string(value);
    }
    XMLTreeNode* n = m_node;
    int32_t target = -1;
    for (uint32_t i = 0; i < n->numAttributes(); ++i) {
        if (!nodeMatches(n->getAttributeAt(i), name)) continue;
        if (target < 0) {
            target = static_cast<int32_t>(i);
            continue;
        }
        // Later matches go, as a delete of each by its own name: watchers hear of each removal.
        XMLTreeNode* later = n->getAttributeAt(i);
        later->setParent(nullptr);
        n->getAttributes()->removeAt(i);
        --i;
        if (notificationsActive(n)) {
            String* old = later->getValue();
            notify(toplevel(), n, "attributeRemoved", later->localName()->toAtom(),
                   old != nullptr ? old->toAtom() : kUndefinedAtom);
        }
    }
    if (target >= 0) {
        XMLTreeNode* attribute = n->getAttributeAt(static_cast<uint32_t>(target));
        String* old = attribute->getValue();
        attribute->setValue(text);
        notify(toplevel(), n, "attributeChanged", attribute->localName()->toAtom(),
               old != nullptr ? old->toAtom() : kUndefinedAtom);
        return;
    }
    // The attribute wildcard names no attribute to create.
    if (name.name() == nullptr) return;
    auto* attribute = new (c->gc()) XMLAttributeNode(n, text);
    attribute->setQName(c, name.name(), namespaceForNew(name, nullptr));
    n->addAttribute(attribute);
    notify(toplevel(), n, "attributeAdded", name.name()->toAtom(), text->toAtom());
}

void XMLObject::setElement(const Multiname& name, Atom value) {
    ZvmCore* c = core();
    bool wildcard = name.name() == nullptr;
    if (!wildcard && !c->isXMLName(name.name()->toAtom())) return;
    bool primitive = atomKind(value) == kStringType && !wildcard;
    XMLTreeNode* n = m_node;
    // The first match stays; the others go.
    int32_t index = -1;
    for (uint32_t i = n->numChildren(); i-- > 0;) {
        if (!nodeMatches(n->childAt(i), name)) continue;
        if (index >= 0) removeChild(static_cast<uint32_t>(index));
        index = static_cast<int32_t>(i);
    }
    if (index < 0) {
        index = static_cast<int32_t>(n->numChildren());
        if (primitive) {
            Namespace* ns = namespaceForNew(name, toplevel()->getDefaultNamespace());
            auto* element = new (c->gc()) XMLElementNode(n);
            element->setQName(c, name.name(), ns);
            n->replaceAt(c, toplevel(), static_cast<uint32_t>(index), create(toplevel(), element)->toAtom());
            if (ns != nullptr) element->addInScopeNamespace(c, ns, m_publicNamespace);
        }
    }
    auto at = static_cast<uint32_t>(index);
    if (!primitive) {
        bool within = at < n->numChildren();
        XMLTreeNode* old = n->replaceAt(c, toplevel(), at, value);
        if (within && notificationsActive(n)) {
            Atom added = create(toplevel(), n->childAt(at))->toAtom();
            if (old != nullptr) {
                notify(toplevel(), n, "nodeChanged", added, create(toplevel(), old)->toAtom());
            } else {
                notify(toplevel(), n, "nodeAdded", added, kUndefinedAtom);
            }
        }
        return;
    }
    XMLTreeNode* element = n->childAt(at);
    bool active = notificationsActive(element);
    XMLTreeNode* first = element->childAt(0);
    if (active) {
        for (uint32_t i = 0; i < element->numChildren(); ++i) {
            XMLTreeNode* child = element->childAt(i);
            if (child != nullptr && child->getClass() == XMLTreeNode::kElement) {
                notify(toplevel(), element, "nodeRemoved", create(toplevel(), child)->toAtom(), kUndefinedAtom);
            }
        }
    }
    element->clearChildren();
    String* text = c->string(value);
    Atom detail = active && first != nullptr ? create(toplevel(), first)->toAtom() : kUndefinedAtom;
    if (text->length() != 0) element->replaceAt(c, toplevel(), 0, value, detail);
}

void XMLObject::removeChild(uint32_t index) {
    XMLTreeNode* child = m_node->childAt(index);
    m_node->deleteByIndex(index);
    if (child != nullptr && child->getClass() == XMLTreeNode::kElement && notificationsActive(m_node)) {
        notify(toplevel(), m_node, "nodeRemoved", create(toplevel(), child)->toAtom(), kUndefinedAtom);
    }
}

Atom XMLObject::getAtomProperty(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return getMultinameProperty(&m);
}

void XMLObject::setAtomProperty(Atom name, Atom value) {
    Multiname m = toplevel()->toXMLName(name);
    setMultinameProperty(&m, value);
}

bool XMLObject::deleteAtomProperty(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return deleteMultinameProperty(&m);
}

bool XMLObject::hasAtomProperty(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return hasMultinameProperty(&m);
}

Atom XMLObject::getUintProperty(uint32_t index) { return index == 0 ? toAtom() : kUndefinedAtom; }

void XMLObject::setUintProperty(uint32_t, Atom) { toplevel()->throwTypeErrorId(kXMLAssignmentToIndexedXMLNotAllowed); }

bool XMLObject::delUintProperty(uint32_t) { return true; }

bool XMLObject::hasUintProperty(uint32_t index) { return index == 0; }

String* XMLObject::toString() { return XMLPrinter::toString(core(), m_node, XMLClass::settingsOf(toplevel())); }

Atom XMLObject::nextName(int32_t index) { return index == 1 ? core()->newConstantString("0")->toAtom() : kNullAtom; }

Atom XMLObject::nextValue(int32_t index) { return index == 1 ? toAtom() : kUndefinedAtom; }

int32_t XMLObject::nextNameIndex(int32_t index) { return index == 0 ? 1 : 0; }

XMLClass::XMLClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc), m_settings() {
    createPrototypeObject();
}

XMLSettings XMLClass::settingsOf(Toplevel* toplevel) {
    auto* cls = static_cast<XMLClass*>(toplevel->getBuiltinClass(Toplevel::kXMLClassIndex));
    return cls != nullptr ? cls->m_settings : XMLSettings();
}

Atom XMLClass::settingsObjectOf(const XMLSettings& settings) {
    Toplevel* t = toplevel();
    Atom object = static_cast<ObjectClass*>(t->objectClass())->createInstance()->toAtom();
    auto put = [&](const char* name, Atom value) {
        t->setPublicProperty(object, core()->internConstantString(name), value);
    };
    put("ignoreComments", settings.ignoreComments ? kTrueAtom : kFalseAtom);
    put("ignoreProcessingInstructions", settings.ignoreProcessingInstructions ? kTrueAtom : kFalseAtom);
    put("ignoreWhitespace", settings.ignoreWhitespace ? kTrueAtom : kFalseAtom);
    put("prettyPrinting", settings.prettyPrinting ? kTrueAtom : kFalseAtom);
    put("prettyIndent", ZvmCore::intToAtom(settings.prettyIndent));
    return object;
}

Atom XMLClass::settingsObject() { return settingsObjectOf(m_settings); }

Atom XMLClass::defaultSettings() { return settingsObjectOf(XMLSettings()); }

void XMLClass::setSettings(Atom object) {
    if (atomIsNull(object) || object == kUndefinedAtom) {
        m_settings = XMLSettings();
        return;
    }
    if (atomKind(object) != kObjectType) return;
    auto* o = static_cast<ZvmObject*>(atomPtr(object));
    ZvmCore* c = core();
    auto read = [&](const char* name, bool* out) {
        Multiname n = toplevel()->publicName(c->internConstantString(name));
        if (!o->hasMultinameProperty(&n)) return;
        Atom v = o->getMultinameProperty(&n);
        if (atomKind(v) == kBooleanType) *out = v == kTrueAtom;
    };
    read("ignoreComments", &m_settings.ignoreComments);
    read("ignoreProcessingInstructions", &m_settings.ignoreProcessingInstructions);
    read("ignoreWhitespace", &m_settings.ignoreWhitespace);
    read("prettyPrinting", &m_settings.prettyPrinting);
    Multiname indent = toplevel()->publicName(c->internConstantString("prettyIndent"));
    if (o->hasMultinameProperty(&indent)) {
        Atom v = o->getMultinameProperty(&indent);
        if (atomKind(v) == kIntegerType || atomKind(v) == kDoubleType) m_settings.prettyIndent = c->integer(v);
    }
}

Atom XMLClass::construct(int32_t argc, Atom* argv) {
    Atom value = argc >= 1 ? argv[1] : kUndefinedAtom;
    if (atomIsNull(value) || value == kUndefinedAtom) value = core()->emptyString()->toAtom();
    ZvmCore* c = core();
    bool xmlValue = c->atomToXML(value) != nullptr || c->atomToXMLList(value) != nullptr;
    XMLObject* xml = XMLObject::toXML(toplevel(), value);
    if (!xmlValue) return xml->toAtom();
    return XMLObject::create(
               toplevel(), xml->node()->deepCopy(c, m_settings.ignoreComments, m_settings.ignoreProcessingInstructions))
        ->toAtom();
}

Atom XMLClass::call(int32_t argc, Atom* argv) {
    Atom value = argc >= 1 ? argv[1] : kUndefinedAtom;
    if (atomIsNull(value) || value == kUndefinedAtom) value = core()->emptyString()->toAtom();
    return XMLObject::toXML(toplevel(), value)->toAtom();
}

namespace {

Atom concatXml(ZvmCore*, Atom left, Atom right) {
    Toplevel* toplevel = static_cast<ZvmObject*>(atomPtr(left))->toplevel();
    return XMLListObject::concatenate(toplevel, left, right)->toAtom();
}

void readQName(ZvmObject* qname, Multiname* name) { *name = static_cast<QNameObject*>(qname)->name(); }

}  // namespace

ClassClosure* XMLClass::create(VTable* cvtable) {
    // The operators reach the XML classes once a toplevel has them.
    XmlOperatorHooks::install(concatXml, readQName);
    return createNative<XMLClass>(cvtable);
}

ZvmObject* XMLClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<XMLObject>(cls); }

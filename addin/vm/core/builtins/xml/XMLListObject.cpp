#include "vm/core/builtins/xml/XMLListObject.h"

#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/XMLObject.h"
#include "vm/core/builtins/xml/XMLPrinter.h"
#include "vm/core/builtins/xml/XMLSettings.h"
#include "vm/core/builtins/xml/XMLTreeBuilder.h"

namespace {

constexpr int32_t kXMLAssignmentOneItemLists = 1089;
constexpr int32_t kIllegalCyclicalLoop = 1118;
constexpr int32_t kConvertNullToObject = 1009;
constexpr int32_t kConvertUndefinedToObject = 1010;
constexpr int32_t kNotAFunction = 1006;
constexpr int32_t kXMLOnlyWorksWithOneItemLists = 1086;

bool isIndexName(const Multiname& name, uint32_t* index) {
    return !name.isAttribute() && name.name() != nullptr && name.name()->parseIndex(*index);
}

}  // namespace

XMLListObject::XMLListObject(VTable* vtable, ZvmObject* delegate)
    : ZvmObject(vtable, delegate), m_items(zvm::GC::GetGC(this)) {}

XMLListObject::~XMLListObject() {
    m_items.destroy();
    m_targetProperty.clear();
}

bool XMLListObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    m_items.gcTrace(gc);
    m_targetProperty.gcTrace(gc);
    m_targetObject.gcTrace(gc);
    return false;
}

XMLListObject* XMLListObject::create(Toplevel* toplevel, ZvmObject* targetObject, const Multiname* targetProperty) {
    ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kXMLListClassIndex);
    auto* list = static_cast<XMLListObject*>(cls->ivtable()->createInstanceProc()(cls));
    list->m_targetObject = targetObject;
    if (targetProperty != nullptr) list->setTargetProperty(*targetProperty);
    return list;
}

XMLListObject* XMLListObject::fromAtom(ZvmCore* core, Atom atom) {
    return static_cast<XMLListObject*>(core->atomToXMLList(atom));
}

void XMLListObject::setTargetProperty(const Multiname& name) {
    m_targetProperty.assign(zvm::GC::GetGC(this), this, name);
}

XMLObject* XMLListObject::itemAt(uint32_t index) const {
    if (index >= m_items.length()) return nullptr;
    return static_cast<XMLObject*>(atomPtr(m_items.get(index)));
}

void XMLListObject::appendNode(XMLTreeNode* node) {
    m_items.add(XMLObject::create(toplevel(), node)->toAtom());
    m_fixTarget = true;
}

void XMLListObject::appendValue(Atom value) {
    ZvmCore* c = core();
    if (XMLListObject* other = fromAtom(c, value)) {
        if (other->m_targetObject != m_targetObject) m_targetObject = other->m_targetObject;
        if (other != this) setTargetProperty(other->m_targetProperty);
        m_fixTarget = false;
        uint32_t n = other->length();
        for (uint32_t i = 0; i < n; ++i) m_items.add(other->m_items.get(i));
    } else if (XMLObject::fromAtom(c, value) != nullptr) {
        m_fixTarget = true;
        m_items.add(value);
    }
}

void XMLListObject::fixTarget() {
    if (!m_fixTarget || m_items.length() == 0) return;
    m_fixTarget = false;
    XMLObject* last = itemAt(m_items.length() - 1);
    XMLTreeNode* p = last->node();
    if (p->parent() != nullptr) {
        XMLObject* target = XMLObject::fromAtom(core(), m_targetObject ? m_targetObject->toAtom() : kNullAtom);
        if (target != nullptr && target->node() != p->parent())
            m_targetObject = XMLObject::create(toplevel(), p->parent());
    } else {
        m_targetObject = nullptr;
    }
    if (p->getClass() != XMLTreeNode::kInstruction) {
        Multiname name;
        if (p->getQName(&name, last->publicNamespace())) setTargetProperty(name);
    }
}

Atom XMLListObject::resolveValue() {
    if (m_items.length() != 0) return toAtom();
    fixTarget();
    if (m_targetObject == nullptr || m_targetProperty.isAttribute() || m_targetProperty.name() == nullptr)
        return kNullAtom;
    ZvmCore* c = core();
    Atom base = m_targetObject->toAtom();
    if (XMLListObject* list = fromAtom(c, base)) base = list->resolveValue();
    if (atomIsNull(base)) return kNullAtom;
    auto* object = static_cast<ZvmObject*>(atomPtr(base));
    Atom found = object->getMultinameProperty(&m_targetProperty);
    XMLListObject* result = fromAtom(c, found);
    if (result != nullptr && result->length() == 0) {
        XMLListObject* baseList = fromAtom(c, base);
        if (baseList != nullptr && baseList->length() > 1) toplevel()->throwTypeErrorId(kXMLAssignmentOneItemLists);
        object->setMultinameProperty(&m_targetProperty, c->emptyString()->toAtom());
        found = object->getMultinameProperty(&m_targetProperty);
    }
    return found;
}

Atom XMLListObject::equalsValue(Atom other) {
    ZvmCore* c = core();
    if (other == kUndefinedAtom) return m_items.length() == 0 ? kTrueAtom : kFalseAtom;
    XMLListObject* list = fromAtom(c, other);
    if (list == nullptr) return m_items.length() == 1 ? c->equals(m_items.get(0), other) : kFalseAtom;
    if (list->length() != m_items.length()) return kFalseAtom;
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        Atom x = m_items.get(i), y = list->m_items.get(i);
        if (x != y && c->equals(x, y) != kTrueAtom) return kFalseAtom;
    }
    return kTrueAtom;
}

XMLListObject* XMLListObject::copyList() {
    fixTarget();
    XMLListObject* copy = create(toplevel(), m_targetObject, &m_targetProperty);
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        copy->m_items.add(itemAt(i)->copy()->toAtom());
    }
    return copy;
}

Atom XMLListObject::getMultinameProperty(const Multiname* name) {
    Multiname m = toplevel()->coerceXMLMultiname(name);
    uint32_t index = 0;
    if (isIndexName(m, &index)) return getUintProperty(index);
    XMLListObject* result = create(toplevel(), this, &m);
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = itemAt(i);
        if (item->node()->getClass() != XMLTreeNode::kElement) continue;
        Atom found = item->getMultinameProperty(&m);
        XMLListObject* list = fromAtom(core(), found);
        if (list != nullptr && list->length() != 0) result->appendValue(found);
    }
    return result->toAtom();
}

void XMLListObject::setMultinameProperty(const Multiname* name, Atom value) {
    Multiname m = toplevel()->coerceXMLMultiname(name);
    uint32_t index = 0;
    if (isIndexName(m, &index)) {
        setUintProperty(index, value);
        return;
    }
    if (m_items.length() > 1) toplevel()->throwTypeErrorId(kXMLAssignmentOneItemLists);
    if (m_items.length() == 0) {
        ZvmCore* c = core();
        Atom r = resolveValue();
        if (atomIsNull(r)) return;
        if (XMLObject* xml = XMLObject::fromAtom(c, r)) {
            if (xml->node()->numChildren() != 1) return;
        } else if (XMLListObject* list = fromAtom(c, r)) {
            if (list->length() != 1) return;
        }
        appendValue(r);
    }
    itemAt(0)->setMultinameProperty(&m, value);
}

bool XMLListObject::hasMultinameProperty(const Multiname* name) {
    Multiname m = toplevel()->coerceXMLMultiname(name);
    uint32_t index = 0;
    if (isIndexName(m, &index)) return index < m_items.length();
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = itemAt(i);
        if (item->node()->getClass() == XMLTreeNode::kElement && item->hasMultinameProperty(&m)) return true;
    }
    return false;
}

Atom XMLListObject::getDescendants(const Multiname* name) {
    XMLListObject* result = create(toplevel(), nullptr, nullptr);
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = itemAt(i);
        if (item->node()->getClass() != XMLTreeNode::kElement) continue;
        Atom found = item->getDescendants(name);
        if (fromAtom(core(), found)->length() != 0) result->appendValue(found);
    }
    return result->toAtom();
}

XMLObject* XMLListObject::singleItem(const char* method) {
    if (m_items.length() != 1)
        toplevel()->throwTypeError(kXMLOnlyWorksWithOneItemLists, core()->newConstantString(method));
    return itemAt(0);
}

bool XMLListObject::hasSimpleContent() {
    if (m_items.length() == 1) return itemAt(0)->node()->hasSimpleContent();
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        if (itemAt(i)->node()->getClass() == XMLTreeNode::kElement) return false;
    }
    return true;
}

Atom XMLListObject::callProperty(const Multiname* name, int32_t argc, Atom* argv) {
    ZvmObject* proto = getDelegate();
    Atom f = proto != nullptr ? proto->getMultinameProperty(name) : kUndefinedAtom;
    if (f == kUndefinedAtom) {
        f = getMultinameProperty(name);
        XMLListObject* found = fromAtom(core(), f);
        if (found != nullptr && found->length() == 0 && m_items.length() == 1)
            return itemAt(0)->callProperty(name, argc, argv);
    }
    if (atomKind(f) != kObjectType || atomIsNull(f)) {
        String* n = name->name();
        toplevel()->throwTypeError(kNotAFunction, n != nullptr ? n : core()->emptyString());
    }
    argv[0] = toAtom();
    return static_cast<ZvmObject*>(atomPtr(f))->call(argc, argv);
}

bool XMLListObject::deleteMultinameProperty(const Multiname* name) {
    Multiname m = toplevel()->coerceXMLMultiname(name);
    uint32_t index = 0;
    if (isIndexName(m, &index)) return delUintProperty(index);
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = itemAt(i);
        if (item->node()->getClass() == XMLTreeNode::kElement) item->deleteMultinameProperty(&m);
    }
    return true;
}

bool XMLListObject::deleteAtomProperty(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return deleteMultinameProperty(&m);
}

bool XMLListObject::delUintProperty(uint32_t index) {
    if (index >= m_items.length()) return true;
    XMLObject* item = itemAt(index);
    XMLTreeNode* node = item->node();
    if (XMLTreeNode* parent = node->parent()) {
        XMLObject* owner = XMLObject::create(toplevel(), parent);
        if (node->getClass() == XMLTreeNode::kAttribute) {
            Multiname name;
            node->getQName(&name, item->publicNamespace());
            owner->deleteMultinameProperty(&name);
        } else {
            int32_t at = node->childIndex();
            if (at >= 0) {
                parent->deleteByIndex(static_cast<uint32_t>(at));
                if (node->getClass() == XMLTreeNode::kElement) {
                    XMLObject::notify(toplevel(), parent, "nodeRemoved", item->toAtom(), kUndefinedAtom);
                }
            }
        }
    }
    m_items.removeAt(index);
    return true;
}

String* XMLListObject::toString() {
    if (!hasSimpleContent()) return toXMLString();
    ZvmCore* c = core();
    XMLSettings settings = XMLClass::settingsOf(toplevel());
    String* out = c->emptyString();
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLTreeNode* node = itemAt(i)->node();
        if ((node->getClass() & XMLTreeNode::kCommentOrInstruction) != 0) continue;
        out = String::append(out, XMLPrinter::toString(c, node, settings));
    }
    return out;
}

Atom XMLListObject::getAtomProperty(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return getMultinameProperty(&m);
}

void XMLListObject::setAtomProperty(Atom name, Atom value) {
    Multiname m = toplevel()->toXMLName(name);
    setMultinameProperty(&m, value);
}

bool XMLListObject::hasAtomProperty(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return hasMultinameProperty(&m);
}

Atom XMLListObject::getUintProperty(uint32_t index) {
    return index < m_items.length() ? m_items.get(index) : kUndefinedAtom;
}

void XMLListObject::setUintProperty(uint32_t index, Atom value) {
    ZvmCore* c = core();
    Toplevel* t = toplevel();
    fixTarget();
    Atom r = kNullAtom;
    if (m_targetObject != nullptr) {
        r = m_targetObject->toAtom();
        if (XMLListObject* list = fromAtom(c, r)) r = list->resolveValue();
        if (atomIsNull(r)) return;
    }
    if (index >= m_items.length()) {
        if (XMLListObject* list = fromAtom(c, r)) {
            if (list->length() != 1) return;
            r = list->itemAt(0)->toAtom();
        }
        XMLObject* base = XMLObject::fromAtom(c, r);
        if (base != nullptr && base->node()->getClass() != XMLTreeNode::kElement) return;
        XMLTreeNode* parent = base != nullptr ? base->node() : nullptr;
        // Refused before the new item is made, so a cycle leaves no empty element behind.
        if (XMLObject* xml = XMLObject::fromAtom(c, value);
            xml != nullptr && xml->node()->getClass() == XMLTreeNode::kElement) {
            for (const XMLTreeNode* at = parent; at != nullptr; at = at->parent()) {
                if (at == xml->node()) t->throwTypeErrorId(kIllegalCyclicalLoop);
            }
        }
        XMLTreeNode* node;
        if (m_targetProperty.isAttribute()) {
            if (base != nullptr && base->hasMultinameProperty(&m_targetProperty)) return;
            node = new (c->gc()) XMLAttributeNode(parent, nullptr);
            node->setQName(c, &m_targetProperty);
            if (parent != nullptr) {
                parent->addAttribute(node);
                XMLObject::notify(t, parent, "attributeAdded", m_targetProperty.name()->toAtom(), kUndefinedAtom);
            }
        } else {
            XMLObject* xml = XMLObject::fromAtom(c, value);
            bool text =
                m_targetProperty.name() == nullptr || (xml != nullptr && XMLObject::isAttributeOrText(xml->node()));
            if (text) {
                node = new (c->gc()) XMLTextNode(parent, nullptr);
            } else {
                node = new (c->gc()) XMLElementNode(parent);
                node->setQName(c, &m_targetProperty);
            }
            if (parent != nullptr) {
                // Right after this list's last item among the parent's children, else at the end.
                uint32_t at = parent->numChildren();
                if (m_items.length() != 0) {
                    XMLTreeNode* last = itemAt(m_items.length() - 1)->node();
                    for (uint32_t j = 0; j < parent->numChildren(); ++j) {
                        if (parent->childAt(j) == last) at = j + 1;
                    }
                }
                parent->insertChildAt(at, node);
            }
            // A text node stays nameless, whatever the value's name.
            if (xml != nullptr && !text) {
                Multiname name;
                if (xml->node()->getQName(&name, xml->publicNamespace())) node->setQName(c, &name);
            } else if (XMLListObject* list = fromAtom(c, value);
                       list != nullptr && list->m_targetProperty.name() != nullptr) {
                node->setQName(c, &list->m_targetProperty);
            }
        }
        index = m_items.length();
        appendNode(node);
    }
    XMLObject* valueXML = XMLObject::fromAtom(c, value);
    XMLListObject* valueList = fromAtom(c, value);
    if ((valueXML == nullptr && valueList == nullptr) ||
        (valueXML != nullptr && XMLObject::isAttributeOrText(valueXML->node())) ||
        (valueList != nullptr && valueList->length() == 1 &&
         XMLObject::isAttributeOrText(valueList->itemAt(0)->node()))) {
        value = c->string(value)->toAtom();
        valueXML = nullptr;
        valueList = nullptr;
    }
    XMLObject* item = itemAt(index);
    XMLTreeNode* y = item->node();
    XMLTreeNode* parent = y->parent();
    if (y->getClass() == XMLTreeNode::kAttribute) {
        Multiname name;
        y->getQName(&name, item->publicNamespace());
        if (parent == nullptr) {
            y->setValue(c->string(value));
            return;
        }
        XMLObject* owner = XMLObject::create(t, parent);
        owner->setMultinameProperty(&name, value);
        XMLListObject* now = fromAtom(c, owner->getMultinameProperty(&name));
        if (now->length() != 0) m_items.set(index, now->itemAt(0)->toAtom());
        return;
    }
    int32_t position = -1;
    if (parent != nullptr) {
        for (uint32_t j = 0; j < parent->numChildren(); ++j) {
            if (parent->childAt(j) == y) position = static_cast<int32_t>(j);
        }
    }
    if (valueList != nullptr) {
        XMLListObject* copy = create(t, valueList->m_targetObject, &valueList->m_targetProperty);
        for (uint32_t j = 0; j < valueList->length(); ++j) copy->m_items.add(valueList->m_items.get(j));
        if (position >= 0) parent->replaceAt(c, t, static_cast<uint32_t>(position), copy->toAtom());
        m_items.removeAt(index);
        for (uint32_t j = 0; j < copy->length(); ++j) m_items.insert(index + j, copy->m_items.get(j));
        if (parent != nullptr && copy->length() != 0) {
            if (copy->itemAt(0)->node() != y) {
                XMLObject::notify(t, parent, "nodeChanged", copy->m_items.get(0), XMLObject::create(t, y)->toAtom());
            }
            for (uint32_t j = 1; j < copy->length(); ++j)
                XMLObject::notify(t, parent, "nodeAdded", copy->m_items.get(j), kUndefinedAtom);
        }
        return;
    }
    if (valueXML != nullptr || y->getClass() != XMLTreeNode::kElement) {
        if (valueXML == nullptr) value = XMLObject::toXML(t, value)->toAtom();
        if (position >= 0) {
            parent->replaceAt(c, t, static_cast<uint32_t>(position), value);
            value = XMLObject::create(t, parent->childAt(static_cast<uint32_t>(position)))->toAtom();
            XMLObject::notify(t, parent, "nodeAdded", value, kUndefinedAtom);
        }
        m_items.set(index, value);
        return;
    }
    item->setAtomProperty(c->newConstantString("*")->toAtom(), value);
}

bool XMLListObject::hasUintProperty(uint32_t index) { return index < m_items.length(); }

Atom XMLListObject::nextName(int32_t index) {
    if (index < 1 || static_cast<uint32_t>(index) > m_items.length()) return kNullAtom;
    return core()->intToString(index - 1)->toAtom();
}

Atom XMLListObject::nextValue(int32_t index) {
    if (index < 1 || static_cast<uint32_t>(index) > m_items.length()) return kUndefinedAtom;
    return m_items.get(static_cast<uint32_t>(index - 1));
}

int32_t XMLListObject::nextNameIndex(int32_t index) {
    return index >= 0 && static_cast<uint32_t>(index) < m_items.length() ? index + 1 : 0;
}

XMLListObject* XMLListObject::toXMLList(Toplevel* toplevel, Atom value) {
    ZvmCore* c = toplevel->core();
    if (atomIsNull(value)) toplevel->throwTypeErrorId(kConvertNullToObject);
    if (value == kUndefinedAtom) toplevel->throwTypeErrorId(kConvertUndefinedToObject);
    if (XMLListObject* list = fromAtom(c, value)) return list;
    if (XMLObject* xml = XMLObject::fromAtom(c, value)) {
        XMLTreeNode* parent = xml->node()->parent();
        ZvmObject* target = parent != nullptr ? XMLObject::create(toplevel, parent) : nullptr;
        Multiname name;
        bool named = xml->node()->getQName(&name, xml->publicNamespace());
        XMLListObject* list = create(toplevel, target, named ? &name : nullptr);
        list->appendValue(value);
        return list;
    }
    String* text = c->string(value);
    int32_t n = text->length();
    if (n >= 5 && text->matchesLatin1("<>", 2, 0) && text->matchesLatin1("</>", 3, n - 3))
        text = text->substring(2, n - 3);
    Namespace* dxns = toplevel->getDefaultNamespace();
    XMLElementNode* wrapper = XMLTreeBuilder::parse(c, toplevel, text, dxns, XMLClass::settingsOf(toplevel));
    XMLListObject* list = create(toplevel, nullptr, nullptr);
    for (uint32_t i = 0; i < wrapper->numChildren(); ++i) {
        XMLTreeNode* node = wrapper->childAt(i);
        if (node == nullptr) continue;
        node->setParent(nullptr);
        node->addInScopeNamespace(c, dxns, c->findPublicNamespace());
        list->appendNode(node);
    }
    return list;
}

XMLListObject* XMLListObject::concatenate(Toplevel* toplevel, Atom a, Atom b) {
    XMLListObject* list = create(toplevel, nullptr, nullptr);
    list->appendValue(a);
    list->appendValue(b);
    return list;
}

String* XMLListObject::toXMLString() {
    ZvmCore* c = core();
    XMLSettings settings = XMLClass::settingsOf(toplevel());
    String* out = c->emptyString();
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        if (i != 0) out = String::append(out, c->newConstantString("\n"));
        out = String::append(out, XMLPrinter::toXMLString(c, itemAt(i)->node(), settings));
    }
    return out;
}

Atom XMLListClass::construct(int32_t argc, Atom* argv) {
    Atom value = argc >= 1 ? argv[1] : kUndefinedAtom;
    if (XMLListObject* list = XMLListObject::fromAtom(core(), value)) {
        XMLListObject* made = XMLListObject::create(toplevel(), nullptr, nullptr);
        made->appendValue(list->toAtom());
        return made->toAtom();
    }
    if (atomIsNull(value) || value == kUndefinedAtom)
        return XMLListObject::create(toplevel(), nullptr, nullptr)->toAtom();
    return XMLListObject::toXMLList(toplevel(), value)->toAtom();
}

Atom XMLListClass::call(int32_t argc, Atom* argv) {
    Atom value = argc >= 1 ? argv[1] : kUndefinedAtom;
    if (atomIsNull(value) || value == kUndefinedAtom)
        return XMLListObject::create(toplevel(), nullptr, nullptr)->toAtom();
    return XMLListObject::toXMLList(toplevel(), value)->toAtom();
}

XMLListClass::XMLListClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* XMLListClass::create(VTable* cvtable) { return createNative<XMLListClass>(cvtable); }

ZvmObject* XMLListClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<XMLListObject>(cls); }

// The natives of the XMLList class: the XML queries applied to every item, content tests, and
// normalisation over the list.
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace {

constexpr uint32_t kTextKinds = XMLTreeNode::kText | XMLTreeNode::kCData;

}  // namespace

XMLListObject* XMLListObject::attribute(Atom name) {
    Multiname m = toplevel()->toAttributeName(name);
    return fromAtom(core(), getMultinameProperty(&m));
}

XMLListObject* XMLListObject::attributes() { return attribute(core()->newConstantString("*")->toAtom()); }

XMLListObject* XMLListObject::children() {
    return fromAtom(core(), getAtomProperty(core()->newConstantString("*")->toAtom()));
}

XMLListObject* XMLListObject::descendants(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return fromAtom(core(), getDescendants(&m));
}

XMLListObject* XMLListObject::collect(Query query, Atom name, bool elementsOnly, const Multiname* targetProperty) {
    XMLListObject* result = create(toplevel(), this, targetProperty);
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XMLObject* item = itemAt(i);
        if (elementsOnly && item->node()->getClass() != XMLTreeNode::kElement) continue;
        XMLListObject* found = query(item, name);
        if (found->length() != 0) result->appendValue(found->toAtom());
    }
    return result;
}

XMLListObject* XMLListObject::child(Atom name) {
    return collect([](XMLObject* item, Atom n) { return item->child(n); }, name, false, nullptr);
}

XMLListObject* XMLListObject::comments() {
    return collect([](XMLObject* item, Atom) { return item->comments(); }, kUndefinedAtom, true, nullptr);
}

XMLListObject* XMLListObject::elements(Atom name) {
    Multiname m = toplevel()->toXMLName(name);
    return collect([](XMLObject* item, Atom n) { return item->elements(n); }, name, true, &m);
}

XMLListObject* XMLListObject::processingInstructions(Atom name) {
    return collect([](XMLObject* item, Atom n) { return item->processingInstructions(n); }, name, true, nullptr);
}

XMLListObject* XMLListObject::text() {
    return collect([](XMLObject* item, Atom) { return item->text(); }, kUndefinedAtom, true, nullptr);
}

bool XMLListObject::contains(Atom value) {
    ZvmCore* c = core();
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        if (c->equals(itemAt(i)->toAtom(), value) == kTrueAtom) return true;
    }
    return false;
}

bool XMLListObject::hasComplexContent() {
    uint32_t n = m_items.length();
    if (n == 0) return false;
    if (n == 1) return itemAt(0)->node()->hasComplexContent();
    for (uint32_t i = 0; i < n; ++i) {
        if (itemAt(i)->node()->getClass() == XMLTreeNode::kElement) return true;
    }
    return false;
}

XMLListObject* XMLListObject::normalize() {
    for (uint32_t i = 0; i < m_items.length();) {
        XMLObject* item = itemAt(i);
        XMLTreeNode* node = item->node();
        if (node->getClass() == XMLTreeNode::kElement) {
            item->normalize();
            ++i;
            continue;
        }
        if ((node->getClass() & kTextKinds) == 0) {
            ++i;
            continue;
        }
        String* value = node->getValue();
        while (i + 1 < m_items.length()) {
            XMLTreeNode* next = itemAt(i + 1)->node();
            if ((next->getClass() & kTextKinds) == 0) break;
            value = String::append(value, next->getValue());
            delUintProperty(i + 1);
        }
        node->setValue(value);
        if (value->length() == 0) {
            delUintProperty(i);
            continue;
        }
        ++i;
    }
    return this;
}

Atom XMLListObject::parent() {
    uint32_t n = m_items.length();
    if (n == 0) return kUndefinedAtom;
    XMLTreeNode* shared = itemAt(0)->node()->parent();
    for (uint32_t i = 1; i < n; ++i) {
        if (itemAt(i)->node()->parent() != shared) return kUndefinedAtom;
    }
    return shared != nullptr ? XMLObject::create(toplevel(), shared)->toAtom() : kUndefinedAtom;
}

bool XMLListObject::propertyIsEnumerable(Atom name) {
    double index = core()->number(name);
    return index >= 0 && index < static_cast<double>(m_items.length());
}

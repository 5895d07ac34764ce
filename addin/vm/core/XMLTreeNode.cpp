#include "vm/core/XMLTreeNode.h"

#include <cassert>
#include <new>
#include <vector>

#include "vm/core/Namespace.h"
#include "vm/core/String.h"

namespace {

// A list header in collected memory, scanned conservatively, so its store stays reachable
// through the node that holds it.
template <class List>
List* newList(zvm::GC* gc, uint32_t capacity) {
    void* memory = gc->alloc(sizeof(List), zvm::kGCZero | zvm::kGCContainsPointers);
    return ::new (memory) List(gc, capacity);
}

template <class List>
void deleteList(List* list) {
    if (list == nullptr) return;
    list->destroy();
    zvm::GC::GetGC(list)->free(list);
}

}  // namespace

XMLTreeNode::~XMLTreeNode() { m_parent = nullptr; }

void XMLTreeNode::dispose() {
    // Every node below this one, parents before their children; then undone from the end, so a
    // node is cut loose only after everything below it, and stays reachable until then.
    std::vector<XMLTreeNode*> order;
    order.push_back(this);
    for (size_t next = 0; next < order.size(); ++next) {
        XMLTreeNode* node = order[next];
        for (uint32_t i = 0, n = node->numChildren(); i < n; ++i) {
            if (XMLTreeNode* child = node->childAt(i)) order.push_back(child);
        }
    }
    for (size_t i = order.size(); i-- > 1;) {
        order[i]->setParent(nullptr);
        order[i]->clearChildren();
    }
}

XMLElementNode::~XMLElementNode() {
    GCList<XMLTreeNode>* attributes = m_attributes;
    RCList<Namespace>* namespaces = m_namespaces;
    m_attributes = nullptr;
    m_namespaces = nullptr;
    deleteList(attributes);
    deleteList(namespaces);
}

XMLTreeNode* XMLElementNode::getAttributeAt(uint32_t index) const {
    if (index >= numAttributes()) {
        assert(!"attribute index past the count");
        return nullptr;
    }
    return m_attributes->get(index);
}

uint32_t XMLElementNode::numChildren() const {
    if (m_children.word == 0) return 0;
    return m_children.tagged() ? 1 : childList()->length();
}

XMLTreeNode* XMLElementNode::childAt(uint32_t index) const {
    if (index >= numChildren()) return nullptr;
    if (m_children.tagged()) return static_cast<XMLTreeNode*>(m_children.pointer());
    return childList()->get(index);
}

void XMLElementNode::clearChildren() { m_children.word = 0; }

void XMLElementNode::convertChildrenToList() {
    if (m_children.word != 0 && !m_children.tagged()) return;
    auto* single = static_cast<XMLTreeNode*>(m_children.pointer());
    auto* list = newList<GCList<XMLTreeNode>>(zvm::GC::GetGC(this), single != nullptr ? 2 : 1);
    if (single != nullptr) list->add(single);
    m_children.set(list, false);
}

void XMLElementNode::setChildAt(uint32_t index, XMLTreeNode* node) {
    if (index == 0 && m_children.tagged()) {
        m_children.set(node, true);
        return;
    }
    convertChildrenToList();
    childList()->set(index, node);
}

void XMLElementNode::insertChildAt(uint32_t index, XMLTreeNode* node) {
    convertChildrenToList();
    childList()->insert(index, node);
}

void XMLElementNode::removeChildAt(uint32_t index) {
    convertChildrenToList();
    if (index < childList()->length()) childList()->removeAt(index);
}

void XMLElementNode::addAttribute(XMLTreeNode* node) {
    if (!m_attributes) m_attributes = newList<GCList<XMLTreeNode>>(zvm::GC::GetGC(this), 1);
    m_attributes->add(node);
}

void XMLElementNode::appendChild(XMLTreeNode* node) {
    if (node != nullptr) node->setParent(this);
    if (m_children.word == 0) {
        m_children.set(node, true);
        return;
    }
    convertChildrenToList();
    childList()->add(node);
}

void XMLElementNode::dispose() { XMLTreeNode::dispose(); }

void XMLElementNode::clearAttributesAndNamespaces(uint32_t capacity) {
    GCList<XMLTreeNode>* attributes = m_attributes;
    RCList<Namespace>* namespaces = m_namespaces;
    m_attributes = capacity > 0 ? newList<GCList<XMLTreeNode>>(zvm::GC::GetGC(this), capacity) : nullptr;
    m_namespaces = nullptr;
    deleteList(attributes);
    deleteList(namespaces);
}

void XMLElementNode::addDeclaration(Namespace* ns) {
    if (!m_namespaces) m_namespaces = newList<RCList<Namespace>>(zvm::GC::GetGC(this), 1);
    m_namespaces->add(ns);
}

#pragma once
// The nodes of an XML tree: an abstract base and six kinds. The XML classes reach nodes only
// through the base's virtual operations, so every kind answers every one: the base gives the
// neutral answer (none, zero, no effect) to what only elements have, the value kinds add a text
// value, and the element adds attributes, declared namespaces and children.
//
// Nodes are exactly traced collected objects without a finalizer: the collector never runs their
// destructors, which run only when a node is deleted explicitly.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/Lists.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class Namespace;
class String;
class Toplevel;
class ZvmCore;

// A pointer word whose bit 0 tells its two forms apart.
struct XMLTaggedWord {
    static constexpr uintptr_t kTag = 1;
    void* pointer() const { return reinterpret_cast<void*>(word & ~kTag); }
    bool tagged() const { return (word & kTag) != 0; }
    // Through the barrier of the node that holds the word.
    void set(const void* value, bool tag) {
        zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&word),
                                  reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(value) | (tag ? kTag : 0)));
    }
    uintptr_t word = 0;
};

namespace zvm {
inline void gcTraceField(GC* gc, const XMLTaggedWord& w) { gc->markItem(w.pointer()); }
}  // namespace zvm

class XMLTreeNode : public zvm::GCTraceableObject {
public:
    // Kind codes, one bit each, so that sets of kinds test with one mask.
    enum Kind : uint32_t {
        kAttribute = 2,
        kText = 4,
        kCData = 8,
        kComment = 16,
        kInstruction = 32,
        kElement = 64,
        kValueKinds = 0x3E,
        kCommentOrInstruction = 0x30,
        kChildKinds = 0x7C,
    };
    static constexpr int kAllocFlags = zvm::kGCZero | zvm::kGCContainsPointers | zvm::kGCExactTrace;

    static void* operator new(size_t size, zvm::GC* gc) { return gc->alloc(size, kAllocFlags); }
    static void operator delete(void* node, zvm::GC*) { zvm::GC::GetGC(node)->free(node); }
    // The deleting destructor gives the node back to the collector.
    static void operator delete(void* node) { zvm::GC::GetGC(node)->free(node); }

    ~XMLTreeNode() override;
    XMLTreeNode(const XMLTreeNode&) = delete;
    XMLTreeNode& operator=(const XMLTreeNode&) = delete;

    XMLTreeNode* parent() const { return m_parent; }
    void setParent(XMLTreeNode* parent) { m_parent = parent; }

    virtual String* value() const = 0;
    virtual void setValue(String* value) = 0;
    virtual uint32_t kind() const = 0;
    virtual uint32_t attributeCount() const { return 0; }
    virtual GCList<XMLTreeNode>* attributeList() const { return nullptr; }
    virtual XMLTreeNode* attributeAt(uint32_t) const { return nullptr; }
    virtual uint32_t declaredNamespaceCount() const { return 0; }
    virtual RCList<Namespace>* declaredNamespaces() const { return nullptr; }
    virtual uint32_t childCount() const { return 0; }
    virtual XMLTreeNode* childAt(uint32_t) const { return nullptr; }
    virtual void clearChildren() {}
    virtual void setChildAt(uint32_t, XMLTreeNode*) {}
    virtual void insertChildAt(uint32_t, XMLTreeNode*) {}
    virtual void removeChildAt(uint32_t) {}
    virtual void ensureChildList() {}
    virtual void addAttribute(XMLTreeNode*) {}
    virtual void setNotifier(ZvmCore*, zvm::RCObject*, Namespace*) {}
    virtual zvm::RCObject* notifier() const { return nullptr; }
    virtual uint32_t length() const { return 0; }
    virtual void insertValueAt(ZvmCore*, Toplevel*, uint32_t, Atom) {}
    virtual XMLTreeNode* replaceAt(ZvmCore*, Toplevel*, uint32_t, Atom) { return nullptr; }
    virtual void addInScopeNamespace(ZvmCore*, Namespace*, Namespace*) {}
    virtual void addChild(XMLTreeNode*) {}
    // Unlinks the tree below this node: every child's own tree, then the child's parent.
    virtual void detachTree();

protected:
    explicit XMLTreeNode(XMLTreeNode* parent) { m_parent = parent; }

public:
    // parent; name: null, a String, or tagged the record of name, namespace and notifier.
#define XML_TREE_NODE_FIELDS(F) F(zvm::GCMember<XMLTreeNode>, m_parent) F(XMLTaggedWord, m_name)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, XML_TREE_NODE_FIELDS)
#undef XML_TREE_NODE_FIELDS
};

// The five kinds with a text value.
class XMLValueNode : public XMLTreeNode {
public:
    String* value() const final { return m_textValue; }
    void setValue(String* value) final { m_textValue = value; }

protected:
    XMLValueNode(XMLTreeNode* parent, String* value) : XMLTreeNode(parent) { m_textValue = value; }

public:
#define XML_VALUE_NODE_FIELDS(F) F(zvm::RCMember<String>, m_textValue)
    ZVM_GC_FIELDS(XMLTreeNode, XML_VALUE_NODE_FIELDS)
#undef XML_VALUE_NODE_FIELDS
};

class XMLAttributeNode final : public XMLValueNode {
public:
    XMLAttributeNode(XMLTreeNode* parent, String* value) : XMLValueNode(parent, value) {}
    uint32_t kind() const override { return kAttribute; }
};

class XMLTextNode final : public XMLValueNode {
public:
    XMLTextNode(XMLTreeNode* parent, String* value) : XMLValueNode(parent, value) {}
    uint32_t kind() const override { return kText; }
};

// Answers "text" to nodeKind(), but its own code makes the writer emit a CDATA section.
class XMLCDataNode final : public XMLValueNode {
public:
    XMLCDataNode(XMLTreeNode* parent, String* value) : XMLValueNode(parent, value) {}
    uint32_t kind() const override { return kCData; }
};

class XMLCommentNode final : public XMLValueNode {
public:
    XMLCommentNode(XMLTreeNode* parent, String* value) : XMLValueNode(parent, value) {}
    uint32_t kind() const override { return kComment; }
};

class XMLInstructionNode final : public XMLValueNode {
public:
    XMLInstructionNode(XMLTreeNode* parent, String* value) : XMLValueNode(parent, value) {}
    uint32_t kind() const override { return kInstruction; }
};

class XMLElementNode final : public XMLTreeNode {
public:
    explicit XMLElementNode(XMLTreeNode* parent) : XMLTreeNode(parent) {}
    ~XMLElementNode() override;

    String* value() const override { return nullptr; }
    void setValue(String*) override {}
    uint32_t kind() const override { return kElement; }
    uint32_t attributeCount() const override { return m_attributes ? m_attributes->length() : 0; }
    GCList<XMLTreeNode>* attributeList() const override { return m_attributes; }
    // The index must lie below attributeCount(); past it the answer is null, as the base's.
    XMLTreeNode* attributeAt(uint32_t index) const override;
    uint32_t declaredNamespaceCount() const override { return m_namespaces ? m_namespaces->length() : 0; }
    RCList<Namespace>* declaredNamespaces() const override { return m_namespaces; }
    uint32_t childCount() const override;
    XMLTreeNode* childAt(uint32_t index) const override;
    void clearChildren() override;
    void setChildAt(uint32_t index, XMLTreeNode* node) override;
    void insertChildAt(uint32_t index, XMLTreeNode* node) override;
    void removeChildAt(uint32_t index) override;
    void ensureChildList() override;
    void addAttribute(XMLTreeNode* node) override;
    uint32_t length() const override { return childCount(); }
    void addChild(XMLTreeNode* node) override;
    void detachTree() override;

private:
    GCList<XMLTreeNode>* childList() const { return static_cast<GCList<XMLTreeNode>*>(m_children.pointer()); }

public:
    // children: null, the one child tagged, or a GCList of them.
#define XML_ELEMENT_NODE_FIELDS(F)                                                                                     \
    F(zvm::GCMember<GCList<XMLTreeNode>>, m_attributes)                                                                \
    F(zvm::GCMember<RCList<Namespace>>, m_namespaces) F(XMLTaggedWord, m_children)
    ZVM_GC_FIELDS(XMLTreeNode, XML_ELEMENT_NODE_FIELDS)
#undef XML_ELEMENT_NODE_FIELDS
};

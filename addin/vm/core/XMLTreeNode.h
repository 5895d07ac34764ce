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

class Multiname;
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

// The name of a node that lies in a namespace other than the public one, or has a notification
// function: local name, namespace and function.
class XMLNodeExtra final : public zvm::GCTraceableObject {
public:
    static void* operator new(size_t size, zvm::GC* gc) {
        return gc->alloc(size, zvm::kGCZero | zvm::kGCContainsPointers | zvm::kGCExactTrace);
    }
    static void operator delete(void* p, zvm::GC*) { zvm::GC::GetGC(p)->free(p); }
    static void operator delete(void* p) { zvm::GC::GetGC(p)->free(p); }
    XMLNodeExtra(String* name, Namespace* ns, zvm::RCObject* notification) {
        m_localName = name;
        m_namespace = ns;
        m_notification = notification;
    }

#define XML_NODE_EXTRA_FIELDS(F)                                                                                       \
    F(zvm::RCMember<String>, m_localName)                                                                              \
    F(zvm::RCMember<Namespace>, m_namespace) F(zvm::RCMember<zvm::RCObject>, m_notification)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, XML_NODE_EXTRA_FIELDS)
#undef XML_NODE_EXTRA_FIELDS
};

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

    virtual String* getValue() const = 0;
    virtual void setValue(String* value) = 0;
    virtual uint32_t getClass() const = 0;
    virtual uint32_t numAttributes() const { return 0; }
    virtual GCList<XMLTreeNode>* getAttributes() const { return nullptr; }
    virtual XMLTreeNode* getAttributeAt(uint32_t) const { return nullptr; }
    virtual uint32_t numNamespaces() const { return 0; }
    virtual RCList<Namespace>* getNamespaces() const { return nullptr; }
    virtual uint32_t numChildren() const { return 0; }
    virtual XMLTreeNode* childAt(uint32_t) const { return nullptr; }
    virtual void clearChildren() {}
    virtual void setChildAt(uint32_t, XMLTreeNode*) {}
    virtual void insertChildAt(uint32_t, XMLTreeNode*) {}
    virtual void removeChildAt(uint32_t) {}
    virtual void convertChildrenToList() {}
    virtual void addAttribute(XMLTreeNode*) {}
    virtual void setNotification(ZvmCore*, zvm::RCObject*, Namespace*) {}
    virtual zvm::RCObject* getNotification() const { return nullptr; }
    virtual uint32_t childCount() const { return 0; }
    virtual void insertAt(ZvmCore*, Toplevel*, uint32_t, Atom) {}
    virtual XMLTreeNode* replaceAt(ZvmCore*, Toplevel*, uint32_t, Atom, Atom = kUndefinedAtom) { return nullptr; }
    virtual void addInScopeNamespace(ZvmCore*, Namespace*, Namespace*) {}
    virtual void appendChild(XMLTreeNode*) {}
    // Unlinks the tree below this node: every child's own tree, then the child's parent. Walks
    // without recursion, so a tree of any depth is disposed.
    virtual void dispose();

    // ---- Names (XMLTreeNodeOperations.cpp).
    // False for a nameless node; else the local name, the record's namespace or publicNs, and the
    // attribute flag of an attribute.
    bool getQName(Multiname* out, Namespace* publicNs) const;
    // The name is interned first; a null or public namespace stores the bare name.
    void setQName(ZvmCore* core, String* name, Namespace* ns);
    // The multiname's name and first namespace; null clears the name.
    void setQName(ZvmCore* core, const Multiname* name);
    // Null for a nameless node.
    String* localName() const;
    // The record's namespace; null for a bare or missing name (the public namespace).
    Namespace* nameNamespace() const;
    XMLNodeExtra* nameExtra() const { return m_name.tagged() ? static_cast<XMLNodeExtra*>(m_name.pointer()) : nullptr; }

    // ---- Tree operations (XMLTreeNodeOperations.cpp).
    void deleteByIndex(uint32_t index);
    // A parentless copy; comments and instructions are left out while the settings ignore them.
    // Walks without recursion.
    XMLTreeNode* deepCopy(ZvmCore* core, bool ignoreComments, bool ignoreProcessingInstructions) const;
    // E4X deep equality (attributes in any order, children in order). Walks without recursion.
    bool equals(ZvmCore* core, const XMLTreeNode* other) const;
    bool hasSimpleContent() const;
    bool hasComplexContent() const;
    // -1 for an attribute, a parentless node, or a node its parent does not list.
    int32_t childIndex() const;
    String* nodeKind(ZvmCore* core) const;
    // The index of the own declaration that removeNamespace takes for ns, or -1.
    int32_t findNamespaceIndex(const Namespace* ns) const;
    // Splits *name at its first colon (rewriting it to the local part) and finds the namespace of
    // the prefix on this element and its ancestors. Null: no namespace (an attribute without a
    // prefix, or no default declaration). Throws TypeError 1083 and 1084.
    Namespace* resolvePrefixedName(ZvmCore* core, Toplevel* toplevel, String** name, bool attribute) const;
    // The same search over the given elements, innermost last, that stand for this element and
    // its ancestors (a builder passes only those that declare namespaces).
    static Namespace* resolvePrefixedNameIn(ZvmCore* core, Toplevel* toplevel, String** name, bool attribute,
                                            const GCList<XMLTreeNode>* scopes);
    // The declarations in scope of node, inner ones first, each prefix (or prefixless URI) once.
    static void buildInScopeNamespaces(ZvmCore* core, const XMLTreeNode* node, RCList<Namespace>* list);
    // Two namespace prefixes (undefined or strings) are the same text.
    static bool samePrefix(Atom a, Atom b);
    // A TypeError through the toplevel's class; without one the id's message is thrown.
    [[noreturn]] static void throwTypeError(ZvmCore* core, Toplevel* toplevel, int32_t id, String* a, String* b);

protected:
    explicit XMLTreeNode(XMLTreeNode* parent) { m_parent = parent; }
    // Stores the bare name or the tagged record, counting a bare name's reference.
    void setNameWord(const void* value, bool tagged);

public:
    // parent; name: null, a String, or tagged the record of name, namespace and notifier.
#define XML_TREE_NODE_FIELDS(F) F(zvm::GCMember<XMLTreeNode>, m_parent) F(XMLTaggedWord, m_name)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, XML_TREE_NODE_FIELDS)
#undef XML_TREE_NODE_FIELDS
};

// The five kinds with a text value.
class XMLValueNode : public XMLTreeNode {
public:
    String* getValue() const final { return m_textValue; }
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
    uint32_t getClass() const override { return kAttribute; }
};

class XMLTextNode final : public XMLValueNode {
public:
    XMLTextNode(XMLTreeNode* parent, String* value) : XMLValueNode(parent, value) {}
    uint32_t getClass() const override { return kText; }
};

// Answers "text" to nodeKind(), but its own code makes the writer emit a CDATA section.
class XMLCDataNode final : public XMLValueNode {
public:
    XMLCDataNode(XMLTreeNode* parent, String* value) : XMLValueNode(parent, value) {}
    uint32_t getClass() const override { return kCData; }
};

class XMLCommentNode final : public XMLValueNode {
public:
    XMLCommentNode(XMLTreeNode* parent, String* value) : XMLValueNode(parent, value) {}
    uint32_t getClass() const override { return kComment; }
};

class XMLPINode final : public XMLValueNode {
public:
    XMLPINode(XMLTreeNode* parent, String* value) : XMLValueNode(parent, value) {}
    uint32_t getClass() const override { return kInstruction; }
};

class XMLElementNode final : public XMLTreeNode {
public:
    explicit XMLElementNode(XMLTreeNode* parent) : XMLTreeNode(parent) {}
    ~XMLElementNode() override;

    String* getValue() const override { return nullptr; }
    void setValue(String*) override {}
    uint32_t getClass() const override { return kElement; }
    uint32_t numAttributes() const override { return m_attributes ? m_attributes->length() : 0; }
    GCList<XMLTreeNode>* getAttributes() const override { return m_attributes; }
    // The index must lie below numAttributes(); past it the answer is null, as the base's.
    XMLTreeNode* getAttributeAt(uint32_t index) const override;
    uint32_t numNamespaces() const override { return m_namespaces ? m_namespaces->length() : 0; }
    RCList<Namespace>* getNamespaces() const override { return m_namespaces; }
    uint32_t numChildren() const override;
    XMLTreeNode* childAt(uint32_t index) const override;
    void clearChildren() override;
    void setChildAt(uint32_t index, XMLTreeNode* node) override;
    void insertChildAt(uint32_t index, XMLTreeNode* node) override;
    void removeChildAt(uint32_t index) override;
    void convertChildrenToList() override;
    void addAttribute(XMLTreeNode* node) override;
    void setNotification(ZvmCore* core, zvm::RCObject* function, Namespace* publicNs) override;
    zvm::RCObject* getNotification() const override;
    void addInScopeNamespace(ZvmCore* core, Namespace* ns, Namespace* publicNs) override;
    uint32_t childCount() const override { return numChildren(); }
    // E4X [[Insert]] of an XML value, a list's nodes, or other values as text at index.
    // TypeError 1118 for this element or one of its ancestors.
    void insertAt(ZvmCore* core, Toplevel* toplevel, uint32_t index, Atom value) override;
    // E4X [[Replace]]: past the end appends. Answers the node that was at index, or null. A text
    // value is notified as "textSet" with the old child's value, or detail when it had none.
    XMLTreeNode* replaceAt(ZvmCore* core, Toplevel* toplevel, uint32_t index, Atom value,
                           Atom detail = kUndefinedAtom) override;
    // Empties the attribute and declaration lists; the next attribute list starts at capacity.
    void clearAttributesAndNamespaces(uint32_t capacity);
    // Appends a declaration as it stands (deep copies share the source's Namespace objects).
    void addDeclaration(Namespace* ns);
    // The child's parent becomes this element.
    void appendChild(XMLTreeNode* node) override;
    void dispose() override;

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

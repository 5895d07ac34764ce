#pragma once
// A script XML value: one node of an XML tree with E4X property access (children by name,
// attributes, the wildcard, descendants, assignment, deletion, calls), and XMLClass, the class
// object that makes the instances. Several objects may share one node.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmObject.h"

class Namespace;
class XMLListObject;

class XMLObject : public ZvmObject {
public:
    XMLObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    // A new object of the XML class over node, in the running code's public namespace.
    static XMLObject* create(Toplevel* toplevel, XMLTreeNode* node);
    // The XML object of an atom, or null.
    static XMLObject* fromAtom(ZvmCore* core, Atom atom);

    XMLTreeNode* node() const { return m_node; }
    Namespace* publicNamespace() const { return m_publicNamespace; }
    // Whether node answers to the normalised name: value kinds other than attributes are nameless.
    bool nodeMatches(const XMLTreeNode* node, const Multiname& name) const;
    // The string value assignments store: an attribute's or text's value, else the printed text.
    static bool isAttributeOrText(const XMLTreeNode* node);

    Atom getDescendants(const Multiname* name) override;
    Atom callProperty(const Multiname* name, int32_t argc, Atom* argv) override;
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) override;
    Atom getMultinameProperty(const Multiname* name) override;
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool deleteMultinameProperty(const Multiname* name) override;
    bool hasMultinameProperty(const Multiname* name) override;
    Atom getUintProperty(uint32_t index) override;
    // TypeError 1087: an XML value has no indexed children to assign.
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    String* toString() override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    void setAttribute(const Multiname& name, Atom value);
    void setElement(const Multiname& name, Atom value);

public:
#define XML_OBJECT_FIELDS(F) F(zvm::GCMember<XMLTreeNode>, m_node) F(zvm::RCMember<Namespace>, m_publicNamespace)
    ZVM_GC_FIELDS(ZvmObject, XML_OBJECT_FIELDS)
#undef XML_OBJECT_FIELDS
};

class XMLClass : public ClassClosure {
public:
    explicit XMLClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

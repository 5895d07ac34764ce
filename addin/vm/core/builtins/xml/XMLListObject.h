#pragma once
// A script XMLList: an ordered list of XML values that remembers the object and the name it was
// read from, so that assigning through an empty query result creates the missing element in the
// source tree; and XMLListClass, the class object that makes the instances.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/Lists.h"
#include "vm/core/Multiname.h"
#include "vm/core/ZvmObject.h"

class XMLObject;
class XMLTreeNode;

class XMLListObject : public ZvmObject {
public:
    XMLListObject(VTable* vtable, ZvmObject* delegate);
    ~XMLListObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // An empty list of the XMLList class; the target property is copied when given.
    static XMLListObject* create(Toplevel* toplevel, ZvmObject* targetObject, const Multiname* targetProperty);
    static XMLListObject* fromAtom(ZvmCore* core, Atom atom);
    // ToXMLList: TypeError 1009 for null, 1010 for undefined; a list as it is, an XML value in a
    // list that targets its parent and name, other values parsed as the list's nodes (text
    // wrapped in "<>" and "</>" read without the wrapper).
    static XMLListObject* toXMLList(Toplevel* toplevel, Atom value);
    // The list a + b makes of two XML or XMLList values: a new list of a's items, then b's.
    static XMLListObject* concatenate(Toplevel* toplevel, Atom a, Atom b);
    // E4X ToXMLString: each item's XML text, one a line.
    String* toXMLString();

    uint32_t length() const { return m_items.length(); }
    // Null past the end.
    XMLObject* itemAt(uint32_t index) const;
    ZvmObject* targetObject() const { return m_targetObject; }
    const Multiname& targetProperty() const { return m_targetProperty; }

    // E4X [[Append]]: a list's items (the same objects) and its target, or one XML value.
    void appendValue(Atom value);
    // A node's XML object as the next item.
    void appendNode(XMLTreeNode* node);
    // Brings the target up to date with the last item appended by itself.
    void fixTarget();
    // E4X [[ResolveValue]]: the list, or the property it stands for created in its target (null
    // when there is none to create). TypeError 1089 through a target list of several items.
    Atom resolveValue();
    // The == of this list with another value: undefined equals an empty list, a list equals a
    // list of equal items pairwise, any other value the list's only item when equal to it.
    Atom equalsValue(Atom other);
    // The same target, each item over a deep copy of its node.
    XMLListObject* copyList();

    // The only item, for the methods that act on one: TypeError 1086 naming the method otherwise.
    XMLObject* singleItem(const char* method);
    bool hasSimpleContent();

    // ---- The natives of the XMLList class (XMLListObjectMethods.cpp).
    XMLListObject* attribute(Atom name);
    XMLListObject* attributes();
    XMLListObject* children();
    XMLListObject* descendants(Atom name);
    bool hasOwnProperty(Atom name) { return hasAtomProperty(name); }
    // A list targeting this one of the non-empty results of the XML method on the items.
    XMLListObject* child(Atom name);
    XMLListObject* comments();
    XMLListObject* elements(Atom name);
    XMLListObject* processingInstructions(Atom name);
    XMLListObject* text();
    // Some item == value.
    bool contains(Atom value);
    XMLListObject* copy() { return copyList(); }
    bool hasComplexContent();
    // Adjacent text items joined, empty ones deleted from the list and their parents; unlike an
    // element's normalize, blank text stays.
    XMLListObject* normalize();
    // The items' one parent, else undefined.
    Atom parent();
    bool propertyIsEnumerable(Atom name);

    Atom getDescendants(const Multiname* name) override;
    Atom callProperty(const Multiname* name, int32_t argc, Atom* argv) override;
    bool deleteMultinameProperty(const Multiname* name) override;
    bool deleteAtomProperty(Atom name) override;
    bool delUintProperty(uint32_t index) override;
    // E4X ToString: the items' texts run together for simple content, else their XML text one
    // item a line.
    String* toString() override;
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool hasAtomProperty(Atom name) override;
    Atom getMultinameProperty(const Multiname* name) override;
    // TypeError 1089 for a list of several items.
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool hasMultinameProperty(const Multiname* name) override;
    Atom getUintProperty(uint32_t index) override;
    // E4X [[Put]] by index: at or past the length a new item is made in the target first.
    void setUintProperty(uint32_t index, Atom value) override;
    bool hasUintProperty(uint32_t index) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    void setTargetProperty(const Multiname& name);
    using Query = XMLListObject* (*)(XMLObject* item, Atom name);
    XMLListObject* collect(Query query, Atom name, bool elementsOnly, const Multiname* targetProperty);

    AtomList m_items;
    Multiname m_targetProperty;
    zvm::RCMember<ZvmObject> m_targetObject;
    bool m_fixTarget = false;
};

class XMLListClass : public ClassClosure {
public:
    explicit XMLListClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    // new XMLList(value): a list sharing a list argument's items and target; else ToXMLList.
    Atom construct(int32_t argc, Atom* argv) override;
    // XMLList(value): ToXMLList; an empty list for null or undefined.
    Atom call(int32_t argc, Atom* argv) override;
};

#pragma once
// A script XML value: one node of an XML tree with E4X property access (children by name,
// attributes, the wildcard, descendants, assignment, deletion, calls), and XMLClass, the class
// object that makes the instances. Several objects may share one node.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/xml/XMLSettings.h"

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

    // The == of two XML values: texts compare as strings with values of simple content, other
    // nodes deeply (attributes in any order).
    static bool equalsXML(XMLObject* a, XMLObject* b);

    // ---- Change notifications.
    // Whether node or one of its ancestors has a notification function.
    static bool notificationsActive(const XMLTreeNode* node);
    // Calls every notification function from node up to the root, innermost first, with the
    // global object as receiver: (currentTarget, type, target, value, detail). A function's
    // error stops the walk and passes on; the change stays made.
    static void notify(Toplevel* toplevel, XMLTreeNode* node, const char* type, Atom value, Atom detail);
    // The same for a child change, sent only when value is XML or XMLList.
    static void notifyChild(Toplevel* toplevel, XMLTreeNode* node, const char* type, Atom value, Atom detail);

    // ToXML: TypeError 1009 for null, 1010 for undefined; XML as it is, a list's only item,
    // anything else parsed as XML text: no node gives an empty text, one node itself, one
    // element among comments, instructions, CDATA and blank text the element; else TypeError
    // 1088.
    static XMLObject* toXML(Toplevel* toplevel, Atom value);

    // ---- The natives of the XML class (XMLObjectMethods.cpp), as scripts call them.
    XMLObject* appendChild(Atom child);
    XMLObject* prependChild(Atom child);
    Atom insertChildAfter(Atom child1, Atom child2);
    Atom insertChildBefore(Atom child1, Atom child2);
    XMLListObject* attribute(Atom name);
    XMLListObject* attributes();
    XMLListObject* child(Atom name);
    int32_t childIndex() const { return m_node->childIndex(); }
    XMLListObject* children();
    XMLListObject* comments();
    bool contains(Atom value);
    XMLObject* copy();
    XMLListObject* descendants(Atom name);
    XMLListObject* elements(Atom name);
    bool hasComplexContent() const { return m_node->hasComplexContent(); }
    bool hasSimpleContent() const { return m_node->hasSimpleContent(); }
    Atom inScopeNamespaces();
    Atom localName() const;
    // Null for a nameless node; else a QName of its name (bare names in the public namespace).
    Atom name();
    String* nodeKind() const;
    XMLObject* normalize();
    Atom notification() const;
    Atom parent();
    XMLListObject* processingInstructions(Atom name);
    bool propertyIsEnumerable(Atom name);
    bool hasOwnProperty(Atom name) { return hasAtomProperty(name); }
    XMLObject* replace(Atom propertyName, Atom value);
    XMLObject* setChildren(Atom value);
    void setLocalName(Atom name);
    // ArgumentError 1508 for a value that is neither null nor a Function.
    void setNotification(Atom function);
    XMLListObject* text();
    String* toXMLString();
    // The namespace methods (XMLObjectNamespaces.cpp).
    XMLObject* addNamespace(Atom ns);
    // namespace(prefix) with argc 1, namespace() with argc 0.
    Atom getNamespace(Atom prefix, int32_t argc);
    Atom namespaceDeclarations();
    XMLObject* removeNamespace(Atom ns);
    // TypeError 1117 for a local name that is no XML name.
    void setName(Atom name);
    void setNamespace(Atom ns);

private:
    // The value the child methods store: XML and lists as they are, other values parsed, and a
    // node first taken from its parent when the running code asks for that.
    Atom prepareChild(Atom value);
    Atom preparedText(Atom value);
    // Takes an inserted node out of its old parent where the running code's content asks for it.
    void detachChild(Atom value);
    // A Namespace as it is, any other value as the Namespace constructor converts it.
    Namespace* toNamespace(Atom value);
    // The URI of the node's name (the public namespace's for bare names).
    String* nameUri() const;
    // A list targeting this object of the children of the given kinds that match name.
    XMLListObject* childrenOfKinds(uint32_t kinds, const Multiname* name);
    Atom insertChild(Atom child1, Atom child2, bool after);
    // Deletes child index, telling of a removed element.
    void removeChild(uint32_t index);
    void setAttribute(const Multiname& name, Atom value);
    void setElement(const Multiname& name, Atom value);

public:
#define XML_OBJECT_FIELDS(F) F(zvm::GCMember<XMLTreeNode>, m_node) F(zvm::RCMember<Namespace>, m_publicNamespace)
    ZVM_GC_FIELDS(ZvmObject, XML_OBJECT_FIELDS)
#undef XML_OBJECT_FIELDS
};

// The class object of XML with the toplevel's five XML settings.
class XMLClass : public ClassClosure {
public:
    explicit XMLClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    // The settings of the toplevel's XML class (the defaults while it has none).
    static XMLSettings settingsOf(Toplevel* toplevel);

    const XMLSettings& settings() const { return m_settings; }
    bool ignoreComments() const { return m_settings.ignoreComments; }
    void setIgnoreComments(bool value) { m_settings.ignoreComments = value; }
    bool ignoreProcessingInstructions() const { return m_settings.ignoreProcessingInstructions; }
    void setIgnoreProcessingInstructions(bool value) { m_settings.ignoreProcessingInstructions = value; }
    bool ignoreWhitespace() const { return m_settings.ignoreWhitespace; }
    void setIgnoreWhitespace(bool value) { m_settings.ignoreWhitespace = value; }
    bool prettyPrinting() const { return m_settings.prettyPrinting; }
    void setPrettyPrinting(bool value) { m_settings.prettyPrinting = value; }
    int32_t prettyIndent() const { return m_settings.prettyIndent; }
    void setPrettyIndent(int32_t value) { m_settings.prettyIndent = value; }
    // A new plain object of the five settings now.
    Atom settingsObject();
    // Null or undefined: the defaults; else each of the five the object has with a value of the
    // setting's type (Boolean, or Number for prettyIndent), other properties ignored.
    void setSettings(Atom object);
    // A new plain object of the five defaults.
    Atom defaultSettings();

    // new XML(value): ToXML, a copy when value was XML or a list; the empty text without one.
    Atom construct(int32_t argc, Atom* argv) override;
    // XML(value): ToXML without a copy.
    Atom call(int32_t argc, Atom* argv) override;

private:
    Atom settingsObjectOf(const XMLSettings& settings);

    XMLSettings m_settings;
};

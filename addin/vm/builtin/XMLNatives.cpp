// The natives of the builtin library's XML, XMLList, QName and Namespace classes over the core's
// XML objects (vm/core/builtins/xml/). The VM checks an instance method's receiver against its
// class before the call, so self is an object of that class.
#include "zvmbuiltinNatives.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/QNameObject.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace zvmbuiltin {

namespace {

constexpr int32_t kCheckTypeFailed = 1004;

ZvmObject* objectOf(ScriptObject* self) { return reinterpret_cast<ZvmObject*>(self); }
XMLObject* xml(ScriptObject* self) { return static_cast<XMLObject*>(objectOf(self)); }
XMLListObject* list(ScriptObject* self) { return static_cast<XMLListObject*>(objectOf(self)); }
XMLClass* xmlClass(ScriptObject* self) { return static_cast<XMLClass*>(objectOf(self)); }
ScriptObject* object(ZvmObject* value) { return reinterpret_cast<ScriptObject*>(value); }
// An object atom's object; null for null and for atoms of other kinds.
ScriptObject* objectAt(Atom value) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) return nullptr;
    return object(static_cast<ZvmObject*>(atomPtr(value)));
}
Namespace* namespaceAt(Atom value) {
    if (atomKind(value) != kNamespaceType || atomIsNull(value)) return nullptr;
    return static_cast<Namespace*>(atomPtr(value));
}

// The settings as the class's static accessors number them.
enum SettingBit : int32_t { kIgnoreComments = 0, kIgnoreInstructions = 1, kIgnoreWhitespace = 2, kPrettyPrinting = 3 };

}  // namespace

// ---- Namespace: the receiver of its accessors is the namespace atom, passed on as an argument.
String* Namespace_uriOf(ZvmCore*, ScriptObject*, ThunkAtom a) {
    Namespace* ns = namespaceAt(a);
    return ns != nullptr ? ns->uri() : nullptr;
}

ThunkAtom Namespace_prefixOf(ZvmCore*, ScriptObject*, ThunkAtom a) {
    Namespace* ns = namespaceAt(a);
    return ns != nullptr ? ns->prefix() : kUndefinedAtom;
}

// ---- The prototype objects the library's script fills: the receiver is the class object.
namespace {
ThunkAtom prototypeOf(ScriptObject* self) {
    ZvmObject* prototype = static_cast<ClassClosure*>(objectOf(self))->prototypePtr();
    return prototype != nullptr ? prototype->toAtom() : kNullAtom;
}
}  // namespace
ThunkAtom XML_prototypeObject(ZvmCore*, ScriptObject* self) { return prototypeOf(self); }
ThunkAtom XMLList_prototypeObject(ZvmCore*, ScriptObject* self) { return prototypeOf(self); }
ThunkAtom QName_prototypeObject(ZvmCore*, ScriptObject* self) { return prototypeOf(self); }

// ---- XML's settings: the receiver is the toplevel's XML class.
ThunkAtom XML_settings(ZvmCore*, ScriptObject* self) { return xmlClass(self)->settingsObject(); }
void XML_setSettings(ZvmCore*, ScriptObject* self, ThunkAtom a) { xmlClass(self)->setSettings(a); }
ThunkAtom XML_defaultSettings(ZvmCore*, ScriptObject* self) { return xmlClass(self)->defaultSettings(); }

bool XML_getSetting(ZvmCore*, ScriptObject* self, int32_t a) {
    XMLClass* cls = xmlClass(self);
    switch (a) {
    case kIgnoreComments: return cls->ignoreComments();
    case kIgnoreInstructions: return cls->ignoreProcessingInstructions();
    case kIgnoreWhitespace: return cls->ignoreWhitespace();
    default: return cls->prettyPrinting();
    }
}

void XML_setSetting(ZvmCore*, ScriptObject* self, int32_t a, bool b) {
    XMLClass* cls = xmlClass(self);
    switch (a) {
    case kIgnoreComments: cls->setIgnoreComments(b); break;
    case kIgnoreInstructions: cls->setIgnoreProcessingInstructions(b); break;
    case kIgnoreWhitespace: cls->setIgnoreWhitespace(b); break;
    default: cls->setPrettyPrinting(b); break;
    }
}

int32_t XML_getPrettyIndent(ZvmCore*, ScriptObject* self) { return xmlClass(self)->prettyIndent(); }
void XML_setPrettyIndent(ZvmCore*, ScriptObject* self, int32_t a) { xmlClass(self)->setPrettyIndent(a); }

// ---- XML's methods.
ScriptObject* XML_addNamespace(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(xml(self)->addNamespace(a)); }
ScriptObject* XML_appendChild(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(xml(self)->appendChild(a)); }
ScriptObject* XML_attribute(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(xml(self)->attribute(a)); }
ScriptObject* XML_attributes(ZvmCore*, ScriptObject* self) { return object(xml(self)->attributes()); }
ScriptObject* XML_child(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(xml(self)->child(a)); }
int32_t XML_childIndex(ZvmCore*, ScriptObject* self) { return xml(self)->childIndex(); }
ScriptObject* XML_children(ZvmCore*, ScriptObject* self) { return object(xml(self)->children()); }
ScriptObject* XML_comments(ZvmCore*, ScriptObject* self) { return object(xml(self)->comments()); }
bool XML_contains(ZvmCore*, ScriptObject* self, ThunkAtom a) { return xml(self)->contains(a); }
ScriptObject* XML_copy(ZvmCore*, ScriptObject* self) { return object(xml(self)->copy()); }
ScriptObject* XML_descendants(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(xml(self)->descendants(a)); }
ScriptObject* XML_elements(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(xml(self)->elements(a)); }
bool XML_hasComplexContent(ZvmCore*, ScriptObject* self) { return xml(self)->hasComplexContent(); }
bool XML_hasSimpleContent(ZvmCore*, ScriptObject* self) { return xml(self)->hasSimpleContent(); }
ScriptObject* XML_inScopeNamespaces(ZvmCore*, ScriptObject* self) { return objectAt(xml(self)->inScopeNamespaces()); }
ThunkAtom XML_insertChildAfter(ZvmCore*, ScriptObject* self, ThunkAtom a, ThunkAtom b) {
    return xml(self)->insertChildAfter(a, b);
}
ThunkAtom XML_insertChildBefore(ZvmCore*, ScriptObject* self, ThunkAtom a, ThunkAtom b) {
    return xml(self)->insertChildBefore(a, b);
}
ThunkAtom XML_localName(ZvmCore*, ScriptObject* self) { return xml(self)->localName(); }
ThunkAtom XML_name(ZvmCore*, ScriptObject* self) { return xml(self)->name(); }
ThunkAtom XML_namespace(ZvmCore*, ScriptObject* self, ThunkAtom a, int32_t b) { return xml(self)->getNamespace(a, b); }
ScriptObject* XML_namespaceDeclarations(ZvmCore*, ScriptObject* self) {
    return objectAt(xml(self)->namespaceDeclarations());
}
String* XML_nodeKind(ZvmCore*, ScriptObject* self) { return xml(self)->nodeKind(); }
ScriptObject* XML_normalize(ZvmCore*, ScriptObject* self) { return object(xml(self)->normalize()); }
ScriptObject* XML_notification(ZvmCore*, ScriptObject* self) { return objectAt(xml(self)->notification()); }
ThunkAtom XML_parent(ZvmCore*, ScriptObject* self) { return xml(self)->parent(); }
ScriptObject* XML_processingInstructions(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return object(xml(self)->processingInstructions(a));
}
ScriptObject* XML_prependChild(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(xml(self)->prependChild(a)); }
ScriptObject* XML_removeNamespace(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return object(xml(self)->removeNamespace(a));
}
ScriptObject* XML_replace(ZvmCore*, ScriptObject* self, ThunkAtom a, ThunkAtom b) {
    return object(xml(self)->replace(a, b));
}
ScriptObject* XML_setChildren(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(xml(self)->setChildren(a)); }
void XML_setLocalName(ZvmCore*, ScriptObject* self, ThunkAtom a) { xml(self)->setLocalName(a); }
void XML_setName(ZvmCore*, ScriptObject* self, ThunkAtom a) { xml(self)->setName(a); }
void XML_setNamespace(ZvmCore*, ScriptObject* self, ThunkAtom a) { xml(self)->setNamespace(a); }
ScriptObject* XML_text(ZvmCore*, ScriptObject* self) { return object(xml(self)->text()); }
String* XML_toXMLString(ZvmCore*, ScriptObject* self) { return xml(self)->toXMLString(); }
String* XML_toString(ZvmCore*, ScriptObject* self) { return xml(self)->toString(); }
bool XML_hasOwnProperty(ZvmCore*, ScriptObject* self, ThunkAtom a) { return xml(self)->hasOwnProperty(a); }
bool XML_propertyIsEnumerable(ZvmCore*, ScriptObject* self, ThunkAtom a) { return xml(self)->propertyIsEnumerable(a); }
ThunkAtom XML_setNotification(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    xml(self)->setNotification(a);
    return kUndefinedAtom;
}

// ---- XMLList's own methods, then those that act on a list of one item.
ScriptObject* XMLList_attribute(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(list(self)->attribute(a)); }
ScriptObject* XMLList_attributes(ZvmCore*, ScriptObject* self) { return object(list(self)->attributes()); }
ScriptObject* XMLList_child(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(list(self)->child(a)); }
ScriptObject* XMLList_children(ZvmCore*, ScriptObject* self) { return object(list(self)->children()); }
ScriptObject* XMLList_comments(ZvmCore*, ScriptObject* self) { return object(list(self)->comments()); }
bool XMLList_contains(ZvmCore*, ScriptObject* self, ThunkAtom a) { return list(self)->contains(a); }
ScriptObject* XMLList_copy(ZvmCore*, ScriptObject* self) { return object(list(self)->copy()); }
ScriptObject* XMLList_descendants(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return object(list(self)->descendants(a));
}
ScriptObject* XMLList_elements(ZvmCore*, ScriptObject* self, ThunkAtom a) { return object(list(self)->elements(a)); }
bool XMLList_hasComplexContent(ZvmCore*, ScriptObject* self) { return list(self)->hasComplexContent(); }
bool XMLList_hasSimpleContent(ZvmCore*, ScriptObject* self) { return list(self)->hasSimpleContent(); }
int32_t XMLList_length(ZvmCore*, ScriptObject* self) { return list(self)->length(); }
ScriptObject* XMLList_normalize(ZvmCore*, ScriptObject* self) { return object(list(self)->normalize()); }
ThunkAtom XMLList_parent(ZvmCore*, ScriptObject* self) { return list(self)->parent(); }
ScriptObject* XMLList_processingInstructions(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return object(list(self)->processingInstructions(a));
}
ScriptObject* XMLList_text(ZvmCore*, ScriptObject* self) { return object(list(self)->text()); }
String* XMLList_toXMLString(ZvmCore*, ScriptObject* self) { return list(self)->toXMLString(); }
String* XMLList_toString(ZvmCore*, ScriptObject* self) { return list(self)->toString(); }
bool XMLList_hasOwnProperty(ZvmCore*, ScriptObject* self, ThunkAtom a) { return list(self)->hasOwnProperty(a); }
bool XMLList_propertyIsEnumerable(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return list(self)->propertyIsEnumerable(a);
}
ScriptObject* XMLList_addNamespace(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return object(list(self)->singleItem("addNamespace")->addNamespace(a));
}
ScriptObject* XMLList_appendChild(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return object(list(self)->singleItem("appendChild")->appendChild(a));
}
int32_t XMLList_childIndex(ZvmCore*, ScriptObject* self) { return list(self)->singleItem("childIndex")->childIndex(); }
ScriptObject* XMLList_inScopeNamespaces(ZvmCore*, ScriptObject* self) {
    return objectAt(list(self)->singleItem("inScopeNamespaces")->inScopeNamespaces());
}
ThunkAtom XMLList_insertChildAfter(ZvmCore*, ScriptObject* self, ThunkAtom a, ThunkAtom b) {
    return list(self)->singleItem("insertChildAfter")->insertChildAfter(a, b);
}
ThunkAtom XMLList_insertChildBefore(ZvmCore*, ScriptObject* self, ThunkAtom a, ThunkAtom b) {
    return list(self)->singleItem("insertChildBefore")->insertChildBefore(a, b);
}
ThunkAtom XMLList_name(ZvmCore*, ScriptObject* self) { return list(self)->singleItem("name")->name(); }
ThunkAtom XMLList_namespace(ZvmCore*, ScriptObject* self, ThunkAtom a, int32_t b) {
    return list(self)->singleItem("_namespace")->getNamespace(a, b);
}
ThunkAtom XMLList_localName(ZvmCore*, ScriptObject* self) { return list(self)->singleItem("localName")->localName(); }
ScriptObject* XMLList_namespaceDeclarations(ZvmCore*, ScriptObject* self) {
    return objectAt(list(self)->singleItem("namespaceDeclarations")->namespaceDeclarations());
}
String* XMLList_nodeKind(ZvmCore*, ScriptObject* self) { return list(self)->singleItem("nodeKind")->nodeKind(); }
ScriptObject* XMLList_prependChild(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return object(list(self)->singleItem("prependChild")->prependChild(a));
}
ScriptObject* XMLList_removeNamespace(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return object(list(self)->singleItem("removeNamespace")->removeNamespace(a));
}
ScriptObject* XMLList_replace(ZvmCore*, ScriptObject* self, ThunkAtom a, ThunkAtom b) {
    return object(list(self)->singleItem("replace")->replace(a, b));
}
ScriptObject* XMLList_setChildren(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    return object(list(self)->singleItem("setChildren")->setChildren(a));
}
void XMLList_setLocalName(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    list(self)->singleItem("setLocalName")->setLocalName(a);
}
void XMLList_setName(ZvmCore*, ScriptObject* self, ThunkAtom a) { list(self)->singleItem("setName")->setName(a); }
void XMLList_setNamespace(ZvmCore*, ScriptObject* self, ThunkAtom a) {
    list(self)->singleItem("setNamespace")->setNamespace(a);
}

// ---- QName.
String* QName_getLocalName(ZvmCore*, ScriptObject* self) {
    return static_cast<QNameObject*>(objectOf(self))->localName();
}

ThunkAtom QName_getUri(ZvmCore*, ScriptObject* self) { return static_cast<QNameObject*>(objectOf(self))->uri(); }

String* QName_prototypeToString(ZvmCore* core, ScriptObject* self, ThunkAtom a) {
    QNameObject* qname = QNameObject::fromAtom(core, a);
    if (qname == nullptr) {
        objectOf(self)->toplevel()->throwTypeError(kCheckTypeFailed,
                                                   core->newConstantString("QName.prototype.toString"));
    }
    return qname->toString();
}

}  // namespace zvmbuiltin

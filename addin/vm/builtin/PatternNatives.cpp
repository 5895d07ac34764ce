// The natives of RegExp, JSON, String's pattern methods, Proxy and the type names: thin calls
// into the core's classes.
#include "zvmbuiltinNatives.h"

#include "vm/core/Atom.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ProxyObject.h"
#include "vm/core/builtins/RegExpObject.h"
#include "vm/core/builtins/StringClass.h"
#include "vm/core/builtins/TypeDescriber.h"
#include "vm/core/builtins/TypeDescriptionXML.h"
#include "vm/core/builtins/json/JSONClass.h"

namespace zvmbuiltin {

namespace {

// The VM checks the receiver of a RegExp method against the class before the call.
RegExpObject* regexp(ScriptObject* self) { return reinterpret_cast<RegExpObject*>(self); }
Toplevel* toplevelOf(ScriptObject* self) { return reinterpret_cast<ZvmObject*>(self)->toplevel(); }
// An Array or XML result that may be null.
ScriptObject* arrayOrNull(Atom value) {
    return atomIsNull(value) ? nullptr : reinterpret_cast<ScriptObject*>(atomPtr(value));
}

}  // namespace

ThunkAtom RegExp_exec(ZvmCore*, ScriptObject* self, String* s) { return regexp(self)->exec(s); }
String* RegExp_getSource(ZvmCore*, ScriptObject* self) { return regexp(self)->source(); }
bool RegExp_getGlobal(ZvmCore*, ScriptObject* self) { return regexp(self)->global(); }
bool RegExp_getIgnoreCase(ZvmCore*, ScriptObject* self) { return regexp(self)->ignoreCase(); }
bool RegExp_getMultiline(ZvmCore*, ScriptObject* self) { return regexp(self)->multiline(); }
bool RegExp_getDotall(ZvmCore*, ScriptObject* self) { return regexp(self)->dotall(); }
bool RegExp_getExtended(ZvmCore*, ScriptObject* self) { return regexp(self)->extended(); }
int32_t RegExp_getLastIndex(ZvmCore*, ScriptObject* self) { return regexp(self)->lastIndex(); }
void RegExp_setLastIndex(ZvmCore*, ScriptObject* self, int32_t index) { regexp(self)->setLastIndex(index); }
String* RegExp_toString(ZvmCore*, ScriptObject* self) { return regexp(self)->toString(); }

// String's statics: the receiver is the String class object.
ScriptObject* String_match(ZvmCore*, ScriptObject* self, String* s, ThunkAtom pattern) {
    return arrayOrNull(StringClass::_match(toplevelOf(self), s, pattern));
}
String* String_replace(ZvmCore*, ScriptObject* self, String* s, ThunkAtom pattern, ThunkAtom replacement) {
    return StringClass::_replace(toplevelOf(self), s, pattern, replacement);
}
int32_t String_search(ZvmCore*, ScriptObject* self, String* s, ThunkAtom pattern) {
    return StringClass::_search(toplevelOf(self), s, pattern);
}
ScriptObject* String_split(ZvmCore*, ScriptObject* self, String* s, ThunkAtom delimiter, uint32_t limit) {
    return arrayOrNull(StringClass::_split(toplevelOf(self), s, delimiter, limit));
}

// JSON's statics: the receiver is the JSON class object.
ThunkAtom JSON_parseCore(ZvmCore*, ScriptObject* self, String* text) {
    return reinterpret_cast<JSONClass*>(self)->parseCore(text);
}
void JSON__setAs3ns(ZvmCore*, ScriptObject* self, ThunkAtom ns) {
    if (atomKind(ns) == kNamespaceType)
        reinterpret_cast<JSONClass*>(self)->setAs3ns(static_cast<Namespace*>(atomPtr(ns)));
}
String* JSON_stringifySpecializedToString(ZvmCore*, ScriptObject* self, ThunkAtom value, ScriptObject* propertyList,
                                          ScriptObject* replacer, String* gap) {
    return reinterpret_cast<JSONClass*>(self)->stringifySpecializedToString(
        value, reinterpret_cast<ArrayObject*>(propertyList), reinterpret_cast<ZvmObject*>(replacer), gap);
}

// Proxy's isAttribute: the receiver is a Proxy.
bool Proxy_isAttribute(ZvmCore* core, ScriptObject*, ThunkAtom name) { return ProxyObject::isAttribute(core, name); }

// TypeDescription's statics: the receiver is the class object.
String* TypeDescription_getQualifiedClassName(ZvmCore*, ScriptObject* self, ThunkAtom value) {
    return TypeDescriber::qualifiedClassName(toplevelOf(self), value);
}
String* TypeDescription_getQualifiedSuperclassName(ZvmCore*, ScriptObject* self, ThunkAtom value) {
    return TypeDescriber::qualifiedSuperclassName(toplevelOf(self), value);
}
ThunkAtom TypeDescription_describeTypeJSON(ZvmCore*, ScriptObject* self, ThunkAtom value, uint32_t flags) {
    TypeDescriber describer(toplevelOf(self));
    return describer.describeType(value, flags);
}
ScriptObject* TypeDescription_describeType(ZvmCore*, ScriptObject* self, ThunkAtom value, uint32_t flags) {
    TypeDescriptionXML xml(toplevelOf(self));
    return arrayOrNull(xml.describe(value, flags));
}

}  // namespace zvmbuiltin

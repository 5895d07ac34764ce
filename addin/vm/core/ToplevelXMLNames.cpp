// The names E4X property access reads: the default XML namespace, the wildcard and the "@"
// prefix of attribute names.
#include <cstdint>

#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/QNameObject.h"

namespace {

constexpr int32_t kConvertNullToObject = 1010;

// "*" is the wildcard (a null name); other names are interned.
String* xmlLocalName(ZvmCore* core, String* name) {
    if (name == nullptr) return nullptr;
    if (name->equalsLatin1("*")) return nullptr;
    return core->internString(name);
}

}  // namespace

Multiname Toplevel::coerceXMLMultiname(const Multiname* name) {
    ZvmCore* c = core();
    Multiname out = *name;
    if (name->isQualified()) return out;
    String* local = name->name();
    if (local != nullptr && !out.isAttribute() && local->length() > 0 && local->charAt(0) == u'@') {
        out.setFlags(out.flags() | kMultinameAttribute);
        local = c->internSubstring(local, 1, local->length());
    }
    out.setName(xmlLocalName(c, local));
    if (out.isAnyNamespace()) return out;
    Namespace* dxns = getDefaultNamespace();
    uint32_t count = out.namespaceCount();
    for (uint32_t i = 0; i < count; ++i) {
        const Namespace* ns = out.getNamespace(i);
        if (ns == dxns || (ns != nullptr && ns->equals(dxns))) return out;
    }
    NamespaceSet* set = NamespaceSet::create(c->gc(), count + 1);
    for (uint32_t i = 0; i < count; ++i) set->set(i, out.getNamespace(i));
    set->set(count, dxns);
    out.setNamespaceSet(set);
    return out;
}

Multiname Toplevel::toXMLName(Atom name) {
    ZvmCore* c = core();
    if (atomIsNull(name) || name == kUndefinedAtom) throwTypeErrorId(kConvertNullToObject);
    if (QNameObject* q = QNameObject::fromAtom(c, name)) {
        Multiname out = q->name();
        return out;
    }
    String* text = c->string(name);
    Multiname out(core()->findPublicNamespace(), nullptr, false);
    if (text->length() > 0 && text->charAt(0) == u'@') {
        out.setFlags(out.flags() | kMultinameAttribute);
        text = c->internSubstring(text, 1, text->length());
    }
    out.setName(xmlLocalName(c, text));
    return out;
}

Multiname Toplevel::toAttributeName(Atom name) {
    ZvmCore* c = core();
    if (atomIsNull(name) || name == kUndefinedAtom) throwTypeErrorId(kConvertNullToObject);
    // An attribute's own name keeps its namespace; any other QName goes by its text.
    if (QNameObject* q = QNameObject::fromAtom(c, name); q != nullptr && q->name().isAttribute()) return q->name();
    const uintptr_t kind = atomKind(name);
    if (kind == kBooleanType || kind == kIntegerType || kind == kDoubleType) {
        throwTypeErrorId(kConvertNullToObject);
    }
    // A namespace reads as its URI, any other object as its text.
    Multiname out(c->findPublicNamespace(), xmlLocalName(c, c->string(name)), false);
    out.setFlags(out.flags() | kMultinameAttribute);
    return out;
}

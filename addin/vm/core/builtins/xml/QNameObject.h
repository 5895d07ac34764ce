#pragma once
// A script QName: a local name (none for the wildcard), one namespace, none for any namespace,
// or a namespace set, and the attribute flag; and QNameClass, the class object that makes them.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/ZvmObject.h"

class QNameObject : public ZvmObject {
public:
    QNameObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ~QNameObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // A new QName of the toplevel's class holding a copy of name.
    static QNameObject* create(Toplevel* toplevel, const Multiname& name);
    static QNameObject* fromAtom(ZvmCore* core, Atom atom);

    const Multiname& name() const { return m_name; }
    // "*" for the wildcard.
    String* localName() const;
    // Null for any namespace, the empty string for a set of several, else the namespace's URI.
    Atom uri() const;
    // Equal URIs and local names (both interned, so compared as objects).
    bool equals(const QNameObject* other) const;

    // The URI and "::" before the local name ("*::" for any namespace, nothing for the empty URI);
    // a final private-use character of the URI is left out.
    String* toString() override;
    // Two entries: names "uri", "localName"; values the local name, then the uri.
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    Multiname m_name;
};

class QNameClass : public ClassClosure {
public:
    explicit QNameClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    // new QName(), (name) or (namespace, name); a single QName argument is answered as it is.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override;
    // The QName of one name: a QName's copy, "*" the wildcard in any namespace, other names in
    // the default XML namespace (TypeError 1082 without one).
    QNameObject* fromName(Atom name);
    // The QName of a namespace (null for any, a Namespace, or a URI value) and a name.
    QNameObject* fromNamespaceAndName(Atom ns, Atom name);
};

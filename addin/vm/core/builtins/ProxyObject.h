#pragma once
// Proxy: instances of a script subclass hand their property access to nine hooks declared in
// the proxy namespace. ProxyClass finds the hooks' dispatch ids once; ProxyObject forwards each
// property operation through the receiver's own method table, so a subclass's override runs.

#include <cstdint>

#include "vm/core/ClassClosure.h"

class ProxyClass : public ClassClosure {
public:
    // The hooks, in the order of their dispatch-id fields.
    enum Hook : int32_t {
        kGetProperty = 0,
        kSetProperty,
        kHasProperty,
        kDeleteProperty,
        kCallProperty,
        kGetDescendants,
        kNextNameIndex,
        kNextName,
        kNextValue,
        kHookCount,
    };
    // The namespace the builtin library declares the hooks in.
    static constexpr const char* kProxyNamespaceUri = "http://www.zorvel.com/proxy";

    explicit ProxyClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    // The hook's method slot in the instances' method table.
    int32_t dispatchId(Hook hook) const { return m_dispatchIds[hook]; }

private:
    int32_t m_dispatchIds[kHookCount];
};

class ProxyObject : public ZvmObject {
public:
    ProxyObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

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
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

    // Whether the value is a QName whose name is an attribute's.
    static bool isAttribute(ZvmCore* core, Atom name);

private:
    // The hook called with this object as receiver and argv[1..argc] as arguments.
    Atom forward(ProxyClass::Hook hook, int32_t argc, Atom* argv);
    Atom forward1(ProxyClass::Hook hook, Atom a);
    Atom forward2(ProxyClass::Hook hook, Atom a, Atom b);
    // A new QName of the access's name (an attribute name keeps its flag).
    Atom qnameOf(const Multiname* name);
    // The index as its interned decimal String.
    Atom indexName(uint32_t index);
};

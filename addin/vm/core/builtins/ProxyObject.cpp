#include "vm/core/builtins/ProxyObject.h"

#include <cstring>

#include "vm/core/Atom.h"
#include "vm/core/BuiltinErrors.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/QNameObject.h"
#include "vm/memory/GC.h"

namespace {

constexpr const char* kHookNames[ProxyClass::kHookCount] = {
    "getProperty",    "setProperty",   "hasProperty", "deleteProperty", "callProperty",
    "getDescendants", "nextNameIndex", "nextName",    "nextValue",
};
// Argument vectors up to this size stay on the native stack.
constexpr size_t kStackArgumentBytes = 4000;
constexpr int32_t kProxyClassIndex = 36;

// A hook's answer of true or false: only false itself is false.
bool truth(Atom result) { return result != kFalseAtom; }

}  // namespace

ProxyClass::ProxyClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
    for (int32_t& id : m_dispatchIds) id = -1;
    ZvmCore* c = core();
    Traits* instance = itraits();
    TraitsBindings* bindings = instance != nullptr ? instance->getTraitsBindings() : nullptr;
    if (bindings == nullptr) return;
    Namespace* ns = c->internNamespace(c->newNamespaceOfKind(c->internConstantString(kProxyNamespaceUri), 0));
    for (int32_t i = 0; i < kHookCount; ++i) {
        const uintptr_t b = bindings->findBinding(c->internConstantString(kHookNames[i]), ns);
        if (TraitsBindings::bindingKind(b) == Traits::kBindMethod) {
            m_dispatchIds[i] = static_cast<int32_t>(TraitsBindings::bindingId(b));
        }
    }
}

ClassClosure* ProxyClass::create(VTable* cvtable) { return createNative<ProxyClass>(cvtable); }

ZvmObject* ProxyClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ProxyObject>(cls); }

bool ProxyObject::isAttribute(ZvmCore* core, Atom name) {
    QNameObject* q = QNameObject::fromAtom(core, name);
    return q != nullptr && q->name().isAttribute();
}

Atom ProxyObject::forward(ProxyClass::Hook hook, int32_t argc, Atom* argv) {
    auto* cls = static_cast<ProxyClass*>(toplevel()->getBuiltinClass(kProxyClassIndex));
    const int32_t id = cls->dispatchId(hook);
    MethodBinding* method = id >= 0 ? vtable()->methodBinding(static_cast<uint32_t>(id)) : nullptr;
    // A library that declares no such hook: the internal error.
    if (method == nullptr) toplevel()->throwError(kNotImplementedErrorId);
    argv[0] = toAtom();
    return method->invoke(argc, argv);
}

Atom ProxyObject::forward1(ProxyClass::Hook hook, Atom a) {
    Atom argv[2] = {kUndefinedAtom, a};
    return forward(hook, 1, argv);
}

Atom ProxyObject::forward2(ProxyClass::Hook hook, Atom a, Atom b) {
    Atom argv[3] = {kUndefinedAtom, a, b};
    return forward(hook, 2, argv);
}

Atom ProxyObject::qnameOf(const Multiname* name) { return QNameObject::create(toplevel(), *name)->toAtom(); }

Atom ProxyObject::indexName(uint32_t index) {
    ZvmCore* c = core();
    return c->internString(c->newUintString(index))->toAtom();
}

Atom ProxyObject::getDescendants(const Multiname* name) { return forward1(ProxyClass::kGetDescendants, qnameOf(name)); }

Atom ProxyObject::callProperty(const Multiname* name, int32_t argc, Atom* argv) {
    // The hook's vector: the receiver, the QName, then the call's arguments.
    const size_t count = static_cast<size_t>(argc) + 2;
    Atom qname = qnameOf(name);
    Atom* args;
    Atom onStack[kStackArgumentBytes / sizeof(Atom)];
    if (count * sizeof(Atom) <= sizeof onStack) {
        args = onStack;
    } else {
        // Collected and scanned, so the arguments stay alive through the call; nothing to free
        // when the hook throws.
        args = static_cast<Atom*>(core()->gc()->alloc(count * sizeof(Atom), zvm::kGCZero | zvm::kGCContainsPointers));
    }
    args[1] = qname;
    if (argc > 0) std::memcpy(args + 2, argv + 1, static_cast<size_t>(argc) * sizeof(Atom));
    return forward(ProxyClass::kCallProperty, argc + 1, args);
}

Atom ProxyObject::getAtomProperty(Atom name) { return forward1(ProxyClass::kGetProperty, name); }
void ProxyObject::setAtomProperty(Atom name, Atom value) { forward2(ProxyClass::kSetProperty, name, value); }
bool ProxyObject::deleteAtomProperty(Atom name) { return truth(forward1(ProxyClass::kDeleteProperty, name)); }
bool ProxyObject::hasAtomProperty(Atom name) { return truth(forward1(ProxyClass::kHasProperty, name)); }

Atom ProxyObject::getMultinameProperty(const Multiname* name) {
    return forward1(ProxyClass::kGetProperty, qnameOf(name));
}
void ProxyObject::setMultinameProperty(const Multiname* name, Atom value) {
    forward2(ProxyClass::kSetProperty, qnameOf(name), value);
}
bool ProxyObject::deleteMultinameProperty(const Multiname* name) {
    return truth(forward1(ProxyClass::kDeleteProperty, qnameOf(name)));
}
bool ProxyObject::hasMultinameProperty(const Multiname* name) {
    return truth(forward1(ProxyClass::kHasProperty, qnameOf(name)));
}

Atom ProxyObject::getUintProperty(uint32_t index) { return forward1(ProxyClass::kGetProperty, indexName(index)); }
void ProxyObject::setUintProperty(uint32_t index, Atom value) {
    forward2(ProxyClass::kSetProperty, indexName(index), value);
}
bool ProxyObject::delUintProperty(uint32_t index) {
    return truth(forward1(ProxyClass::kDeleteProperty, indexName(index)));
}
bool ProxyObject::hasUintProperty(uint32_t index) {
    return truth(forward1(ProxyClass::kHasProperty, indexName(index)));
}

Atom ProxyObject::nextName(int32_t index) { return forward1(ProxyClass::kNextName, ZvmCore::intToAtom(index)); }
Atom ProxyObject::nextValue(int32_t index) { return forward1(ProxyClass::kNextValue, ZvmCore::intToAtom(index)); }
int32_t ProxyObject::nextNameIndex(int32_t index) {
    return core()->integer(forward1(ProxyClass::kNextNameIndex, ZvmCore::intToAtom(index)));
}

#include "vm/core/Namespace.h"

#include <cassert>
#include <cstddef>
#include <new>

#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"

Namespace::Namespace(Atom prefix, String* uri, NamespaceKind kind, int32_t apiVersion) : m_apiVersion(apiVersion) {
    zvm::GC* gc = zvm::GC::GetGC(this);
    ZvmCore::atomWriteBarrierInit(gc, this, &m_prefix, prefix);
    if (uri != nullptr) uri->incrementRef();
    gc->writeBarrier(this, reinterpret_cast<void**>(&m_uriAndKind),
                     reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(uri) | static_cast<uintptr_t>(kind)));
}

Namespace::~Namespace() {
    ZvmCore::clearAtomSlot(&m_prefix);
    if (String* s = uri()) s->decrementRef();
    m_uriAndKind = 0;
}

bool Namespace::gcTrace(zvm::GC* gc, size_t cursor) {
    zvm::RCObject::gcTrace(gc, cursor);
    gc->markAtom(m_prefix);
    gc->markItem(uri());
    return false;
}

bool Namespace::isPublic() const { return kind() == NamespaceKind::Public && uri() != nullptr && uri()->length() == 0; }

bool Namespace::hasPrefix() const {
    if (atomKind(m_prefix) != kStringType || atomIsNull(m_prefix)) return false;
    const auto* s = static_cast<const String*>(atomPtr(m_prefix));
    return s->isInterned() && s->length() > 0;
}

bool Namespace::equals(const Namespace* other) const {
    if (this == other) return true;
    if (other == nullptr || atomIsNull(m_prefix) || atomIsNull(other->m_prefix)) return false;
    return m_uriAndKind == other->m_uriAndKind && m_apiVersion == other->m_apiVersion;
}

Atom Namespace::nextName(int32_t index) const {
    ZvmCore* core = coreOf(zvm::GC::GetGC(this));
    if (index == 1) return core->constantString(kUriString)->toAtom();
    if (index == 2) return core->constantString(kPrefixString)->toAtom();
    return kStringType;
}

Atom Namespace::nextValue(int32_t index) const {
    if (index == 1) return uri() != nullptr ? uri()->toAtom() : kStringType;
    if (index == 2) return m_prefix;
    return kUndefinedAtom;
}

NamespaceSet* NamespaceSet::create(zvm::GC* gc, uint32_t count) {
    if (count > (UINT32_MAX >> 1)) zvm::GCHeap::signalInconsistentHeapState("namespace set too large");
    size_t bytes = sizeof(NamespaceSet) + sizeof(Namespace*) * (count > 1 ? count - 1 : 0);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) NamespaceSet(count);
}

NamespaceSet* NamespaceSet::createSingle(zvm::GC* gc, Namespace* ns) {
    NamespaceSet* set = create(gc, 1);
    set->set(0, ns);
    return set;
}

void NamespaceSet::set(uint32_t index, Namespace* ns) {
    assert(index < count());
    zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(&m_namespaces[index]), ns);
    if (ns != nullptr && ns->isPublic()) m_countAndFlag |= 1;
}

NamespaceSet::~NamespaceSet() {
    for (uint32_t i = 0; i < count(); ++i) zvm::GC::clearRCSlot(reinterpret_cast<void**>(&m_namespaces[i]));
}

bool NamespaceSet::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    for (uint32_t i = 0; i < count(); ++i) gc->markItem(m_namespaces[i]);
    return false;
}

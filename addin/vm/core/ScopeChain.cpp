#include "vm/core/ScopeChain.h"

#include <algorithm>
#include <new>

#include "vm/core/Namespace.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kMaxScopes = 1 << 24;

}  // namespace

// ---- ScopeTypeChain

ScopeTypeChain::ScopeTypeChain(int32_t size, int32_t fullsize, Traits* traits) : m_size(size), m_fullsize(fullsize) {
    m_traits = traits;
}

ScopeTypeChain* ScopeTypeChain::allocate(zvm::GC* gc, int32_t size, int32_t fullsize, Traits* traits) {
    if (size < 0 || fullsize < size || fullsize > kMaxScopes) zvm::GCHeap::signalObjectTooLarge();
    size_t bytes = sizeof(ScopeTypeChain) + sizeof(uintptr_t) * (std::max(fullsize, 1) - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) ScopeTypeChain(size, fullsize, traits);
}

void ScopeTypeChain::setEntry(int32_t i, uintptr_t entry) {
    // The with bit keeps the word a pointer into the type record: the barrier sees the record.
    zvm::GC::GetGC(this)->writeBarrier(this, reinterpret_cast<void**>(&m_entries[i]),
                                       reinterpret_cast<const void*>(entry & ~kWithBit));
    m_entries[i] = entry;
}

ScopeTypeChain* ScopeTypeChain::createFromList(zvm::GC* gc, Traits* traits, Traits* const* list) {
    int32_t n = 0;
    while (list != nullptr && list[n] != nullptr) {
        if (++n > kMaxScopes) zvm::GCHeap::signalObjectTooLarge();
    }
    ScopeTypeChain* chain = allocate(gc, n > 0 ? n - 1 : 0, n, traits);
    for (int32_t i = 0; i < n; ++i) chain->setEntry(i, reinterpret_cast<uintptr_t>(list[i]));
    return chain;
}

ScopeTypeChain* ScopeTypeChain::create(zvm::GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                       const ScopeTypeEntry* scopes, int32_t count, Traits* append, Traits* extra) {
    int32_t outerSize = outer != nullptr ? outer->m_size : 0;
    if (count < 0 || count > kMaxScopes) zvm::GCHeap::signalObjectTooLarge();
    int32_t size = outerSize + count + (append != nullptr ? 1 : 0);
    int32_t fullsize = size + (extra != nullptr ? 1 : 0);
    ScopeTypeChain* chain = allocate(gc, size, fullsize, traits);
    int32_t j = 0;
    for (int32_t i = 0; i < outerSize; ++i) chain->setEntry(j++, outer->m_entries[i]);
    for (int32_t i = 0; i < count; ++i) {
        chain->setEntry(j++, reinterpret_cast<uintptr_t>(scopes[i].traits) | (scopes[i].isWith ? kWithBit : 0));
    }
    if (append != nullptr) chain->setEntry(j++, reinterpret_cast<uintptr_t>(append));
    if (extra != nullptr) chain->setEntry(j++, reinterpret_cast<uintptr_t>(extra));
    return chain;
}

ScopeTypeChain* ScopeTypeChain::cloneWithNewTraits(zvm::GC* gc, Traits* traits) {
    if (traits == m_traits) return this;
    ScopeTypeChain* chain = allocate(gc, m_size, m_fullsize, traits);
    for (int32_t i = 0; i < m_fullsize; ++i) chain->setEntry(i, m_entries[i]);
    return chain;
}

bool ScopeTypeChain::equals(const ScopeTypeChain* other) const {
    if (other == this) return true;
    if (other == nullptr || other->m_size != m_size || other->m_fullsize != m_fullsize || other->m_traits != m_traits) {
        return false;
    }
    return std::equal(m_entries, m_entries + m_fullsize, other->m_entries);
}

bool ScopeTypeChain::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    m_traits.gcTrace(gc);
    for (int32_t i = 0; i < m_fullsize; ++i) gc->markItem(reinterpret_cast<const void*>(m_entries[i] & ~kWithBit));
    return false;
}

// ---- ScopeChain

ScopeChain::ScopeChain(VTable* vtable, AbcScope* abcEnv, ScopeTypeChain* scopeTraits, Namespace* defaultXmlNamespace,
                       int32_t count)
    : m_vtable(vtable), m_abcEnv(abcEnv), m_count(count) {
    m_scopeTraits = scopeTraits;
    m_defaultXmlNamespace = defaultXmlNamespace;
}

ScopeChain* ScopeChain::create(zvm::GC* gc, VTable* vtable, AbcScope* abcEnv, ScopeTypeChain* scopeTraits,
                               const ScopeChain* outer, Namespace* defaultXmlNamespace) {
    int32_t fullsize = scopeTraits->fullsize();
    size_t bytes = sizeof(ScopeChain) + sizeof(Atom) * (std::max(fullsize, 1) - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    auto* chain = ::new (memory) ScopeChain(vtable, abcEnv, scopeTraits, defaultXmlNamespace, fullsize);
    if (outer != nullptr) {
        int32_t n = std::min(outer->getSize(), fullsize);
        for (int32_t i = 0; i < n; ++i) chain->setScope(gc, i, outer->m_scopes[i]);
    }
    return chain;
}

void ScopeChain::setScope(zvm::GC* gc, int32_t index, Atom value) {
    ZvmCore::atomWriteBarrier(gc, this, &m_scopes[index], value);
}

ScopeChain* ScopeChain::cloneWithNewVTable(zvm::GC* gc, VTable* vtable, AbcScope* abcEnv, ScopeTypeChain* scopeTraits,
                                           Traits* vtableTraits) {
    if (vtable == m_vtable && abcEnv == m_abcEnv) return this;
    ScopeTypeChain* types = scopeTraits != nullptr ? scopeTraits : m_scopeTraits->cloneWithNewTraits(gc, vtableTraits);
    ScopeChain* chain = create(gc, vtable, abcEnv, types, nullptr, m_defaultXmlNamespace);
    int32_t n = std::min(getSize(), types->fullsize());
    for (int32_t i = 0; i < n; ++i) chain->setScope(gc, i, m_scopes[i]);
    return chain;
}

ScopeChain::~ScopeChain() {
    ZvmCore::decrementAtomRegion(m_scopes, m_count);
    m_scopeTraits = nullptr;
    m_defaultXmlNamespace = nullptr;
}

bool ScopeChain::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    gc->markIfHeapPointer(reinterpret_cast<uintptr_t>(m_vtable), false);
    gc->markIfHeapPointer(reinterpret_cast<uintptr_t>(m_abcEnv), false);
    m_scopeTraits.gcTrace(gc);
    m_defaultXmlNamespace.gcTrace(gc);
    for (int32_t i = 0; i < m_count; ++i) gc->markAtom(m_scopes[i]);
    return false;
}

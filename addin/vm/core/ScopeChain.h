#pragma once
// What a function, class or activation captures of the scopes around its definition: the static
// types of the scopes (ScopeTypeChain, which the verifier and the JIT read) and, at run time, the
// scope values with the default XML namespace in force (ScopeChain). A type chain may carry one
// extra trailing entry of its own that chains built on it do not inherit.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class AbcScope;
class Namespace;
class Traits;
class VTable;

// The type of one captured scope, and whether a with statement entered it.
struct ScopeTypeEntry {
    Traits* traits;
    bool isWith;
};

class ScopeTypeChain : public zvm::GCTraceableObject {
public:
    static constexpr uintptr_t kWithBit = 1;

    // The list is null-terminated; its last type is the extra entry.
    static ScopeTypeChain* createFromList(zvm::GC* gc, Traits* traits, Traits* const* list);
    // outer's first size entries, then the count scope types, then append and extra (each when
    // not null).
    static ScopeTypeChain* create(zvm::GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                  const ScopeTypeEntry* scopes, int32_t count, Traits* append, Traits* extra);
    // This chain when traits are the same, else a copy for the new traits.
    ScopeTypeChain* cloneWithNewTraits(zvm::GC* gc, Traits* traits);
    // A null other is unequal.
    bool equals(const ScopeTypeChain* other) const;

    int32_t size() const { return m_size; }
    int32_t fullsize() const { return m_fullsize; }
    Traits* traits() const { return m_traits; }
    Traits* getScopeTraitsAt(int32_t i) const { return reinterpret_cast<Traits*>(m_entries[i] & ~kWithBit); }
    bool getScopeIsWithAt(int32_t i) const { return (m_entries[i] & kWithBit) != 0; }

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    ScopeTypeChain(int32_t size, int32_t fullsize, Traits* traits);
    static ScopeTypeChain* allocate(zvm::GC* gc, int32_t size, int32_t fullsize, Traits* traits);
    void setEntry(int32_t i, uintptr_t entry);

    int32_t m_size;
    int32_t m_fullsize;
    zvm::GCMember<Traits> m_traits;
    uintptr_t m_entries[1];
};

class ScopeChain : public zvm::GCTraceableObject {
public:
    // Room for scopeTraits' fullsize scopes; the first size scopes of outer (as many as its type
    // chain declares) are copied, the rest are left to setScope.
    static ScopeChain* create(zvm::GC* gc, VTable* vtable, AbcScope* abcEnv, ScopeTypeChain* scopeTraits,
                              const ScopeChain* outer, Namespace* defaultXmlNamespace);
    void setScope(zvm::GC* gc, int32_t index, Atom value);
    // This chain when vtable and abcEnv are the same; else a new one over the given type chain
    // (or the old one cloned for vtableTraits, the Traits of the new VTable), with the same
    // default XML namespace and scopes.
    ScopeChain* cloneWithNewVTable(zvm::GC* gc, VTable* vtable, AbcScope* abcEnv, ScopeTypeChain* scopeTraits,
                                   Traits* vtableTraits);

    VTable* vtable() const { return m_vtable; }
    AbcScope* abcEnv() const { return m_abcEnv; }
    ScopeTypeChain* scopeTraits() const { return m_scopeTraits; }
    Namespace* getDefaultNamespace() const { return m_defaultXmlNamespace; }
    int32_t getSize() const { return m_scopeTraits->size(); }
    Atom getScope(int32_t index) const { return m_scopes[index]; }

    ~ScopeChain() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    ScopeChain(VTable* vtable, AbcScope* abcEnv, ScopeTypeChain* scopeTraits, Namespace* defaultXmlNamespace,
               int32_t count);

    // Neither is a collected type the core knows yet: traced as possible heap references.
    VTable* m_vtable;
    AbcScope* m_abcEnv;
    zvm::GCMember<ScopeTypeChain> m_scopeTraits;
    zvm::RCMember<Namespace> m_defaultXmlNamespace;
    // The type chain may be swept before this chain: its own count of scopes.
    int32_t m_count;
    Atom m_scopes[1];
};

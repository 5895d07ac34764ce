#pragma once
// Finds and defines types by (name, namespace) through a pool's domain chain: an ancestor's
// definition always wins over a descendant's and can never be redefined below it; lookups search
// the ancestors first and cache what they find at the level that asked.

#include "vm/core/MultinameTable.h"

class AbcPool;
class Multiname;
class Namespace;
class String;
class Traits;
class ZvmCore;

class DomainManager {
public:
    explicit DomainManager(ZvmCore* core) : m_core(core) {}
    ZvmCore* core() const { return m_core; }

    // Defines a type in the pool's domain; a name the chain has already keeps its first type.
    void addNamedTraits(AbcPool* pool, String* name, Namespace* ns, Traits* traits);
    // Defines a type private to the pool, unless the pool's cache or the chain has the name.
    void addPrivateTraits(AbcPool* pool, String* name, Namespace* ns, Traits* traits);
    Traits* findPrivateTraitsByMultiname(AbcPool* pool, const Multiname& name);
    Traits* findTraitsInPool(AbcPool* pool, String* name, Namespace* ns);
    // Null, the type, or the all-ones marker when a namespace set names two types.
    Traits* findTraitsInPoolByMultiname(AbcPool* pool, const Multiname& name);

private:
    ZvmCore* m_core;
};

#pragma once
// Finds and defines types by (name, namespace) through a pool's domain chain: an ancestor's
// definition always wins over a descendant's and can never be redefined below it; lookups search
// the ancestors first and cache what they find at the level that asked. Scripts (global
// definitions, known by their initialiser) follow the same scheme; a definition in a namespace
// without a URI stays private to its pool.

#include <vector>

#include "vm/core/MultinameTable.h"

class AbcPool;
class AbcScope;
class Domain;
class DomainEnv;
class MethodBinding;
class MethodInfo;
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

    // ---- Scripts.
    void addNamedScript(AbcPool* pool, String* name, Namespace* ns, MethodInfo* script);
    // The pool's half of addNamedScript: nothing when the pool's cache, the chain or the pool
    // has the name; the loader keeps a file's definitions here until the file is accepted.
    void addPrivateScript(AbcPool* pool, String* name, Namespace* ns, MethodInfo* script);
    // A set lookup that a table finds ambiguous counts as a miss there; foundNs may be null.
    MethodInfo* findScriptInDomain(Domain* domain, const Multiname& name, Namespace** foundNs);
    // Null, the script, or the all-ones marker when the pool's own table is ambiguous.
    MethodInfo* findScriptInPool(AbcPool* pool, const Multiname& name);
    // Maps each new environment whose script the pool or its domain defines by name.
    void registerScriptEnvs(AbcScope* scope, const std::vector<MethodBinding*>& envs);
    MethodBinding* findScriptEnv(DomainEnv* env, const Multiname& name);
    // Null, the environment, or the all-ones marker when the scope's pool is ambiguous.
    MethodBinding* findScriptEnvInScope(AbcScope* scope, const Multiname& name);

    static bool isAmbiguous(const void* p) { return reinterpret_cast<uintptr_t>(p) == MultinameTable::kAmbiguous; }

private:
    MethodBinding* scriptEnvOf(DomainEnv* env, MethodInfo* script);

    ZvmCore* m_core;
};
